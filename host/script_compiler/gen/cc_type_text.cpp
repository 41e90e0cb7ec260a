// The C text of a type for messages: declarators built inside out, as a reader writes them.
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_sym.h"

namespace
{
// Size of each working buffer. A pointer or function level of CcType_ToString holds three of them,
// 768 bytes of stack, while it recurses.
constexpr size_t kTextBytes = 256;

struct SWord
{
  int32_t bit;
  const char* text;
};

// The order here is the order in the text: storage class and inline come before the qualifiers, as
// in "static const int".
constexpr SWord kPrefixWords[] = {
    {kCcStorageExtern, "extern "}, {kCcStorageStatic, "static "},   {kCcStorageTypedef, "typedef "},
    {kCcStorageInline, "inline "}, {kCcTypeVolatile, "volatile "}, {kCcTypeConst, "const "},
};

// Indexed by the basic type. A pointer or function with a null ref lands on an empty entry; a
// struct takes its text from the tag instead.
const char* const kBasicNames[16] = {"void",  "char",   "short",       "int",   "long long", "",
                                     "",      "",       "float",       "double", "long double", "_Bool",
                                     "",      "__int128", "__float128", ""};

void AppendTagName(char* buf, size_t size, const SCcSym* tag)
{
  // A null tag counts as anonymous. The tag bit has to be cleared before the compare and the name
  // lookup, which both work on the plain token.
  const int32_t token = tag ? (tag->token & ~kCcSymTagBit) : kCcSymFirstAnon;
  Cc_StrCat(buf, size, token >= kCcSymFirstAnon ? "<anonymous>" : CcSym_Name(token));
}

bool IsDerived(int32_t basic)
{
  return basic == kCcTypePtr || basic == kCcTypeFunc;
}

// Parameters are printed by type alone, so int f(int a, char* b) gives "(int, char *)".
void AppendParameters(char* buf, size_t size, const SCcSym* prototype)
{
  Cc_StrCat(buf, size, "(");
  for (const SCcSym* param = prototype->next; param; param = param->next)
  {
    char text[kTextBytes];
    CcType_ToString(text, sizeof text, &param->type, nullptr);
    Cc_StrCat(buf, size, text);
    if (param->next)
      Cc_StrCat(buf, size, ", ");
  }
  if (CcFunc_Type(prototype->funcAttr) == kCcFuncEllipsis)
    Cc_StrCat(buf, size, ", ...");
  Cc_StrCat(buf, size, ")");
}
} // namespace

// varName is the declarator built so far; each pointer, array or function level wraps it and
// recurses into the type it refers to. For an array of 3 pointers to int named x, "x[3]" becomes
// "*x[3]" and then "int *x[3]"; for a pointer to an array, "*x" becomes "(*x)[3]" and then "int
// (*x)[3]".
void CcType_ToString(char* buf, size_t bufSize, const SCcType* type, const char* varName)
{
  if (bufSize == 0)
    return;
  // The text grows here and buf is written last, so varName is still intact while it is being
  // read.
  char out[kTextBytes] = "";
  const int32_t word = type->word;
  const int32_t basic = word & kCcTypeBasicMask;
  // The qualifiers of a pointer belong to its declarator ("*const "), not in front of the text.
  for (const SWord& prefix : kPrefixWords)
  {
    const bool qualifier = prefix.bit == kCcTypeConst || prefix.bit == kCcTypeVolatile;
    if ((word & prefix.bit) && !(qualifier && IsDerived(basic)))
      Cc_StrCat(out, sizeof out, prefix.text);
  }
  const bool isEnum = (word & kCcTypeBitfield) == 0 && (word & kCcTypeEnumValue) == kCcTypeEnum;
  if (basic == kCcTypePtr && type->ref)
  {
    char inner[kTextBytes] = "";
    const char* name = varName ? varName : "";
    if (word & kCcTypeArray)
    {
      const char* shape = name[0] == '*' ? "(%s)[%d]" : "%s[%d]";
      // An array of unknown length has a negative count and prints as "[-1]".
      Cc_AppendFormat(inner, sizeof inner, shape, name, type->ref->value < 0 ? -1 : type->ref->value);
    }
    else
    {
      Cc_StrCat(inner, sizeof inner, "*");
      if (word & kCcTypeConst)
        Cc_StrCat(inner, sizeof inner, "const ");
      if (word & kCcTypeVolatile)
        Cc_StrCat(inner, sizeof inner, "volatile ");
      Cc_StrCat(inner, sizeof inner, name);
    }
    char pointed[kTextBytes];
    CcType_ToString(pointed, sizeof pointed, &type->ref->type, inner);
    Cc_StrCat(out, sizeof out, pointed);
    buf[0] = '\0';
    Cc_StrCat(buf, bufSize, out);
    return;
  }
  if (basic == kCcTypeFunc && type->ref)
  {
    // The prototype's own type is the return type, so the name and parameter list become its
    // declarator: "*f" turns into "(*f)(int)" and then "void (*f)(int)". Without the parentheses
    // it would read as a function returning a pointer.
    char inner[kTextBytes] = "";
    const char* name = varName ? varName : "";
    if (name[0] == '*')
      Cc_AppendFormat(inner, sizeof inner, "(%s)", name);
    else
      Cc_StrCat(inner, sizeof inner, name);
    AppendParameters(inner, sizeof inner, type->ref);
    char result[kTextBytes];
    CcType_ToString(result, sizeof result, &type->ref->type, inner);
    Cc_StrCat(out, sizeof out, result);
    buf[0] = '\0';
    Cc_StrCat(buf, bufSize, out);
    return;
  }
  // Plain char stays "char"; a sign is printed when the type word marks it as explicit, which
  // keeps signed char distinct in messages.
  const bool explicitChar = basic == kCcTypeByte && (word & kCcTypeDefSign);
  const bool unsignedInteger =
      (basic == kCcTypeShort || basic == kCcTypeInt || basic == kCcTypeLLong) && (word & kCcTypeUnsigned) && !isEnum;
  if (explicitChar || unsignedInteger)
    Cc_StrCat(out, sizeof out, (word & kCcTypeUnsigned) ? "unsigned " : "signed ");
  if (isEnum)
  {
    Cc_StrCat(out, sizeof out, "enum ");
    AppendTagName(out, sizeof out, type->ref);
  }
  else if (basic == kCcTypeStruct)
  {
    Cc_StrCat(out, sizeof out, (word & kCcTypeUnion) == kCcTypeUnion ? "union " : "struct ");
    AppendTagName(out, sizeof out, type->ref);
  }
  else if ((basic == kCcTypeInt || basic == kCcTypeLLong) && (word & kCcTypeLong))
    Cc_StrCat(out, sizeof out, "long");
  else
    Cc_StrCat(out, sizeof out, kBasicNames[basic]);
  if (varName && varName[0])
  {
    Cc_StrCat(out, sizeof out, " ");
    Cc_StrCat(out, sizeof out, varName);
  }
  buf[0] = '\0';
  Cc_StrCat(buf, bufSize, out);
}

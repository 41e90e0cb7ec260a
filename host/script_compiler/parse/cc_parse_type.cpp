// Base types and declarators: the specifier loop with its combination rule, typedef names,
// pointers with their qualifiers, and the function and array suffixes.
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/parse/cc_parse.h"

namespace
{
int32_t s_depth = 0;

// Which specifiers a declaration named, so that a combination can be checked once.
struct SSpecifiers
{
  int32_t basic = -1; // void, char, _Bool, float or double when named
  int32_t shortCount = 0;
  int32_t longCount = 0;
  int32_t intCount = 0;
  bool isSigned = false;
  bool isUnsigned = false;
  bool any = false;
};

bool IsQualifier(int32_t token, int32_t* bits)
{
  if (token >= kCcKwConst && token <= kCcKwConst + 2)
    *bits = kCcTypeConst;
  else if (token >= kCcKwVolatile && token <= kCcKwVolatile + 2)
    *bits = kCcTypeVolatile;
  else if (token >= kCcKwRestrict && token <= kCcKwRestrict + 2)
    *bits = 0;
  else
    return false;
  return true;
}

int32_t StorageOf(int32_t token)
{
  switch (token)
  {
  case kCcKwExtern:
    return kCcStorageExtern;
  case kCcKwStatic:
    return kCcStorageStatic;
  case kCcKwTypedef:
    return kCcStorageTypedef;
  default:
    return -1;
  }
}

bool NamesType(const SSpecifiers& spec)
{
  return spec.basic >= 0 || spec.shortCount || spec.longCount || spec.intCount || spec.isSigned || spec.isUnsigned;
}

void NameBasic(SSpecifiers* spec, int32_t basic)
{
  if (spec->basic >= 0)
    Cc_Error("too many basic types");
  spec->basic = basic;
}

// The combination rule: short and long go with int (and long with double), signedness with the
// integer types only.
int32_t Combine(const SSpecifiers& spec)
{
  const bool sized = spec.shortCount || spec.longCount;
  int32_t word;
  if (spec.basic == kCcTypeDouble)
  {
    if (spec.shortCount || spec.longCount > 1 || spec.isSigned || spec.isUnsigned || spec.intCount)
      Cc_Error("invalid type");
    return kCcTypeDouble; // long double is double in this compiler
  }
  if (spec.basic >= 0 && spec.basic != kCcTypeByte)
  {
    if (sized || spec.isSigned || spec.isUnsigned || spec.intCount)
      Cc_Error("invalid type");
    return spec.basic;
  }
  if (spec.basic == kCcTypeByte)
  {
    if (sized || spec.intCount)
      Cc_Error("invalid type");
    word = kCcTypeByte;
    if (spec.isSigned)
      word |= kCcTypeDefSign;
    else if (spec.isUnsigned || (gCcState && gCcState->charIsUnsigned))
      word |= kCcTypeUnsigned;
  }
  else
  {
    if ((spec.shortCount && spec.longCount) || spec.shortCount > 1 || spec.longCount > 2 || spec.intCount > 1)
      Cc_Error("invalid type");
    if (spec.shortCount)
      word = kCcTypeShort;
    else if (spec.longCount == 2)
      word = kCcTypeLLong;
    else if (spec.longCount == 1)
      word = kCcTypeInt | kCcTypeLong; // long is 32 bits
    else
      word = kCcTypeInt;
  }
  if (spec.isSigned && spec.isUnsigned)
    Cc_Error("signed and unsigned modifier");
  if (spec.isUnsigned)
    word |= kCcTypeUnsigned;
  return word;
}

// A typedef name seen where a type may start.
const SCcSym* TypedefNamed(int32_t token)
{
  if (token < kCcFirstName)
    return nullptr;
  const SCcSym* sym = CcSym_Find(token);
  return sym && (sym->type.word & kCcStorageTypedef) ? sym : nullptr;
}

void ParseParameters(SCcType* type)
{
  // Just after "(": a prototype list, "(void)", "()" (old style) or a list ending "...".
  SCcSym* first = nullptr;
  SCcSym** link = &first;
  int32_t kind = gCcToken == ')' ? kCcFuncOld : kCcFuncNew;
  int32_t words = 0;
  if (gCcToken >= kCcFirstName && !TypedefNamed(gCcToken))
  {
    // An old-style identifier list: the types come from declarations before the body, int
    // for those never declared.
    kind = kCcFuncOld;
    for (;;)
    {
      if (gCcToken < kCcFirstName)
        CcLex_Expect("identifier");
      SCcSym* entry = CcSym_Push(gCcToken | kCcSymFieldBit, &kCcIntType, 0, 0);
      entry->type.word = kCcTypeVoid; // not declared yet
      *link = entry;
      link = &entry->next;
      ++words;
      CcPp_NextConverted();
      if (gCcToken != ',')
        break;
      CcPp_NextConverted();
    }
  }
  while (gCcToken != ')')
  {
    if (gCcToken == kCcTokDots)
    {
      if (!first)
        CcLex_Expect("declaration");
      CcPp_NextConverted();
      kind = kCcFuncEllipsis;
      break;
    }
    SCcType param;
    SCcDeclAttr attr = {};
    if (!CcParse_BaseType(&param, &attr))
      CcLex_Expect("declaration");
    int32_t token = 0;
    CcParse_Declarator(&param, &token, true);
    if ((param.word & kCcTypeBasicMask) == kCcTypeVoid && !(param.word & kCcTypeArray))
    {
      // "(void)" lists nothing.
      if (first || token || gCcToken != ')')
        Cc_Error("parameter declared as void");
      break;
    }
    // Parameters of array and function type are adjusted to pointers.
    if (param.word & kCcTypeArray)
    {
      const int32_t qualifiers = param.word & (kCcTypeConst | kCcTypeVolatile);
      param = param.ref->type;
      CcType_MakePointer(&param);
      param.word |= qualifiers;
    }
    else if ((param.word & kCcTypeBasicMask) == kCcTypeFunc)
      CcType_MakePointer(&param);
    param.word &= ~kCcStorageMask;
    SCcSym* entry = CcSym_Push(token | kCcSymFieldBit, &param, 0, 0);
    *link = entry;
    link = &entry->next;
    int32_t align = 4;
    words += (CcType_Size(&param, &align) + 3) / 4;
    if (gCcToken != ',')
      break;
    CcPp_NextConverted();
  }
  CcParse_Skip(')');
  SCcType result = *type;
  result.word &= ~kCcStorageMask;
  SCcSym* prototype = CcSym_Push(kCcSymFieldBit, &result, 0, 0);
  prototype->funcAttr = CcFunc_Attr(kCcCallCdecl, kind, words);
  prototype->next = first;
  type->word = (type->word & kCcStorageMask) | kCcTypeFunc;
  type->ref = prototype;
}

void ParseSuffix(SCcType* type);

// An array whose count (on the value stack) is known only at run time: its byte size goes to a
// frame slot of its own, which the type's holder names.
void VariableLengthArray(SCcType* type, int32_t storage)
{
  if (CcType_Basic(type->word) == kCcTypeFunc)
    Cc_Error("declaration of an array of functions");
  const int32_t countType = CcType_Basic(gCcValueTop->type.word);
  if (countType > kCcTypeLLong && countType != kCcTypeBool)
    Cc_Error("size of array has non-integer type");
  CcOp_CastTo(kCcTypeInt);
  SCcType pointer = *type;
  CcType_MakePointer(&pointer);
  CcOp_PushPointedSize(&pointer); // the element's size, itself read from a slot for a VLA
  CcOp_Binary('*');
  gCcFrameOffset = (gCcFrameOffset - 4) & -4;
  const int32_t slot = gCcFrameOffset;
  CcVal_Set(&kCcIntType, uint16_t(kCcLocLocal | kCcLocLvalue), slot);
  CcVal_Swap();
  CcOp_Store();
  CcVal_Pop();
  SCcSym* holder = CcSym_Push(kCcSymFieldBit, type, 0, slot);
  type->word = storage | kCcTypePtr | kCcTypeArray | kCcTypeVla;
  type->ref = holder;
}

// Suffixes bind tighter than the prefix, and apply from the right: int a[2][3] is an array of
// two arrays of three.
void ParseSuffixes(SCcType* type)
{
  CcParse_Enter();
  ParseSuffix(type);
  CcParse_Leave();
}

// const or volatile on an array type (through a typedef or typeof) qualify its elements. Each
// level gets a fresh holder with the old one's count, so the typedef's own holders stay as
// they are.
void QualifyElements(SCcType* type, int32_t qualifiers)
{
  if (!(type->word & kCcTypeArray) || !type->ref)
    return;
  const SCcSym* old = type->ref;
  SCcType element = old->type;
  if (element.word & kCcTypeArray)
    QualifyElements(&element, qualifiers);
  else
    element.word |= qualifiers;
  type->ref = CcSym_Push(old->token, &element, old->location, old->value);
}

// "[static 3]", "[const restrict]" and "[*]" in a parameter: static and "*" only say what the
// caller passes; const and volatile qualify the pointer the parameter becomes, so they are
// given back to sit on the array word until that adjustment. A "*" is passed over only before
// "]", so that "[*p]" stays a size.
int32_t ArrayParameterWords()
{
  int32_t qualifiers = 0;
  for (;;)
  {
    int32_t bits = 0;
    if (gCcToken == kCcKwStatic || IsQualifier(gCcToken, &bits))
    {
      qualifiers |= bits;
      CcPp_NextConverted();
      continue;
    }
    if (gCcToken == '*')
    {
      CcPp_NextConverted();
      if (gCcToken == ']')
        return qualifiers;
      CcPp_UngetToken('*');
    }
    return qualifiers;
  }
}

void ParseSuffix(SCcType* type)
{
  if (gCcToken == '(')
  {
    CcPp_NextConverted();
    ParseParameters(type);
    if (gCcToken == '(' || gCcToken == '[')
      Cc_Error("function returning a function or an array");
    return;
  }
  if (gCcToken == '[')
  {
    const int32_t storage = type->word & kCcStorageMask;
    type->word &= ~kCcStorageMask;
    CcPp_NextConverted();
    const int32_t qualifiers = ArrayParameterWords();
    int32_t count = -1;
    bool variable = false;
    if (gCcToken != ']')
    {
      if (gCcCurTextSection && gCcScopeLevel > 0)
      {
        // Inside a function the size may be known only at run time.
        CcParse_AssignExpr();
        variable = !CcVal_IsPlainConstant(gCcValueTop);
        if (!variable)
        {
          count = int32_t(gCcValueTop->constant.i);
          if (gCcValueTop->constant.i != count)
            Cc_Error("constant exceeds 32 bit");
          CcVal_Pop();
        }
      }
      else
        count = CcParse_ConstExpr32();
      if (!variable && count < 0)
        Cc_Error("invalid array size");
    }
    CcParse_Skip(']');
    if (variable)
    {
      // The count waits on the value stack while the element type is read.
      ParseSuffixes(type);
      VariableLengthArray(type, storage);
      type->word |= qualifiers;
      return;
    }
    ParseSuffixes(type);
    if ((type->word & kCcTypeBasicMask) == kCcTypeFunc)
      Cc_Error("declaration of an array of functions");
    int32_t align = 1;
    if (CcType_Size(type, &align) < 0)
      Cc_Error("array of an incomplete type");
    SCcSym* holder = CcSym_Push(kCcSymFieldBit, type, 0, count);
    type->word = storage | kCcTypePtr | kCcTypeArray | qualifiers;
    type->ref = holder;
  }
}
// Stands for the outer type inside a parenthesized declarator until the outer suffixes are read.
SCcSym s_placeholder;

// "(*name)[3]": the inner declarator is read over a placeholder, then the suffixes after ")"
// apply to the outer type, which then takes the placeholder's place at the inside.
void NestedDeclarator(SCcType* type, int32_t* token, bool abstractAllowed)
{
  SCcType inner = {kCcTypeInt, &s_placeholder};
  CcParse_Declarator(&inner, token, abstractAllowed);
  CcParse_Skip(')');
  const int32_t storage = type->word & kCcStorageMask;
  type->word &= ~kCcStorageMask;
  ParseSuffixes(type);
  SCcType* slot = &inner;
  while (slot->ref != &s_placeholder)
  {
    if (!slot->ref)
      Cc_Error("internal compiler error: declarator");
    slot = &slot->ref->type;
  }
  *slot = *type;
  if (slot != &inner)
    slot->word &= ~kCcStorageMask;
  *type = inner;
  type->word |= storage;
}
} // namespace

void CcParse_BeginUnit()
{
  s_depth = 0;
  gCcReturnChain = 0;
  CcParse_ResetSwitches();
  CcParse_ResetExpressions();
  CcParse_ResetCleanups();
  CcParse_ResetAliases();
}

void CcParse_Enter()
{
  if (++s_depth > kCcMaxNesting)
  {
    s_depth = 0;
    Cc_Error("nesting too deep");
  }
}

void CcParse_Skip(int32_t token)
{
  // A #if line that ends too early says only what is missing.
  if (gCcToken == kCcTokEof && gCcPpCondition)
    Cc_Error("'%c' expected", token);
  if (gCcToken != token)
    Cc_Error("'%c' expected (got \"%s\")", token, CcLex_TokenText(gCcToken, &gCcTokenValue));
  CcPp_NextConverted();
}

void CcParse_Leave()
{
  if (s_depth > 0)
    --s_depth;
}

// typeof(type name) or typeof(expression): the expression is parsed without code for its type.
void TypeofSpecifier(SCcType* type)
{
  CcPp_NextConverted();
  CcParse_Skip('(');
  if (CcParse_StartsTypeName(gCcToken))
    CcParse_TypeName(type);
  else
  {
    ++gCcNoCode;
    CcParse_Expr();
    *type = gCcValueTop->type;
    CcVal_Pop();
    --gCcNoCode;
  }
  type->word &= ~(kCcStorageMask & ~kCcStorageTypedef);
  CcParse_Skip(')');
}

// _Alignas(type name) or _Alignas(constant): the declaration's aligned attribute.
void AlignasSpecifier(SCcDeclAttr* attr)
{
  CcPp_NextConverted();
  CcParse_Skip('(');
  int32_t n = 1;
  if (CcParse_StartsTypeName(gCcToken))
  {
    SCcType type;
    CcParse_TypeName(&type);
    CcType_Size(&type, &n);
  }
  else
    n = CcParse_ConstExpr32();
  CcParse_Skip(')');
  if (n <= 0 || (n & (n - 1)))
    Cc_Error("alignment must be a positive power of two");
  int32_t log = 0;
  while ((1 << log) < n)
    ++log;
  if (log + 1 > kCcAttrAlignedMask)
    Cc_Error("alignment of %d is larger than implemented", n);
  attr->attrs = uint16_t((attr->attrs & ~kCcAttrAlignedMask) | (log + 1));
}

// A struct, union or enum keyword: the tag's type, read with its body.
bool TagSpecifier(int32_t token, SCcType* tagged)
{
  if (token != kCcKwStruct && token != kCcKwUnion && token != kCcKwEnum)
    return false;
  CcParse_StructSpecifier(tagged, token == kCcKwStruct ? kCcTypeStruct
                                  : token == kCcKwUnion ? kCcTypeUnion
                                                        : kCcTypeEnum);
  return true;
}

bool CcParse_BaseType(SCcType* type, SCcDeclAttr* attr)
{
  SSpecifiers spec;
  int32_t storage = 0;
  int32_t qualifiers = 0;
  const SCcSym* named = nullptr;
  SCcType tagged = {};
  bool haveTag = false;
  for (;;)
  {
    int32_t bits = 0;
    const int32_t t = gCcToken;
    if (IsQualifier(t, &bits))
      qualifiers |= bits;
    else if (StorageOf(t) >= 0)
    {
      if (storage)
        Cc_Error("multiple storage classes");
      storage = StorageOf(t);
    }
    else if (t >= kCcKwInline && t <= kCcKwInline + 2)
      qualifiers |= kCcStorageInline; // kept with the storage words, never a storage class
    else if (t == kCcKwRegister || t == kCcKwAuto || t == kCcKwExtension)
      ;
    else if (t == kCcKwVoid)
      NameBasic(&spec, kCcTypeVoid);
    else if (t == kCcKwChar)
      NameBasic(&spec, kCcTypeByte);
    else if (t == kCcKwBool)
      NameBasic(&spec, kCcTypeBool);
    else if (t == kCcKwFloat)
      NameBasic(&spec, kCcTypeFloat);
    else if (t == kCcKwDouble)
      NameBasic(&spec, kCcTypeDouble);
    else if (t == kCcKwInt)
      ++spec.intCount;
    else if (t == kCcKwShort)
      ++spec.shortCount;
    else if (t == kCcKwLong)
      ++spec.longCount;
    else if (t >= kCcKwSigned && t <= kCcKwSigned + 2)
      spec.isSigned = true;
    else if (t == kCcKwUnsigned)
      spec.isUnsigned = true;
    else if (!NamesType(spec) && !named && !haveTag && TypedefNamed(t))
      named = TypedefNamed(t);
    else if (t >= kCcKwTypeof && t <= kCcKwTypeof + 2 && !NamesType(spec) && !named && !haveTag)
    {
      TypeofSpecifier(&tagged);
      haveTag = true;
      spec.any = true;
      continue;
    }
    else if (t == kCcKwAlignas)
    {
      AlignasSpecifier(attr);
      spec.any = true;
      continue;
    }
    else if (CcParse_IsAttributeStart(t))
    {
      CcParse_Attributes(attr);
      continue; // attributes alone make no type
    }
    else if (!haveTag && !named && TagSpecifier(t, &tagged))
    {
      // The specifier has read past its own tokens.
      haveTag = true;
      spec.any = true;
      continue;
    }
    else
      break;
    spec.any = true;
    CcPp_NextConverted();
  }
  if (!spec.any)
    return false;
  if (named || haveTag)
  {
    if (NamesType(spec))
      Cc_Error("invalid type");
    *type = haveTag ? tagged : named->type;
    type->word &= ~kCcStorageMask;
  }
  else
  {
    type->word = Combine(spec);
    type->ref = nullptr;
  }
  type->word |= storage | qualifiers;
  if ((qualifiers & (kCcTypeConst | kCcTypeVolatile)) && (type->word & kCcTypeArray) && type->ref)
  {
    // An array type is not qualified itself: its elements are (the array word's own qualifier
    // bits are the ones a parameter's brackets give its pointer).
    QualifyElements(type, qualifiers & (kCcTypeConst | kCcTypeVolatile));
    type->word &= ~(qualifiers & (kCcTypeConst | kCcTypeVolatile));
  }
  CcParse_ApplyMode(type, *attr);
  return true;
}

void CcParse_Declarator(SCcType* type, int32_t* token, bool abstractAllowed)
{
  CcParse_Enter();
  while (gCcToken == '*')
  {
    CcPp_NextConverted();
    CcType_MakePointer(type);
    int32_t bits = 0;
    while (IsQualifier(gCcToken, &bits))
    {
      type->word |= bits;
      CcPp_NextConverted();
    }
    SCcDeclAttr ignored = {};
    CcParse_Attributes(&ignored);
  }
  *token = 0;
  if (gCcToken >= kCcFirstName)
  {
    *token = gCcToken;
    CcPp_NextConverted();
  }
  else if (gCcToken == '(')
  {
    CcPp_NextConverted();
    if (gCcToken == ')' || CcParse_StartsTypeName(gCcToken))
    {
      // An abstract function declarator: "int (int)".
      if (!abstractAllowed)
        CcLex_Expect("identifier");
      ParseParameters(type);
    }
    else
    {
      NestedDeclarator(type, token, abstractAllowed);
      CcParse_Leave();
      return;
    }
  }
  else if (!abstractAllowed)
    CcLex_Expect("identifier");
  ParseSuffixes(type);
  CcParse_Leave();
}

void CcParse_TypeName(SCcType* type)
{
  SCcDeclAttr attr = {};
  if (!CcParse_BaseType(type, &attr))
    CcLex_Expect("type");
  if (type->word & kCcStorageMask)
    Cc_Error("storage class in a type name");
  int32_t token = 0;
  CcParse_Declarator(type, &token, true);
  if (token)
    Cc_Error("identifier in a type name");
}

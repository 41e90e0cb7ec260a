// GNU attribute lists and asm labels. Every spelling of an attribute ("aligned", "__aligned__")
// acts alike; names the compiler does not know skip their argument group.
#include <cstring>
#include <string>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/output/cc_obj.h"
#include "host/script_compiler/parse/cc_parse.h"

namespace
{
// The attribute's name without the leading and trailing "__" of its reserved spellings.
std::string PlainName(int32_t token)
{
  std::string name = CcSym_Name(token);
  // The length test needs at least one character between the underscores: "__aligned__" (11
  // characters) yields "aligned", while "____" falls through to the next test and yields "__".
  if (name.size() > 4 && name.compare(0, 2, "__") == 0 && name.compare(name.size() - 2, 2, "__") == 0)
    return name.substr(2, name.size() - 4);
  // A leading pair alone is dropped too, so "__cdecl" and "cdecl" reach the same branch in
  // Attribute.
  if (name.size() > 2 && name.compare(0, 2, "__") == 0)
    return name.substr(2);
  return name;
}

// ( string literals ), joined.
std::string StringArgument(const char* what)
{
  CcParse_Skip('(');
  // CcParse_StringSequence returns an empty string when no literal is current, so a missing
  // argument has to be caught here.
  if (gCcToken != kCcTokStr)
    CcLex_Expect(what);
  const std::string text = CcParse_StringSequence();
  CcParse_Skip(')');
  return text;
}

int32_t ConstantArgument()
{
  CcParse_Skip('(');
  const int32_t n = CcParse_ConstExpr32();
  CcParse_Skip(')');
  return n;
}

// Consumes one balanced parenthesis group, nested groups included; does nothing when the current
// token opens none.
void SkipGroup()
{
  if (gCcToken != '(')
    return;
  int32_t depth = 0;
  do
  {
    // An unclosed group ends at the end of input instead of looping; the caller's check for ")"
    // then meets that token.
    if (gCcToken == kCcTokEof)
      return;
    if (gCcToken == '(')
      ++depth;
    else if (gCcToken == ')')
      --depth;
    CcPp_NextConverted();
  } while (depth > 0);
}

// Packs an alignment into the attribute word's field as its base-two logarithm plus one, leaving 0
// to mean "none given": 8 has logarithm 3 and is stored as 4, which AlignmentOf turns back with 1
// << (4 - 1).
uint16_t AlignedBits(int32_t n)
{
  if (n <= 0 || (n & (n - 1)))
    Cc_Error("alignment must be a positive power of two");
  int32_t log = 0;
  while ((1 << log) < n)
    ++log;
  const int32_t bits = (log + 1) & kCcAttrAlignedMask;
  // Masking may have cut the number, so it is decoded again and compared with n. The zero test
  // comes first because it keeps the shift count from being -1.
  if (!bits || (1 << (bits - 1)) != n)
    Cc_Error("alignment of %d is larger than implemented", n);
  return uint16_t(bits);
}

// The low three bits hold the convention, so a later attribute replaces an earlier one. The flag
// tells Declarator that one was given at all, and only then are the bits copied to the function
// type.
void SetConvention(SCcDeclAttr* attr, int32_t convention)
{
  attr->funcAttr = (attr->funcAttr & ~7u) | uint32_t(convention) | kCcAttrConventionSet;
}

// ( word ): the integer width an integer type is given, as the basic type plus one.
void ModeArgument(SCcDeclAttr* attr)
{
  CcParse_Skip('(');
  if (gCcToken < kCcTokIdent)
    CcLex_Expect("identifier");
  const std::string word = PlainName(gCcToken);
  static const struct
  {
    const char* word;
    uint8_t mode;
  } kModes[] = {{"QI", kCcTypeByte + 1}, {"HI", kCcTypeShort + 1}, {"SI", kCcTypeInt + 1}, {"word", kCcTypeInt + 1},
                {"DI", kCcTypeLLong + 1}};
  bool known = false;
  for (const auto& m : kModes)
  {
    if (word == m.word)
    {
      attr->mode = m.mode;
      known = true;
    }
  }
  // An unknown word only warns and leaves the mode as it was. The message reads the current token,
  // so it must come before the advance.
  if (!known)
    Cc_Warning("__mode__(%s) not supported\n", CcSym_Name(gCcToken));
  CcPp_NextConverted();
  CcParse_Skip(')');
}

void Attribute(SCcDeclAttr* attr)
{
  if (gCcToken < kCcTokIdent)
    CcLex_Expect("attribute name");
  // Kept because parsing moves on before the warning for an unknown name needs the original
  // spelling.
  const int32_t token = gCcToken;
  const std::string name = PlainName(token);
  CcPp_NextConverted();
  if (name == "section")
    attr->section = CcObj_FindSection(gCcState, StringArgument("section name").c_str());
  else if (name == "aligned")
  {
    const int32_t n = gCcToken == '(' ? ConstantArgument() : 8;
    // The old field is cleared first, since OR-ing two encoded alignments would give a third; the
    // last one wins.
    attr->attrs = uint16_t((attr->attrs & ~kCcAttrAlignedMask) | AlignedBits(n));
  }
  else if (name == "packed")
    attr->attrs |= kCcAttrPacked;
  else if (name == "weak")
    attr->attrs |= kCcAttrWeak;
  else if (name == "alias")
  {
    const std::string target = StringArgument("alias(\"target\")");
    // The target is kept as a name token, not a symbol; Declarator resolves it once the aliasing
    // symbol exists.
    attr->aliasTarget = CcLex_FindIdent(target.c_str(), int32_t(target.size()))->token;
  }
  else if (name == "unused" || name == "noreturn")
    ;
  else if (name == "cdecl")
    SetConvention(attr, kCcCallCdecl);
  else if (name == "stdcall")
    SetConvention(attr, kCcCallStdcall);
  else if (name == "fastcall")
    SetConvention(attr, kCcCallFastcall);
  else if (name == "regparm")
  {
    int32_t n = ConstantArgument();
    // Counts above 3 act as 3, and 1 to 3 become conventions 2 to 4: regparm(5) is stored as 4.
    // Zero or less leaves the convention untouched.
    n = n > 3 ? 3 : n;
    if (n >= 1)
      SetConvention(attr, n + 1);
  }
  else if (name == "dllexport")
    attr->attrs |= kCcAttrDllExport;
  else if (name == "dllimport")
    attr->attrs |= kCcAttrDllImport;
  else if (name == "nodecorate")
    attr->attrs |= kCcAttrNoDecorate;
  else if (name == "visibility")
  {
    const std::string text = StringArgument("visibility(\"default|hidden|internal|protected\")");
    // The index is the value stored in the visibility field, so the order matters: "hidden" is
    // stored as 2.
    static const char* const kLevels[] = {"default", "internal", "hidden", "protected"};
    int32_t level = -1;
    for (int32_t i = 0; i < 4; ++i)
    {
      if (text == kLevels[i])
        level = i;
    }
    if (level < 0)
      CcLex_Expect("visibility(\"default|hidden|internal|protected\")");
    attr->attrs = uint16_t((attr->attrs & ~kCcAttrVisibilityMask) | (level << kCcAttrVisibilityShift));
  }
  else if (name == "cleanup")
  {
    CcParse_Skip('(');
    if (gCcToken < kCcFirstName)
      CcLex_Expect("identifier");
    SCcSym* function = CcSym_Find(gCcToken);
    if (!function || CcType_Basic(function->type.word) != kCcTypeFunc)
      Cc_Error("cleanup argument not a function");
    attr->cleanupFunc = function;
    CcPp_NextConverted();
    CcParse_Skip(')');
  }
  else if (name == "mode")
    ModeArgument(attr);
  else
  {
    if (gCcState && gCcState->warnUnsupported)
      Cc_Warning("'%s' attribute ignored", CcSym_Name(token));
    SkipGroup();
  }
}
} // namespace

// Replaces only the basic type and the long flag, so signedness and storage class survive:
// unsigned int with mode DI becomes unsigned long long. Arrays and types outside the integer range
// are left unchanged.
void CcParse_ApplyMode(SCcType* type, const SCcDeclAttr& attr)
{
  const int32_t basic = CcType_Basic(type->word);
  if (attr.mode == 0 || basic < kCcTypeByte || basic > kCcTypeLLong || (type->word & kCcTypeArray))
    return;
  type->word = (type->word & ~(kCcTypeBasicMask | kCcTypeLong)) | (attr.mode - 1);
}

std::string CcParse_StringSequence(bool wide)
{
  // A literal's bytes end in its terminator: one byte, or two for a wide literal's UTF-16.
  const int32_t code = wide ? kCcTokLStr : kCcTokStr;
  const int32_t terminator = wide ? 2 : 1;
  std::string text;
  while (gCcToken == code)
  {
    // Each literal loses its own terminator before joining: "ab" "c" has sizes 3 and 2, adds 2 and
    // 1 bytes, and gives "abc".
    if (gCcTokenValue.str.size >= terminator)
      text.append(gCcTokenValue.str.data, size_t(gCcTokenValue.str.size - terminator));
    CcPp_NextConverted();
  }
  if (gCcToken == kCcTokStr || gCcToken == kCcTokLStr)
    Cc_Error("narrow and wide string literals cannot be joined");
  return text;
}

bool CcParse_IsAttributeStart(int32_t token)
{
  return token == kCcKwAttribute || token == kCcKwAttribute + 1;
}

// Reads any number of consecutive attribute lists into the same record, so later ones add to or
// override earlier ones. An empty list and a trailing comma are both accepted.
void CcParse_Attributes(SCcDeclAttr* attr)
{
  while (CcParse_IsAttributeStart(gCcToken))
  {
    CcPp_NextConverted();
    CcParse_Skip('(');
    CcParse_Skip('(');
    while (gCcToken != ')')
    {
      Attribute(attr);
      if (gCcToken != ',')
        break;
      CcPp_NextConverted();
    }
    CcParse_Skip(')');
    CcParse_Skip(')');
  }
}

// Expects the asm keyword as the current token and returns the label as a name token, with
// adjacent literals joined.
int32_t CcParse_AsmLabel()
{
  CcPp_NextConverted();
  CcParse_Skip('(');
  if (gCcToken != kCcTokStr)
    CcLex_Expect("string");
  const std::string text = CcParse_StringSequence();
  CcParse_Skip(')');
  if (text.empty())
    Cc_Error("empty asm label");
  return CcLex_FindIdent(text.c_str(), int32_t(text.size()))->token;
}

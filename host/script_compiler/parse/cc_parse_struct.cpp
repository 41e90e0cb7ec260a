// struct, union and enum specifiers: tags and their scopes, member lists (laid out in
// cc_parse_layout.cpp), enumerators and the enum's integer type, and member lookup for the
// member operators.
#include <string>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/parse/cc_parse.h"

namespace
{
constexpr int32_t kSizeDeclared = -1;
constexpr int32_t kSizeReading = -2;

SCcSym* FindOrPushTag(int32_t token, int32_t kind, bool bodyFollows)
{
  SCcSym* tag = token ? CcSym_FindTag(token) : nullptr;
  if (tag && (tag->scope == gCcScopeLevel || !bodyFollows))
  {
    const int32_t tagKind = tag->type.word & (kCcTypeEnum | kCcTypeUnion | kCcTypeBasicMask);
    const bool same = kind == kCcTypeEnum ? (tag->type.word & kCcTypeEnum) == kCcTypeEnum &&
                                                CcType_Basic(tag->type.word) != kCcTypeStruct
                                          : tagKind == kind;
    if (!same)
      Cc_Error("redefinition of '%s'", CcSym_Name(token));
    return tag;
  }
  const int32_t word = kind == kCcTypeEnum ? (kCcTypeEnum | kCcTypeInt | kCcTypeUnsigned) : kind;
  const SCcType plain = {word, nullptr};
  SCcSym* pushed = CcSym_Push((token ? token : gCcAnonCounter++) | kCcSymTagBit, &plain, 0, kSizeDeclared);
  pushed->scope = gCcScopeLevel;
  return pushed;
}

void EnumBody(SCcSym* tag)
{
  int64_t next = 0;
  int64_t smallest = 0;
  int64_t largest = 0;
  SCcSym** link = &tag->next;
  while (gCcToken != '}')
  {
    if (gCcToken < kCcFirstName)
      CcLex_Expect("identifier");
    const int32_t token = gCcToken;
    if (gCcScopeLevel == 0 && CcSym_Find(token))
      Cc_Error("redefinition of enumerator '%s'", CcSym_Name(token));
    CcPp_NextConverted();
    if (gCcToken == '=')
    {
      CcPp_NextConverted();
      next = CcParse_ConstExpr64();
    }
    const SCcType type = {kCcTypeInt | kCcStorageStatic | kCcTypeEnumValue, tag};
    SCcSym* enumerator = CcSym_Push(token, &type, kCcLocConst, 0);
    enumerator->enumValue = next;
    *link = enumerator;
    link = &enumerator->next;
    smallest = next < smallest ? next : smallest;
    largest = next > largest ? next : largest;
    ++next;
    if (gCcToken != ',')
      break;
    CcPp_NextConverted();
  }
  CcParse_Skip('}');
  int32_t integer;
  if (smallest >= 0)
    integer = uint64_t(largest) <= 0xFFFFFFFFu ? (kCcTypeInt | kCcTypeUnsigned) : (kCcTypeLLong | kCcTypeUnsigned);
  else
    integer = (smallest < INT32_MIN || largest > INT32_MAX) ? kCcTypeLLong : kCcTypeInt;
  tag->type.word = kCcTypeEnum | integer;
  tag->value = 0;
  tag->location = CcType_Basic(integer) == kCcTypeLLong ? 8 : 4;
  for (SCcSym* e = tag->next; e; e = e->next)
  {
    if (e->enumValue < INT32_MIN || e->enumValue > INT32_MAX)
    {
      if (integer & kCcTypeUnsigned)
        e->type.word |= kCcTypeUnsigned;
      if (uint64_t(e->enumValue) > 0xFFFFFFFFu)
        e->type.word = (e->type.word & ~kCcTypeBasicMask) | kCcTypeLLong;
    }
  }
}

// The width after ":", checked against the declared type.
int32_t BitFieldWidth(const SCcType& type, int32_t token)
{
  const char* name = token ? CcSym_Name(token) : "";
  std::string kept = name; // the name's text is the lexer's, valid until its next use
  const int32_t width = CcParse_ConstExpr32();
  const int32_t basic = CcType_Basic(type.word);
  if (width < 0)
    Cc_Error("negative width in bit-field '%s'", kept.c_str());
  if (width == 0 && token)
    Cc_Error("zero width for bit-field '%s'", kept.c_str());
  if ((basic != kCcTypeByte && basic != kCcTypeShort && basic != kCcTypeInt && basic != kCcTypeLLong &&
       basic != kCcTypeBool) ||
      (type.word & (kCcTypeArray | kCcTypeEnum)))
    Cc_Error("bitfields must have scalar type");
  int32_t align = 1;
  if (width > 8 * CcType_Size(&type, &align))
    Cc_Error("width of '%s' exceeds its type", kept.c_str());
  return width;
}

// A field as wide as its type is an ordinary member, unless packing (the attribute or #pragma
// pack) lets it start at any bit.
int32_t FullWidthToMember(const SCcType& type, int32_t width, bool packed)
{
  int32_t align = 1;
  const int32_t bits = 8 * CcType_Size(&type, &align);
  if (width == bits && !packed)
    return -1;
  if (width == 64)
    Cc_Error("field width 64 not implemented");
  return width;
}

void MemberList(SCcSym* tag, bool structPacked)
{
  SCcSym** link = &tag->next;
  const bool isUnion = (tag->type.word & kCcTypeUnion) == kCcTypeUnion;
  int32_t realMembers = 0;
  std::string flexible; // the flexible array member's name, once one was seen
  while (gCcToken != '}')
  {
    if (gCcToken == kCcTokEof)
      Cc_Error("unexpected end of file");
    SCcType base;
    SCcDeclAttr attr = {};
    if (!CcParse_BaseType(&base, &attr))
      CcLex_Expect("declaration");
    // The list holds at least one declarator: "struct { ... };" is an anonymous member, and
    // "int;" a nameless one, refused below.
    bool anonymous = gCcToken == ';';
    while (gCcToken != ';' || anonymous)
    {
      anonymous = false;
      if (!flexible.empty())
        Cc_Error("flexible array member '%s' not at the end of struct", flexible.c_str());
      SCcType type = base;
      int32_t token = 0;
      if (gCcToken != ':')
        CcParse_Declarator(&type, &token, CcType_Basic(type.word) == kCcTypeStruct);
      int32_t width = -1;
      SCcDeclAttr memberAttr = attr;
      if (gCcToken == ':')
      {
        CcPp_NextConverted();
        width = BitFieldWidth(type, token);
        CcParse_Attributes(&memberAttr);
        const bool packed = structPacked || (memberAttr.attrs & kCcAttrPacked) ||
                            (gCcState && gCcState->packStackTop && *gCcState->packStackTop > 0);
        width = FullWidthToMember(type, width, packed);
        if (width < 0 && !token)
          Cc_Error("unnamed bit-field as wide as its type is not supported");
      }
      int32_t align = 1;
      const int32_t size = CcType_Size(&type, &align);
      const char* name = token ? CcSym_Name(token) : "";
      if (size < 0)
      {
        // An array of unknown size may end a struct that has other members: it takes no room.
        if (isUnion || !(type.word & kCcTypeArray) || realMembers == 0 || width >= 0)
          Cc_Error("field '%s' has incomplete type", name);
        flexible = name;
      }
      if (CcType_Basic(type.word) == kCcTypeFunc || CcType_Basic(type.word) == kCcTypeVoid ||
          (type.word & kCcStorageMask))
        Cc_Error("invalid type for '%s'", name);
      if (!token && width < 0)
      {
        // An unnamed member of struct or union type lends its members to this one; a tagged
        // one only with the Microsoft extensions (on by default).
        const bool tagged = type.ref && (type.ref->token & ~kCcSymTagBit) < kCcSymFirstAnon;
        if (CcType_Basic(type.word) != kCcTypeStruct || (tagged && !(gCcState && gCcState->msExtensions)))
          CcLex_Expect("identifier");
      }
      CcParse_Attributes(&memberAttr);
      if (width < 0)
        CcParse_ApplyMode(&type, memberAttr);
      SCcSym* member = CcSym_Push((token ? token : gCcAnonCounter++) | kCcSymFieldBit, &type, 0, 0);
      member->attrs = memberAttr.attrs;
      if (width >= 0)
      {
        // The width rides in the type word; the position comes with the layout.
        member->type.word = (member->type.word & ~kCcTypeStructMask) | kCcTypeBitfield | (width << 26);
        member->type.ref = member;
        member->bitfieldAccess = -1; // read and written with the declared type
      }
      if (token || CcType_Basic(type.word) == kCcTypeStruct)
        ++realMembers;
      *link = member;
      link = &member->next;
      if (gCcToken != ',')
        break;
      CcPp_NextConverted();
    }
    CcParse_Skip(';');
  }
  CcParse_Skip('}');
}

} // namespace

void CcParse_StructSpecifier(SCcType* type, int32_t kind)
{
  CcPp_NextConverted();
  SCcDeclAttr attr = {};
  CcParse_Attributes(&attr);
  int32_t token = 0;
  if (gCcToken != '{')
  {
    if (gCcToken < kCcTokIdent)
      CcLex_Expect("struct/union/enum name");
    token = gCcToken;
    CcPp_NextConverted();
  }
  SCcSym* tag = FindOrPushTag(token, kind, gCcToken == '{');
  type->word = tag->type.word;
  type->ref = tag;
  if (gCcToken != '{')
    return;
  CcPp_NextConverted();
  if (tag->value != kSizeDeclared)
    Cc_Error("struct/union/enum already defined");
  tag->value = kSizeReading;
  if (kind == kCcTypeEnum)
    EnumBody(tag);
  else
  {
    MemberList(tag, (attr.attrs & kCcAttrPacked) != 0);
    CcParse_Attributes(&attr); // struct { ... } __attribute__((packed))
    CcParse_LayoutStruct(type, &attr);
  }
  type->word = tag->type.word;
}

SCcSym* CcParse_FindMember(const SCcType* type, int32_t token, int32_t* extraOffset)
{
  CcParse_Enter();
  SCcSym* found = nullptr;
  for (SCcSym* member = type->ref ? type->ref->next : nullptr; member && !found; member = member->next)
  {
    const int32_t name = member->token & ~kCcSymFieldBit;
    if (name == token)
      found = member;
    else if (name >= kCcSymFirstAnon && !(member->type.word & kCcTypeBitfield) &&
             CcType_Basic(member->type.word) == kCcTypeStruct)
    {
      // Members of an anonymous struct or union are found through it, at its offset.
      int32_t inner = 0;
      found = CcParse_FindMember(&member->type, token, &inner);
      if (found)
        *extraOffset += member->value + inner;
    }
  }
  CcParse_Leave();
  return found;
}

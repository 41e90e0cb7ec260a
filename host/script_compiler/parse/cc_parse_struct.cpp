// struct, union and enum specifiers: tags and their scopes, member lists laid out by the i386
// rules (each member at its alignment, the size rounded to the largest), enumerators and the
// enum's integer type, and member lookup for the member operators.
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
  // A field as wide as its type is an ordinary member.
  return width == 8 * CcType_Size(&type, &align) ? -1 : width;
}

void MemberList(SCcSym* tag)
{
  SCcSym** link = &tag->next;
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
      SCcType type = base;
      int32_t token = 0;
      if (gCcToken != ':')
        CcParse_Declarator(&type, &token, CcType_Basic(type.word) == kCcTypeStruct);
      int32_t width = -1;
      if (gCcToken == ':')
      {
        CcPp_NextConverted();
        width = BitFieldWidth(type, token);
        if (width < 0 && !token)
          Cc_Error("unnamed bit-field as wide as its type is not supported");
      }
      int32_t align = 1;
      const int32_t size = CcType_Size(&type, &align);
      const char* name = token ? CcSym_Name(token) : "";
      if (size < 0)
        Cc_Error("field '%s' has incomplete type", name);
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
      SCcDeclAttr memberAttr = attr;
      CcParse_Attributes(&memberAttr);
      SCcSym* member = CcSym_Push((token ? token : gCcAnonCounter++) | kCcSymFieldBit, &type, 0, 0);
      member->attrs = memberAttr.attrs;
      if (width >= 0)
      {
        // The width rides in the type word; the position comes with the layout.
        member->type.word = (member->type.word & ~kCcTypeStructMask) | kCcTypeBitfield | (width << 26);
        member->type.ref = member;
        member->bitfieldAccess = -1; // read and written with the declared type
      }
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

// Member offsets, size and alignment: each member at the next multiple of its alignment (all at
// 0 in a union); the size is rounded up to the largest alignment.
// gcc's rule for a bit-field of a type of s bytes: it starts at the next free bit unless it
// would cross an s-byte boundary, then at that boundary; width 0 moves to the next boundary.
// The member's offset is the start of the s-byte unit that holds it.
void LayoutBitField(SCcSym* member, bool isUnion, int64_t* bitEnd, int32_t* largest)
{
  SCcType declared = {member->type.word & ~(kCcTypeStructMask | kCcStorageMask), nullptr};
  int32_t align = 1;
  const int64_t unitBits = 8 * int64_t(CcType_Size(&declared, &align));
  const int32_t width = CcType_BitWidth(member->type.word);
  int64_t bit = isUnion ? 0 : *bitEnd;
  if (width == 0 || (bit / unitBits != (bit + width - 1) / unitBits))
    bit = (bit + unitBits - 1) / unitBits * unitBits;
  const int64_t unit = bit / unitBits * (unitBits / 8);
  member->value = int32_t(unit);
  member->type.word = (member->type.word & ~(0x3F << 20)) | int32_t(((bit - unit * 8) & 0x3F) << 20);
  const int64_t end = bit + width;
  *bitEnd = isUnion ? (end > *bitEnd ? end : *bitEnd) : end;
  if ((member->token & ~kCcSymFieldBit) < kCcSymFirstAnon && align > *largest)
    *largest = align; // unnamed bit-fields do not align the struct
}

// A member's alignment: its type's, raised by its aligned attribute; packed (the struct's or
// its own) makes it 1, and #pragma pack(n) caps it at n.
int32_t MemberAlignment(const SCcSym* member, int32_t natural, bool packed, int32_t pack)
{
  int32_t align = natural < 1 ? 1 : natural;
  if (packed || (member->attrs & kCcAttrPacked))
    align = 1;
  if (pack > 0 && align > pack)
    align = pack;
  const int32_t bits = member->attrs & kCcAttrAlignedMask;
  if (bits && (1 << (bits - 1)) > align)
    align = 1 << (bits - 1);
  return align;
}

void Layout(SCcSym* tag, bool isUnion, const SCcDeclAttr& attr)
{
  const bool packed = (attr.attrs & kCcAttrPacked) != 0;
  const int32_t pack = gCcState ? *gCcState->packStackTop : 0;
  int64_t bitEnd = 0; // the first free bit (a union: the largest member's end)
  int32_t largest = 1;
  for (SCcSym* member = tag->next; member; member = member->next)
  {
    if (member->type.word & kCcTypeBitfield)
    {
      if (packed || pack > 0 || (member->attrs & (kCcAttrPacked | kCcAttrAlignedMask)))
        Cc_Error("bit-fields in packed or aligned layouts are not supported yet");
      LayoutBitField(member, isUnion, &bitEnd, &largest);
      continue;
    }
    int32_t natural = 1;
    const int32_t size = CcType_Size(&member->type, &natural);
    const int32_t align = MemberAlignment(member, natural, packed, pack);
    const int64_t start = (bitEnd + 7) / 8;
    const int64_t offset = isUnion ? 0 : (start + align - 1) / align * align;
    member->value = int32_t(offset);
    const int64_t end = 8 * (offset + size);
    bitEnd = isUnion ? (end > bitEnd ? end : bitEnd) : end;
    largest = align > largest ? align : largest;
    if (bitEnd > 8 * int64_t(0x7FFFFFFF))
      Cc_Error("struct size too large");
  }
  const int32_t wanted = attr.attrs & kCcAttrAlignedMask;
  if (wanted && (1 << (wanted - 1)) > largest)
    largest = 1 << (wanted - 1);
  const int64_t bytes = (bitEnd + 7) / 8;
  tag->value = int32_t((bytes + largest - 1) / largest * largest);
  tag->location = uint16_t(largest);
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
    MemberList(tag);
    CcParse_Attributes(&attr); // struct { ... } __attribute__((packed))
    Layout(tag, kind == kCcTypeUnion, attr);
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

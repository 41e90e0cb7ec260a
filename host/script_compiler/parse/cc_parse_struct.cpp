// struct, union and enum specifiers: tags and their scopes, member lists laid out by the i386
// rules (each member at its alignment, the size rounded to the largest), enumerators and the
// enum's integer type, and member lookup for the member operators.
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
    while (gCcToken != ';')
    {
      SCcType type = base;
      int32_t token = 0;
      if (gCcToken == ':')
        Cc_Error("bit-fields are not supported yet");
      CcParse_Declarator(&type, &token, CcType_Basic(type.word) == kCcTypeStruct);
      if (gCcToken == ':')
        Cc_Error("bit-fields are not supported yet");
      int32_t align = 1;
      const int32_t size = CcType_Size(&type, &align);
      const char* name = token ? CcSym_Name(token) : "";
      if (size < 0)
        Cc_Error("field '%s' has incomplete type", name);
      if (CcType_Basic(type.word) == kCcTypeFunc || CcType_Basic(type.word) == kCcTypeVoid ||
          (type.word & kCcStorageMask))
        Cc_Error("invalid type for '%s'", name);
      if (!token)
        Cc_Error("anonymous members are not supported yet");
      SCcSym* member = CcSym_Push(token | kCcSymFieldBit, &type, 0, 0);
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
void Layout(SCcSym* tag, bool isUnion)
{
  int64_t end = 0;
  int32_t largest = 1;
  for (SCcSym* member = tag->next; member; member = member->next)
  {
    int32_t align = 1;
    const int32_t size = CcType_Size(&member->type, &align);
    if (align < 1)
      align = 1;
    const int64_t offset = isUnion ? 0 : (end + align - 1) / align * align;
    member->value = int32_t(offset);
    end = isUnion ? (size > end ? size : end) : offset + size;
    largest = align > largest ? align : largest;
    if (end > 0x7FFFFFFF)
      Cc_Error("struct size too large");
  }
  tag->value = int32_t((end + largest - 1) / largest * largest);
  tag->location = uint16_t(largest);
}
} // namespace

void CcParse_StructSpecifier(SCcType* type, int32_t kind)
{
  CcPp_NextConverted();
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
    Layout(tag, kind == kCcTypeUnion);
  }
  type->word = tag->type.word;
}

SCcSym* CcParse_FindMember(const SCcType* type, int32_t token, int32_t* extraOffset)
{
  (void)extraOffset;
  for (SCcSym* member = type->ref ? type->ref->next : nullptr; member; member = member->next)
  {
    if ((member->token & ~kCcSymFieldBit) == token)
      return member;
  }
  return nullptr;
}

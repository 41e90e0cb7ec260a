// Struct and union layout: member offsets, bit-field positions, size and alignment by gcc's rule
// or, with -mms-bitfields, the Microsoft one, under #pragma pack and the aligned and packed
// attributes; then how each bit-field is read and written.
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/parse/cc_parse.h"

namespace
{
struct SLayout
{
  bool msMode;
  bool isUnion;
  bool structPacked;
  int32_t pack; // #pragma pack value, 0 = none
  int64_t size; // c: bytes used so far
  int64_t bit;  // bp: bits used after size (gcc) or inside the current run (MS)
  int32_t maxAlign;
  int32_t runSize;   // MS mode: unit size of the current run of bit-fields, 0 = none
  int64_t runOffset; // MS mode: where the current run starts
};

int64_t Up(int64_t value, int32_t align)
{
  return (value + align - 1) / align * align;
}

bool IsAnonymous(const SCcSym* member)
{
  return (member->token & ~kCcSymFieldBit) >= kCcSymFirstAnon;
}

// The member's type without the bit-field bits: the unit it is laid out in.
SCcType DeclaredType(const SCcSym* member)
{
  return {member->type.word & ~(kCcTypeStructMask | kCcStorageMask), member->type.ref};
}

void PlaceBitFieldGcc(SLayout* l, SCcSym* member, int32_t width, int32_t* size, int32_t* align, bool packed,
                      int32_t ownAligned)
{
  const int64_t a8 = int64_t(*align) * 8;
  const bool crosses = ((l->size * 8 + l->bit) % a8 + width + a8 - 1) / a8 > *size / *align;
  if (width == 0 || ownAligned || (!packed && crosses))
  {
    l->size = Up(l->size + (l->bit + 7) / 8, *align);
    l->bit = 0;
  }
  if (CcType_Basic(member->type.word) == kCcTypeLLong && width <= 32)
  {
    // gcc reads such a field as an int.
    member->type.word = (member->type.word & ~kCcTypeBasicMask) | kCcTypeInt;
    *size = 4;
  }
  while (l->bit >= a8)
  {
    l->size += *align;
    l->bit -= a8;
  }
  member->value = int32_t(l->size);
  if (IsAnonymous(member))
    *align = 1; // unnamed bit-fields do not align the struct
}

// Microsoft rule: bit-fields share a unit while their types have the same size and the bits
// fit; a zero-width field after a run ends it and aligns what follows to its own type (packed:
// only the struct's alignment is raised); one anywhere else is ignored.
void PlaceBitFieldMs(SLayout* l, SCcSym* member, int32_t width, int32_t size, int32_t* align, int32_t unpackedAlign)
{
  if (width == 0)
  {
    if (l->runSize != 0)
    {
      l->size = Up(l->size, *align);
      *align = unpackedAlign;
    }
    else
      *align = 1;
    l->runSize = 0;
    l->bit = 0;
    member->value = int32_t(l->size);
    return;
  }
  if (l->runSize != size || l->bit + width > int64_t(size) * 8)
  {
    l->size = Up(l->size, *align);
    l->runOffset = l->size;
    l->runSize = size;
    l->bit = 0;
    l->size += size;
  }
  member->value = int32_t(l->runOffset);
}

void PlaceMember(SLayout* l, SCcSym* member)
{
  const bool isBitField = (member->type.word & kCcTypeBitfield) != 0;
  const int32_t width = isBitField ? CcType_BitWidth(member->type.word) : -1;
  SCcType declared = DeclaredType(member);
  int32_t align = 1;
  int32_t size = CcType_Size(&declared, &align);
  align = align < 1 ? 1 : align;
  const int32_t alignedBits = member->attrs & kCcAttrAlignedMask;
  int32_t ownAligned = alignedBits ? (1 << (alignedBits - 1)) : 0;
  bool packed = false;
  int32_t unpackedAlign = align; // what an MS zero-width field gives the struct even when packed
  if (!(width == 0 && !l->msMode))
  {
    if (l->pack > 0)
    {
      packed = true;
      align = align < l->pack ? align : l->pack;
      unpackedAlign = align;
      if (!l->msMode && l->pack < ownAligned)
        ownAligned = 0;
    }
    if (l->structPacked || (member->attrs & kCcAttrPacked))
    {
      align = 1;
      packed = true;
    }
  }
  // An aligned attribute only lowers the alignment of a packed member.
  if (ownAligned && (packed || ownAligned > align))
    align = ownAligned;

  if (l->isUnion)
  {
    if (isBitField && !l->msMode)
      size = (width + 7) / 8;
    member->value = 0;
    l->size = size > l->size ? size : l->size;
  }
  else if (!isBitField)
  {
    if (!l->msMode)
      l->size += (l->bit + 7) / 8;
    l->size = Up(l->size, align);
    member->value = int32_t(l->size);
    if (size > 0)
      l->size += size;
    l->bit = 0;
    l->runSize = 0;
  }
  else if (l->msMode)
    PlaceBitFieldMs(l, member, width, size, &align, unpackedAlign);
  else
    PlaceBitFieldGcc(l, member, width, &size, &align, packed, ownAligned);

  if (isBitField)
  {
    const int64_t position = l->isUnion ? 0 : l->bit;
    member->type.word = (member->type.word & ~(0x3F << 20)) | int32_t((position & 0x3F) << 20);
    if (!l->isUnion)
      l->bit += width;
  }
  l->maxAlign = align > l->maxAlign ? align : l->maxAlign;
  if (l->size + (l->bit + 7) / 8 > 0x7FFFFFFF)
    Cc_Error("struct size too large");
}

int32_t ByWidth(int32_t bytes)
{
  if (bytes > 4)
    return kCcTypeLLong;
  if (bytes > 2)
    return kCcTypeInt;
  return bytes > 1 ? kCcTypeShort : kCcTypeByte;
}

// A bit-field that its declared type cannot hold where it lies (packed, or near the struct's
// end) is read through a smaller or other-aligned unit, or byte by byte when none fits.
void ChooseAccess(SCcSym* member, int32_t structSize)
{
  member->type.ref = member;
  member->bitfieldAccess = -1;
  const int32_t width = CcType_BitWidth(member->type.word);
  if (width == 0)
    return;
  SCcType declared = DeclaredType(member);
  int32_t align = 1;
  const int32_t size = CcType_Size(&declared, &align);
  const int32_t position = CcType_BitPos(member->type.word);
  if (position + width <= size * 8 && member->value + size <= structSize)
    return;
  int32_t candidateAlign = 1;
  int32_t candidateSize = 0;
  int32_t candidate = kCcTypeByte;
  int32_t previous = -1;
  int64_t px = 0;
  int64_t cx = 0;
  for (;;)
  {
    px = int64_t(member->value) * 8 + position;
    cx = px / 8 / candidateAlign * candidateAlign;
    px -= cx * 8;
    if (cx == previous)
      break;
    previous = int32_t(cx);
    const int64_t bytes = (px + width + 7) / 8;
    candidate = ByWidth(int32_t(bytes));
    SCcType unit = {candidate, nullptr};
    candidateSize = CcType_Size(&unit, &candidateAlign);
  }
  if (px + width <= candidateSize * 8 && cx + candidateSize <= structSize)
  {
    member->value = int32_t(cx);
    member->type.word = (member->type.word & ~(0x3F << 20)) | int32_t((px & 0x3F) << 20);
    if (candidateSize != size)
      member->bitfieldAccess = candidate;
  }
  else
    member->bitfieldAccess = kCcTypeStruct;
}
} // namespace

void CcParse_LayoutStruct(const SCcType* type, const SCcDeclAttr* attr)
{
  SCcSym* tag = type->ref;
  SLayout l = {};
  l.msMode = gCcState && gCcState->msBitfields;
  l.isUnion = CcType_Basic(type->word) == kCcTypeStruct && (type->word & kCcTypeUnion) == kCcTypeUnion;
  l.structPacked = (attr->attrs & kCcAttrPacked) != 0;
  l.pack = gCcState && gCcState->packStackTop ? *gCcState->packStackTop : 0;
  l.maxAlign = 1;
  for (SCcSym* member = tag->next; member; member = member->next)
    PlaceMember(&l, member);
  if (!l.msMode)
    l.size += (l.bit + 7) / 8;
  const int32_t alignedBits = attr->attrs & kCcAttrAlignedMask;
  const int32_t own = alignedBits ? (1 << (alignedBits - 1)) : 1;
  const int32_t align = own > l.maxAlign ? own : l.maxAlign;
  int32_t rounding = align;
  if (l.msMode && l.pack > 0 && l.pack < l.maxAlign)
    rounding = l.pack > own ? l.pack : own;
  tag->location = uint16_t(align);
  const int64_t size = Up(l.size, rounding);
  if (size > 0x7FFFFFFF)
    Cc_Error("struct size too large");
  tag->value = int32_t(size);
  for (SCcSym* member = tag->next; member; member = member->next)
    if (member->type.word & kCcTypeBitfield)
      ChooseAccess(member, tag->value);
}

// Packing and unpacking patch codes. A number of 33 to 48 significant bits takes the 64-bit class:
// a 32-bit field would drop its high bits. Kinds above 3 are refused when encoding, since no
// decoder accepts them.
#include "host/script_host/patch_code.h"

#include <array>
#include <bit>

namespace
{

// Converts patch records to text and back through a 64-byte bit buffer. Patch_Encode writes a
// header of kind, width, size classes and signs, then the numbers at the widths this table gives
// for their classes, scrambles the buffer and emits six bits per character. Patch_Decode undoes
// the steps in reverse. No field position is stored, so both must visit the fields in the same
// order and agree on which ones a kind has.
constexpr uint32_t kClassWidth[8] = {0, 4, 8, 12, 16, 24, 32, 64};

// Our own scrambling constant; codes are exchanged only between programs that share it.
constexpr uint8_t kMask[64] = {
    0x2F, 0xF5, 0x11, 0xB2, 0xB0, 0xB7, 0xDC, 0x69, 0x9A, 0x02, 0xDA, 0xDC, 0xB3, 0xAD, 0x1B, 0xEA,
    0x18, 0xFE, 0x3D, 0x8A, 0x95, 0x37, 0xFC, 0x9E, 0x19, 0xF4, 0x7A, 0xF6, 0x49, 0x3A, 0xF9, 0x76,
    0x4B, 0x76, 0xB6, 0xBD, 0x36, 0x4F, 0xAE, 0xE1, 0xFA, 0x1E, 0x43, 0x9F, 0x75, 0xF0, 0x08, 0x4C,
    0x8A, 0xCB, 0xF6, 0xBA, 0x39, 0xEB, 0xE1, 0x5C, 0x7B, 0xDA, 0x94, 0x18, 0xB8, 0x93, 0xE9, 0x8C,
};

// 64 bytes, fields least significant bit first at a running position.
class CBitBuffer
{
public:
  // Bits are ORed in, so the target bits must still be zero. Bits past 512 are dropped without a
  // sign to the caller.
  void Put(uint64_t v, uint32_t bits)
  {
    for (uint32_t j = 0; j < bits && pos < 512; ++j, ++pos)
      if ((v >> j) & 1)
        bytes[pos / 8] |= uint8_t(1u << (pos % 8));
  }
  uint64_t Take(uint32_t bits)
  {
    uint64_t v = 0;
    for (uint32_t j = 0; j < bits && pos < 512; ++j, ++pos)
      v |= uint64_t((bytes[pos / 8] >> (pos % 8)) & 1) << j;
    return v;
  }
  // XOR with a fixed mask is its own inverse, so the same call scrambles and restores. It covers
  // all 64 bytes and leaves pos alone.
  void Scramble()
  {
    for (size_t i = 0; i < 64; ++i)
      bytes[i] ^= kMask[i];
  }

  std::array<uint8_t, 64> bytes{};
  uint32_t pos = 0;
};

// A signed difference from the address: the magnitude (complemented when negative) and the sign.
struct SDifference
{
  uint64_t magnitude;
  bool negative;
};
// The subtraction wraps, and the top bit of the result gives the sign. Complementing rather than
// negating makes address - 1 a magnitude of 0, which takes no bits, and address - 4 a magnitude of
// 3.
SDifference DifferenceFrom(uint64_t address, uint64_t x)
{
  const uint64_t d = x - address;
  const bool negative = int64_t(d) < 0;
  return {negative ? ~d : d, negative};
}
// Inverse of DifferenceFrom: a negative magnitude of 3 adds ~3, which is -4 in wrapping
// arithmetic.
uint64_t Undo(uint64_t address, uint64_t magnitude, bool negative)
{
  return address + (negative ? ~magnitude : magnitude);
}

// Groups 1, 6 and 59 would land on the double quote (34), the apostrophe (39) and the backslash
// (92), so they get characters from above the normal range of 33 to 96.
char CharOf(uint32_t g)
{
  switch (g)
  {
  case 1:
    return '}';
  case 6:
    return '~';
  case 59:
    return '{';
  default:
    return char(33 + g);
  }
}

// The 6-bit group of a character, or -1 outside the alphabet. The characters the alphabet
// replaces still read as the groups they replace.
int GroupOf(char ch)
{
  // The cast keeps bytes above 127 positive, so they end up beyond group 63 and are refused.
  int c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z')
    c -= 'a' - 'A';
  if (c == '{')
    return 59;
  if (c == '}')
    return 1;
  if (c == '~')
    return 6;
  const int g = c - 33;
  return g >= 0 && g < 64 ? g : -1;
}

// The code is the base-2 logarithm of the width, which Patch_Decode reverses with a shift. 4 does
// not fit the two-bit field and marks a width to refuse.
uint32_t WidthCode(int32_t width)
{
  switch (width)
  {
  case 1:
    return 0;
  case 2:
    return 1;
  case 4:
    return 2;
  case 8:
    return 3;
  default:
    return 4;
  }
}

} // namespace

uint32_t Patch_SizeClass(uint64_t v)
{
  const int n = std::bit_width(v);
  if (n == 0)
    return 0;
  // Rounds up to four-bit steps: 5 significant bits give (5 + 3) / 4 = 2, an 8-bit field.
  if (n <= 16)
    return uint32_t((n + 3) / 4);
  if (n <= 24)
    return 5;
  if (n <= 32)
    return 6;
  return 7;
}

std::optional<std::string> Patch_Encode(const SPatchCodeRecord& r)
{
  const uint32_t widthCode = WidthCode(r.width);
  if (r.kind < 0 || r.kind > 3 || widthCode > 3)
    return std::nullopt;
  const bool hasCompare = r.kind != 2, hasThird = r.kind == 1 || r.kind == 3;
  const SDifference compare = DifferenceFrom(r.address, r.compare);
  const SDifference fromAddress = DifferenceFrom(r.address, r.value);
  // Kind 2 stores its value as a distance from the address, with the sign in the header; other
  // kinds store it as it is.
  const uint64_t valueField = r.kind == 2 ? fromAddress.magnitude : r.value;
  const uint32_t addressClass = Patch_SizeClass(r.address), compareClass = Patch_SizeClass(compare.magnitude);
  const uint32_t thirdClass = Patch_SizeClass(r.third), valueClass = Patch_SizeClass(valueField);

  CBitBuffer b;
  b.Put(uint32_t(r.kind), 3);
  b.Put(widthCode, 2);
  b.Put(addressClass, 3);
  if (hasCompare)
  {
    b.Put(compareClass, 3);
    b.Put(compare.negative, 1);
  }
  // Fixed marker bits. Patch_Decode refuses a code that lacks them here, or lacks the two below.
  b.Put(3, 2);
  if (hasThird)
    b.Put(thirdClass, 3);
  b.Put(valueClass, 3);
  if (r.kind == 2)
    b.Put(fromAddress.negative, 1);
  b.Put(r.address, kClassWidth[addressClass]);
  if (hasCompare)
    b.Put(compare.magnitude, kClassWidth[compareClass]);
  if (hasThird)
    b.Put(r.third, kClassWidth[thirdClass]);
  b.Put(0, 2);
  b.Put(valueField, kClassWidth[valueClass]);
  b.Put(1, 1);
  // Saved before pos is rewound for reading. The last group may run past it and carry a few mask
  // bits as padding.
  const uint32_t total = b.pos;
  b.Scramble();
  std::string code;
  for (b.pos = 0; b.pos < total;)
    code.push_back(CharOf(uint32_t(b.Take(6))));
  return code;
}

std::optional<SPatchCodeRecord> Patch_Decode(std::string_view code)
{
  // The limit of 85 characters gives 510 bits, so Put never reaches its 512-bit cut-off here.
  if (code.empty() || code.size() > kPatchCodeMaxRead)
    return std::nullopt;
  CBitBuffer b;
  for (char c : code)
  {
    const int g = GroupOf(c);
    if (g < 0)
      return std::nullopt;
    b.Put(uint32_t(g), 6);
  }
  b.Scramble();
  b.pos = 0;

  SPatchCodeRecord r;
  r.kind = int32_t(b.Take(3));
  // The three-bit field can also hold 4 to 7.
  if (r.kind > 3)
    return std::nullopt;
  r.width = 1 << b.Take(2);
  const bool hasCompare = r.kind != 2, hasThird = r.kind == 1 || r.kind == 3;
  const uint32_t addressClass = uint32_t(b.Take(3));
  uint32_t compareClass = 0, thirdClass = 0;
  bool compareNegative = false, valueNegative = false;
  if (hasCompare)
  {
    compareClass = uint32_t(b.Take(3));
    compareNegative = b.Take(1) != 0;
  }
  if (b.Take(2) != 3)
    return std::nullopt;
  if (hasThird)
    thirdClass = uint32_t(b.Take(3));
  const uint32_t valueClass = uint32_t(b.Take(3));
  if (r.kind == 2)
    valueNegative = b.Take(1) != 0;
  r.address = b.Take(kClassWidth[addressClass]);
  // An absent field must take no bits, or every later field would be read from the wrong position.
  const uint64_t compareMagnitude = hasCompare ? b.Take(kClassWidth[compareClass]) : 0;
  r.third = hasThird ? b.Take(kClassWidth[thirdClass]) : 0;
  if (b.Take(2) != 0)
    return std::nullopt;
  const uint64_t valueField = b.Take(kClassWidth[valueClass]);
  if (b.Take(1) != 1)
    return std::nullopt;
  // Kind 2 carries no compare value, so the address stands in, and any other compare given to
  // Patch_Encode for that kind does not come back.
  r.compare = hasCompare ? Undo(r.address, compareMagnitude, compareNegative) : r.address;
  r.value = r.kind == 2 ? Undo(r.address, valueField, valueNegative) : valueField;
  return r;
}

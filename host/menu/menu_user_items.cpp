// Reading a script's menu items out of VM memory, and stepping and showing their values.
#include "host/menu/menu_user_items.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/utf.h"

namespace
{
// Copies script-defined menu items out of VM memory, then steps their values and turns them into
// text. Addresses are offsets from mem.base and are checked with Inside before use. A value is a
// raw 32-bit word that valueType gives its meaning, so the same word may be a flag, a signed
// integer or a float's bits. UserMenuItem_Step changes only the host's copy; nothing here writes
// to VM memory.
bool Inside(const SMenuVMMemory& mem, uint32_t address, uint64_t bytes)
{
  // Added in 64 bits: address 4294967295 plus 60 bytes would wrap to 59 in 32 bits and pass the
  // test.
  return mem.base != nullptr && static_cast<uint64_t>(address) + bytes <= mem.size;
}

uint32_t Load32(const uint8_t* p)
{
  // Built byte by byte, least significant first, so alignment and the host's byte order do not
  // matter: 0x10, 0x27, 0, 0 give 10000.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

float AsFloat(uint32_t bits)
{
  float f;
  // memcpy moves the bits unchanged without breaking the aliasing rules, as a pointer cast would.
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

uint32_t FloatBits(float f)
{
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

std::u16string Ascii(const char* text)
{
  std::u16string out;
  for (; *text != 0; ++text)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return out;
}
} // namespace

bool UserMenuItem_Read(const SMenuVMMemory& mem, uint32_t address, TZorvaneUserMenuItem& out)
{
  if (!Inside(mem, address, kUserMenuItemBytes))
    return false;
  const uint8_t* p = mem.base + address;
  // Filled locally and copied at the end, so `out` stays unchanged on failure. The last field
  // starts at 56, so kUserMenuItemBytes must cover at least 60 bytes.
  TZorvaneUserMenuItem item;
  item.name = Load32(p + 0);
  item.description = Load32(p + 4);
  item.kind = static_cast<int32_t>(Load32(p + 8));
  item.valueType = static_cast<int32_t>(Load32(p + 12));
  item.value = Load32(p + 16);
  item.minimum = Load32(p + 20);
  item.maximum = Load32(p + 24);
  item.step = Load32(p + 28);
  item.function = Load32(p + 32);
  item.argument = static_cast<int32_t>(Load32(p + 36));
  item.labels = Load32(p + 40);
  item.labelCount = static_cast<int32_t>(Load32(p + 44));
  item.offsetX = AsFloat(Load32(p + 48));
  item.offsetY = AsFloat(Load32(p + 52));
  item.additionalHeight = AsFloat(Load32(p + 56));
  out = item;
  return true;
}

std::u16string UserMenuItem_ReadText(const SMenuVMMemory& mem, uint32_t address)
{
  if (address == 0 || !Inside(mem, address, 1))
    return {};
  const char* start = reinterpret_cast<const char*>(mem.base + address);
  // The search stops at the end of VM memory, so an unterminated text is never read past it.
  const void* zero = std::memchr(start, 0, mem.size - address);
  if (zero == nullptr)
    return {}; // the text would run past the end of memory
  const std::string_view in(start, static_cast<size_t>(static_cast<const char*>(zero) - start));
  std::u16string out;
  size_t pos = 0;
  while (pos < in.size())
  {
    char32_t cp = 0;
    // One malformed sequence drops the whole text, including what was already decoded.
    if (!Utf_DecodeUtf8(in, pos, cp))
      return {};
    char16_t units[2];
    const size_t n = Utf_EncodeUtf16(cp, units);
    if (out.size() + n > kUserMenuTextUnits)
      break; // a pair that does not fit whole is left out, never split
    out.append(units, n);
  }
  return out;
}

uint32_t UserMenuItem_LabelAddress(const SMenuVMMemory& mem, const TZorvaneUserMenuItem& item, int32_t index)
{
  if (item.labels == 0 || item.labelCount <= 0 || index < 0 || index >= item.labelCount)
    return 0;
  // The whole table must lie in memory, not just the wanted entry. The product is taken in 64
  // bits, since a large count times 4 would overflow 32.
  if (!Inside(mem, item.labels, static_cast<uint64_t>(item.labelCount) * 4))
    return 0;
  return Load32(mem.base + item.labels + static_cast<uint32_t>(index) * 4);
}

void UserMenuItem_Step(TZorvaneUserMenuItem& item, bool up)
{
  switch (item.valueType)
  {
  case kUserMenuValue_Bool:
    // Both directions toggle, and any nonzero word counts as true.
    item.value = item.value != 0 ? 0 : 1;
    break;
  case kUserMenuValue_Integer:
  {
    // In 64 bits, so a step near the ends of the range wraps by the rule and never overflows.
    const int64_t lo = static_cast<int32_t>(item.minimum);
    const int64_t hi = static_cast<int32_t>(item.maximum);
    const int64_t step = static_cast<int32_t>(item.step);
    int64_t v = static_cast<int32_t>(item.value);
    v = up ? v + step : v - step;
    // Overshoot is dropped, not carried over: with a range of 0 to 10 and step 3, 9 goes up to 0
    // and 1 goes down to 10.
    if (v > hi)
      v = lo;
    else if (v < lo)
      v = hi;
    // By now v lies within 32-bit bounds, so the narrowing loses nothing.
    item.value = static_cast<uint32_t>(static_cast<int32_t>(v));
    break;
  }
  case kUserMenuValue_Float:
  {
    const float step = AsFloat(item.step);
    float v = AsFloat(item.value);
    v = up ? v + step : v - step;
    // Wraps as integers do. A NaN fails both comparisons and is stored as it is.
    if (v > AsFloat(item.maximum))
      v = AsFloat(item.minimum);
    else if (v < AsFloat(item.minimum))
      v = AsFloat(item.maximum);
    item.value = FloatBits(v);
    break;
  }
  default:
    break;
  }
}

std::u16string UserMenuItem_ValueText(const SMenuVMMemory& mem, const TZorvaneUserMenuItem& item)
{
  // Large enough for the longest float: sign, 39 digits, point, two decimals and terminator make
  // 44.
  char text[64];
  switch (item.valueType)
  {
  case kUserMenuValue_Bool:
    return Ascii(item.value != 0 ? "true" : "false");
  case kUserMenuValue_Integer:
  {
    const int32_t v = static_cast<int32_t>(item.value);
    // The value doubles as a label index: with three labels, 2 shows the third and 3 shows "3". A
    // label address of 0 also falls back to the number, but a label whose text cannot be read
    // shows as empty.
    if (v >= 0 && v < item.labelCount)
    {
      const uint32_t label = UserMenuItem_LabelAddress(mem, item, v);
      if (label != 0)
        return UserMenuItem_ReadText(mem, label);
    }
    std::snprintf(text, sizeof(text), "%i", v);
    return Ascii(text);
  }
  case kUserMenuValue_Float:
    std::snprintf(text, sizeof(text), "%.02f", static_cast<double>(AsFloat(item.value)));
    return Ascii(text);
  default:
    return {};
  }
}

// Header and section checks of a module image, and the stored container around it.
//
// Deliberate choices beyond the bare layout:
// - The header words up to N + 127 are read, so N + 128 must fit in the image (not just N + 24).
// - Every sum is taken in 64 bits; a section whose end or span passes 2^32 is refused.
// - A section alignment that is not a power of two (0 included) is refused: the load position
//   rounds up by masking.
#include "host/script_host/vm_module_image.h"
#include "host/script_host/vm_object.h"

#include "host/media/zlib_codec.h"

#include <cstring>

namespace
{

// Validates a module image before it is mapped, and unpacks the stored form of one. VMImage_Parse
// runs the header checks first, because they establish the table bounds and the power-of-two
// alignment that the section pass relies on. That pass collects the sections and computes how much
// VM memory the image needs. VMImage_FromContainer works separately: it descrambles and inflates
// bytes into an image that still has to be parsed.
template<typename T> T Get(const uint8_t* p, uint64_t offset)
{
  // Copied bytewise because offsets may be unaligned. There is no bounds check here, so callers
  // must have proved the range.
  T v;
  std::memcpy(&v, p + offset, sizeof(T));
  return v;
}

bool Refuse(std::string* why, const char* reason)
{
  if (why != nullptr)
    *why = reason;
  return false;
}

uint64_t AlignUp(uint64_t v, uint64_t a)
{
  // Holds only for a power of two: 0x1201 with alignment 0x1000 gives 0x2000.
  return (v + a - 1) & ~(a - 1);
}

bool ParseHeader(const uint8_t* img, uint32_t len, SVMImageLayout& out, uint64_t& table, uint32_t& count,
                 std::string* why)
{
  if (len <= 64)
    return Refuse(why, "image of 64 bytes or less");
  if (Get<uint16_t>(img, 0) != kVMImageMagic0 || Get<uint16_t>(img, 2) != kVMImageMagic1)
    return Refuse(why, "bad magic");
  if ((Get<uint32_t>(img, kVMImageFlagsOffset) & 1) == 0)
    return Refuse(why, "flag bit 0 clear");
  const uint64_t n = Get<uint32_t>(img, kVMImageNtOffset);
  // The furthest header read below is the 4-byte word at n + 124. The sum is 64-bit, so a huge n
  // cannot wrap past the check.
  if (n + 128 > len)
    return Refuse(why, "NT header outside the image");
  if (Get<uint32_t>(img, n) != kVMImageSignature || Get<uint16_t>(img, n + 4) != kVMImageMachine ||
      Get<uint16_t>(img, n + 24) != kVMImageOptionalMagic)
    return Refuse(why, "bad NT header");
  count = Get<uint16_t>(img, n + 6);
  table = n + 24 + Get<uint16_t>(img, n + 20);
  const uint64_t tableEnd = table + uint64_t(kVMImageSectionEntry) * count;
  if (tableEnd == 0 || tableEnd >= len)
    return Refuse(why, "section table reaches the end of the image");
  out.entryPoint = Get<uint32_t>(img, n + 40);
  out.imageBase = Get<uint32_t>(img, n + 52);
  out.alignment = Get<uint32_t>(img, n + 56);
  out.exportRva = Get<uint32_t>(img, n + 120);
  out.exportSize = Get<uint32_t>(img, n + 124);
  if (out.entryPoint == 0)
    return Refuse(why, "no entry point");
  if (out.alignment == 0 || (out.alignment & (out.alignment - 1)) != 0)
    return Refuse(why, "section alignment not a power of two");
  return true;
}

bool ParseSections(const uint8_t* img, uint32_t len, uint64_t table, uint32_t count, SVMImageLayout& out,
                   std::string* why)
{
  out.relocSection = -1;
  uint64_t lowest = UINT64_MAX, highest = 0;
  for (uint32_t i = 0; i < count; ++i)
  {
    const uint64_t e = table + uint64_t(i) * kVMImageSectionEntry;
    // The comparison covers six bytes, so a longer name that starts with ".reloc" counts too.
    SVMImageSection s{Get<uint32_t>(img, e + 8), Get<uint32_t>(img, e + 12), Get<uint32_t>(img, e + 16),
                      Get<uint32_t>(img, e + 20), std::memcmp(img + e, ".reloc", 6) == 0};
    if (uint64_t(s.rawOffset) + s.rawSize > len)
      return Refuse(why, "section data outside the image");
    if (s.isReloc)
      out.relocSection = static_cast<int32_t>(i);
    lowest = std::min<uint64_t>(lowest, s.virtualAddress);
    // The larger of the two sizes counts, because the loader copies all rawSize bytes even when
    // virtualSize is smaller.
    highest = std::max(highest, AlignUp(uint64_t(s.virtualAddress) + std::max(s.virtualSize, s.rawSize), out.alignment));
    out.sections.push_back(s);
  }
  // Must come before the span: with no sections, lowest is still UINT64_MAX.
  if (count == 0)
    return Refuse(why, "no sections");
  // The extra alignment leaves room to round the block's start up. Sections covering 0x1000 to
  // 0x3800 at alignment 0x1000 give highest 0x4000 and span 0x1000 + 0x4000 - 0x1000 = 0x4000, for
  // 0x3000 bytes of aligned content.
  const uint64_t span = out.alignment + highest - lowest;
  if (span > UINT32_MAX)
    return Refuse(why, "span above 4 GiB");
  if (out.relocSection < 0)
    return Refuse(why, "no .reloc section");
  out.lowest = static_cast<uint32_t>(lowest);
  out.span = static_cast<uint32_t>(span);
  return true;
}

} // namespace

std::optional<SVMImageLayout> VMImage_Parse(const uint8_t* image, uint32_t length, std::string* why)
{
  SVMImageLayout out{};
  uint64_t table = 0;
  uint32_t count = 0;
  if (!ParseHeader(image, length, out, table, count, why) || !ParseSections(image, length, table, count, out, why))
    return std::nullopt;
  return out;
}

std::optional<std::vector<uint8_t>> VMImage_FromContainer(const uint8_t* bytes, uint32_t length)
{
  if (length <= 4)
    return std::nullopt;
  // The scramble length is rounded up to a multiple of 8, and the spare zero bytes keep it inside
  // the buffer: 13 bytes are processed as 16.
  std::vector<uint8_t> plain(size_t(length) + 8, 0);
  std::memcpy(plain.data(), bytes, length);
  VMModule_ScrambleContainer(plain.data(), (size_t(length) + 7) / 8 * 8);
  const uint32_t size = Get<uint32_t>(plain.data(), 0);
  if (size < 1 || size > kVMContainerMaxImage)
    return std::nullopt;
  std::vector<uint8_t> image(size);
  size_t written = 0;
  if (Zlib_Inflate(image.data(), plain.data() + 4, length - 4, size, kZlibWindowBits, written) != 0 || written == 0)
    return std::nullopt;
  // The size word is just the output capacity; the image keeps the length actually inflated.
  image.resize(written);
  return image;
}

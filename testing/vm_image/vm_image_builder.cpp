/*
 * Builds small module images in memory for tests. SVMTestImage::Build writes the headers, the
 * section table and the section data, then adds the tail, cuts the image and applies the patches,
 * in that order. Fields are not checked against each other, so a header can disagree with the
 * data. The free functions make section contents and a ready image to start from.
 */
#include "testing/vm_image/vm_image_builder.h"

#include <cstring>

namespace
{

// Copies the low n bytes of v, at most 4, which relies on a little-endian host. Growth fills any
// gap with zeros.
void Put(std::vector<uint8_t>& b, size_t at, uint32_t v, size_t n)
{
  if (b.size() < at + n)
    b.resize(at + n);
  std::memcpy(b.data() + at, &v, n);
}

} // namespace

std::vector<uint8_t> SVMTestImage::Build() const
{
  std::vector<uint8_t> b(0x40, 0);
  Put(b, 0, magic0, 2);
  Put(b, 2, magic1, 2);
  Put(b, 0x30, flags, 4);
  Put(b, 0x3C, ntOffset, 4);
  const size_t n = ntOffset;
  Put(b, n, signature, 4);
  Put(b, n + 4, machine, 2);
  Put(b, n + 6, sectionCount.value_or(static_cast<uint16_t>(sections.size())), 2);
  Put(b, n + 20, optionalSize, 2);
  Put(b, n + 24, optionalMagic, 2);
  Put(b, n + 40, entry, 4);
  Put(b, n + 52, imageBase, 4);
  Put(b, n + 56, alignment, 4);
  Put(b, n + 120, exportRva, 4);
  Put(b, n + 124, exportSize, 4);
  // With the defaults this is 64 + 24 + 224 = 312, so two 40-byte entries put the first data at
  // 392.
  const size_t table = n + 24 + optionalSize;
  size_t data = table + 40 * sections.size();
  b.resize(std::max(b.size(), data));
  for (size_t i = 0; i < sections.size(); ++i)
  {
    const SVMTestSection& s = sections[i];
    const size_t h = table + 40 * i;
    std::memcpy(b.data() + h, s.name.data(), std::min<size_t>(8, s.name.size()));
    Put(b, h + 8, s.vsize, 4);
    Put(b, h + 12, s.va, 4);
    // The overrides change only what the table says; the bytes still go to `data`.
    Put(b, h + 16, s.rawSize.value_or(static_cast<uint32_t>(s.raw.size())), 4);
    Put(b, h + 20, s.rawOffset.value_or(static_cast<uint32_t>(data)), 4);
    b.resize(std::max(b.size(), data));
    b.insert(b.begin() + static_cast<ptrdiff_t>(data), s.raw.begin(), s.raw.end());
    data += s.raw.size();
  }
  b.resize(data + tail, 0);
  if (truncateTo)
    b.resize(*truncateTo);
  // A patch that does not fit is skipped; the 64-bit sum keeps a large offset from wrapping.
  for (const auto& [offset, value] : patches)
    if (uint64_t(offset) + 4 <= b.size())
      std::memcpy(b.data() + offset, &value, 4);
  return b;
}

std::vector<uint8_t> VMTest_RelocBlock(uint32_t page, const std::vector<uint16_t>& entries)
{
  std::vector<uint8_t> b;
  Put(b, 0, page, 4);
  Put(b, 4, static_cast<uint32_t>(8 + 2 * entries.size()), 4);
  for (uint16_t e : entries)
    Put(b, b.size(), e, 2);
  return b;
}

std::vector<uint8_t> VMTest_ExportDirectory(uint32_t va, const std::vector<std::string>& names,
                                            const std::vector<uint32_t>& functions, std::optional<uint32_t> nameCount)
{
  const uint32_t count = static_cast<uint32_t>(functions.size());
  const uint32_t fnTable = 40, nameTable = fnTable + 4 * count;
  std::vector<uint8_t> b(nameTable + 4 * count, 0);
  Put(b, 20, count, 4);
  Put(b, 24, nameCount.value_or(static_cast<uint32_t>(names.size())), 4);
  Put(b, 28, va + fnTable, 4);
  Put(b, 32, va + nameTable, 4);
  for (uint32_t i = 0; i < count; ++i)
  {
    Put(b, fnTable + 4 * i, functions[i], 4);
    // Read before the name is appended, so the size is where the name will start.
    Put(b, nameTable + 4 * i, va + static_cast<uint32_t>(b.size()), 4);
    const std::string& name = i < names.size() ? names[i] : std::string("unnamed");
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
  }
  return b;
}

SVMTestImage VMTest_MinimalImage(const std::vector<uint8_t>& code)
{
  SVMTestImage img;
  img.sections.push_back(SVMTestSection{".text", 0x1000, static_cast<uint32_t>(code.size()), code, {}, {}});
  img.sections.push_back(SVMTestSection{".reloc", 0x2000, 8, VMTest_RelocBlock(0, {}), {}, {}});
  return img;
}

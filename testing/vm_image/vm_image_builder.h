// A script module image built field by field, so a test can break exactly one thing: any header
// word, the section table's place, a section's raw offset or size, or the bytes after the table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct SVMTestSection
{
  std::string name;
  uint32_t va = 0;
  uint32_t vsize = 0;
  std::vector<uint8_t> raw;
  std::optional<uint32_t> rawOffset; ///< overrides where the table says the data lies
  std::optional<uint32_t> rawSize;   ///< overrides the size the table gives
};

struct SVMTestImage
{
  uint16_t magic0 = 0x8193;
  uint16_t magic1 = 0xC0D3;
  uint32_t flags = 1;
  uint32_t ntOffset = 0x40;
  uint32_t signature = 0x81990053;
  uint16_t machine = 0x6666;
  std::optional<uint16_t> sectionCount; ///< default: sections.size()
  uint16_t optionalSize = 0xE0;
  uint16_t optionalMagic = 0x0666;
  uint32_t entry = 0x1000;
  uint32_t imageBase = 0x400000;
  uint32_t alignment = 0x1000;
  uint32_t exportRva = 0;
  uint32_t exportSize = 0;
  std::vector<SVMTestSection> sections;
  uint32_t tail = 16; ///< zero bytes after the last section's data
  std::optional<uint32_t> truncateTo;
  /// u32 words written over the built bytes at the end: {offset, value} (offset + 4 must fit).
  std::vector<std::pair<uint32_t, uint32_t>> patches;

  std::vector<uint8_t> Build() const;
};

/// One relocation block: {page, size} and the entries (type << 12 | offset).
std::vector<uint8_t> VMTest_RelocBlock(uint32_t page, const std::vector<uint16_t>& entries);
/// An export directory placed at relative address va with functions[i] named names[i]; the name
/// count may be given lower than the function count.
std::vector<uint8_t> VMTest_ExportDirectory(uint32_t va, const std::vector<std::string>& names,
                                            const std::vector<uint32_t>& functions,
                                            std::optional<uint32_t> nameCount = std::nullopt);
/// A minimal valid image: ".text" at 0x1000 with code, an empty ".reloc".
SVMTestImage VMTest_MinimalImage(const std::vector<uint8_t>& code);

// The module image file: the 376-byte header from its template, the section table, the padded
// section data and the checksum, replaced as a whole so that a failed write keeps the old file.
#include <cstring>
#include <string>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/output/cc_pe.h"
#include "platform/file_replace.h"

namespace
{
// One field of the header: its offset, its width in bytes, and the value whose low bytes go there.
struct SHeaderField
{
  uint16_t offset;
  uint8_t bytes;
  uint32_t value;
};

// The template's non-zero fields.
constexpr SHeaderField kCcModuleHeaderTemplate[] = {
    {0x00, 2, kCcPeDosMagic}, {0x02, 2, 0xC0D3},   {0x04, 2, 3},         {0x08, 2, 4},         {0x0A, 2, 3},
    {0x10, 2, 0x00B8},        {0x18, 2, 0x0040},   {0x3C, 4, 0x80},      {0x80, 4, kCcPeSignature},
    {0x84, 2, kCcPeMachine},  {0x86, 2, 3},        {0x94, 2, 0x00E0},    {0x96, 2, 0x030F},
    {0x98, 2, kCcPeOptionalMagic}, {0x9A, 1, 6},   {0xB4, 4, 0x00400000}, {0xB8, 4, 0x1000},  {0xBC, 4, 0x200},
    {0xC0, 2, 4},             {0xC8, 2, 4},        {0xD4, 4, 0x200},     {0xDC, 2, 2},         {0xE0, 4, 0x100000},
    {0xE4, 4, 0x1000},        {0xE8, 4, 0x100000}, {0xEC, 4, 0x1000},    {0xF4, 4, 16},
};

// The optional header starts at 0x98 and its directories 96 bytes in. Sixteen entries of 8 bytes
// follow, which ends the header at 376 bytes.
constexpr uint32_t kDirectories = 0xF8;
constexpr uint32_t kCheckSumAt = 0xD8;

// Copies the first bytes of the value as they lie in memory, so two-byte fields come out right on
// a little-endian host. bytes must not exceed 4.
void Put(uint8_t* at, uint32_t value, uint32_t bytes)
{
  std::memcpy(at, &value, bytes);
}

void PutDirectory(uint8_t* header, int32_t index, uint32_t rva, uint32_t size)
{
  Put(header + kDirectories + 8 * index, rva, 4);
  Put(header + kDirectories + 8 * index + 4, size, 4);
}

// Folds one block into the running 16-bit sum: little-endian word pairs, an odd last byte alone.
uint32_t SumBlock(uint32_t sum, const uint8_t* bytes, size_t size)
{
  for (size_t i = 0; i + 1 < size; i += 2)
  {
    sum += uint32_t(bytes[i]) | (uint32_t(bytes[i + 1]) << 8);
    // Adds the carry back in, so the sum always fits 16 bits: 0xFFFF plus 2 is 0x10001, which
    // folds to 2.
    sum = (sum + (sum >> 16)) & 0xFFFF;
  }
  if (size % 2)
  {
    sum += bytes[size - 1];
    sum = (sum + (sum >> 16)) & 0xFFFF;
  }
  return sum;
}

uint32_t AlignUp(uint32_t value, uint32_t alignment)
{
  return (value + alignment - 1) / alignment * alignment;
}
} // namespace

// Builds the whole file in memory. The section table, the directories and the file offsets are
// worked out first, then the checksum, and only then are header, table and data joined. Sections
// must already be placed and relocated.
void CcPe_BuildImage(SCcPeInfo* info, std::string& image)
{
  SCcState* state = info->state;
  uint8_t header[kCcPeHeaderBytes] = {};
  for (const SHeaderField& field : kCcModuleHeaderTemplate)
    Put(header + field.offset, field.value, field.bytes);
  std::memcpy(header + 0x28, &gScriptHeaderWord64, 8);
  std::memcpy(header + 0x30, &gScriptHeaderWord32, 4);
  const uint32_t count = uint32_t(info->sections.size());
  // With three sections the headers take 376 + 3 * 40 = 496 bytes, which a file alignment of 0x200
  // rounds up to 512.
  info->headerSize = AlignUp(kCcPeHeaderBytes + kCcPeSectionHeaderBytes * count, info->fileAlign);
  if (state->verbosity == 2)
    ZorvCC_LogInfo("-------------------------------\n  virt   file   size  section\n");
  std::string table(kCcPeSectionHeaderBytes * count, '\0');
  uint32_t fileOffset = info->headerSize;
  uint32_t sizeOfCode = 0;
  uint32_t sizeOfData = 0;
  uint32_t imageEnd = 0;
  for (uint32_t i = 0; i < count; ++i)
  {
    const SCcPeSection& section = info->sections[i];
    const uint32_t rva = section.address - info->imageBase;
    if (state->verbosity == 2)
      ZorvCC_LogInfo("%6x %6x %6x  %s\n", rva, fileOffset, section.size, section.name);
    switch (section.peClass)
    {
    case kCcPeClassCode: Put(header + 0xAC, rva, 4); break;
    case kCcPeClassData: Put(header + 0xB0, rva, 4); break;
    case kCcPeClassException: PutDirectory(header, 3, rva, section.size); break;
    case kCcPeClassResource: PutDirectory(header, 2, rva, section.size); break;
    case kCcPeClassReloc: PutDirectory(header, 5, rva, section.size); break;
    default: break;
    }
    // The import and export tables have no section of their own, so their directories point into
    // the thunk section at the offsets recorded during layout.
    if (info->thunkSection && section.number == info->thunkSection->number)
    {
      if (info->importSize)
      {
        PutDirectory(header, 1, rva + info->importOffset, info->importSize);
        PutDirectory(header, 12, rva + info->iatOffset, info->iatSize);
      }
      if (info->exportSize)
        PutDirectory(header, 0, rva + info->exportOffset, info->exportSize);
    }
    uint8_t* entry = reinterpret_cast<uint8_t*>(table.data()) + kCcPeSectionHeaderBytes * i;
    // The field holds eight bytes; a name that fills it has no terminator, and a longer one is
    // cut.
    std::memcpy(entry, section.name, std::min<size_t>(std::strlen(section.name), 8));
    Put(entry + 8, section.size, 4);
    Put(entry + 12, rva, 4);
    imageEnd = std::max(imageEnd, rva + section.size);
    // Indexed by section class, so the entries must stay in the order of the class constants, and
    // a new class needs an entry here.
    static constexpr uint32_t kCharacteristics[] = {0x60000020, 0xC0000040, 0xC0000080, 0x40000040, 0x40000040,
                                                    0xE0000060, 0x40000040, 0x42000802, 0x42000040};
    Put(entry + 36, kCharacteristics[section.peClass], 4);
    // Sections without file bytes keep a raw size and offset of 0 and take no room in the file.
    if (section.dataSize)
    {
      // The file size is rounded up to the file alignment, while the memory size above stays
      // exact.
      const uint32_t raw = AlignUp(section.dataSize, info->fileAlign);
      Put(entry + 16, raw, 4);
      Put(entry + 20, fileOffset, 4);
      fileOffset += raw;
      (section.peClass == kCcPeClassCode ? sizeOfCode : sizeOfData) += raw;
    }
  }
  Put(header + 0x86, count, 2);
  // Besides the library bit 0x2000, the two values differ in bit 0, which says that relocations
  // were stripped: only a library module carries ".reloc".
  Put(header + 0x96, (info->moduleType == kCcPeModuleLibrary ? 0x230E : 0x030F) | state->peCharacteristics, 2);
  Put(header + 0x9C, sizeOfCode, 4);
  Put(header + 0xA0, sizeOfData, 4);
  Put(header + 0xA8, info->entryAddress, 4);
  Put(header + 0xB4, info->imageBase, 4);
  Put(header + 0xB8, info->sectionAlign, 4);
  Put(header + 0xBC, info->fileAlign, 4);
  Put(header + 0xD0, AlignUp(imageEnd, info->sectionAlign), 4);
  Put(header + 0xD4, info->headerSize, 4);
  Put(header + 0xDC, uint32_t(info->subsystem), 2);
  if (state->peStackSize)
    Put(header + 0xE0, state->peStackSize, 4);

  // Summed while the checksum field is still 0, and after all other header fields are set; a field
  // changed later would make the sum wrong. The zero padding between the blocks would add nothing,
  // so it is left out.
  uint32_t sum = SumBlock(0, header, sizeof header);
  for (uint32_t i = 0; i < count; ++i)
    sum = SumBlock(sum, reinterpret_cast<const uint8_t*>(table.data()) + kCcPeSectionHeaderBytes * i,
                   kCcPeSectionHeaderBytes);
  for (const SCcPeSection& section : info->sections)
    if (section.dataSize)
      sum = SumBlock(sum, state->sections[section.number]->data, section.dataSize);
  // After the loop above, fileOffset equals the length of the finished file, which is part of the
  // checksum.
  Put(header + kCheckSumAt, sum + fileOffset, 4);

  image.assign(reinterpret_cast<const char*>(header), sizeof header);
  image += table;
  image.resize(info->headerSize, '\0');
  for (const SCcPeSection& section : info->sections)
  {
    if (!section.dataSize)
      continue;
    image.append(reinterpret_cast<const char*>(state->sections[section.number]->data), section.dataSize);
    // Pads in the same steps that fileOffset took above, so each section starts where its table
    // entry says.
    image.resize(AlignUp(uint32_t(image.size()), info->fileAlign), '\0');
  }
}

// Returns 0 once the file is in place, or -1 after reporting why it could not be written.
int32_t CcPe_WriteModule(SCcPeInfo* info)
{
  SCcState* state = info->state;
  std::string image;
  CcPe_BuildImage(info, image);
  std::string error;
  if (!Plat_WriteFileReplacing(info->fileName, image.data(), image.size(), &error))
  {
    Cc_ReportError("could not write '%s': %s", info->fileName, error.c_str());
    return -1;
  }
  if (state->verbosity == 2)
    ZorvCC_LogInfo("-------------------------------\n");
  if (state->verbosity)
    ZorvCC_LogInfo("<- %s (%u bytes)\n", info->fileName, unsigned(image.size()));
  return 0;
}

// Writing a relocatable object: the file header, the section data at their alignments and the
// section header table. Relocations are not applied; each patched field keeps its addend.
//
// The whole file is built in memory and handed to the platform's replacing write, so a full disk
// or a failed write leaves the previous object in place and reports the failure.
#include <cstring>
#include <string>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/output/cc_obj.h"
#include "host/script_compiler/output/cc_obj_file.h"
#include "platform/file_replace.h"

namespace
{
// Overwrites bytes that already exist, so the caller must have extended the string first; both
// header writers append zeros before they fill in fields.
void Put16(std::string& out, size_t at, uint32_t value)
{
  out[at] = char(value & 0xFF);
  out[at + 1] = char((value >> 8) & 0xFF);
}
// Low half first: 0x12345678 is stored as 78 56 34 12.
void Put32(std::string& out, size_t at, uint32_t value)
{
  Put16(out, at, value & 0xFFFF);
  Put16(out, at + 2, value >> 16);
}

// Replaces whatever out held, so it must run before any section data is appended. Fields not set
// here, such as the entry point and the program header values, stay zero.
void WriteHeader(std::string& out, uint32_t sectionHeaders, uint32_t sectionCount)
{
  out.assign(kCcObjHeaderBytes, '\0');
  std::memcpy(out.data(), kCcObjMagic, 4);
  out[4] = 1; // 32-bit
  out[5] = 1; // little-endian
  out[6] = char(kCcObjVersion);
  Put16(out, 16, kCcObjTypeRelocatable);
  Put16(out, 18, kCcObjMachine386);
  Put32(out, 20, kCcObjVersion);
  Put32(out, 32, sectionHeaders);
  Put16(out, 40, kCcObjHeaderBytes);
  Put16(out, 46, kCcObjSectionHeaderBytes);
  Put16(out, 48, sectionCount);
  // The index of the section name table. This holds because CcObj_BuildObject creates ".shstrtab"
  // after all other sections.
  Put16(out, 50, sectionCount - 1);
}

void WriteSectionHeader(std::string& out, const SCcSection* section)
{
  // Remembered before the append, since the fields are written relative to the start of this new
  // header.
  const size_t at = out.size();
  out.append(kCcObjSectionHeaderBytes, '\0');
  // The order is that of an ELF32 section header. A link is stored as the target's section number,
  // with 0 for none.
  const uint32_t fields[10] = {uint32_t(section->nameOffset),
                               uint32_t(section->type),
                               uint32_t(section->flags),
                               section->address,
                               section->fileOffset,
                               section->size,
                               section->link ? uint32_t(section->link->number) : 0u,
                               uint32_t(section->info),
                               uint32_t(section->alignment),
                               uint32_t(section->entrySize)};
  for (size_t i = 0; i < 10; ++i)
    Put32(out, at + i * 4, fields[i]);
}

// Only ever lengthens the string. Layout and writing visit the sections in the same order, so a
// section's offset is not below what is already written.
void PadTo(std::string& out, uint32_t offset)
{
  if (out.size() < offset)
    out.append(offset - out.size(), '\0');
}
} // namespace

uint32_t CcObj_AllocSectionNames(SCcState* state, int32_t /*outputType*/, SCcSection* nameTable)
{
  for (int32_t i = 1; i < state->sectionCount; ++i)
  {
    SCcSection* section = state->sections[i];
    section->size = section->dataOffset;
    // An empty, unallocated section gets no name string but still keeps its header, so section
    // numbers stay unchanged.
    if (section->size != 0 || (section->flags & kCcSecAlloc))
      section->nameOffset = int32_t(CcObj_PutString(nameTable, section->name));
  }
  // The name table is itself a numbered section, and its size was taken in the loop before its own
  // name was added; this sets the final value.
  nameTable->size = nameTable->dataOffset;
  return nameTable->size;
}

uint32_t CcObj_LayoutSections(SCcState* state)
{
  // 64 bits wide, so adding a large section cannot wrap before the limit test. The raw format has
  // no file header and starts at 0.
  uint64_t offset = state->outputFormat == 1 ? 0 : kCcObjHeaderBytes;
  for (int32_t i = 1; i < state->sectionCount; ++i)
  {
    SCcSection* section = state->sections[i];
    const uint64_t alignment = section->alignment > 0 ? uint64_t(section->alignment) : 1;
    // Rounds up to the alignment: offset 53 with alignment 16 gives (53 + 15) / 16 * 16 = 64.
    offset = (offset + alignment - 1) / alignment * alignment;
    if (offset > kCcMaxBufferBytes)
      Cc_Error("memory full (realloc)");
    section->fileOffset = uint32_t(offset);
    // Type 8 sections receive an offset but take no room, so the next section may start at the
    // same place.
    if (section->type != kCcSecNoBits)
      offset += section->size;
  }
  if (offset > kCcMaxBufferBytes)
    Cc_Error("memory full (realloc)");
  return uint32_t(offset);
}

void CcObj_WriteFile(SCcState* state, std::string& out, uint32_t dataEnd)
{
  // The section header table starts at a multiple of 4: a data end of 101 gives 104.
  const uint32_t sectionHeaders = (dataEnd + 3) & ~3u;
  WriteHeader(out, sectionHeaders, uint32_t(state->sectionCount));
  // Must come before the loop copies the section bytes. Sizes and offsets are already fixed at
  // this point, so the layout relies on sorting not changing them.
  CcObj_SortSymbols(state, state->symTabSection);
  for (int32_t i = 1; i < state->sectionCount; ++i)
  {
    const SCcSection* section = state->sections[i];
    if (section->type == kCcSecNoBits)
      continue;
    PadTo(out, section->fileOffset);
    if (section->size)
      out.append(reinterpret_cast<const char*>(section->data), section->size);
  }
  PadTo(out, sectionHeaders);
  // ELF reserves section index 0 for an all-zero header; without it each section number would be
  // off by one.
  out.append(kCcObjSectionHeaderBytes, '\0');
  for (int32_t i = 1; i < state->sectionCount; ++i)
    WriteSectionHeader(out, state->sections[i]);
}

// Writes the contents of allocated sections at their laid-out offsets, with zeros in the gaps and
// no headers, so names, symbols and relocations do not appear as such.
void CcObj_WriteRawBinary(SCcState* state, std::string& out)
{
  out.clear();
  for (int32_t i = 1; i < state->sectionCount; ++i)
  {
    const SCcSection* section = state->sections[i];
    if (!(section->flags & kCcSecAlloc) || section->type == kCcSecNoBits)
      continue;
    PadTo(out, section->fileOffset);
    if (section->size)
      out.append(reinterpret_cast<const char*>(section->data), section->size);
  }
}

// The steps depend on each other: naming fixes every section's size, the layout turns sizes into
// offsets, and the writers place data by those offsets.
int32_t CcObj_BuildObject(SCcState* state, std::string& out)
{
  try
  {
    state->errorCount = 0;
    // Created last on purpose: WriteHeader records the highest section number as the name table.
    SCcSection* names = CcObj_NewSection(state, ".shstrtab", kCcSecStrTab, 0);
    CcObj_PutString(names, "");
    CcObj_AllocSectionNames(state, state->outputType, names);
    const uint32_t dataEnd = CcObj_LayoutSections(state);
    if (state->outputFormat == 1)
      CcObj_WriteRawBinary(state, out);
    else
      CcObj_WriteFile(state, out, dataEnd);
    return 0;
  }
  catch (const SCcFatal&)
  {
    return -1;
  }
}

int32_t CcObj_Output(SCcState* state, const char* fileName)
{
  std::string image;
  // A failed build returns before the file is touched; its error has already been reported.
  if (CcObj_BuildObject(state, image) != 0)
    return -1;
  if (state->verbosity)
    ZorvCC_LogInfo("<- %s\n", fileName);
  if (!Plat_WriteFileReplacing(fileName, image.data(), image.size()))
  {
    Cc_ReportError("could not write '%s'", fileName);
    return -1;
  }
  return 0;
}

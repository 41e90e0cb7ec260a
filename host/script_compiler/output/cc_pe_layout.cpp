// Module layout: section classes and order, addresses, and the tables that live inside the image
// (imports and exports in the first data section, base relocations in ".reloc"), with the
// definition file written beside a module that exports anything.
#include <algorithm>
#include <cstring>
#include <string>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/output/cc_pe.h"
#include "platform/file_replace.h"

namespace
{
constexpr size_t kDefNameChars = 259;

// Rounds up to a multiple, which need not be a power of two; alignment 0 leaves the value alone.
// 0x1001 with 0x1000 gives 0x2000.
uint32_t AlignUp(uint32_t value, uint32_t alignment)
{
  return alignment ? (value + alignment - 1) / alignment * alignment : value;
}

// Overwrites bytes that are already in the section, so the space must have been reserved first.
// Working with offsets means no pointer into the data is held across an append.
void Put32(SCcSection* section, uint32_t offset, uint32_t value)
{
  std::memcpy(section->data + offset, &value, 4);
}

void Put16(SCcSection* section, uint32_t offset, uint16_t value)
{
  std::memcpy(section->data + offset, &value, 2);
}

// Appends zeros until the length is a multiple: a length of 18 padded to 16 grows by 14 bytes to
// 32. The multiple must not be 0.
void PadTo(SCcSection* section, uint32_t multiple)
{
  while (section->dataOffset % multiple)
    *CcObj_SectionPtrAdd(section, 1) = 0;
}

// Returns the offset of the new bytes. They are zeroed, and the table builders rely on that for
// the fields and end markers they never write.
uint32_t Reserve(SCcSection* section, uint32_t bytes)
{
  const uint32_t at = section->dataOffset;
  std::memset(CcObj_SectionPtrAdd(section, bytes), 0, bytes);
  return at;
}

uint32_t AppendText(SCcSection* section, const char* text)
{
  const uint32_t at = section->dataOffset;
  const size_t bytes = std::strlen(text) + 1;
  std::memcpy(CcObj_SectionPtrAdd(section, uint32_t(bytes)), text, bytes);
  return at;
}

// The output name with the extension of its last component replaced by ".def".
std::string DefFileName(const char* fileName)
{
  std::string name = std::string(fileName).substr(0, kDefNameChars);
  const size_t base = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  // A dot counts only after the last slash: "bin/mod.dll" becomes "bin/mod.def", but "out.v1/mod"
  // keeps its directory and becomes "out.v1/mod.def".
  if (dot != std::string::npos && (base == std::string::npos || dot > base))
    name.erase(dot);
  return name + ".def";
}
} // namespace

// The first match wins, so a section that is both executable and writable is code, and the names
// are looked at only for read-only data. CcPe_AssignAddresses places nothing that gets -1 here.
int32_t CcPe_SectionClass(const SCcSection* section)
{
  const bool allocated = (section->flags & kCcSecAlloc) != 0;
  if (allocated && section->type == kCcSecProgBits)
  {
    if (section->flags & kCcSecExec)
      return kCcPeClassCode;
    if (section->flags & kCcSecWrite)
      return kCcPeClassData;
    if (std::strcmp(section->name, ".rsrc") == 0)
      return kCcPeClassResource;
    if (std::strcmp(section->name, ".iedat") == 0)
      return kCcPeClassImportData;
    if (std::strcmp(section->name, ".pdata") == 0)
      return kCcPeClassException;
    return kCcPeClassOther;
  }
  if (allocated && section->type == kCcSecNoBits && (section->flags & kCcSecWrite))
    return kCcPeClassBss;
  if (!allocated && std::strncmp(section->name, ".stab", 5) == 0)
    return kCcPeClassDebug;
  if (!allocated && std::strcmp(section->name, ".reloc") == 0)
    return kCcPeClassReloc;
  return -1;
}

// Appends the import tables to the thunk section: one 20-byte descriptor per library plus an empty
// one to end the list, the address table, the lookup table, then the names. The section's address
// must already be set, and its size must be read only afterwards.
void CcPe_BuildImports(SCcPeInfo* info)
{
  SCcState* state = info->state;
  SCcSection* thunk = info->thunkSection;
  uint32_t symbolCount = 0;
  for (const SCcPeImportDll& dll : info->importDlls)
    symbolCount += uint32_t(dll.symbols.size());
  if (symbolCount == 0)
    return;
  const uint32_t rva = thunk->address - info->imageBase;
  const uint32_t libraries = uint32_t(info->importDlls.size());
  PadTo(thunk, 16);
  info->importOffset = thunk->dataOffset;
  info->importSize = 20 * (libraries + 1);
  info->iatOffset = info->importOffset + info->importSize;
  // Each library's list needs one extra zero entry. Two libraries with three symbols in all give 4
  // * (3 + 2) = 20 bytes per table and 60 bytes of descriptors, so 100 bytes are reserved.
  info->iatSize = 4 * (symbolCount + libraries);
  Reserve(thunk, info->importSize + 2 * info->iatSize);
  const uint32_t lookupOffset = info->iatOffset + info->iatSize;
  uint32_t slot = 0;
  SCcSection* imports = state->dynSymTabSection;
  for (uint32_t d = 0; d < libraries; ++d)
  {
    const SCcPeImportDll& dll = info->importDlls[d];
    const char* dllName = dll.dllIndex > 0 && dll.dllIndex <= state->loadedDllCount
                              ? state->loadedDlls[dll.dllIndex - 1]->name
                              : "";
    const uint32_t nameOffset = AppendText(thunk, dllName);
    const uint32_t descriptor = info->importOffset + 20 * d;
    Put32(thunk, descriptor, rva + lookupOffset + 4 * slot);
    Put32(thunk, descriptor + 12, rva + nameOffset);
    Put32(thunk, descriptor + 16, rva + info->iatOffset + 4 * slot);
    for (const SCcPeImportSym& symbol : dll.symbols)
    {
      SCcSymEntry* slotEntry = CcObj_Symbol(state->symTabSection, uint32_t(symbol.slotSymbol));
      // Ties the slot symbol to its entry in the address table. Relocations made against that
      // symbol, such as those in the jump stubs, then resolve to the slot.
      slotEntry->st_value = info->iatOffset + 4 * slot;
      slotEntry->st_shndx = uint16_t(thunk->number);
      const SCcSymEntry* imported = CcObj_Symbol(imports, uint32_t(symbol.importedIndex));
      uint32_t value = 0;
      // A set top bit marks an import by ordinal: 12 is stored as 0x8000000C. Otherwise the entry
      // is the image-relative address of a two-byte hint, left 0, with the name behind it.
      if (dll.dllIndex != 0 && imported->st_value != 0)
        value = 0x80000000u | imported->st_value;
      else
      {
        const std::string name = CcObj_SymbolName(imports, imported);
        const uint32_t hint = Reserve(thunk, 2);
        AppendText(thunk, name.c_str());
        value = rva + hint;
      }
      // Both tables start out equal. The loader overwrites the address table with real addresses,
      // while the lookup table keeps the names.
      Put32(thunk, info->iatOffset + 4 * slot, value);
      Put32(thunk, lookupOffset + 4 * slot, value);
      ++slot;
    }
    ++slot; // the list's 0 entry
  }
}

// Collects the exported symbols, appends the export directory to the thunk section and writes the
// names to a definition file in the form CcPe_ReadDefFile accepts. Without exports neither is
// made. If the file cannot be written, the error is reported but the directory stays in the
// section.
void CcPe_WriteDefFile(SCcPeInfo* info)
{
  SCcState* state = info->state;
  SCcSection* table = state->symTabSection;
  struct SExport
  {
    std::string name;
    uint32_t symbol;
  };
  std::vector<SExport> exports;
  const uint32_t count = CcObj_SymbolCount(table);
  for (uint32_t i = 1; i < count; ++i)
  {
    const SCcSymEntry* entry = CcObj_Symbol(table, i);
    // Keeps only symbols defined in a real section that has an address; undefined symbols and the
    // reserved section numbers have no place in the image to point to.
    if (!(entry->st_other & kCcOtherExported) || entry->st_shndx == kCcShnUndef || entry->st_shndx >= kCcShnLoReserve ||
        entry->st_shndx >= state->sectionCount || state->sections[entry->st_shndx]->address == 0)
      continue;
    exports.push_back({CcPe_ExportName(state, entry), i});
  }
  if (exports.empty())
    return;
  // The export name table has to be in byte order because loaders search it by halving. The stable
  // sort keeps equal names in symbol table order.
  std::stable_sort(exports.begin(), exports.end(),
                   [](const SExport& a, const SExport& b) { return std::strcmp(a.name.c_str(), b.name.c_str()) < 0; });
  SCcSection* thunk = info->thunkSection;
  const uint32_t rva = thunk->address - info->imageBase;
  const uint32_t n = uint32_t(exports.size());
  PadTo(thunk, 16);
  // The 40-byte directory is followed by three arrays taking 4, 4 and 2 bytes per export. For
  // three exports that makes 70 bytes, with functions at +40, names at +52 and ordinals at +64.
  const uint32_t directory = Reserve(thunk, 40 + 10 * n);
  const uint32_t functions = directory + 40;
  const uint32_t names = functions + 4 * n;
  const uint32_t ordinals = names + 4 * n;
  const char* moduleName = CcPe_BaseName(info->fileName);
  const uint32_t moduleNameOffset = AppendText(thunk, moduleName);
  Put32(thunk, directory + 12, rva + moduleNameOffset);
  Put32(thunk, directory + 16, 1);
  Put32(thunk, directory + 20, n);
  Put32(thunk, directory + 24, n);
  Put32(thunk, directory + 28, rva + functions);
  Put32(thunk, directory + 32, rva + names);
  Put32(thunk, directory + 36, rva + ordinals);
  const std::string defName = DefFileName(info->fileName);
  std::string defText = std::string("LIBRARY ") + moduleName + "\n\nEXPORTS\n";
  for (uint32_t k = 0; k < n; ++k)
  {
    // Symbol addresses are not final yet, so the function entry is left to a relocation that
    // CcPe_OutputModule applies after the layout.
    CcObj_PutReloc(table, thunk, functions + 4 * k, 8, int32_t(exports[k].symbol));
    // The name's address is taken before AppendText, because the text will land exactly at the
    // current end of the section.
    Put32(thunk, names + 4 * k, rva + thunk->dataOffset);
    // This array holds indexes into the function table, counted from 0. With the ordinal base of 1
    // set above, index 0 is ordinal 1.
    Put16(thunk, ordinals + 2 * k, uint16_t(k));
    AppendText(thunk, exports[k].name.c_str());
    defText += exports[k].name + "\n";
  }
  info->exportOffset = directory;
  info->exportSize = thunk->dataOffset - directory;
  std::string error;
  if (!Plat_WriteFileReplacing(defName, defText.data(), defText.size(), &error))
  {
    Cc_ReportError("could not create '%s': %s", defName.c_str(), error.c_str());
    return;
  }
  if (state->verbosity)
    ZorvCC_LogInfo("<- %s (%d symbol%s)\n", defName.c_str(), int(n), n > 1 ? "s" : "");
}

// Writes one block per run of addresses in the same 4096-byte page: the page's image-relative
// address, the block's size, then two-byte entries. It reads info->sections, so every section with
// relocations must have been recorded before it runs.
void CcPe_BuildReloc(SCcPeInfo* info)
{
  SCcState* state = info->state;
  SCcSection* out = info->relocSection;
  bool open = false;
  uint32_t blockStart = 0;
  uint32_t page = 0;
  uint32_t entries = 0;
  const auto close = [&]() {
    // Blocks have to stay a multiple of four bytes, so an odd count gets a zero filler entry.
    // Three entries become four and the size is 8 + 2 * 4 = 16.
    if (entries % 2)
    {
      Reserve(out, 2);
      ++entries;
    }
    Put32(out, blockStart, page - info->imageBase);
    Put32(out, blockStart + 4, 8 + 2 * entries);
    open = false;
  };
  for (const SCcPeSection& record : info->sections)
  {
    const SCcSection* section = state->sections[record.number];
    const SCcSection* rel = section->reloc;
    if (!rel)
      continue;
    for (uint32_t at = 0; at + sizeof(SCcReloc) <= rel->dataOffset; at += sizeof(SCcReloc))
    {
      SCcReloc reloc;
      std::memcpy(&reloc, rel->data + at, sizeof reloc);
      // Only type 1, the absolute 32-bit address, changes when the module is loaded at another
      // base.
      if ((reloc.r_info & 0xFF) != 1)
        continue;
      const uint32_t address = section->address + reloc.r_offset;
      for (;;)
      {
        if (!open)
        {
          page = address & ~0xFFFu;
          blockStart = Reserve(out, 8);
          entries = 0;
          open = true;
        }
        // The unsigned difference also catches an address below the page, which wraps to a large
        // number and closes the block; the loop then opens a new one. Within a page, an address
        // ending in 0x234 is stored as 0x3234, where 3 is the entry type for a full 32-bit fix.
        if (address - page < 4096)
        {
          const uint32_t entry = Reserve(out, 2);
          Put16(out, entry, uint16_t(0x3000 | (address - page)));
          ++entries;
          break;
        }
        close();
      }
    }
  }
  if (open)
    close();
  // The module loader refuses a library module without ".reloc": one empty block keeps a module
  // with nothing to relocate loadable.
  if (out->dataOffset == 0)
  {
    const uint32_t block = Reserve(out, 8);
    Put32(out, block + 4, 8);
  }
}

void CcPe_AssignAddresses(SCcPeInfo* info)
{
  SCcState* state = info->state;
  // The section must exist before the section count is read below, or it would never be placed.
  // Its flags are 0 because CcPe_SectionClass recognises ".reloc" only when it is not allocated.
  if (info->moduleType == kCcPeModuleLibrary)
    info->relocSection = CcObj_NewSection(state, ".reloc", kCcSecProgBits, 0);
  std::vector<SCcSection*> order;
  const int32_t sectionCount = state->sectionCount;
  // Orders sections by class, and by section number within a class. Index 0 is not used.
  for (int32_t peClass = kCcPeClassCode; peClass <= kCcPeClassReloc; ++peClass)
    for (int32_t i = 1; i < sectionCount; ++i)
      if (CcPe_SectionClass(state->sections[i]) == peClass)
        order.push_back(state->sections[i]);
  // A provisional address. The export scan runs while later sections are still unplaced and drops
  // those at address 0, so with a non-zero base this keeps their symbols in.
  for (SCcSection* section : order)
    section->address = info->imageBase;
  // One byte past the base makes the first AlignUp skip to the next boundary, leaving the start of
  // the image to the headers: base 0x400000 with alignment 0x1000 puts the first section at
  // 0x401000.
  uint32_t address = info->imageBase + 1;
  bool afterData = false;
  for (SCcSection* section : order)
  {
    const int32_t peClass = CcPe_SectionClass(section);
    // Zero-filled data right behind a data section joins that record: its memory size grows but
    // its file size does not. Data of 0x150 bytes at 0x403000 followed by 0x40 bytes aligned to 16
    // gives a size of 0x190. afterData stays set, so further such sections join too.
    if (peClass == kCcPeClassBss && afterData)
    {
      SCcPeSection& data = info->sections.back();
      section->address = AlignUp(address, uint32_t(std::max(section->alignment, 1)));
      address = section->address + section->dataOffset;
      data.size = address - data.address;
      continue;
    }
    afterData = false;
    if (peClass == kCcPeClassDebug && !state->debugInfo)
      continue;
    address = AlignUp(address, info->sectionAlign);
    section->address = address;
    SCcPeSection record{};
    record.peClass = peClass;
    record.number = section->number;
    std::strncpy(record.name, section->name, sizeof record.name - 1);
    record.flags = section->flags;
    record.address = address;
    if (peClass == kCcPeClassData && !info->thunkSection)
      info->thunkSection = section;
    // The tables are appended here, after the section has its address and before its size goes
    // into the record. Any other order would give wrong addresses inside the tables or cut them
    // off.
    if (section == info->thunkSection)
    {
      CcPe_BuildImports(info);
      CcPe_WriteDefFile(info);
    }
    if (section == info->relocSection)
      CcPe_BuildReloc(info);
    // An empty section gets an address but no record, and the next section can take the same
    // address.
    if (section->dataOffset == 0)
      continue;
    record.size = section->dataOffset;
    record.dataSize = section->type == kCcSecNoBits ? 0 : section->dataOffset;
    address += record.size;
    info->sections.push_back(record);
    afterData = peClass == kCcPeClassData;
  }
}

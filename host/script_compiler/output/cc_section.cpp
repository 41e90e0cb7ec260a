// Sections: creation, the standard set of a compile, growth by doubling, strings, relocations
// and stab entries.
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/output/cc_obj.h"

// Keeps what a compile produces in sections, byte buffers that grow as code, data, names,
// relocations and stab entries are appended. CcObj_InitSections fills the state's lists and these
// globals, CcObj_InitDebugSections must run before CcObj_PutStab, and CcObj_FreeSections gives the
// memory back. The adders take space at dataOffset and call CcObj_SectionRealloc when the buffer
// is too small. Growth may move a buffer, so offsets stay good while pointers into data do not.
SCcSection* gCcTextSection = nullptr;
SCcSection* gCcDataSection = nullptr;
SCcSection* gCcBssSection = nullptr;
SCcSection* gCcCommonSection = nullptr;
SCcSection* gCcSymtabSection = nullptr;
SCcSection* gCcStabSection = nullptr;
SCcSection* gCcStabStrSection = nullptr;

namespace
{
// A relocation section's name is formed in a buffer of this size, so long names are cut.
constexpr size_t kRelNameBytes = 256;

void FreeSection(SCcSection* section)
{
  if (!section)
    return;
  Cc_Free(section->data);
  Cc_Free(section);
}
} // namespace

SCcSection* CcObj_NewSection(SCcState* state, const char* name, int32_t type, int32_t flags)
{
  const size_t length = std::strlen(name);
  // The name shares the section's block, so one free releases both. CcObj_SectionRealloc later
  // reads data and dataAllocated, which are not set here, so it relies on Cc_Malloc handing out
  // zeroed memory.
  auto* section = static_cast<SCcSection*>(Cc_Malloc(sizeof(SCcSection) + length));
  std::memcpy(section->name, name, length + 1);
  section->type = type;
  section->flags = flags;
  section->alignment = type == kCcSecStrTab ? 1 : 4;
  try
  {
    // Private sections go to their own list and get no number here, so CcObj_FindSection does not
    // see them.
    if (flags & kCcSecPrivate)
      Cc_ArrayAppend(&state->privateSections, &state->privateSectionCount, section);
    else
    {
      section->number = state->sectionCount;
      Cc_ArrayAppend(&state->sections, &state->sectionCount, section);
    }
  }
  catch (const SCcFatal&)
  {
    // The append failed, so no list owns the section yet and it would leak.
    Cc_Free(section);
    throw;
  }
  return section;
}

SCcSection* CcObj_NewSymtab(SCcState* state, const char* name, int32_t type, int32_t flags, const char* stringTableName,
                            const char* hashName, int32_t hashFlags)
{
  SCcSection* table = CcObj_NewSection(state, name, type, flags);
  table->entrySize = sizeof(SCcSymEntry);
  SCcSection* strings = CcObj_NewSection(state, stringTableName, kCcSecStrTab, flags);
  CcObj_PutString(strings, "");
  table->link = strings;
  CcObj_SectionPtrAdd(table, sizeof(SCcSymEntry)); // entry 0, all zero
  if (hashName)
  {
    SCcSection* hash = CcObj_NewSection(state, hashName, kCcSecHash, hashFlags);
    hash->entrySize = 4;
    hash->link = table;
    table->hash = hash;
    CcObj_RebuildHash(table, 1);
  }
  return table;
}

void CcObj_InitSections(SCcState* state)
{
  CcObj_NewSection(state, "", 0, 0); // entry 0 keeps section numbers equal to list indices
  gCcTextSection = CcObj_NewSection(state, ".text", kCcSecProgBits, kCcSecAlloc | kCcSecExec);
  gCcDataSection = CcObj_NewSection(state, ".data", kCcSecProgBits, kCcSecAlloc | kCcSecWrite);
  gCcBssSection = CcObj_NewSection(state, ".bss", kCcSecNoBits, kCcSecAlloc | kCcSecWrite);
  gCcCommonSection = CcObj_NewSection(state, ".common", kCcSecNoBits, kCcSecPrivate);
  gCcCommonSection->number = kCcShnCommon;
  state->symTabSection = CcObj_NewSymtab(state, ".symtab", kCcSecSymTab, 0, ".strtab", ".hashtab", kCcSecPrivate);
  gCcSymtabSection = state->symTabSection;
  // The imported flag makes NewDefinitionWins settle a name defined twice without an error.
  state->dynSymTabSection = CcObj_NewSymtab(state, ".dynsymtab", kCcSecSymTab, kCcSecPrivate | kCcSecImported,
                                            ".dynstrtab", ".dynhashtab", kCcSecPrivate);
}

void CcObj_InitDebugSections(SCcState* state)
{
  gCcStabSection = CcObj_NewSection(state, ".stab", kCcSecProgBits, 0);
  gCcStabSection->entrySize = 12;
  gCcStabSection->alignment = 4;
  gCcStabStrSection = CcObj_NewSection(state, ".stabstr", kCcSecStrTab, 0);
  gCcStabSection->link = gCcStabStrSection;
  CcObj_PutString(gCcStabStrSection, "");
  CcObj_PutStab("", 0, 0, 0); // the zero entry names a second empty string, at offset 1
}

void CcObj_FreeSections(SCcState* state)
{
  for (int32_t i = 1; i < state->sectionCount; ++i)
    FreeSection(state->sections[i]);
  if (state->sectionCount > 0)
    FreeSection(state->sections[0]);
  Cc_Free(state->sections);
  state->sections = nullptr;
  state->sectionCount = 0;
  for (int32_t i = 0; i < state->privateSectionCount; ++i)
    FreeSection(state->privateSections[i]);
  Cc_Free(state->privateSections);
  state->privateSections = nullptr;
  state->privateSectionCount = 0;
  for (int32_t i = 0; i < state->loadedDllCount; ++i)
    Cc_Free(state->loadedDlls[i]);
  Cc_Free(state->loadedDlls);
  state->loadedDlls = nullptr;
  state->loadedDllCount = 0;
  state->symTabSection = nullptr;
  state->dynSymTabSection = nullptr;
  gCcTextSection = gCcDataSection = gCcBssSection = gCcCommonSection = nullptr;
  gCcSymtabSection = gCcStabSection = gCcStabStrSection = nullptr;
}

// A name not in the list gets a new allocated, non-writable section, so callers need no "not
// found" case.
SCcSection* CcObj_FindSection(SCcState* state, const char* name)
{
  for (int32_t i = 1; i < state->sectionCount; ++i)
    if (std::strcmp(state->sections[i]->name, name) == 0)
      return state->sections[i];
  return CcObj_NewSection(state, name, kCcSecProgBits, kCcSecAlloc);
}

// Doubles the capacity, from 1 for an empty buffer, until newSize fits: with 16 bytes allocated
// and newSize 20 it becomes 32, and bytes 16 to 31 are cleared. The limit applies to the rounded
// capacity. dataOffset is left to the caller.
void CcObj_SectionRealloc(SCcSection* section, uint32_t newSize)
{
  // 64-bit, so doubling cannot wrap to 0 and loop forever when newSize is near the 32-bit maximum.
  uint64_t capacity = section->dataAllocated ? section->dataAllocated : 1;
  while (capacity < newSize)
    capacity *= 2;
  if (capacity > kCcMaxBufferBytes)
    Cc_Error("memory full (realloc)");
  section->data = static_cast<uint8_t*>(Cc_Realloc(section->data, size_t(capacity)));
  std::memset(section->data + section->dataAllocated, 0, size_t(capacity - section->dataAllocated));
  section->dataAllocated = uint32_t(capacity);
}

namespace
{
// Every growth goes through here so a size past the 32-bit offsets is refused, never wrapped.
uint32_t EndAfter(uint32_t offset, uint32_t size)
{
  const uint64_t end = uint64_t(offset) + size;
  if (end > kCcMaxBufferBytes)
    Cc_Error("memory full (realloc)");
  return uint32_t(end);
}
} // namespace

// alignment must be a power of two, since it becomes a mask; 0 counts as 1. With dataOffset 13,
// alignment 8 and size 4, the offset is (13 + 7) & ~7 = 16 and dataOffset becomes 20.
uint32_t CcObj_SectionAdd(SCcSection* section, uint32_t size, uint32_t alignment)
{
  if (alignment == 0)
    alignment = 1;
  const uint32_t offset = EndAfter(section->dataOffset, alignment - 1) & ~(alignment - 1);
  const uint32_t end = EndAfter(offset, size);
  // A kCcSecNoBits section such as .bss only counts its size and needs no memory.
  if (section->type != kCcSecNoBits && end > section->dataAllocated)
    CcObj_SectionRealloc(section, end);
  section->dataOffset = end;
  if (uint32_t(section->alignment) < alignment)
    section->alignment = int32_t(alignment);
  return offset;
}

// Appends at dataOffset without aligning. The pointer is good only until the section grows again,
// and it is null when the section has no buffer.
uint8_t* CcObj_SectionPtrAdd(SCcSection* section, uint32_t size)
{
  const uint32_t offset = section->dataOffset;
  const uint32_t end = EndAfter(offset, size);
  if (section->type != kCcSecNoBits && end > section->dataAllocated)
    CcObj_SectionRealloc(section, end);
  section->dataOffset = end;
  if (section->alignment < 1)
    section->alignment = 1;
  return section->data ? section->data + offset : nullptr;
}

void CcObj_SectionReserve(SCcSection* section, uint32_t size)
{
  if (size > section->dataAllocated)
    CcObj_SectionRealloc(section, size);
  if (section->dataOffset < size)
    section->dataOffset = size;
}

// Equal strings are not shared. The offset is returned because it survives a later move of the
// buffer.
uint32_t CcObj_PutString(SCcSection* stringTable, const char* text)
{
  const size_t length = std::strlen(text) + 1;
  if (length > kCcMaxBufferBytes)
    Cc_Error("memory full (realloc)");
  const uint32_t offset = stringTable->dataOffset;
  std::memcpy(CcObj_SectionPtrAdd(stringTable, uint32_t(length)), text, length);
  return offset;
}

// The first relocation of a section creates its .rel section and keeps it in section->reloc; later
// ones are only appended. The symbol index sits above an 8-bit type, so index 5 with type 2 gives
// r_info 0x502.
void CcObj_PutReloc(SCcSection* symbolTable, SCcSection* section, uint32_t offset, int32_t type, int32_t symbolIndex)
{
  SCcSection* rel = section->reloc;
  if (!rel)
  {
    char name[kRelNameBytes] = ".rel";
    Cc_StrCat(name, sizeof name, section->name);
    rel = CcObj_NewSection(gCcState, name, kCcSecRel, symbolTable->flags);
    rel->entrySize = sizeof(SCcReloc);
    // RenumberRelocs finds the relocations that belong to a symbol table by this link.
    rel->link = symbolTable;
    rel->info = section->number;
    section->reloc = rel;
  }
  const SCcReloc entry = {offset, (uint32_t(symbolIndex) << 8) | uint32_t(type & 0xFF)};
  std::memcpy(CcObj_SectionPtrAdd(rel, sizeof entry), &entry, sizeof entry);
}

// An entry is 12 bytes: string offset at 0, type at 4, a zero byte at 5, the low 16 bits of
// description at 6 and value at 8. A null text adds no string and uses offset 0.
void CcObj_PutStab(const char* text, int32_t type, int32_t description, uint32_t value)
{
  const uint32_t name = text ? CcObj_PutString(gCcStabStrSection, text) : 0;
  uint8_t* entry = CcObj_SectionPtrAdd(gCcStabSection, 12);
  std::memcpy(entry, &name, 4);
  entry[4] = uint8_t(type);
  entry[5] = 0;
  const uint16_t desc = uint16_t(description);
  std::memcpy(entry + 6, &desc, 2);
  std::memcpy(entry + 8, &value, 4);
}

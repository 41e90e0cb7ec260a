// One source file's symbols: appended unhashed while it compiles, merged into the table at its
// end; and the locals-first order the object writer needs.
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/output/cc_obj.h"

namespace
{
// Rewrites the symbol index of every relocation (from each section's fileOffset when fromFile)
// of the sections linked to table: old index - first looks up map, which holds count entries.
void RenumberRelocs(SCcState* state, SCcSection* table, uint32_t first, const uint32_t* map, uint32_t count,
                    bool fromFile)
{
  for (int32_t i = 1; i < state->sectionCount; ++i)
  {
    SCcSection* rel = state->sections[i];
    if (rel->type != kCcSecRel || rel->link != table)
      continue;
    const uint32_t start = fromFile ? rel->fileOffset : 0;
    for (uint32_t at = start; at + sizeof(SCcReloc) <= rel->dataOffset; at += sizeof(SCcReloc))
    {
      SCcReloc entry;
      std::memcpy(&entry, rel->data + at, sizeof entry);
      const uint32_t old = entry.r_info >> 8;
      if (old < first || old - first >= count)
        continue; // a relocation to an entry outside the renumbered range keeps its index
      entry.r_info = (map[old - first] << 8) | (entry.r_info & 0xFF);
      std::memcpy(rel->data + at, &entry, sizeof entry);
    }
  }
}

// One saved entry entered again; its name is read from the saved copy of this file's strings.
uint32_t ReenterSymbol(SCcSection* table, SCcSymEntry entry, const char* names, uint32_t stringStart,
                       uint32_t stringBytes)
{
  const char* name = "";
  if (entry.st_name >= stringStart && entry.st_name - stringStart < stringBytes)
    name = names + (entry.st_name - stringStart);
  else if (entry.st_name != 0 && entry.st_name < stringStart)
    name = reinterpret_cast<const char*>(table->link->data) + entry.st_name;
  if (entry.st_shndx == kCcShnUndef && CcSym_Bind(entry.st_info) == kCcBindLocal)
    entry.st_info = CcSym_Info(kCcBindGlobal, CcSym_Kind(entry.st_info));
  return uint32_t(
      CcObj_SetSymbol(table, entry.st_value, entry.st_size, entry.st_info, entry.st_other, entry.st_shndx, name));
}
} // namespace

void CcObj_BeginFile(SCcState* state)
{
  for (int32_t i = 1; i < state->sectionCount; ++i)
    state->sections[i]->fileOffset = state->sections[i]->dataOffset;
  SCcSection* table = state->symTabSection;
  table->reloc = table->hash;
  table->hash = nullptr;
}

void CcObj_EndFile(SCcState* state)
{
  SCcSection* table = state->symTabSection;
  SCcSection* strings = table->link;
  const uint32_t first = table->fileOffset / sizeof(SCcSymEntry);
  const uint32_t count = (table->dataOffset - table->fileOffset) / sizeof(SCcSymEntry);
  const uint32_t stringStart = strings->fileOffset;
  const uint32_t stringBytes = strings->dataOffset - stringStart;
  // Copies of this file's entries and names: re-entering them rewrites the same buffers.
  SCcSymEntry* saved = nullptr;
  char* names = nullptr;
  uint32_t* map = nullptr;
  try
  {
    saved = static_cast<SCcSymEntry*>(Cc_Malloc(size_t(count) * sizeof(SCcSymEntry) + 1));
    names = static_cast<char*>(Cc_Malloc(size_t(stringBytes) + 1));
    map = static_cast<uint32_t*>(Cc_Malloc(size_t(count) * 4 + 4));
    if (count)
      std::memcpy(saved, table->data + table->fileOffset, size_t(count) * sizeof(SCcSymEntry));
    if (stringBytes)
      std::memcpy(names, strings->data + stringStart, stringBytes);
    table->dataOffset = table->fileOffset;
    strings->dataOffset = stringStart;
    table->hash = table->reloc;
    table->reloc = nullptr;
    for (uint32_t i = 0; i < count; ++i)
      map[i] = ReenterSymbol(table, saved[i], names, stringStart, stringBytes);
    RenumberRelocs(state, table, first, map, count, true);
  }
  catch (const SCcFatal&)
  {
    Cc_Free(saved);
    Cc_Free(names);
    Cc_Free(map);
    throw;
  }
  Cc_Free(saved);
  Cc_Free(names);
  Cc_Free(map);
}

void CcObj_SortSymbols(SCcState* state, SCcSection* symbolTable)
{
  const uint32_t count = CcObj_SymbolCount(symbolTable);
  // One block for both, so a failed allocation leaves nothing behind.
  auto* sorted = static_cast<SCcSymEntry*>(Cc_Malloc(size_t(count) * (sizeof(SCcSymEntry) + 4) + 1));
  auto* map = reinterpret_cast<uint32_t*>(sorted + count);
  uint32_t next = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (uint32_t i = 0; i < count; ++i)
    {
      const SCcSymEntry* entry = CcObj_Symbol(symbolTable, i);
      const bool local = i == 0 || CcSym_Bind(entry->st_info) == kCcBindLocal;
      if (local != (pass == 0))
        continue;
      if (pass == 0 && symbolTable->size != 0)
        symbolTable->info = int32_t(next + 1);
      map[i] = next;
      sorted[next++] = *entry;
    }
  if (count)
    std::memcpy(symbolTable->data, sorted, size_t(count) * sizeof(SCcSymEntry));
  RenumberRelocs(state, symbolTable, 0, map, count, false);
  Cc_Free(sorted);
}

// Symbol tables: entries, the ELF hash, the merge rules of a definition, one source file's
// symbols entered at its end, and sorting locals first.
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/output/cc_obj.h"

namespace
{
// Keeps symbol tables as sections: entries in the table's own data, names in the section at link,
// and a chained hash at hash. The hash words are the bucket count, the entry count, one head per
// bucket, then one chain word per symbol, with 0 ending a chain. CcObj_SetSymbol looks up a
// non-local name, then appends through CcObj_PutSymbol or merges into the entry found. Locals are
// stored but not hashed. Appending may move these buffers, so pointers into them must be fetched
// again afterwards.
uint32_t* HashWords(SCcSection* hash)
{
  return reinterpret_cast<uint32_t*>(hash->data);
}

// Enters symbol index at the head of its name's bucket; the chain word must exist.
void HashInsert(SCcSection* table, uint32_t index)
{
  uint32_t* words = HashWords(table->hash);
  const uint32_t buckets = words[0];
  const SCcSymEntry* entry = CcObj_Symbol(table, index);
  const uint32_t bucket = CcObj_ElfHash(CcObj_SymbolName(table, entry)) % buckets;
  // With 2 buckets, symbol 3 in bucket 1 saves the old head from words[3] in words[7], then
  // becomes the head itself.
  words[2 + buckets + index] = words[2 + bucket];
  words[2 + bucket] = index;
}

bool SameDefinition(const SCcSymEntry* entry, uint32_t value, uint32_t size, uint8_t info, uint8_t other,
                    uint16_t sectionNumber)
{
  return entry->st_value == value && entry->st_size == size && entry->st_info == info && entry->st_other == other &&
         entry->st_shndx == sectionNumber;
}

// Only the low two bits hold the visibility. 0 yields to the other value; otherwise the smaller
// number is the stricter one and wins, so 3 and 2 give 2.
uint8_t MergeVisibility(uint8_t a, uint8_t b)
{
  a &= 3;
  b &= 3;
  if (a == 0)
    return b;
  if (b == 0)
    return a;
  return a < b ? a : b;
}

bool IsCommonOrBss(uint16_t sectionNumber)
{
  return sectionNumber == kCcShnCommon || (gCcBssSection && sectionNumber == uint16_t(gCcBssSection->number));
}

// The rules for a name already defined, in their order; true: the new definition replaces it.
bool NewDefinitionWins(SCcSection* table, const SCcSymEntry* old, uint8_t info, uint8_t other, uint16_t sectionNumber,
                       const char* name)
{
  const uint8_t newBind = CcSym_Bind(info);
  const uint8_t oldBind = CcSym_Bind(old->st_info);
  const uint8_t newVisibility = other & 3;
  if (sectionNumber == kCcShnUndef)
    return false;
  if (newBind == kCcBindGlobal && oldBind == kCcBindWeak)
    return true;
  if (newBind == kCcBindWeak && (oldBind == kCcBindGlobal || oldBind == kCcBindWeak))
    return false;
  if (newVisibility == 1 || newVisibility == 2)
    return false;
  // Real contents replace a common or .bss definition; section numbers from kCcShnLoReserve up are
  // special values, not sections.
  if (IsCommonOrBss(old->st_shndx) && sectionNumber < kCcShnLoReserve && !IsCommonOrBss(sectionNumber))
    return true;
  if (IsCommonOrBss(sectionNumber))
    return false;
  if (table->flags & kCcSecImported)
    return false; // two libraries may define the same name
  if (old->st_other & kCcOtherReplaceable)
    return true;
  Cc_ReportError("'%s' defined twice", name);
  return false;
}
} // namespace

uint32_t CcObj_SymbolCount(const SCcSection* symbolTable)
{
  return symbolTable->dataOffset / sizeof(SCcSymEntry);
}

SCcSymEntry* CcObj_Symbol(SCcSection* symbolTable, uint32_t index)
{
  return reinterpret_cast<SCcSymEntry*>(symbolTable->data) + index;
}

const char* CcObj_SymbolName(SCcSection* symbolTable, const SCcSymEntry* entry)
{
  const SCcSection* strings = symbolTable->link;
  if (!strings || entry->st_name >= strings->dataOffset)
    return "";
  return reinterpret_cast<const char*>(strings->data) + entry->st_name;
}

uint32_t CcObj_ElfHash(const char* name)
{
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
  {
    h = (h << 4) + *p;
    const uint32_t g = h & 0xF0000000u;
    // Folds the top four bits back in before they are cleared, keeping h within 28 bits:
    // 0x12345678 becomes 0x02345668.
    if (g)
      h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// Passing 0 keeps the present bucket count. Names are entered again from scratch because a new
// count changes their buckets; 4 buckets and 10 entries take (2 + 4 + 10) * 4 = 64 bytes.
void CcObj_RebuildHash(SCcSection* symbolTable, uint32_t bucketCount)
{
  SCcSection* hash = symbolTable->hash;
  if (!hash)
    return;
  if (bucketCount == 0)
    bucketCount = hash->dataOffset ? HashWords(hash)[0] : 1;
  const uint32_t count = CcObj_SymbolCount(symbolTable);
  hash->dataOffset = 0;
  const uint64_t bytes = (uint64_t(2) + bucketCount + count) * 4;
  if (bytes > kCcMaxBufferBytes)
    Cc_Error("memory full (realloc)");
  std::memset(CcObj_SectionPtrAdd(hash, uint32_t(bytes)), 0, size_t(bytes));
  HashWords(hash)[0] = bucketCount;
  HashWords(hash)[1] = count;
  for (uint32_t i = 1; i < count; ++i)
    if (CcSym_Bind(CcObj_Symbol(symbolTable, i)->st_info) != kCcBindLocal)
      HashInsert(symbolTable, i);
}

// Appends without checking for the name; CcObj_SetSymbol does that first. Between CcObj_BeginFile
// and CcObj_EndFile the main table has no hash, so entries are only appended.
int32_t CcObj_PutSymbol(SCcSection* symbolTable, uint32_t value, uint32_t size, uint8_t info, uint8_t other,
                        uint16_t sectionNumber, const char* name)
{
  SCcSymEntry entry = {0, value, size, info, other, sectionNumber};
  if (name && *name)
    entry.st_name = CcObj_PutString(symbolTable->link, name);
  const uint32_t index = CcObj_SymbolCount(symbolTable);
  std::memcpy(CcObj_SectionPtrAdd(symbolTable, sizeof entry), &entry, sizeof entry);
  SCcSection* hash = symbolTable->hash;
  if (hash)
  {
    // Locals get a chain word too, since chain words are found by symbol index.
    const uint32_t zero = 0;
    std::memcpy(CcObj_SectionPtrAdd(hash, 4), &zero, 4);
    HashWords(hash)[1] += 1;
    if (CcSym_Bind(info) != kCcBindLocal)
    {
      HashInsert(symbolTable, index);
      ++hash->hashedCount;
      const uint32_t buckets = HashWords(hash)[0];
      // More than two hashed symbols per bucket doubles the buckets: with 4, the ninth symbol
      // triggers a rebuild with 8.
      if (uint32_t(hash->hashedCount) > 2 * buckets)
        CcObj_RebuildHash(symbolTable, 2 * buckets);
    }
  }
  return int32_t(index);
}

// Returns 0 for not found, also without a hash or a name; entry 0 is not hashed, so 0 cannot be a
// match.
int32_t CcObj_FindSymbol(SCcSection* symbolTable, const char* name)
{
  SCcSection* hash = symbolTable->hash;
  if (!hash || !name)
    return 0;
  const uint32_t* words = HashWords(hash);
  const uint32_t buckets = words[0];
  const uint32_t count = CcObj_SymbolCount(symbolTable);
  uint32_t index = words[2 + CcObj_ElfHash(name) % buckets];
  // A chain longer than the table would mean a loop; the bound keeps a damaged table finite.
  for (uint32_t steps = 0; index != 0 && index < count && steps < count; ++steps)
  {
    if (std::strcmp(CcObj_SymbolName(symbolTable, CcObj_Symbol(symbolTable, index)), name) == 0)
      return int32_t(index);
    index = words[2 + buckets + index];
  }
  return 0;
}

int32_t CcObj_SetSymbol(SCcSection* symbolTable, uint32_t value, uint32_t size, uint8_t info, uint8_t other,
                        uint16_t sectionNumber, const char* name)
{
  // Locals skip the search, so equal static names from two files stay separate entries.
  const int32_t index = CcSym_Bind(info) == kCcBindLocal ? 0 : CcObj_FindSymbol(symbolTable, name);
  if (index == 0)
    return CcObj_PutSymbol(symbolTable, value, size, info, other, sectionNumber, name);
  SCcSymEntry* entry = CcObj_Symbol(symbolTable, uint32_t(index));
  if (SameDefinition(entry, value, size, info, other, sectionNumber))
    return index;
  if (entry->st_shndx != kCcShnUndef)
  {
    // Merged before the rules run, so a stricter visibility sticks even when the new definition
    // loses.
    entry->st_other = uint8_t((entry->st_other & ~3) | MergeVisibility(entry->st_other, other));
    if (!NewDefinitionWins(symbolTable, entry, info, other, sectionNumber, name))
      return index;
    other = entry->st_other;
  }
  // Overwrites in place: the index stays the same, so relocations that already hold it now refer
  // to the new definition.
  entry->st_info = info;
  entry->st_other = other;
  entry->st_shndx = sectionNumber;
  entry->st_value = value;
  entry->st_size = size;
  return index;
}

// Symbol tables: the ELF hash and its rebuilds, the merge rules of a second definition, one
// source file's symbols merged at its end, locals-first sorting, linker symbols, symbol
// addresses and the relocation types.
#include <cstring>
#include <string>

#include "host/script_compiler/output/cc_obj.h"
#include "host/script_compiler/tests/cc_test_env.h"

namespace
{
// An info byte holds the binding in its high four bits and the type in its low four: binding 1 is
// global, 2 weak and 0 local, and type 1 is a data object. So 0x11 is a global object.
constexpr uint8_t kGlobalObject = 0x11;
constexpr uint8_t kWeakObject = 0x21;
constexpr uint8_t kLocalObject = 0x01;

// The tests fill the state's own symbol table and look at it through these helpers, which read raw
// entries, the attached hash and the linked string table. Sections and relocations come from the
// same state, so symbol indexes stored in relocations can be checked after merging or sorting has
// moved the entries.
class ScriptCcSectionSymbols : public CcTest
{
protected:
  SCcSection* Table() { return m_state->symTabSection; }
  // Returns a copy, so a value held by a test stays as it was read even if a later append moves
  // the table's buffer.
  SCcSymEntry Entry(int32_t index) { return *CcObj_Symbol(Table(), uint32_t(index)); }
  // Reads the first hash word, so the table must have a hash attached. Between CcObj_BeginFile and
  // CcObj_EndFile it has none.
  uint32_t Buckets() { return reinterpret_cast<uint32_t*>(Table()->hash->data)[0]; }
  std::string Name(int32_t index) { return CcObj_SymbolName(Table(), CcObj_Symbol(Table(), uint32_t(index))); }
  // Taking the log also empties it, so each call returns just the lines written since the previous
  // take.
  std::vector<std::string> Errors()
  {
    std::vector<std::string> errors;
    for (const SCcLogLine& line : TakeLog())
      errors.push_back(line.text);
    return errors;
  }
};

TEST_F(ScriptCcSectionSymbols, ElfHashKnownValues)
{
  struct Case
  {
    const char* name;
    uint32_t hash;
  };
  // Each step shifts the hash left by 4 bits and adds the character: "main" runs 0x6D, 0x731,
  // 0x7379, 0x737FE. The alphabet is long enough to overflow the top four bits, which are folded
  // back in, a path the short names do not reach.
  const Case kCases[] = {{"", 0u},           {"a", 0x61u},
                         {"main", 0x737FEu}, {"printf", 0x077905A6u},
                         {"exit", 0x6CF04u}, {"abcdefghijklmnopqrstuvwxyz", 0x08D1E00Au}};
  for (const Case& c : kCases)
    EXPECT_EQ(CcObj_ElfHash(c.name), c.hash) << c.name;
}

TEST_F(ScriptCcSectionSymbols, HashDoublesPastTwiceTheBucketsAndLocalsNeverCount)
{
  CcObj_PutSymbol(Table(), 0, 0, kLocalObject, 0, 1, "local1");
  CcObj_PutSymbol(Table(), 0, 0, kLocalObject, 0, 1, "local2");
  CcObj_PutSymbol(Table(), 0, 0, kLocalObject, 0, 1, "local3");
  // Three symbols would exceed twice the single bucket if locals counted, so a bucket count still
  // at 1 shows that they do not.
  EXPECT_EQ(Buckets(), 1u);
  const struct
  {
    const char* name;
    uint32_t buckets;
  } kSteps[] = {{"g1", 1}, {"g2", 1}, {"g3", 2}, {"g4", 2}, {"g5", 4}, {"g6", 4}, {"g7", 4}, {"g8", 4}, {"g9", 8}};
  for (const auto& step : kSteps)
  {
    CcObj_PutSymbol(Table(), 0, 0, kGlobalObject, 0, 1, step.name);
    EXPECT_EQ(Buckets(), step.buckets) << step.name;
  }
  for (const auto& step : kSteps)
    EXPECT_EQ(Name(CcObj_FindSymbol(Table(), step.name)), step.name);
  // Index 0 means not found, which is unambiguous because entry 0 is the table's empty symbol.
  EXPECT_EQ(CcObj_FindSymbol(Table(), "local2"), 0); // locals are never found through the hash
  EXPECT_EQ(CcObj_FindSymbol(Table(), "missing"), 0);
  const uint32_t* words = reinterpret_cast<uint32_t*>(Table()->hash->data);
  EXPECT_EQ(words[1], CcObj_SymbolCount(Table()));
  // The hash holds two header words, the buckets, and one chain word per symbol, locals included.
  // Here that is 2 + 8 + 13 words, the 13 being the empty entry, three locals and nine globals.
  EXPECT_EQ(Table()->hash->dataOffset, (2 + 8 + CcObj_SymbolCount(Table())) * 4);
  // A local appended after the rebuilds has chain word 0; a rebuild with 0 keeps the count.
  const int32_t local = CcObj_PutSymbol(Table(), 0, 0, kLocalObject, 0, 1, "late_local");
  // The pointer is fetched again because adding a symbol also adds a chain word, which can move
  // the hash buffer and leave the earlier pointer dangling.
  words = reinterpret_cast<uint32_t*>(Table()->hash->data);
  EXPECT_EQ(words[2 + 8 + local], 0u);
  CcObj_RebuildHash(Table(), 0);
  EXPECT_EQ(Buckets(), 8u);
  EXPECT_EQ(Name(CcObj_FindSymbol(Table(), "g5")), "g5");
}

TEST_F(ScriptCcSectionSymbols, MergeRulesForASecondDefinition)
{
  struct Def
  {
    uint32_t value;
    uint8_t info;
    uint8_t other;
    uint16_t section;
  };
  struct Case
  {
    const char* rule;
    Def first;
    Def second;
    bool replaced;
    uint8_t other; // the entry's st_other afterwards
    bool twice;
  };
  constexpr uint16_t kBss = 3;
  // The low two bits of st_other are the visibility. When both sides set it, the smaller wins, and
  // 0 gives way to the other side: 0x13 with 1 keeps the upper bits and becomes 0x11. Merging
  // keeps the first entry's remaining bits, so 0x04 with 0x10 stays 0x04 even though the
  // definition is replaced. An undefined entry instead takes the newcomer's byte whole, so its
  // 0x40 is lost.
  const Case kCases[] = {
      {"undefined is patched", {0, kGlobalObject, 0x40, 0}, {8, kWeakObject, 0x02, 2}, true, 0x02, false},
      {"new undefined keeps", {4, kGlobalObject, 0, 2}, {0, kGlobalObject, 0, 0}, false, 0, false},
      {"global over weak", {4, kWeakObject, 0, 2}, {8, kGlobalObject, 0, 1}, true, 0, false},
      {"weak after global keeps", {4, kGlobalObject, 0, 2}, {8, kWeakObject, 0, 1}, false, 0, false},
      {"weak after weak keeps", {4, kWeakObject, 0, 2}, {8, kWeakObject, 0, 1}, false, 0, false},
      {"hidden new keeps, visibility merges", {4, kGlobalObject, 0, 2}, {8, kGlobalObject, 2, 1}, false, 2, false},
      {"smaller visibility wins", {4, kGlobalObject, 0x13, 2}, {8, kGlobalObject, 1, 1}, false, 0x11, false},
      {"data over common", {4, kGlobalObject, 0, 0xFFF2}, {8, kGlobalObject, 0, 2}, true, 0, false},
      {"data over bss", {4, kGlobalObject, 0, kBss}, {8, kGlobalObject, 0, 1}, true, 0, false},
      {"absolute does not replace common",
       {4, kGlobalObject, 0, 0xFFF2},
       {8, kGlobalObject, 0, 0xFFF1},
       false,
       0,
       true},
      {"common after data keeps", {4, kGlobalObject, 0, 2}, {8, kGlobalObject, 0, 0xFFF2}, false, 0, false},
      {"bss after data keeps", {4, kGlobalObject, 0, 2}, {8, kGlobalObject, 0, kBss}, false, 0, false},
      {"replaceable is patched with merged other",
       {4, kGlobalObject, 0x04, 2},
       {8, kGlobalObject, 0x10, 1},
       true,
       0x04,
       false},
      {"two definitions", {4, kGlobalObject, 0, 2}, {8, kGlobalObject, 0, 1}, false, 0, true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.rule);
    // Every row gets a name of its own from its position in the table, because a shared name would
    // merge with the symbols left by earlier rows.
    const std::string name = std::string("sym_") + std::to_string(&c - kCases);
    const int32_t index =
        CcObj_SetSymbol(Table(), c.first.value, 4, c.first.info, c.first.other, c.first.section, name.c_str());
    TakeLog();
    // The error count adds up over the whole state, so each row is measured against its value just
    // before the second definition.
    const int32_t errorsBefore = m_state->errorCount;
    // A merge always answers with the existing index, whichever definition wins, because
    // relocations may already refer to it.
    EXPECT_EQ(
        CcObj_SetSymbol(Table(), c.second.value, 4, c.second.info, c.second.other, c.second.section, name.c_str()),
        index);
    const SCcSymEntry entry = Entry(index);
    const Def& winner = c.replaced ? c.second : c.first;
    EXPECT_EQ(entry.st_value, winner.value);
    EXPECT_EQ(entry.st_info, winner.info);
    EXPECT_EQ(entry.st_shndx, winner.section);
    EXPECT_EQ(entry.st_other, c.other);
    const std::vector<std::string> errors = Errors();
    if (c.twice)
    {
      EXPECT_EQ(m_state->errorCount, errorsBefore + 1);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0], "(ZorvCC) zcc: error: '" + name + "' defined twice\n");
    }
    else
    {
      EXPECT_EQ(m_state->errorCount, errorsBefore);
      EXPECT_TRUE(errors.empty());
    }
  }
}

TEST_F(ScriptCcSectionSymbols, IdenticalDefinitionAndImportedDuplicatesChangeNothing)
{
  const int32_t index = CcObj_SetSymbol(Table(), 4, 4, kGlobalObject, 0, 2, "same");
  // The size is noted before the repeat, since an equal index alone would not show that no unused
  // entry was appended.
  const uint32_t size = Table()->dataOffset;
  EXPECT_EQ(CcObj_SetSymbol(Table(), 4, 4, kGlobalObject, 0, 2, "same"), index);
  EXPECT_EQ(Table()->dataOffset, size);
  // The imported symbol table follows a different rule: a second definition with another value is
  // ignored without an error, and the first address, 0x100, stays.
  SCcSection* imported = m_state->dynSymTabSection;
  const int32_t first = CcObj_SetSymbol(imported, 0x100, 0, 0x12, 0x20, 0xFFF1, "ExitProcess");
  EXPECT_EQ(CcObj_SetSymbol(imported, 0x200, 0, 0x12, 0x20, 0xFFF1, "ExitProcess"), first);
  EXPECT_EQ(CcObj_Symbol(imported, uint32_t(first))->st_value, 0x100u);
  EXPECT_EQ(m_state->errorCount, 0);
  // A local with a global's name is a new entry, never merged.
  EXPECT_NE(CcObj_SetSymbol(Table(), 4, 4, kLocalObject, 0, 2, "same"), index);
}

TEST_F(ScriptCcSectionSymbols, FilesMergeAtTheirEndAndRelocationsFollow)
{
  // File one defines "shared"; file two refers to it, defines it again and has a static.
  CcObj_BeginFile(m_state);
  // While a file is being read its symbols are simply appended with no hash and no merging, so one
  // name can occur several times until CcObj_EndFile merges them.
  EXPECT_EQ(Table()->hash, nullptr);
  const int32_t shared1 = CcObj_PutSymbol(Table(), 0, 4, kGlobalObject, 0, 2, "shared");
  CcObj_PutReloc(Table(), gCcTextSection, 0, 1, shared1);
  CcObj_EndFile(m_state);
  ASSERT_NE(Table()->hash, nullptr);
  EXPECT_EQ(Table()->reloc, nullptr);
  const int32_t shared = CcObj_FindSymbol(Table(), "shared");
  ASSERT_EQ(shared, 1);

  CcObj_BeginFile(m_state);
  const int32_t fileStatic = CcObj_PutSymbol(Table(), 8, 4, kLocalObject, 0, 2, "counter");
  // Info 0x02 is a local function and section 0 means undefined. Such an entry must not stay local
  // at the file's end: it is made global and matched by name against the earlier symbols.
  const int32_t undefLocal = CcObj_PutSymbol(Table(), 0, 0, 0x02, 0, 0, "shared"); // a use before definition
  const int32_t again = CcObj_PutSymbol(Table(), 12, 4, kGlobalObject, 0, 2, "shared");
  const int32_t helper = CcObj_PutSymbol(Table(), 0, 0, 0x02, 0, 0, "helper");
  CcObj_PutReloc(Table(), gCcTextSection, 4, 2, undefLocal);
  CcObj_PutReloc(Table(), gCcTextSection, 8, 1, fileStatic);
  CcObj_PutReloc(Table(), gCcTextSection, 12, 2, helper);
  CcObj_PutReloc(Table(), gCcTextSection, 16, 1, again);
  CcObj_EndFile(m_state);

  // Only the real definition at 12 clashes with the first file's at 0. The undefined use of the
  // same name merges without an error.
  EXPECT_EQ(m_state->errorCount, 1); // two data definitions of "shared"
  const SCcReloc* relocs = reinterpret_cast<const SCcReloc*>(gCcTextSection->reloc->data);
  ASSERT_EQ(gCcTextSection->reloc->dataOffset, 40u);
  // Only relocations added since CcObj_BeginFile may be renumbered. Translating this older one
  // again would read its final index as a temporary one.
  EXPECT_EQ(relocs[0].r_info >> 8, uint32_t(shared)); // the first file's relocation is untouched
  EXPECT_EQ(relocs[1].r_info >> 8, uint32_t(shared));
  EXPECT_EQ(relocs[4].r_info >> 8, uint32_t(shared));
  EXPECT_EQ(Name(int32_t(relocs[2].r_info >> 8)), "counter");
  EXPECT_EQ(CcSym_Bind(Entry(int32_t(relocs[2].r_info >> 8)).st_info), kCcBindLocal);
  const int32_t helperIndex = int32_t(relocs[3].r_info >> 8);
  EXPECT_EQ(Name(helperIndex), "helper");
  EXPECT_EQ(Entry(helperIndex).st_info, 0x12); // undefined locals become global, type kept
  EXPECT_EQ(CcObj_FindSymbol(Table(), "helper"), helperIndex);
  EXPECT_EQ(Entry(shared).st_value, 0u); // the first definition stays
  // The four are the empty entry, "shared", "counter" and "helper", so the file's temporary
  // entries are gone.
  EXPECT_EQ(CcObj_SymbolCount(Table()), 4u);
  // The strings are rebuilt as well: one leading NUL, then 7, 8 and 7 bytes with terminators. The
  // repeated "shared" leaves no text behind.
  EXPECT_EQ(Table()->link->dataOffset, 1u + 7 + 8 + 7);
}

TEST_F(ScriptCcSectionSymbols, SortingPutsLocalsFirstAndRenumbersRelocations)
{
  const int32_t g1 = CcObj_PutSymbol(Table(), 1, 0, kGlobalObject, 0, 1, "g1");
  const int32_t l1 = CcObj_PutSymbol(Table(), 2, 0, kLocalObject, 0, 1, "l1");
  const int32_t w1 = CcObj_PutSymbol(Table(), 3, 0, kWeakObject, 0, 1, "w1");
  const int32_t l2 = CcObj_PutSymbol(Table(), 4, 0, kLocalObject, 0, 1, "l2");
  // Each symbol's value equals its original index, and each relocation's offset is that index
  // times 4. This ties the two together independently of the numbering, so the last loop can tell
  // whether a relocation still names its symbol after the sort.
  for (int32_t index : {g1, l1, w1, l2})
    CcObj_PutReloc(Table(), gCcDataSection, uint32_t(index) * 4, 1, index);
  Table()->size = Table()->dataOffset;
  CcObj_SortSymbols(m_state, Table());
  // Locals move ahead of globals and weak symbols, while the order inside each group stays as it
  // was inserted.
  const char* const kOrder[] = {"", "l1", "l2", "g1", "w1"};
  for (int32_t i = 0; i < 5; ++i)
    EXPECT_EQ(Name(i), kOrder[i]) << i;
  // The table's info is the index of the first symbol that is not local: the empty entry and two
  // locals come before it.
  EXPECT_EQ(Table()->info, 3);
  const SCcReloc* relocs = reinterpret_cast<const SCcReloc*>(gCcDataSection->reloc->data);
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(Entry(int32_t(relocs[i].r_info >> 8)).st_value, relocs[i].r_offset / 4) << i;
}

TEST_F(ScriptCcSectionSymbols, LinkerSymbolsCommonsAndSectionBounds)
{
  CcObj_SectionAdd(gCcTextSection, 0x30, 4);
  CcObj_SectionAdd(gCcDataSection, 0x11, 4);
  CcObj_SectionAdd(gCcBssSection, 6, 4);
  // For a common symbol the value is the required alignment, here 16, and the size is 8. It is
  // placed in .bss after the 6 bytes already there, so 6 rounds up to 16 and the section ends at
  // 24, the value expected of _end.
  const int32_t common = CcObj_PutSymbol(Table(), 16, 8, kGlobalObject, 0, 0xFFF2, "buffer");
  SCcSection* named = CcObj_FindSection(m_state, "my_hooks");
  CcObj_SectionAdd(named, 12, 4);
  // A name starting with a dot cannot be part of a C identifier, so this section must get no start
  // and stop symbols, although it has content like my_hooks.
  CcObj_SectionAdd(CcObj_FindSection(m_state, ".ctors"), 4, 4);
  CcObj_AddLinkerSymbols(m_state);
  EXPECT_EQ(Entry(common).st_value, 16u);
  EXPECT_EQ(Entry(common).st_shndx, 3);
  struct Case
  {
    const char* name;
    uint32_t value;
    int32_t section;
  };
  const Case kCases[] = {{"_etext", 0x30, 1},
                         {"_edata", 0x11, 2},
                         {"_end", 24, 3},
                         {"__start_my_hooks", 0, named->number},
                         {"__stop_my_hooks", 12, named->number}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const int32_t index = CcObj_FindSymbol(Table(), c.name);
    ASSERT_NE(index, 0);
    EXPECT_EQ(Entry(index).st_value, c.value);
    EXPECT_EQ(Entry(index).st_shndx, c.section);
    // Info 0x10 is a global symbol without a type.
    EXPECT_EQ(Entry(index).st_info, 0x10);
  }
  for (const char* none : {"__start_.ctors", "__start_.text", "__start_.data", "__stop_.bss"})
    EXPECT_EQ(CcObj_FindSymbol(Table(), none), 0) << none;
}

TEST_F(ScriptCcSectionSymbols, AddressesAndUndefinedSymbols)
{
  // Symbol values start as offsets in their section, and relocating adds the section's address, so
  // the address must be set first: 0x1000 + 8 gives 0x1008. Absolute symbols belong to no section
  // and keep their value.
  gCcDataSection->address = 0x1000;
  const int32_t data = CcObj_PutSymbol(Table(), 8, 4, kGlobalObject, 0, 2, "value");
  const int32_t absolute = CcObj_PutSymbol(Table(), 0x55, 0, kGlobalObject, 0, 0xFFF1, "abs");
  // This name is accepted while undefined and resolves to 0, as an undefined weak symbol does,
  // even one that carried the value 9. Any other undefined global is reported, but the call still
  // returns instead of throwing.
  const int32_t fpHw = CcObj_PutSymbol(Table(), 0, 0, kGlobalObject, 0, 0, "_fp_hw");
  const int32_t weak = CcObj_PutSymbol(Table(), 9, 0, kWeakObject, 0, 0, "maybe");
  CcObj_PutSymbol(Table(), 0, 0, kGlobalObject, 0, 0, "missing");
  TakeLog();
  CcObj_RelocateSymbols(m_state, Table());
  EXPECT_EQ(Entry(data).st_value, 0x1008u);
  EXPECT_EQ(Entry(absolute).st_value, 0x55u);
  EXPECT_EQ(Entry(fpHw).st_value, 0u);
  EXPECT_EQ(Entry(weak).st_value, 0u);
  EXPECT_EQ(m_state->errorCount, 1);
  const std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "(ZorvCC) zcc: error: undefined symbol 'missing'\n");
}

TEST_F(ScriptCcSectionSymbols, RelocationTypesPatchTheirFields)
{
  struct Case
  {
    int32_t type;
    uint32_t expected; // the field after linking; A = 0x10, S = 0x2000, P = 0x400 + 8
    bool logged;
  };
  // Types 1, 2 and 4 add to what the field holds: 0x2010 for type 1, and 0x1C08 once the field's
  // address 0x408 is taken off. Types 6 and 7 overwrite the field with the symbol's value, and
  // type 8 subtracts the image base, giving 0x1F10. The rest leave the field alone, some without a
  // word and some with a log line that does not count as an error.
  const Case kCases[] = {{1, 0x2010, false}, {2, 0x2010 - 0x408, false}, {4, 0x2010 - 0x408, false},
                         {3, 0x10, false},   {43, 0x10, false},          {5, 0x10, false},
                         {6, 0x2000, false}, {7, 0x2000, false},         {8, 0x2010 - 0x100, false},
                         {0, 0x10, true},    {11, 0x10, true},           {19, 0x10, true},
                         {22, 0x10, true},   {42, 0x10, true},           {255, 0x10, true}};
  m_state->peImageBase = 0x100;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.type);
    SCcSection* section = CcObj_NewSection(m_state, "patched", 1, 2);
    section->address = 0x400;
    uint8_t* field = CcObj_SectionPtrAdd(section, 16) + 8;
    // Setting one byte is enough, because new section bytes are zero and the field is
    // little-endian, so it reads as 0x10.
    field[0] = 0x10;
    const int32_t symbol = CcObj_PutSymbol(Table(), 0x2000, 0, kGlobalObject, 0, 0xFFF1, "target");
    CcObj_PutReloc(Table(), section, 8, c.type, symbol);
    TakeLog();
    CcObj_RelocateSection(m_state, section);
    uint32_t value;
    std::memcpy(&value, section->data + 8, 4);
    EXPECT_EQ(value, c.expected);
    const std::vector<std::string> log = Errors();
    if (c.logged)
    {
      ASSERT_EQ(log.size(), 1u);
      char line[128];
      std::snprintf(line, sizeof line, "(ZorvCC) FIXME: handle reloc type %d at 408 [8] to 2000\n", c.type);
      EXPECT_EQ(log[0], line);
    }
    else
      EXPECT_TRUE(log.empty());
    EXPECT_EQ(m_state->errorCount, 0);
  }
}

TEST_F(ScriptCcSectionSymbols, SixteenBitAndOffsetTableRelocations)
{
  struct Case
  {
    int32_t type;
    int32_t outputFormat;
    uint32_t expected; // the 4 bytes at the field; A = 0xAB0010 (16-bit field 0x0010)
    const char* fatal;
  };
  // Only the low 16 bits are patched, so the 0xAB above them must survive: type 20 gives 0x2010
  // and type 21 gives 0x1C08 below it. Both need output format 1. Types 9 and 10 are refused
  // whatever the format, which is why the rows use one of each.
  const Case kCases[] = {
      {20, 1, 0xAB2010, nullptr},
      {21, 1, 0xAB0000 | ((0x2010 - 0x408) & 0xFFFF), nullptr},
      {20, 0, 0xAB0010, "can only produce 16-bit binary files"},
      {21, 0, 0xAB0010, "can only produce 16-bit binary files"},
      {9, 1, 0xAB0010, "unsupported relocation type 9"},
      {10, 0, 0xAB0010, "unsupported relocation type 10"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.type);
    m_state->outputFormat = c.outputFormat;
    SCcSection* section = CcObj_NewSection(m_state, "patched", 1, 2);
    section->address = 0x400;
    uint8_t* field = CcObj_SectionPtrAdd(section, 12) + 8;
    const uint32_t before = 0xAB0010;
    std::memcpy(field, &before, 4);
    const int32_t symbol = CcObj_PutSymbol(Table(), 0x2000, 0, kGlobalObject, 0, 0xFFF1, "target");
    CcObj_PutReloc(Table(), section, 8, c.type, symbol);
    TakeLog();
    if (c.fatal)
    {
      EXPECT_THROW(CcObj_RelocateSection(m_state, section), SCcFatal);
      const std::vector<std::string> log = Errors();
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0], std::string("(ZorvCC) zcc: error: ") + c.fatal + "\n");
    }
    else
      CcObj_RelocateSection(m_state, section);
    // This check also runs after the fatal rows, where it shows that the refusal comes before any
    // byte of the field is written.
    uint32_t value;
    std::memcpy(&value, section->data + 8, 4);
    EXPECT_EQ(value, c.expected);
  }
}

TEST_F(ScriptCcSectionSymbols, RelocationOutsideItsSectionOrTableIsRefused)
{
  struct Case
  {
    uint32_t offset;
    int32_t symbol;
  };
  // The section has 12 bytes and the field 4, so offset 9 ends one byte too late. Offset
  // 0xFFFFFFFE plus 4 wraps to 2 in 32 bits, so a plain sum compared with the size would let it
  // through. The last row has a valid offset but a symbol index far beyond the table.
  const Case kCases[] = {{9, 0}, {0xFFFFFFFE, 0}, {0, 1000}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.offset);
    SCcSection* section = CcObj_NewSection(m_state, "short", 1, 2);
    CcObj_SectionPtrAdd(section, 12);
    CcObj_PutReloc(Table(), section, c.offset, 1, c.symbol);
    EXPECT_THROW(CcObj_RelocateSection(m_state, section), SCcFatal);
  }
}
} // namespace

// Sections: the standard set of a new state, creation and lookup by name, growth and alignment,
// type-8 counters, relocation sections and their names, stab entries.
#include <cstring>
#include <string>

#include "host/script_compiler/output/cc_obj.h"
#include "host/script_compiler/tests/cc_test_env.h"

namespace
{
// Each test runs against the compiler state that the shared CcTest fixture supplies as m_state.
// The tests append through the CcObj section functions, then read the raw section buffers and
// counters back, so they fix byte layouts as well as return values. Several reach the standard
// sections through the globals gCcTextSection, gCcDataSection and gCcBssSection, which must point
// into the current state's own section list.
class ScriptCcSection : public CcTest
{
};

TEST_F(ScriptCcSection, StandardSectionsInTheirOrder)
{
  struct Case
  {
    const char* name;
    int32_t type;
    int32_t flags;
    int32_t number; // -1: private
  };
  const Case kNumbered[] = {
      {".text", 1, 0x6, 1}, {".data", 1, 0x3, 2}, {".bss", 8, 0x3, 3}, {".symtab", 2, 0, 4}, {".strtab", 3, 0, 5}};
  // Entry 0 is an unnamed placeholder, so the five named sections take indexes 1 to 5 and a
  // section's number equals its position in the list. Symbols refer to sections by these numbers.
  ASSERT_EQ(m_state->sectionCount, 6);
  EXPECT_STREQ(m_state->sections[0]->name, "");
  for (const Case& c : kNumbered)
  {
    SCOPED_TRACE(c.name);
    const SCcSection* section = m_state->sections[c.number];
    EXPECT_STREQ(section->name, c.name);
    EXPECT_EQ(section->type, c.type);
    EXPECT_EQ(section->flags, c.flags);
    EXPECT_EQ(section->number, c.number);
    EXPECT_EQ(section->alignment, c.type == 3 ? 1 : 4);
  }
  // Private sections live in a list of their own, and their number is not a position in it:
  // .common carries 0xFFF2, the section number that common symbols use, and the other four carry
  // 0.
  const Case kPrivate[] = {{".common", 8, int32_t(0x80000000u), 0xFFF2},
                           {".hashtab", 5, int32_t(0x80000000u), 0},
                           {".dynsymtab", 2, int32_t(0xC0000000u), 0},
                           {".dynstrtab", 3, int32_t(0xC0000000u), 0},
                           {".dynhashtab", 5, int32_t(0x80000000u), 0}};
  ASSERT_EQ(m_state->privateSectionCount, 5);
  for (size_t i = 0; i < std::size(kPrivate); ++i)
  {
    SCOPED_TRACE(kPrivate[i].name);
    const SCcSection* section = m_state->privateSections[i];
    EXPECT_STREQ(section->name, kPrivate[i].name);
    EXPECT_EQ(section->type, kPrivate[i].type);
    EXPECT_EQ(section->flags, kPrivate[i].flags);
    EXPECT_EQ(section->number, kPrivate[i].number);
  }
  EXPECT_EQ(m_state->symTabSection, m_state->sections[4]);
  EXPECT_EQ(m_state->dynSymTabSection, m_state->privateSections[2]);
  EXPECT_EQ(m_state->symTabSection->link, m_state->sections[5]);
  EXPECT_EQ(m_state->symTabSection->hash, m_state->privateSections[1]);
  EXPECT_EQ(m_state->privateSections[1]->link, m_state->symTabSection);
  EXPECT_EQ(gCcTextSection, m_state->sections[1]);
  EXPECT_EQ(gCcCommonSection, m_state->privateSections[0]);
  // Entry 0 all zero, the string table's leading NUL, a hash of one empty bucket.
  EXPECT_EQ(m_state->symTabSection->dataOffset, 16u);
  EXPECT_EQ(m_state->symTabSection->entrySize, 16);
  for (uint32_t i = 0; i < 16; ++i)
    EXPECT_EQ(m_state->symTabSection->data[i], 0);
  EXPECT_EQ(m_state->sections[5]->dataOffset, 1u);
  const SCcSection* hash = m_state->privateSections[1];
  ASSERT_EQ(hash->dataOffset, 16u);
  // The words are the bucket count, the entry count, one bucket and one chain word: 4 words of 4
  // bytes give the 16 bytes checked above. The entry count is 1 because the symbol table's empty
  // entry 0 is counted.
  const uint32_t* words = reinterpret_cast<const uint32_t*>(hash->data);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[1], 1u);
  EXPECT_EQ(words[2], 0u);
  EXPECT_EQ(words[3], 0u);
}

TEST_F(ScriptCcSection, FindSectionReturnsOrMakesAllocatedProgramData)
{
  SCcSection* made = CcObj_FindSection(m_state, "mydata");
  EXPECT_EQ(made->type, 1);
  EXPECT_EQ(made->flags, 0x2);
  EXPECT_EQ(made->alignment, 4);
  // Numbers 0 to 5 belong to the standard set, so the first created section gets 6. The final
  // count of 7 shows that the two later lookups added nothing.
  EXPECT_EQ(made->number, 6);
  EXPECT_EQ(CcObj_FindSection(m_state, "mydata"), made);
  EXPECT_EQ(CcObj_FindSection(m_state, ".data"), gCcDataSection);
  EXPECT_EQ(m_state->sectionCount, 7);
}

TEST_F(ScriptCcSection, BuffersDoubleFromOneAndNewBytesAreZero)
{
  SCcSection* section = CcObj_NewSection(m_state, "grow", 1, 0);
  CcObj_SectionRealloc(section, 1);
  EXPECT_EQ(section->dataAllocated, 1u);
  // Marking the only byte with 0xAA before the next growth separates the two promises: old content
  // must survive the move, and just the added bytes are cleared.
  std::memset(CcObj_SectionPtrAdd(section, 1), 0xAA, 1);
  // Capacity starts at one and doubles until the request fits, so asking for 5 goes 1, 2, 4, 8.
  CcObj_SectionRealloc(section, 5);
  EXPECT_EQ(section->dataAllocated, 8u);
  for (uint32_t i = 1; i < 8; ++i)
    EXPECT_EQ(section->data[i], 0) << i;
  EXPECT_EQ(section->data[0], 0xAA);
}

TEST_F(ScriptCcSection, AddAlignsAndRaisesTheSectionAlignment)
{
  struct Case
  {
    uint32_t size;
    uint32_t alignment;
    uint32_t offset;
    uint32_t end;
    int32_t sectionAlignment;
  };
  // Each row continues the previous one's section.
  const Case kCases[] = {{3, 1, 0, 3, 4}, {4, 4, 4, 8, 4}, {1, 16, 16, 17, 16}, {0, 8, 24, 24, 16}, {2, 2, 24, 26, 16}};
  // Type 8 must return the same offsets as type 1. Tracing the rows: 3 rounds up to 4, 8 to 16,
  // and 17 to 24 for the empty item, which moves the end although it adds no bytes. The section's
  // alignment begins at 4 and keeps the largest value requested, so the later requests for 8 and 2
  // leave it at 16.
  for (int32_t type : {1, 8})
  {
    SCOPED_TRACE(type);
    SCcSection* section = CcObj_NewSection(m_state, "s", type, 0);
    for (const Case& c : kCases)
    {
      EXPECT_EQ(CcObj_SectionAdd(section, c.size, c.alignment), c.offset);
      EXPECT_EQ(section->dataOffset, c.end);
      EXPECT_EQ(section->alignment, c.sectionAlignment);
    }
    if (type == 8)
    {
      EXPECT_EQ(section->data, nullptr); // no file data: only the counter moves
      EXPECT_EQ(section->dataAllocated, 0u);
    }
    else
      EXPECT_GE(section->dataAllocated, 26u);
  }
}

TEST_F(ScriptCcSection, ReserveGrowsAnyTypeAndNeverShrinks)
{
  SCcSection* bss = gCcBssSection;
  // Unlike an add, a reserve gives even a type 8 section real memory: 10 bytes double up to a
  // capacity of 16. The smaller request that follows must not pull the end back to 4.
  CcObj_SectionReserve(bss, 10);
  EXPECT_EQ(bss->dataOffset, 10u);
  EXPECT_EQ(bss->dataAllocated, 16u);
  CcObj_SectionReserve(bss, 4);
  EXPECT_EQ(bss->dataOffset, 10u);
}

TEST_F(ScriptCcSection, StringsAreAppendedUnshared)
{
  SCcSection* strings = m_state->symTabSection->link;
  // Offset 0 holds the leading NUL, so the first string lands at 1. Each "ab" takes three bytes
  // with its terminator, giving 4 and then 7, and the empty string still stores a NUL of its own
  // instead of reusing offset 0.
  EXPECT_EQ(CcObj_PutString(strings, "ab"), 1u);
  EXPECT_EQ(CcObj_PutString(strings, "ab"), 4u);
  EXPECT_EQ(CcObj_PutString(strings, ""), 7u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(strings->data), 8), std::string("\0ab\0ab\0\0", 8));
}

TEST_F(ScriptCcSection, RelocationSectionMadeOnFirstUseWithItsFields)
{
  SCcSection* table = m_state->symTabSection;
  CcObj_PutReloc(table, gCcTextSection, 0x10, 1, 3);
  CcObj_PutReloc(table, gCcTextSection, 0x20, 0x102, 0x123456);
  // This pointer can be read only after a relocation has been put, since the first put creates the
  // section. The second put must reuse it, which the size of two 8-byte entries confirms.
  SCcSection* rel = gCcTextSection->reloc;
  ASSERT_NE(rel, nullptr);
  EXPECT_STREQ(rel->name, ".rel.text");
  EXPECT_EQ(rel->type, 9);
  EXPECT_EQ(rel->entrySize, 8);
  EXPECT_EQ(rel->flags, table->flags);
  EXPECT_EQ(rel->link, table);
  EXPECT_EQ(rel->info, 1);
  ASSERT_EQ(rel->dataOffset, 16u);
  const SCcReloc* entries = reinterpret_cast<const SCcReloc*>(rel->data);
  EXPECT_EQ(entries[0].r_offset, 0x10u);
  // The symbol index fills the upper 24 bits of r_info and the type the low 8, so a type of 0x102
  // must be cut to 2 or it would corrupt the index.
  EXPECT_EQ(entries[0].r_info, (3u << 8) | 1u);
  EXPECT_EQ(entries[1].r_info, (0x123456u << 8) | 2u); // the type keeps its low 8 bits
}

TEST_F(ScriptCcSection, RelocationSectionNameKeeps255Characters)
{
  const std::string longName(300, 'x');
  SCcSection* target = CcObj_FindSection(m_state, longName.c_str());
  CcObj_PutReloc(m_state->symTabSection, target, 0, 1, 0);
  // The prefix counts towards the limit: of the 304 characters, the 4 of ".rel" and 251 of the
  // name remain.
  EXPECT_EQ(std::string(target->reloc->name), (".rel" + longName).substr(0, 255));
}

TEST_F(ScriptCcSection, DebugSectionsStartWithTheirEmptyEntries)
{
  // The debug sections have to exist before any stab is put. Setup leaves one 12-byte entry whose
  // string offset is 1, an empty string after the leading NUL, so "file.h" will start at offset 2.
  CcObj_InitDebugSections(m_state);
  ASSERT_NE(gCcStabSection, nullptr);
  EXPECT_EQ(gCcStabSection->link, gCcStabStrSection);
  EXPECT_EQ(gCcStabSection->entrySize, 12);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(gCcStabStrSection->data), 2), std::string("\0\0", 2));
  CcObj_PutStab("file.h", 0x84, 0x1234, 0xCAFEBABE);
  CcObj_PutStab(nullptr, 0x44, -1, 7);
  ASSERT_EQ(gCcStabSection->dataOffset, 36u);
  // An entry is a 4-byte string offset, a type byte, a zero byte, a 2-byte description and a
  // 4-byte value, all little-endian. A null string gives offset 0, and the description -1 is
  // stored as FF FF.
  const uint8_t kExpected[36] = {1,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0,    0, 2,    0,    0, 0, 0x84, 0,
                                 0x34, 0x12, 0xBE, 0xBA, 0xFE, 0xCA, 0, 0, 0, 0, 0x44, 0, 0xFF, 0xFF, 7, 0, 0,    0};
  EXPECT_EQ(std::memcmp(gCcStabSection->data, kExpected, 36), 0);
}

TEST_F(ScriptCcSection, GrowthPastTheBufferLimitIsMemoryFull)
{
  SCcSection* section = CcObj_NewSection(m_state, "big", 1, 0);
  EXPECT_THROW(CcObj_SectionAdd(section, 0xFFFFFFF0u, 1), SCcFatal);
  // The end offset may move only after the buffer has grown, so a failed add leaves the section as
  // it was.
  EXPECT_EQ(section->dataOffset, 0u);
  const std::vector<SCcLogLine> log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().text, "(ZorvCC) zcc: error: memory full (realloc)\n");
}
} // namespace

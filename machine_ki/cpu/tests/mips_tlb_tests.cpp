// The TLB applied to the page table: halves, permissions, ASIDs, the fixed windows and the
// bounds that untrusted guest entries must not pass.
#include "machine_ki/cpu/mips_cpu_private.h"
#include "machine_ki/cpu/tests/test_board.h"

#include <gtest/gtest.h>

namespace
{
constexpr uint64_t kV = 2, kD = 4, kG = 1;
constexpr uint64_t Lo(uint32_t physical, uint64_t flags)
{
  return (uint64_t{physical >> 12} << 6) | flags;
}

class MipsTlbTest : public ::testing::Test
{
protected:
  void Write(uint32_t index, uint64_t pageMask, uint64_t entryHi, uint64_t lo0, uint64_t lo1)
  {
    SMIPSState& s = m_board.State();
    s.cop0[mips::kCop0PageMask] = pageMask;
    s.cop0[mips::kCop0EntryLo0] = lo0;
    s.cop0[mips::kCop0EntryLo1] = lo1;
    uint64_t asid = s.cop0[mips::kCop0EntryHi] & 0xFF;
    s.cop0[mips::kCop0EntryHi] = entryHi;
    m_board.Cpu().WriteTLBEntry(index);
    m_board.Cpu().WriteCop0Register(mips::kCop0EntryHi, (entryHi & ~0xFFull) | asid);
  }
  uint32_t Translation(uint32_t virtualAddress) { return m_board.Cpu().PageTable()[virtualAddress >> 12].translation; }
  uint32_t Read(uint32_t v) { return static_cast<uint32_t>(mips::Load<4>(m_board.Cpu(), v)); }
  void Store(uint32_t v, uint32_t value) { mips::Store<4>(m_board.Cpu(), v, value); }
  CTestBoard m_board;
};

TEST_F(MipsTlbTest, MapsBothHalvesWithTheirPermissions)
{
  m_board.WriteWord(0x3000, 0xAAAA0000);
  m_board.WriteWord(0x5000, 0xBBBB0000);
  // User pages: D clear, yet writable (the user segment keeps its own bits in 7..4).
  Write(0, 0, 0x00010000, Lo(0x3000, kV | kG), Lo(0x5000, kV | kD | kG));
  EXPECT_EQ(Read(0x00010000), 0xAAAA0000u);
  EXPECT_EQ(Read(0x00011000), 0xBBBB0000u);
  Store(0x00010004, 7);
  EXPECT_EQ(m_board.ReadWord(0x3004), 7u);
  EXPECT_EQ(Translation(0x00010000) & 0xFF, 0xDFu);
  // Above the fixed windows D is honoured: a clean page is read-only.
  Write(1, 0, 0xC0000000, Lo(0x3000, kV | kG), Lo(0x3000, kG));
  EXPECT_EQ(Read(0xC0000000), 0xAAAA0000u);
  Store(0xC0000008, 9);
  EXPECT_EQ(m_board.ReadWord(0x3008), 0u);
  // V clear: the half is neither readable nor writable.
  EXPECT_EQ(Read(0xC0001000), 0u);
  Store(0xC0001008, 9);
  EXPECT_EQ(m_board.ReadWord(0x3008), 0u);
  // Larger pages: PageMask 16 KB maps four pages per half.
  Write(2, 0x6000, 0x00100000, Lo(0x8000, kV | kD | kG), Lo(0x10000, kV | kD | kG));
  EXPECT_EQ(Translation(0x00103000) >> 12, 0xBu);
  EXPECT_EQ(Translation(0x00104000) >> 12, 0x10u);
  EXPECT_EQ(Translation(0x00108000), 0u);
  // Reset unmaps every TLB page, low and high, and keeps the fixed windows.
  m_board.Cpu().ResetMIPS();
  for (uint32_t v : {0x00010000u, 0x00103000u, 0xC0000000u})
    EXPECT_EQ(Translation(v), 0u) << std::hex << v;
  EXPECT_EQ(Read(0x80003000), 0xAAAA0000u);
}

TEST_F(MipsTlbTest, IndexAndFixedWindowsAreGuarded)
{
  SMIPSState before = m_board.State();
  m_board.State().cop0[mips::kCop0Index] = 50;
  m_board.State().cop0[mips::kCop0EntryHi] = 0x00010000;
  m_board.State().cop0[mips::kCop0EntryLo0] = Lo(0x3000, kV | kG);
  m_board.State().pc = 0x80001004;
  mips::ExecutePrimary(m_board.Cpu(), enc::kTlbwi);
  EXPECT_EQ(std::memcmp(before.tlb, m_board.State().tlb, sizeof(before.tlb)), 0);
  EXPECT_EQ(Translation(0x00010000), 0u);
  // Entries reaching into kseg0/kseg1 map nothing there, or anywhere.
  m_board.WriteWord(0x1000, 0x1234);
  Write(3, 0, 0x80000000, Lo(0x3000, kV | kD | kG), Lo(0x3000, kV | kD | kG));
  Write(4, 0x1FFE000, 0x7FFFE000, Lo(0x3000, kV | kD | kG), Lo(0x3000, kV | kD | kG));
  EXPECT_EQ(Read(0x80001000), 0x1234u);
  EXPECT_EQ(Read(0xA0001000), 0x1234u);
  EXPECT_EQ(m_board.State().pageRuns[6].count, 0u);
  // VPN2 beyond the 32-bit space must not wrap onto low pages or the windows.
  Write(5, 0, 0x100000000ull, Lo(0x3000, kV | kD | kG), Lo(0x3000, kV | kD | kG));
  EXPECT_EQ(Translation(0x00000000), 0u);
  EXPECT_EQ(Translation(0x00001000), 0u);
  // A huge page at the very top is cut at the end of the page table.
  Write(6, 0x1FFE000, 0xFFFFE000, Lo(0x3000, kV | kD | kG), Lo(0x3000, kV | kD | kG));
  EXPECT_NE(Translation(0xFFFFF000), 0u);
  EXPECT_EQ(m_board.State().highestMappedPage, 0xFFFFFu);
  EXPECT_EQ(m_board.State().pageRuns[12].count, 2u);
  EXPECT_EQ(m_board.State().pageRuns[13].count, 0u);
  EXPECT_EQ(Read(0x80001000), 0x1234u);
}

TEST_F(MipsTlbTest, AsidChangesRemap)
{
  SMIPSState& s = m_board.State();
  s.cop0[mips::kCop0EntryHi] = 0;
  Write(0, 0, 0x00010001, Lo(0x3000, kV | kD), Lo(0x3000, kV | kD));           // ASID 1
  Write(1, 0, 0x00020002, Lo(0x4000, kV | kD), Lo(0x4000, kV | kD));           // ASID 2
  Write(2, 0, 0x00030005, Lo(0x5000, kV | kD | kG), Lo(0x5000, kV | kD | kG)); // global
  EXPECT_EQ(Translation(0x00010000), 0u);
  EXPECT_NE(Translation(0x00030000), 0u);
  m_board.Cpu().WriteCop0Register(mips::kCop0EntryHi, 1);
  EXPECT_NE(Translation(0x00010000), 0u);
  EXPECT_EQ(Translation(0x00020000), 0u);
  m_board.Cpu().WriteCop0Register(mips::kCop0EntryHi, 2);
  EXPECT_EQ(Translation(0x00010000), 0u);
  EXPECT_NE(Translation(0x00020000), 0u);
  EXPECT_NE(Translation(0x00030000), 0u);
}

TEST_F(MipsTlbTest, ReleasingARunKeepsOtherRunsPages)
{
  m_board.WriteWord(0x3000, 0xA);
  m_board.WriteWord(0x4000, 0xB);
  Write(0, 0, 0x00010000, Lo(0x3000, kV | kD | kG), Lo(0x3000, kV | kD | kG));
  Write(1, 0, 0x00010000, Lo(0x4000, kV | kD | kG), Lo(0x4000, kV | kD | kG));
  EXPECT_EQ(Read(0x00010000), 0xBu);
  // Entry 1 moves away: the pages it shared with entry 0 fall back to entry 0's mapping.
  Write(1, 0, 0x00400000, Lo(0x4000, kV | kD | kG), Lo(0x4000, kV | kD | kG));
  EXPECT_EQ(Read(0x00010000), 0xAu);
  EXPECT_EQ(Read(0x00400000), 0xBu);
  // Same first page, shorter run: the pages the old, longer run covered are unmapped.
  Write(2, 0x6000, 0x00800000, Lo(0x8000, kV | kD | kG), Lo(0x10000, kV | kD | kG));
  EXPECT_NE(Translation(0x00807000), 0u);
  Write(2, 0, 0x00800000, Lo(0x8000, kV | kD | kG), Lo(0x9000, kV | kD | kG));
  EXPECT_NE(Translation(0x00801000), 0u);
  for (uint32_t v = 0x00802000; v < 0x00808000; v += 0x1000)
    EXPECT_EQ(Translation(v), 0u) << std::hex << v;
  // A run released next to another run's first page leaves that page alone.
  Write(3, 0, 0x00C00000, Lo(0x3000, kV | kD | kG), Lo(0x3000, kV | kD | kG));
  Write(4, 0, 0x00C02000, Lo(0x4000, kV | kD | kG), Lo(0x4000, kV | kD | kG));
  Write(3, 0, 0x00E00000, Lo(0x3000, kV | kD | kG), Lo(0x3000, kV | kD | kG));
  EXPECT_EQ(Translation(0x00C01000), 0u);
  EXPECT_EQ(Read(0x00C02000), 0xBu);
}
TEST_F(MipsTlbTest, TlbwiWritesTheIndexedEntryAndResetUnmapsFromPage2048)
{
  // tlbwi as the guest runs it: Index picks the entry; page 2048 (0x00800000) is the first page
  // the reset clears by the mapped-page bounds rather than with the low pages.
  m_board.WriteWord(0x3000, 0x5EED);
  SMIPSState& s = m_board.State();
  s.cop0[mips::kCop0Index] = 5;
  s.cop0[mips::kCop0PageMask] = 0;
  s.cop0[mips::kCop0EntryHi] = 0x00800000;
  s.cop0[mips::kCop0EntryLo0] = Lo(0x3000, kV | kD | kG);
  s.cop0[mips::kCop0EntryLo1] = 0;
  s.pc = 0x80001004;
  mips::ExecutePrimary(m_board.Cpu(), enc::kTlbwi);
  EXPECT_EQ(s.tlb[5].EntryHi, 0x00800000u);
  EXPECT_EQ(Read(0x00800000), 0x5EEDu);
  m_board.Cpu().ResetMIPS();
  EXPECT_EQ(Translation(0x00800000), 0u);
}
TEST_F(MipsTlbTest, PartialStoresHonourTheWriteBit)
{
  Write(1, 0, 0xC0000000, Lo(0x3000, kV | kG), Lo(0x3000, kG)); // readable, not writable
  m_board.WriteWords(0x3000, {0x11111111, 0x22222222});
  SMIPSState& s = m_board.State();
  for (uint32_t op : {42u, 46u, 44u, 45u}) // swl, swr, sdl, sdr
  {
    s.gpr[1] = static_cast<uint64_t>(static_cast<int32_t>(0xC0000001));
    s.gpr[2] = ~0ull;
    s.pc = 0x80001004;
    mips::ExecutePrimary(m_board.Cpu(), enc::I(op, 1, 2, 0));
    EXPECT_EQ(m_board.ReadWord(0x3000), 0x11111111u) << op;
    EXPECT_EQ(m_board.ReadWord(0x3004), 0x22222222u) << op;
  }
}
} // namespace

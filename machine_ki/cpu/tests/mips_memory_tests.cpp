// The load and store paths: windows, alignment, I/O handlers, open bus, boot-ROM cost and the
// partial (left/right) forms.
#include "machine_ki/cpu/mips_cpu_private.h"
#include "machine_ki/cpu/tests/test_board.h"

#include <gtest/gtest.h>

using namespace enc;

namespace
{
class MipsMemoryTest : public ::testing::Test
{
protected:
  void Exec(uint32_t word)
  {
    m_board.State().pc = 0x80001004;
    mips::ExecutePrimary(m_board.Cpu(), word);
  }
  /// Runs `word` with r1 = address and r2 = value; returns r2.
  uint64_t Access(uint32_t word, uint32_t address, uint64_t value = 0)
  {
    Gpr(1) = static_cast<uint64_t>(static_cast<int32_t>(address));
    Gpr(2) = value;
    Exec(word);
    return Gpr(2);
  }
  uint64_t& Gpr(uint32_t r) { return m_board.State().gpr[r]; }
  CTestBoard m_board;
};

constexpr uint32_t Load(uint32_t op)
{
  return I(op, 1, 2, 0);
}

TEST_F(MipsMemoryTest, WindowsAndAlignment)
{
  m_board.WriteWord(0x1000, 0x89ABCDEF);
  m_board.WriteWord(0x80010, 0x11223344);  // RAM: physical 0x08000010
  m_board.WriteWord(0x880000, 0xCAFEF00D); // boot ROM
  m_board.WriteWord(0x900000, 0x50D50D50); // the first sound ROM bank, beside the boot ROM
  struct SCase
  {
    const char* name;
    uint32_t op, address;
    uint64_t expected;
  } cases[] = {
      {"kseg0 low RAM", 35, 0x80001000, 0xFFFFFFFF89ABCDEF},
      {"kseg1 reaches the same word", 35, 0xA0001000, 0xFFFFFFFF89ABCDEF},
      {"lw aligns down", 35, 0x80001002, 0xFFFFFFFF89ABCDEF},
      {"lwu", 39, 0x80001000, 0x89ABCDEF},
      {"lh aligns down and sign-extends", 33, 0x80001003, 0xFFFFFFFFFFFF89AB},
      {"lhu", 37, 0x80001002, 0x89AB},
      {"lb", 32, 0x80001003, 0xFFFFFFFFFFFFFF89},
      {"lbu", 36, 0x80001000, 0xEF},
      {"RAM window", 35, 0x88000010, 0x11223344},
      {"hole reads 0", 32, 0xA0100000, 0},
      {"user segment unmapped reads 0", 35, 0x00001000, 0},
      {"boot ROM", 35, 0xBFC00000, 0xFFFFFFFFCAFEF00D},
      {"past the boot ROM is the bus, not the sound ROM behind it", 35, 0xBFC80000, 0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Access(Load(c.op), c.address, 0x5555), c.expected);
  }
}

TEST_F(MipsMemoryTest, StoresAndOpenBus)
{
  Access(I(41, 1, 2, 0), 0x80001001, 0xBEEF); // sh aligns down
  EXPECT_EQ(m_board.ReadWord(0x1000), 0xBEEFu);
  Access(I(43, 1, 2, 0), 0xA0100000, 0x1234); // hole: dropped
  EXPECT_EQ(m_board.ReadWord(0x100000), 0u);
  // A store to the boot ROM leaves the ROM alone and lands on the bus.
  m_board.WriteWord(0x880000, 0x600DF00D);
  Access(I(43, 1, 2, 0), 0xBFC00000, 0xFFFFFFFF87654321);
  EXPECT_EQ(m_board.ReadWord(0x880000), 0x600DF00Du);
  EXPECT_EQ(m_board.Cpu().openBus, 0x87654321u);
  EXPECT_EQ(Access(Load(35), 0xAC000000), 0xFFFFFFFF87654321);
  EXPECT_EQ(Access(Load(36), 0xAC000003), 0x21u); // low bytes of the bus, whatever the offset
  Access(I(40, 1, 2, 0), 0xAC000000, 0x1FF);      // sb: the bus takes the zero-extended byte
  EXPECT_EQ(m_board.Cpu().openBus, 0xFFu);
  Access(I(63, 1, 2, 0), 0x80002000, 0x0102030405060708); // sd
  EXPECT_EQ(Access(Load(55), 0x80002000), 0x0102030405060708u);
}

TEST_F(MipsMemoryTest, IoHandlersSeeWidthAndValue)
{
  m_board.m_ioReadValue = 0xFFFFFFFFFFFFFF80;
  EXPECT_EQ(Access(Load(32), 0xB0000101), 0xFFFFFFFFFFFFFF80u); // lb: value cut to 8 bits, sign-extended
  ASSERT_EQ(m_board.m_ioLog.size(), 1u);
  EXPECT_EQ(m_board.m_ioLog[0].address, 0x10000101u);
  EXPECT_EQ(m_board.m_ioLog[0].width, 1u);
  Access(I(41, 1, 2, 0), 0xB0000102, 0x12345678); // sh: value cut to 16 bits
  EXPECT_EQ(m_board.m_ioLog[1].value, 0x5678u);
  EXPECT_EQ(m_board.m_ioLog[1].width, 2u);
  // A load into r0 still reaches the handler.
  Gpr(1) = static_cast<uint64_t>(static_cast<int32_t>(0xB0000100));
  Exec(I(35, 1, 0, 0));
  EXPECT_EQ(m_board.m_ioLog.size(), 3u);
  EXPECT_EQ(Gpr(0), 0u);
  // A processor given no I/O tables reads 0 there.
  SMIPSBoardLink link = m_board.Cpu().BoardLink();
  link.ioRead = nullptr;
  link.ioWrite = nullptr;
  m_board.Cpu().SetBoardLink(link);
  EXPECT_EQ(Access(Load(35), 0xB0000100, 0x5555), 0u);
}

TEST_F(MipsMemoryTest, BootRomLoadCost)
{
  SMIPSState& s = m_board.State();
  s.executed = 0;
  Access(Load(35), 0xBFC00000);
  EXPECT_EQ(s.executed, 154u);
  // Instruction fetches pay nothing: the fetch path skips the cost.
  s.executed = 0;
  mips::Load<4>(m_board.Cpu(), 0xBFC00000, false);
  EXPECT_EQ(s.executed, 0u);
  // With the random option the cost is 149..161 and the seed steps once per load.
  m_board.Cpu().boardOptions = 4;
  m_board.Cpu().randSeed = 1;
  for (int i = 0; i < 200; ++i)
  {
    uint32_t seed = m_board.Cpu().randSeed;
    s.executed = 0;
    Access(Load(32), 0xBFC00004);
    EXPECT_GE(s.executed, 149u);
    EXPECT_LE(s.executed, 161u);
    uint32_t next = (seed * 1103515245u + 12345u) & 0x7FFFFFFF;
    EXPECT_EQ(m_board.Cpu().randSeed, next);
    int32_t j = static_cast<int32_t>((next >> 24) & 0xF);
    j = j >= 8 ? j - 16 : j;
    EXPECT_EQ(s.executed, static_cast<uint32_t>(154 + std::max(j, -5)));
  }
}

constexpr uint64_t kLowBytes = 0x7766554433221100;
constexpr uint64_t kHighBytes = 0xF7E6D5C4B3A29180;

struct SPartialCase
{
  const char* name;
  uint32_t op;
  uint32_t address;
  uint64_t regIn, expected;    // register result for loads, memory doubleword at 0x2000 for stores
  uint64_t memory = kLowBytes; // the doubleword at 0x2000 before the access
};

// Memory at physical 0x2000: bytes 00 11 22 .. 77 (little-endian doubleword 0x7766554433221100),
// or bytes 80 91 A2 .. F7, whose top bits show how a merged word is extended.
constexpr SPartialCase kPartialCases[] = {
    {"lwl offset 3 loads the whole word sign-extended", 34, 0x80002003, 0xAAAAAAAAAAAAAAAA, 0x33221100},
    {"lwl offset 0 keeps the low three bytes", 34, 0x80002000, 0xAAAAAAAAAAAAAAAA, 0x00AAAAAA},
    {"lwl offset 1", 34, 0x80002001, 0x00000000AAAAAAAA, 0x1100AAAA},
    {"lwl offset 3 sign-extends a word with bit 31 set", 34, 0x80002003, 0, 0xB3A29180, kHighBytes},
    {"lwl offset 0 sign-extends from the loaded byte", 34, 0x80002000, 0x1122334455667788, 0x80667788, kHighBytes},
    {"lwl offset 2 sign-extends the merge", 34, 0x80002002, 0x00000000000000FF, 0xA29180FF, kHighBytes},
    {"lwr offset 0 loads the whole word zero-extended", 38, 0x80002004, 0xAAAAAAAAAAAAAAAA, 0x77665544},
    {"lwr offset 2 zero-extends the merge", 38, 0x80002002, 0xAAAAAAAAAAAAAAAA, 0xAAAA3322},
    {"lwr offset 0 zero-extends a word with bit 31 set", 38, 0x80002004, 0xAAAAAAAAAAAAAAAA, 0xF7E6D5C4, kHighBytes},
    {"lwr offset 3 takes the top byte and clears the upper half", 38, 0x80002007, 0xFFFFFFFF12345678, 0x123456F7,
     kHighBytes},
    {"ldl offset 7 loads the whole doubleword", 26, 0x80002007, 0xAAAAAAAAAAAAAAAA, 0x7766554433221100},
    {"ldl offset 0", 26, 0x80002000, 0xAAAAAAAAAAAAAAAA, 0x00AAAAAAAAAAAAAA},
    {"ldr offset 0 loads the whole doubleword", 27, 0x80002000, 0xAAAAAAAAAAAAAAAA, 0x7766554433221100},
    {"ldr offset 5", 27, 0x80002005, 0xAAAAAAAAAAAAAAAA, 0xAAAAAAAAAA776655},
    {"swl offset 3 stores the word", 42, 0x80002003, 0xDDCCBBAA, 0x77665544DDCCBBAA},
    {"swl offset 1", 42, 0x80002001, 0xDDCCBBAA, 0x776655443322DDCC},
    {"swr offset 0 stores the word", 46, 0x80002000, 0xDDCCBBAA, 0x77665544DDCCBBAA},
    {"swr offset 2", 46, 0x80002002, 0xDDCCBBAA, 0x77665544BBAA1100},
    {"sdl offset 7", 44, 0x80002007, 0x8877665544332211, 0x8877665544332211},
    {"sdl offset 2", 44, 0x80002002, 0x8877665544332211, 0x7766554433887766},
    {"sdr offset 0", 45, 0x80002000, 0x8877665544332211, 0x8877665544332211},
    {"sdr offset 6", 45, 0x80002006, 0x8877665544332211, 0x2211554433221100},
};

TEST_F(MipsMemoryTest, PartialLoadsAndStores)
{
  for (const SPartialCase& c : kPartialCases)
  {
    SCOPED_TRACE(c.name);
    m_board.WriteWords(0x2000, {static_cast<uint32_t>(c.memory), static_cast<uint32_t>(c.memory >> 32)});
    uint64_t reg = Access(I(c.op, 1, 2, 0), c.address, c.regIn);
    bool isStore = c.op >= 40;
    uint64_t got = isStore ? (uint64_t{m_board.ReadWord(0x2004)} << 32) | m_board.ReadWord(0x2000) : reg;
    uint64_t expected = c.expected;
    if (c.op == 34)
      expected = static_cast<uint64_t>(static_cast<int32_t>(expected)); // lwl sign-extends
    EXPECT_EQ(got, expected);
  }
}

TEST_F(MipsMemoryTest, PartialStoresOutsideRam)
{
  // Outside every window the bus takes the whole register (low word for swl/swr), unmerged.
  Access(I(42, 1, 2, 0), 0xAC000001, 0x11223344AABBCCDD);
  EXPECT_EQ(m_board.Cpu().openBus, 0xAABBCCDDu);
  Access(I(44, 1, 2, 0), 0xAC000001, 0x11223344AABBCCDD);
  EXPECT_EQ(m_board.Cpu().openBus, 0x11223344AABBCCDDu);
  // In the I/O window: read through the handler of the same width, then write the merge.
  m_board.m_ioReadValue = 0x44332211;
  Access(I(46, 1, 2, 0), 0xB0000102, 0xDDCCBBAA);
  ASSERT_EQ(m_board.m_ioLog.size(), 2u);
  EXPECT_FALSE(m_board.m_ioLog[0].write);
  EXPECT_EQ(m_board.m_ioLog[1].value, 0xBBAA2211u);
  EXPECT_EQ(m_board.m_ioLog[1].width, 4u);
}
} // namespace

// The run loop and decode cache against a single-step reference, breakpoints, idle loops,
// block dispatch and the slice bookkeeping.
#include "machine_ki/cpu/mips_cpu_private.h"
#include "machine_ki/cpu/tests/test_board.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace enc;

namespace
{
constexpr uint32_t kBase = 0x80001000;
constexpr uint32_t kBaseOffset = 0x1000;

/// Whether the word after entry `index` belongs to the same run, as `cache` records runs.
bool NextInSameRun(const SMIPSDecodeEntry* cache, uint32_t index)
{
  const SMIPSDecodeEntry& e = cache[index];
  if (!(e.flags & kDecDecoded))
    return false;
  const uint32_t head = (e.flags & kDecHead) ? index : e.run;
  return head <= index && index + 1 < head + cache[head].run;
}

/// The loop without the decode cache: fetch, advance, execute through the primary table until
/// the budget is used, then (a run is never cut) on to the end of the run the last word belongs
/// to. `runs` is the cached processor's decode cache after the same slice: it says where runs
/// end, never how many words the slice ran, so a replay that overruns its run is caught.
uint32_t RunReference(CMIPSCpu& cpu, uint32_t budget, const SMIPSDecodeEntry* runs)
{
  SMIPSState& s = cpu.state;
  s.budget = budget;
  cpu.CheckPendingInterrupts();
  uint32_t lastIndex = mips::kNoIndex;
  uint32_t lastAddress = 0;
  for (;;)
  {
    if (s.executed >= s.budget && !(lastIndex != mips::kNoIndex && s.pc == lastAddress + 4 &&
                                    NextInSameRun(runs, lastIndex) && mips::FetchIndex(cpu, s.pc) == lastIndex + 1))
      break;
    uint32_t address = s.pc;
    if (s.delayTarget == kMIPSNoTarget)
      s.pc = address + 4;
    else
    {
      s.pc = s.delayTarget;
      s.delayTarget = kMIPSNoTarget;
    }
    uint32_t word = (cpu.PageTable()[address >> 12].translation & 1)
                        ? static_cast<uint32_t>(mips::Load<4>(cpu, address, false))
                        : 0;
    lastIndex = mips::FetchIndex(cpu, address);
    lastAddress = address;
    mips::ExecutePrimary(cpu, word);
    s.executed += 1;
  }
  uint32_t count = s.earlyEnd ? s.earlyEnd : s.executed;
  s.totalExecuted += count;
  uint32_t ran = std::max(count, s.executed);
  s.hiloReady = s.hiloReady > ran ? s.hiloReady - ran : 0;
  s.fpuMulReady = s.fpuMulReady > ran ? s.fpuMulReady - ran : 0;
  s.fpuReady = s.fpuReady > ran ? s.fpuReady - ran : 0;
  s.earlyEnd = s.budget = s.executed = 0;
  return count;
}

void ExpectSameState(CTestBoard& a, CTestBoard& b, uint32_t memoryBytes)
{
  EXPECT_EQ(std::memcmp(&a.State(), &b.State(), sizeof(SMIPSState)), 0);
  EXPECT_EQ(a.State().pc, b.State().pc);
  for (int r = 0; r < 32; ++r)
    EXPECT_EQ(a.State().gpr[r], b.State().gpr[r]) << "r" << r;
  EXPECT_EQ(std::memcmp(a.Memory(), b.Memory(), memoryBytes), 0);
  EXPECT_EQ(a.m_reports, b.m_reports);
  // Each I/O handler must see the count of instructions before its access and the pc, however
  // the loop keeps them between accesses.
  ASSERT_EQ(a.m_ioLog.size(), b.m_ioLog.size());
  for (size_t i = 0; i < a.m_ioLog.size(); ++i)
  {
    const CTestBoard::SIoAccess& x = a.m_ioLog[i];
    const CTestBoard::SIoAccess& y = b.m_ioLog[i];
    SCOPED_TRACE(testing::Message() << "I/O access " << i);
    EXPECT_EQ(x.write, y.write);
    EXPECT_EQ(x.address, y.address);
    EXPECT_EQ(x.width, y.width);
    EXPECT_EQ(x.value, y.value);
    EXPECT_EQ(x.executed, y.executed);
    EXPECT_EQ(x.pc, y.pc);
  }
}

/// Every decoded entry holds the word at its own address.
void ExpectCacheMatchesMemory(CTestBoard& b, uint32_t fromOffset, uint32_t bytes)
{
  for (uint32_t o = fromOffset; o < fromOffset + bytes; o += 4)
  {
    const SMIPSDecodeEntry& e = b.Cpu().DecodeCache()[o >> 2];
    if (e.flags & kDecDecoded)
    {
      EXPECT_EQ(e.opcode, b.ReadWord(o)) << std::hex << o;
      // Replay reads the register fields from the entry, not from the word.
      EXPECT_EQ(e.rs, mips::Rs(e.opcode)) << std::hex << o;
      EXPECT_EQ(e.rt, mips::Rt(e.opcode)) << std::hex << o;
      EXPECT_EQ(e.rd, mips::Rd(e.opcode)) << std::hex << o;
    }
  }
}

struct SProgram
{
  const char* name;
  std::vector<uint32_t> words;    // at kBase
  std::vector<uint32_t> vector{}; // at the exception vector in RAM, 0x80000180
  bool flipFR = false;            // Status FR flips at every I/O access and between slices
};

constexpr uint64_t kStatusFR = 1ull << 26;

// Branch offsets are written as word distances from the branch's delay slot.
constexpr uint32_t B(uint32_t op, uint32_t rs, uint32_t rt, int32_t words)
{
  return I(op, rs, rt, static_cast<uint32_t>(words));
}
constexpr uint32_t RI(uint32_t rt, uint32_t rs, int32_t words)
{
  return I(1, rs, rt, static_cast<uint32_t>(words));
}

const SProgram kPrograms[] = {
    {"counting loop with a store",
     {Addiu(8, 0, 50), Addiu(9, 9, 3), Sw(9, 20, 0x100), Addiu(8, 8, -1), B(5, 8, 0, -4), Addu(10, 10, 9),
      B(4, 0, 0, -1), kNop}},
    {"likely branches taken and not taken in one run",
     {Addiu(8, 0, 40), Andi(11, 8, 1), B(20, 11, 0, 1), Addiu(12, 12, 5), Addiu(13, 13, 1), B(21, 11, 0, 1),
      Addiu(12, 12, 7), Addiu(13, 13, 2), RI(2, 11, 1), Addiu(14, 14, 1), RI(3, 11, 1), Addiu(14, 14, 2),
      Addiu(8, 8, -1), B(21, 8, 0, -12), Andi(11, 8, 1), B(4, 0, 0, -1), kNop}},
    {"branch in a delay slot",
     {Addiu(8, 0, 30), B(4, 0, 0, 3), B(4, 0, 0, 1), Addiu(9, 9, 1), Addiu(9, 9, 100), Addiu(10, 10, 1),
      Addiu(11, 11, 1), Addiu(8, 8, -1), B(5, 8, 0, -8), kNop, B(4, 0, 0, -1), kNop}},
    {"self loop", {Addiu(9, 9, 1), B(4, 0, 0, -1), Addiu(10, 10, 1)}},
    {"linking branches and jumps",
     {Addiu(8, 0, 20),
      RI(17, 0, 2),
      Addiu(9, 9, 1),
      Addiu(9, 9, 2),
      RI(16, 31, 1),
      Addiu(10, 10, 1),
      Addiu(8, 8, -1),
      B(21, 8, 0, -7),
      Addiu(11, 11, 1),
      J(2, kBase + 0x40),
      kNop,
      kNop,
      kNop,
      kNop,
      kNop,
      kNop,
      Lui(12, 0x8000),
      Ori(12, 12, 0x1048),
      R(8, 12, 0, 0),
      Addiu(13, 13, 1),
      B(4, 0, 0, -1),
      kNop}},
    {"multiply and divide with HI/LO waits",
     {Addiu(8, 0, 25), Addiu(9, 9, 7), R(26, 9, 8, 0), R(18, 0, 0, 10), R(24, 10, 9, 0), R(16, 0, 0, 11),
      Addiu(8, 8, -1), B(5, 8, 0, -7), kNop, B(4, 0, 0, -1), kNop}},
    // Replay runs the frequent instructions through bodies of their own: each of them once per
    // pass, with values that differ from pass to pass.
    // clang-format off
    {"every instruction the replay runs inline",
     {Addiu(8, 0, 12),
      I(10, 8, 9, 5),        // slti
      I(11, 8, 10, 7),       // sltiu
      I(14, 8, 11, 0x5A5A),  // xori
      Lui(12, 0x8765),
      I(25, 12, 13, 0xFFFD), // daddiu
      R(2, 0, 12, 14, 4),    // srl
      R(3, 0, 12, 15, 3),    // sra
      R(0, 0, 11, 16, 7),    // sll
      R(35, 16, 8, 17),      // subu
      R(39, 17, 11, 18),     // nor
      R(42, 15, 8, 19),      // slt
      R(43, 15, 8, 21),      // sltu
      R(45, 13, 12, 22),     // daddu
      R(47, 22, 8, 23),      // dsubu
      R(36, 22, 18, 24),     // and
      R(37, 24, 9, 25),      // or
      R(38, 25, 17, 3),      // xor
      Sw(25, 20, 0x10),
      I(40, 20, 18, 0x15),   // sb
      I(41, 20, 18, 0x1A),   // sh
      I(63, 20, 22, 0x20),   // sd
      I(32, 20, 4, 0x15),    // lb
      I(33, 20, 5, 0x1A),    // lh
      I(37, 20, 6, 0x1A),    // lhu
      I(36, 20, 7, 0x15),    // lbu
      Lw(2, 20, 0x10),
      I(55, 20, 1, 0x20),    // ld
      Addu(3, 3, 4),
      J(3, kBase + 42 * 4),  // jal to the routine below
      Ori(26, 26, 1),
      B(6, 9, 0, 2),         // blez, not taken on the last passes
      Addiu(27, 27, 1),
      Addiu(27, 27, 2),
      B(7, 10, 0, 2),        // bgtz
      Addiu(28, 28, 1),
      Addiu(28, 28, 2),
      Addiu(8, 8, -1),
      B(5, 8, 0, -38),       // bne back to the slti
      Andi(29, 8, 3),
      J(2, kBase + 46 * 4),  // j over the routine
      Addiu(11, 11, 1),
      Addiu(30, 30, 7),      // the routine
      R(8, 31, 0, 0),        // jr
      Addu(7, 7, 30),
      kNop,
      B(4, 0, 0, -1),
      kNop}},
    {"64-bit shifts, jalr and the remaining inline branches",
     {Addiu(8, 0, 10),
      Lui(9, 0x8123),
      R(56, 0, 9, 10, 5),    // dsll
      R(58, 0, 10, 11, 3),   // dsrl
      R(59, 0, 9, 12, 7),    // dsra
      R(60, 0, 8, 13, 2),    // dsll32
      R(62, 0, 10, 14, 1),   // dsrl32
      R(63, 0, 9, 15, 4),    // dsra32
      Addu(16, 16, 10),
      Lui(17, 0x8000),
      Ori(17, 17, 0x107C),
      R(9, 17, 0, 5),        // jalr to the routine below, linking in r5
      Addiu(18, 18, 1),
      Addiu(19, 8, -5),
      RI(0, 19, 2),          // bltz
      Addiu(21, 21, 1),
      Addiu(21, 21, 2),
      RI(1, 19, 2),          // bgez
      Addiu(22, 22, 1),
      Addiu(22, 22, 2),
      B(22, 19, 0, 2),       // blezl
      Addiu(23, 23, 1),
      Addiu(23, 23, 2),
      B(23, 19, 0, 2),       // bgtzl
      Addiu(24, 24, 1),
      Addiu(24, 24, 2),
      Addiu(8, 8, -1),
      B(5, 8, 0, -27),       // bne back to the lui
      kNop,
      B(4, 0, 0, -1),
      kNop,
      Addiu(25, 25, 3),      // the routine
      R(8, 5, 0, 0),         // jr
      Addu(5, 5, 8)}},       // the next pass needs a fresh link
    {"I/O accesses of every width between register-only instructions",
     {Addiu(8, 0, 6),
      Lui(6, 0xB000),
      Addiu(9, 9, 1),
      Addiu(9, 9, 1),
      Lw(10, 6, 0x100),
      Addiu(9, 9, 1),
      Sw(9, 6, 0x104),
      Addu(11, 11, 9),
      I(40, 6, 9, 0x108),    // sb
      I(36, 6, 12, 0x10C),   // lbu
      I(55, 6, 13, 0x100),   // ld
      Addiu(9, 9, 1),
      I(63, 6, 9, 0x108),    // sd
      I(33, 6, 14, 0x102),   // lh
      I(41, 6, 9, 0x106),    // sh
      I(32, 6, 15, 0x101),   // lb
      I(37, 6, 16, 0x10E),   // lhu
      Addiu(8, 8, -1),
      B(5, 8, 0, -16),       // bne back to the first addiu
      kNop,
      B(4, 0, 0, -1),
      kNop}},
    {"the multiply/divide forms and HI/LO moves between register-only instructions and I/O",
     {Lui(6, 0xB000),
      Addiu(8, 0, 9),
      Addiu(9, 9, -3),      // the loop
      Addiu(10, 10, 5),
      R(25, 9, 10, 0),      // multu
      Addiu(11, 11, 1),
      R(16, 0, 0, 12),      // mfhi, waiting with a count not yet added
      R(18, 0, 0, 13),      // mflo
      R(27, 12, 10, 0),     // divu
      R(19, 9, 0, 0),       // mtlo, waiting for the divide
      R(17, 13, 0, 0),      // mthi
      R(16, 0, 0, 14),
      R(18, 0, 0, 15),
      Addiu(16, 8, -5),
      R(26, 10, 16, 0),     // div, by 0 and by -1 on two of the passes
      R(18, 0, 0, 17),
      R(16, 0, 0, 18),
      R(24, 17, 9, 0),      // mult
      Sw(18, 6, 0x104),     // an I/O store while the unit is busy
      R(18, 0, 0, 19),
      Addu(21, 21, 19),
      Addiu(8, 8, -1),
      B(5, 8, 0, -21),       // bne back to the loop
      kNop,
      B(4, 0, 0, -1),
      kNop}},
    {"register-only words and loads whose destination is r0, each followed by a read of r0",
     {Lui(6, 0xB000),
      Addiu(8, 0, 7),
      Addiu(0, 8, 5),        // the loop
      Addu(9, 9, 0),
      Lui(0, 0x1234),
      Addu(9, 9, 0),
      I(13, 8, 0, 0x40),     // ori
      R(37, 0, 9, 10),       // or r10 = r0 | r9
      R(0, 0, 8, 0, 3),      // sll
      R(45, 8, 8, 0),        // daddu
      R(60, 0, 8, 0, 1),     // dsll32
      R(42, 0, 8, 0),        // slt
      Addu(11, 11, 0),
      Lw(0, 20, 0x10),       // a load from RAM
      Addu(11, 11, 0),
      Lw(0, 6, 0x100),       // a load from I/O: the handler still runs
      I(33, 6, 0, 0x102),    // lh, the same
      Addu(12, 12, 0),
      Sw(8, 20, 0x10),
      Addiu(8, 8, -1),
      B(5, 8, 0, -19),       // bne back to the loop
      Addu(13, 13, 0),
      B(4, 0, 0, -1),
      kNop}},
    {"an exception in the middle of a run, and back",
     {Mtc0(0, 12),          // Status 0: the vector in RAM, EXL clear
      Addiu(8, 0, 12),
      Addiu(9, 9, 3),       // the loop
      Addiu(10, 9, 1),
      R(0, 0, 10, 15, 2),   // sll
      kSyscall,             // after register-only instructions: EPC is the pc they left
      Addiu(11, 11, 1),
      Addu(16, 16, 10),
      Addiu(8, 8, -1),
      B(5, 8, 0, -8),       // bne back to the loop
      kNop,
      B(4, 0, 0, -1),
      kNop},
     {Mfc0(12, 14),         // the handler sums the EPCs it sees
      Addu(13, 13, 12),
      Addiu(17, 17, 1),
      kEret}},
    {"the COP1 forms in both register models, with FR flipped by I/O handlers in the middle of a run",
     {Lui(6, 0xB000),
      Addiu(8, 0, 10),
      Lui(9, 0x3F80),                       // the loop
      Addu(9, 9, 8),
      Andi(21, 8, 1),
      Mtc1(21, 20),                         // f20 == f22 on every other pass
      Mtc1(0, 22),
      Mtc1(9, 1),                           // odd registers: the two models differ
      Mtc1(8, 2),
      Dmtc1(9, 4),
      FpOp(kFmtS, 0, 3, 1, 2),              // add.s
      FpOp(kFmtD, 0, 5, 4, 1),              // add.d
      Sw(9, 6, 0x104),                      // FR flips here
      FpOp(kFmtS, 1, 7, 3, 1),              // sub.s
      FpOp(kFmtD, 1, 6, 5, 4),              // sub.d
      FpOp(kFmtS, 2, 9, 1, 3),              // mul.s
      FpOp(kFmtD, 2, 10, 4, 5),             // mul.d
      FpOp(kFmtS, 6, 11, 7),                // mov.s
      FpOp(kFmtD, 6, 12, 10),               // mov.d
      FpCompare(kFmtS, 4, 3, 1, 3),         // c.olt.s on cc 3
      FpCompare(kFmtS, 2, 1, 20, 22),       // c.eq.s on cc 1
      FpCompare(kFmtD, 6, 2, 5, 4),         // c.ole.d on cc 2
      Bc1(1, true, false, kBase + 22 * 4, kBase + 25 * 4),
      Addiu(10, 10, 1),
      Addiu(11, 11, 1),
      Bc1(1, false, true, kBase + 25 * 4, kBase + 28 * 4),
      Addiu(12, 12, 1),
      Addiu(13, 13, 1),
      Swc1(3, 20, 0x40),
      Lwc1(13, 20, 0x40),
      Swc1(12, 6, 0x108),                   // and here
      Mfc1(14, 13),
      Mfc1(15, 11),
      Dmfc1(16, 12),
      Addu(17, 17, 14),
      Addu(18, 18, 15),
      Addu(19, 19, 16),
      Addiu(8, 8, -1),
      B(5, 8, 0, -37),                      // bne back to the loop
      kNop,
      B(4, 0, 0, -1),
      kNop},
     {},
     true},
    // clang-format on
};

class MipsRunTest : public ::testing::Test
{
protected:
  static void Load(CTestBoard& b, const std::vector<uint32_t>& words, const std::vector<uint32_t>& vector = {})
  {
    b.WriteWords(kBaseOffset, words);
    b.WriteWords(0x180, vector);
    b.State().pc = kBase;
    b.State().gpr[20] = static_cast<uint64_t>(static_cast<int32_t>(0xA0008000));
  }
};

TEST_F(MipsRunTest, CachedRunsEqualSingleStepping)
{
  for (const SProgram& p : kPrograms)
  {
    for (uint32_t budget : {1u, 3u, 7u, 50u, 1000u})
    {
      SCOPED_TRACE(testing::Message() << p.name << " budget " << budget);
      CTestBoard cached, reference;
      Load(cached, p.words, p.vector);
      Load(reference, p.words, p.vector);
      if (p.flipFR)
        for (CTestBoard* b : {&cached, &reference})
          b->m_ioHook = [b](const CTestBoard::SIoAccess&) { b->State().cop0[12] ^= kStatusFR; };
      for (int slice = 0; slice < 40; ++slice)
      {
        if (p.flipFR && slice % 3 == 1)
          for (CTestBoard* b : {&cached, &reference})
            b->State().cop0[12] ^= kStatusFR;
        uint32_t used = cached.Cpu().RunMIPS(budget);
        ASSERT_GE(used, 1u);
        // The reference decides for itself how far the slice must run.
        EXPECT_EQ(RunReference(reference.Cpu(), budget, cached.Cpu().DecodeCache()), used);
        ExpectSameState(cached, reference, 0x10000);
        if (HasFailure())
          return;
      }
      ExpectCacheMatchesMemory(cached, kBaseOffset, static_cast<uint32_t>(4 * p.words.size()));
    }
  }
}

TEST_F(MipsRunTest, RestoredOrCopiedEntriesRunTheirOwnWords)
{
  // Two loops of the same shape whose register-only words name different registers. The
  // processor that ran the first is given the second's words the two ways a decode cache is
  // reused: each entry redecoded from a stored word (a restored decode run), or the whole
  // cache copied from a processor that ran the second loop (a cloned machine). Either way it
  // must then run the second loop exactly as a processor that only ever ran the second.
  auto loop = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return std::vector<uint32_t>{Addu(a, b, c), R(35, a, d, b) /* subu */, R(0, 0, a, d, 3) /* sll */,
                                 Addiu(c, d, 5), R(37, c, b, a) /* or */, R(42, a, c, d) /* slt */,
                                 B(4, 0, 0, -7), R(43, d, b, c) /* sltu, in the delay slot */};
  };
  const std::vector<uint32_t> first = loop(8, 9, 10, 11), second = loop(16, 17, 18, 19);
  auto seed = [](CTestBoard& b) {
    for (uint32_t r = 1; r < 32; ++r)
      b.State().gpr[r] = 0x1234567ull * r;
  };
  for (bool copy : {false, true})
  {
    SCOPED_TRACE(copy ? "copied cache" : "redecoded entries");
    CTestBoard reused, donor, reference;
    Load(reused, first);
    reused.Cpu().RunMIPS(100);
    Load(donor, second);
    donor.Cpu().RunMIPS(100);
    reused.WriteWords(kBaseOffset, second);
    if (copy)
      std::memcpy(reused.Cpu().DecodeCache(), donor.Cpu().DecodeCache(), sizeof(SMIPSDecodeEntry) * kMIPSDecodeEntries);
    else
      for (uint32_t k = 0; k < second.size(); ++k)
        ASSERT_TRUE(reused.Cpu().DecodeMIPSEntry(kBaseOffset + 4 * k, second[k], false));
    Load(reference, second);
    for (CTestBoard* b : {&reused, &reference})
    {
      seed(*b);
      b->State().pc = kBase;
      b->State().delayTarget = kMIPSNoTarget;
    }
    reference.Cpu().RunMIPSUncached(400, nullptr);
    reused.Cpu().RunMIPS(400);
    for (uint32_t r = 0; r < 32; ++r)
      EXPECT_EQ(reused.State().gpr[r], reference.State().gpr[r]) << "r" << r;
    ExpectCacheMatchesMemory(reused, kBaseOffset, static_cast<uint32_t>(4 * second.size()));
  }
}

TEST_F(MipsRunTest, RestoredRunLongerThanItsCodeStillTakesItsBranches)
{
  // A decode run restored from a file may claim words past a taken branch's delay slot, or
  // start at a delay slot, which the processor itself never records. Replay must still follow
  // the branch: the words after the slot run only when execution really reaches them.
  const std::vector<uint32_t> words = {Addiu(8, 8, 1), B(4, 0, 0, 3) /* to word 5 */, Addiu(11, 11, 1),
                                       Addiu(9, 9, 1), Addiu(10, 10, 1), Addiu(12, 12, 1),
                                       B(4, 0, 0, -7) /* to word 0 */, Addiu(13, 13, 1)};
  struct SCase
  {
    const char* name;
    uint32_t head, run;
  };
  const SCase cases[] = {{"one run over both branches", 0, 8}, {"a run starting at the first delay slot", 2, 6}};
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    CTestBoard restored, reference;
    Load(restored, words);
    Load(reference, words);
    SMIPSDecodeEntry* cache = restored.Cpu().DecodeCache() + (kBaseOffset >> 2);
    for (uint32_t k = 0; k < words.size(); ++k)
    {
      bool inRun = k >= c.head && k < c.head + c.run;
      cache[k].flags = kDecDecoded | (k == c.head || !inRun ? kDecHead : 0);
      cache[k].run = k == c.head ? c.run : (inRun ? (kBaseOffset >> 2) + c.head : 1);
      ASSERT_TRUE(restored.Cpu().DecodeMIPSEntry(kBaseOffset + 4 * k, words[k], false)) << k;
    }
    for (uint32_t budget : {1u, 1u, 1u, 2u, 3u, 10u, 100u})
    {
      uint32_t used = restored.Cpu().RunMIPS(budget);
      EXPECT_EQ(reference.Cpu().RunMIPSUncached(used), used);
      ExpectSameState(restored, reference, 0x4000);
    }
    EXPECT_EQ(restored.State().gpr[9], 0u);
    EXPECT_EQ(restored.State().gpr[10], 0u);
  }
}

TEST_F(MipsRunTest, RestoredRunGoesOnPastABranchToTheWordAfterItsSlot)
{
  // A branch whose target is the word after its delay slot leaves execution on the run's next
  // word, so replay of a restored run that holds it must not stop there: a slice whose budget
  // ends inside the run still runs the whole run.
  const std::vector<uint32_t> words = {Addiu(8, 8, 1), B(4, 0, 0, 1) /* to word 3 */, Addiu(9, 9, 1),
                                       Addiu(10, 10, 1), Addiu(11, 11, 1), B(4, 0, 0, -1), kNop};
  CTestBoard b;
  Load(b, words);
  SMIPSDecodeEntry* cache = b.Cpu().DecodeCache() + (kBaseOffset >> 2);
  for (uint32_t k = 0; k < words.size(); ++k)
  {
    cache[k].flags = kDecDecoded | (k == 0 || k >= 5 ? kDecHead : 0);
    cache[k].run = k == 0 ? 5 : (k < 5 ? kBaseOffset >> 2 : 1);
    ASSERT_TRUE(b.Cpu().DecodeMIPSEntry(kBaseOffset + 4 * k, words[k], false)) << k;
  }
  EXPECT_EQ(b.Cpu().RunMIPS(2), 5u);
  EXPECT_EQ(b.State().pc, kBase + 20);
  EXPECT_EQ(b.State().gpr[11], 1u);
}

TEST_F(MipsRunTest, RunOverAPageBoundaryFollowsTheNextPagesMapping)
{
  // A run built across two mapped pages goes on into the second page only while that page
  // still maps to the words the run was built from: then a slice of one cycle runs all of it.
  // After the odd page is remapped, replay from the same head must run the words the new
  // mapping shows. Both replays: plain, and careful for a run that holds a breakpoint (the run
  // then ends at the breakpoint's word, the second of the odd page). A jump to an address that
  // is not a multiple of 4 runs the words that hold it, and so does the page's end.
  for (bool careful : {false, true})
    for (uint32_t misaligned : {0u, 2u})
  {
  SCOPED_TRACE(testing::Message() << (careful ? "careful replay" : "plain replay") << ", pc low bits " << misaligned);
  const uint32_t kVirtual = 0x00010FF0 + misaligned; // the last four words of the even page
  constexpr uint64_t kValid = 2, kDirty = 4, kGlobal = 1;
  auto lo = [](uint32_t physical) { return (uint64_t{physical >> 12} << 6) | kValid | kDirty | kGlobal; };
  auto map = [&](CTestBoard& b, uint32_t oddPhysical) {
    SMIPSState& s = b.State();
    s.cop0[mips::kCop0PageMask] = 0;
    s.cop0[mips::kCop0EntryHi] = 0x00010000;
    s.cop0[mips::kCop0EntryLo0] = lo(0x3000);
    s.cop0[mips::kCop0EntryLo1] = lo(oddPhysical);
    b.Cpu().WriteTLBEntry(0);
  };
  auto load = [&](CTestBoard& b) {
    b.WriteWords(0x3FF0, {Addiu(8, 8, 1), Addiu(8, 8, 1), Addiu(8, 8, 1), Addiu(8, 8, 1)});
    b.WriteWords(0x4000, {Addiu(9, 9, 1), Addiu(9, 9, 1), B(4, 0, 0, -1), kNop});
    b.WriteWords(0x6000, {Addiu(10, 10, 1), Addiu(10, 10, 1), B(4, 0, 0, -1), kNop});
    map(b, 0x4000);
    b.State().pc = kVirtual;
  };
  CTestBoard cached, reference;
  load(cached);
  load(reference);
  if (careful)
  {
    ASSERT_TRUE(cached.Cpu().SetBreakpoint(0x4004, 1)); // its callback lets the word run
  }
  for (uint32_t pass = 0; pass < 3; ++pass)
  {
    SCOPED_TRACE(testing::Message() << "pass " << pass);
    if (pass == 2)
      for (CTestBoard* b : {&cached, &reference})
        map(*b, 0x6000);
    for (CTestBoard* b : {&cached, &reference})
      b->State().pc = kVirtual;
    // The whole run before the remap; after it, the part left in the even page and then the
    // odd page's loop.
    uint32_t used = cached.Cpu().RunMIPS(pass < 2 ? 1 : 6);
    EXPECT_EQ(used, careful && pass < 2 ? 6u : 8u);
    EXPECT_EQ(reference.Cpu().RunMIPSUncached(used), used);
    ExpectSameState(cached, reference, 0x8000);
  }
  EXPECT_EQ(cached.State().gpr[8], 12u);
  EXPECT_EQ(cached.State().gpr[9], 4u);
  EXPECT_EQ(cached.State().gpr[10], 2u);
  EXPECT_EQ(cached.m_scriptCalls.size(), careful ? 2u : 0u);
  }
}

TEST_F(MipsRunTest, FirstAndLaterVisits)
{
  CTestBoard b;
  // Straight code ending in a jump back to the start: the first visit builds one run.
  Load(b, {Addiu(8, 8, 1), Addiu(9, 9, 2), Addiu(10, 10, 3), B(4, 0, 0, -4), Addiu(11, 11, 4)});
  EXPECT_EQ(b.Cpu().RunMIPS(1), 5u); // a budget of 1 still runs the whole run
  const SMIPSDecodeEntry* cache = b.Cpu().DecodeCache() + (kBaseOffset >> 2);
  EXPECT_EQ(cache[0].flags & (kDecHead | kDecDecoded | kDecLoopHead | kDecRunHasBranch),
            kDecHead | kDecDecoded | kDecLoopHead | kDecRunHasBranch);
  EXPECT_EQ(cache[0].run, 5u);
  EXPECT_EQ(cache[4].run, kBaseOffset >> 2);
  EXPECT_TRUE(cache[4].flags & kDecDelaySlot);
  EXPECT_EQ(b.Cpu().RunMIPS(1), 5u);
  EXPECT_EQ(b.State().gpr[11], 8u);
  // A jump into the middle of the run executes from there to the run's end.
  b.State().pc = kBase + 8;
  EXPECT_EQ(b.Cpu().RunMIPS(1), 3u);
  EXPECT_EQ(b.State().gpr[10], 9u);
  EXPECT_EQ(b.State().pc, kBase);
  // The machine's reset empties the cache.
  b.Cpu().ClearDecodeCache();
  for (uint32_t i = 0; i < 5; ++i)
    EXPECT_EQ(cache[i].flags, 0u);
}

TEST_F(MipsRunTest, OverwrittenCodeKeepsItsDecodedForm)
{
  CTestBoard b;
  Load(b, {Addiu(8, 8, 1), B(4, 0, 0, -2), kNop});
  b.Cpu().RunMIPS(3);
  b.WriteWord(kBaseOffset, Addiu(8, 8, 100)); // nothing invalidates the cache
  b.Cpu().RunMIPS(3);
  EXPECT_EQ(b.State().gpr[8], 2u);
}

TEST_F(MipsRunTest, DelaySlotWordIsAOneEntryRun)
{
  CTestBoard b;
  // The target of the first branch is entered only as a delay slot of the second.
  Load(b, {B(4, 0, 0, 3), B(4, 0, 0, 2), kNop, kNop, Addiu(8, 8, 1), Addiu(9, 9, 1), B(4, 0, 0, -1), kNop});
  b.Cpu().RunMIPS(20);
  const SMIPSDecodeEntry& e = b.Cpu().DecodeCache()[(kBaseOffset >> 2) + 4];
  EXPECT_TRUE(e.flags & kDecHead);
  EXPECT_EQ(e.run, 1u);
  EXPECT_EQ(b.State().gpr[8], 1u);
}

TEST_F(MipsRunTest, UncachedFetchesStayOutsideTheCache)
{
  CTestBoard b;
  SMIPSState& s = b.State();
  // From the I/O window: the read handler supplies the word, every time.
  b.m_ioReadValue = Addiu(8, 8, 1);
  s.pc = 0xB0000100;
  EXPECT_EQ(b.Cpu().RunMIPS(4), 4u);
  EXPECT_EQ(s.gpr[8], 4u);
  EXPECT_EQ(b.m_ioLog.size(), 4u);
  // From the hole, open bus and an unmapped user page: nops, and no decode entry is made for
  // the physical word that the virtual address would alias.
  b.WriteWord(0x1000, Addiu(9, 9, 1));
  for (uint32_t pc : {0xA0100000u, 0xA0800000u, 0xAC000000u, 0x00001000u, 0xBFC7FFFCu})
  {
    s.pc = pc;
    b.Cpu().RunMIPS(1);
  }
  EXPECT_EQ(s.gpr[9], 0u);
  EXPECT_FALSE(b.Cpu().DecodeCache()[0x400].flags & kDecDecoded);
  // The last word of the boot ROM is the cache's last entry.
  EXPECT_TRUE(b.Cpu().DecodeCache()[kMIPSDecodeEntries - 1].flags & kDecDecoded);
}

TEST_F(MipsRunTest, MemoryOffsets)
{
  CTestBoard b;
  struct SCase
  {
    uint32_t address, offset;
  } cases[] = {
      {0x80001000, 0x1000},   {0xA007FFFC, 0x7FFFC},  {0x88000010, 0x80010},  {0x887FFFFC, 0x87FFFC},
      {0xBFC00004, 0x880004}, {0xBFC7FFFC, 0x8FFFFC}, {0xA0100000, 0x100000}, {0xB0000010, 0xD00010},
      {0xBFC80000, 0xD80000}, {0x00001000, 0x1000}, // unmapped: the address itself
  };
  for (const auto& c : cases)
    EXPECT_EQ(b.Cpu().MemoryOffsetOf(c.address), c.offset) << std::hex << c.address;
}

TEST_F(MipsRunTest, R0WrittenFromOutsideReadsAsZeroInTheNextSlice)
{
  // Instructions never write r0, so a value put there between slices (a debugger, a loaded
  // state) must not survive into guest code, in either loop.
  for (bool cached : {true, false})
  {
    SCOPED_TRACE(cached ? "cached" : "uncached");
    CTestBoard b;
    Load(b, {R(33, 0, 0, 8), Addiu(9, 0, 5), B(4, 0, 0, -1), kNop});
    b.State().gpr[0] = 0x1234;
    b.State().gpr[8] = 77;
    if (cached)
      b.Cpu().RunMIPS(4);
    else
      b.Cpu().RunMIPSUncached(4, nullptr);
    EXPECT_EQ(b.State().gpr[0], 0u);
    EXPECT_EQ(b.State().gpr[8], 0u);
    EXPECT_EQ(b.State().gpr[9], 5u);
  }
}

TEST_F(MipsRunTest, BootRomFetchesAreFree)
{
  CTestBoard b;
  b.WriteWords(0x880000, {Addiu(8, 8, 1), B(4, 0, 0, -2), kNop});
  EXPECT_EQ(b.Cpu().RunMIPS(3), 3u);
  EXPECT_EQ(b.Cpu().RunMIPS(3), 3u);
}

TEST_F(MipsRunTest, LatencyMarksRebaseByWhatRan)
{
  CTestBoard b;
  Load(b, {Sw(0, 20, 0x100), R(26, 9, 9, 0), B(4, 0, 0, -3), kNop});
  b.State().gpr[9] = 3;
  b.State().gpr[20] = static_cast<uint64_t>(static_cast<int32_t>(0xB0000000));
  b.m_ioHook = [&](const CTestBoard::SIoAccess&) { b.Cpu().RequestSliceEnd(); };
  EXPECT_EQ(b.Cpu().RunMIPS(10000), 1u);
  // The div ran after the early end, at executed 10001: its mark must not survive the slice.
  EXPECT_LE(b.State().hiloReady, 42u);
  b.m_ioHook = nullptr;
}

TEST_F(MipsRunTest, IdleLoopEndsTheSlice)
{
  CTestBoard b;
  b.Cpu().WriteCop0Register(mips::kCop0Status, 0);
  Load(b, {Mfc0(8, 13), kNop, Andi(8, 8, 0xFC00), B(4, 8, 0, -4), Addiu(4, 4, 1)});
  // The mfc0 raises executed to the budget; the run then completes its four other words.
  EXPECT_EQ(b.Cpu().RunMIPS(100000), 100005u);
  EXPECT_EQ(b.State().gpr[4], 1u);
  struct SCase
  {
    const char* name;
    std::vector<uint32_t> words; // from the word after the mfc0
    bool idle;
  } cases[] = {
      {"canonical", {kNop, Andi(8, 8, 0xFC00), B(4, 8, 0, -4), kNop}, true},
      {"a1 step in the slot", {kNop, Andi(8, 8, 0xFC00), B(4, 0, 8, -4), Addiu(5, 5, -1)}, true},
      {"no leading nop", {Andi(8, 8, 0xFC00), B(4, 8, 0, -3), kNop, kNop}, false},
      {"other offset", {kNop, Andi(8, 8, 0xFC00), B(4, 8, 0, -5), kNop}, false},
      {"a2 step in the slot", {kNop, Andi(8, 8, 0xFC00), B(4, 8, 0, -4), Addiu(6, 6, 1)}, false},
      {"other register", {kNop, Andi(9, 9, 0xFC00), B(4, 9, 0, -4), kNop}, false},
  };
  for (const auto& c : cases)
  {
    b.WriteWords(0x2004, c.words);
    EXPECT_EQ(b.Cpu().IsIdleLoopAt(0x80002004, 8), c.idle) << c.name;
  }
  EXPECT_FALSE(b.Cpu().IsIdleLoopAt(0xA0100000, 0)); // the hole holds no code
  EXPECT_FALSE(b.Cpu().IsIdleLoopAt(0x8FFFFFF0, 0));
}

TEST_F(MipsRunTest, UnimplementedOpsLogOncePerAddress)
{
  CTestBoard b;
  Load(b, {R(15, 0, 0, 0), Addiu(8, 8, 1), B(4, 0, 0, -3), R(15, 0, 0, 0)});
  b.Cpu().RunMIPS(400);
  EXPECT_GT(b.State().gpr[8], 50u);
  ASSERT_EQ(b.m_log.size(), 2u);
  EXPECT_EQ(b.m_log[0].first, 2);
  EXPECT_EQ(b.m_log[0].second, "MIPS3 unimplemented op at PC 80001004: 0000000F (b:0 s/cp1:15 ri:0)\n");
  EXPECT_EQ(b.m_log[1].second, "MIPS3 unimplemented op at PC 80001000: 0000000F (b:0 s/cp1:15 ri:0)\n");
}

TEST_F(MipsRunTest, Breakpoints)
{
  CTestBoard b;
  // The breakpoint word (addiu r9) sits in a delay slot; the one at +4 in straight code.
  Load(b, {Addiu(8, 8, 1), Addiu(10, 10, 1), B(4, 0, 0, -3), Addiu(9, 9, 1)});
  b.Cpu().RunMIPS(8); // decoded before the breakpoints are set
  CMIPSCpu& cpu = b.Cpu();
  ASSERT_TRUE(cpu.SetBreakpoint(kBaseOffset + 12, 7));
  ASSERT_TRUE(cpu.SetBreakpoint(kBaseOffset + 4, 8));
  ASSERT_TRUE(cpu.SetBreakpoint(kBaseOffset + 4, 8)); // duplicates are not added twice
  int32_t answer = 0;
  b.m_script = [&](uint32_t, uint32_t, uint32_t) { return answer; };
  uint64_t r9 = b.State().gpr[9], r10 = b.State().gpr[10];
  b.m_scriptCalls.clear();
  b.Cpu().RunMIPS(8); // two iterations, first through the build path, then the hook
  EXPECT_EQ(b.m_scriptCalls, (std::vector<uint32_t>{8, 7, 8, 7}));
  EXPECT_EQ(b.State().gpr[9], r9); // every callback answered 0: the words did not run
  EXPECT_EQ(b.State().gpr[10], r10);
  answer = 1;
  b.Cpu().RunMIPS(8);
  EXPECT_EQ(b.State().gpr[9], r9 + 2);
  EXPECT_EQ(b.State().gpr[10], r10 + 2);
  // Two callbacks that disagree: the word runs and a warning is logged each time.
  ASSERT_TRUE(cpu.SetBreakpoint(kBaseOffset + 4, 9));
  b.m_script = [&](uint32_t id, uint32_t, uint32_t) { return id == 9 ? 1 : 0; };
  b.m_log.clear();
  b.Cpu().RunMIPS(8);
  EXPECT_EQ(b.State().gpr[10], r10 + 4);
  EXPECT_EQ(b.m_log.size(), 2u);
  // A hook whose map entry went away still runs its word.
  cpu.BreakpointMap().clear();
  b.Cpu().RunMIPS(8);
  EXPECT_EQ(b.State().gpr[10], r10 + 6);
  EXPECT_EQ(b.State().gpr[9], r9 + 4); // callback 7 alone answered 0 in the round before
  // Clearing: the words run plainly again, without callbacks; bad offsets are refused.
  ASSERT_TRUE(cpu.ClearBreakpoint(kBaseOffset + 4));
  ASSERT_TRUE(cpu.ClearBreakpoint(kBaseOffset + 12));
  b.m_scriptCalls.clear();
  b.Cpu().RunMIPS(8);
  EXPECT_TRUE(b.m_scriptCalls.empty());
  EXPECT_EQ(b.State().gpr[10], r10 + 8);
  // The last word of the boot ROM: the word after it is outside the cache and is left alone.
  EXPECT_TRUE(cpu.SetBreakpoint(0x8FFFFC, 1));
  EXPECT_TRUE(cpu.ClearBreakpoint(0x8FFFFC));
  EXPECT_FALSE(cpu.SetBreakpoint(0x900000, 1));
  EXPECT_FALSE(cpu.ClearBreakpoint(0x900000));
  EXPECT_EQ(b.m_log.back().second, "Emu_ClearMIPSBreakpoint: Invalid address (00900000)\n");
  ExpectCacheMatchesMemory(b, kBaseOffset, 16);
}

TEST_F(MipsRunTest, BreakpointInADelaySlotOfARunReachedFromAnotherRun)
{
  CTestBoard b;
  // Run A branches to run B, whose delay slot (addiu r9) holds the breakpoint; B branches back
  // to A. Each pass enters B from the end of A, not from the run loop; the hook still has to
  // find its own word, although pc holds A's address when it runs.
  Load(b, {Addiu(8, 8, 1), B(4, 0, 0, 2), 0, 0, Addiu(10, 10, 1), B(4, 0, 0, -6), Addiu(9, 9, 1)});
  b.Cpu().RunMIPS(40); // decoded before the breakpoint is set
  ASSERT_TRUE(b.Cpu().SetBreakpoint(kBaseOffset + 24, 5));
  b.Cpu().RunMIPS(40); // decodes the runs again, with the hook
  b.m_script = [](uint32_t, uint32_t, uint32_t) { return 0; };
  b.m_scriptCalls.clear();
  uint64_t r8 = b.State().gpr[8], r9 = b.State().gpr[9];
  b.Cpu().RunMIPS(60);
  uint64_t passes = b.State().gpr[8] - r8;
  ASSERT_GE(passes, 8u);
  EXPECT_EQ(b.m_scriptCalls.size(), passes);
  EXPECT_EQ(b.State().gpr[9], r9); // every callback answered 0: the slot's word never ran
}

uint32_t g_blockCalls = 0;
void TestBlock(CMIPSCpu& cpu, uint32_t)
{
  ++g_blockCalls;
  cpu.state.gpr[8] += 1; // the run: addiu r8, r8, 1; beq r0, r0, -2; nop
  cpu.state.executed += 3;
  cpu.state.pc -= 4;
}

TEST_F(MipsRunTest, BlocksAreFoundByContent)
{
  static const uint32_t kCode[] = {Addiu(8, 8, 1), B(4, 0, 0, -2), kNop};
  static const SPrecompiledBlockEntry kEntry{3, 0, kCode};
  static const PrecompiledBlockFn kTable[] = {TestBlock};
  static std::vector<SPrecompiledBlockBucket> buckets(65536);
  buckets[(kCode[0] & 0xFFFF) ^ (kCode[0] >> 16)] = {1, 0, &kEntry};
  CTestBoard b;
  SMIPSBoardLink link = b.Cpu().BoardLink();
  link.blockBuckets = buckets.data();
  link.blockTable = kTable;
  link.blockTableSize = 1;
  b.Cpu().SetBoardLink(link);
  Load(b, {kCode[0], kCode[1], kCode[2]});
  g_blockCalls = 0;
  EXPECT_EQ(b.Cpu().RunMIPS(3), 3u); // first visit: interpreted, block attached
  EXPECT_EQ(g_blockCalls, 0u);
  EXPECT_TRUE(b.Cpu().DecodeCache()[kBaseOffset >> 2].flags & kDecBlock);
  b.Cpu().RunMIPS(9);
  EXPECT_EQ(g_blockCalls, 3u);
  EXPECT_EQ(b.State().gpr[8], 4u);
  // Code in the boot ROM never gets a block; a stored entry whose block is gone loses the flag.
  b.WriteWords(0x880100, {kCode[0], kCode[1], kCode[2]});
  b.State().pc = 0xBFC00100;
  b.Cpu().RunMIPS(3);
  EXPECT_FALSE(b.Cpu().DecodeCache()[0x880100 >> 2].flags & kDecBlock);
  SMIPSDecodeEntry& e = b.Cpu().DecodeCache()[0x3000 >> 2];
  e.flags = kDecDecoded | kDecHead | kDecBlock;
  e.run = 1;
  EXPECT_TRUE(b.Cpu().DecodeMIPSEntry(0x3000, Addiu(9, 9, 1), false));
  EXPECT_FALSE(e.flags & kDecBlock);
  e.run = kMIPSDecodeEntries;
  EXPECT_FALSE(b.Cpu().DecodeMIPSEntry(0x3000, Addiu(9, 9, 1), false));
  EXPECT_FALSE(b.Cpu().DecodeMIPSEntry(0x900000, 0, true));
  // A stored run may end exactly at the end of the cache, not one entry past it.
  SMIPSDecodeEntry& last = b.Cpu().DecodeCache()[kMIPSDecodeEntries - 2];
  last.flags = kDecDecoded | kDecHead;
  last.run = 2;
  EXPECT_TRUE(b.Cpu().DecodeMIPSEntry((kMIPSDecodeEntries - 2) * 4, Addiu(9, 9, 1), true));
  last.run = 3;
  EXPECT_FALSE(b.Cpu().DecodeMIPSEntry((kMIPSDecodeEntries - 2) * 4, Addiu(9, 9, 1), true));
}
} // namespace

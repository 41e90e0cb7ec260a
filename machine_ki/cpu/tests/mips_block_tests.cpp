// Hand-written blocks for the contract's edge cases, each held to the interpreter by the
// contract checker from many random states, and faulty blocks that the checker must catch.
#include "machine_ki/cpu/mips_block_index.h"
#include "machine_ki/cpu/mips_ops.h"
#include "machine_ki/cpu/tests/block_checker.h"
#include "machine_ki/cpu/tests/test_board.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace enc;
using namespace mips;

namespace
{
constexpr uint32_t kSeeds = 60;
constexpr uint32_t kFirst = 0x80001000; // where the checker places a run

// --- The runs and their blocks ---------------------------------------------------------------
// Each block computes addresses from pc at entry (pc0 = first word + 4), brings `executed` up to
// date before every store, load and timing-sensitive instruction, and resolves its final branch.

/// Gives the board's processor this block index and table.
void LinkBlocks(CTestBoard& b, const std::vector<SPrecompiledBlockBucket>& buckets, const PrecompiledBlockFn* table,
                uint32_t size)
{
  SMIPSBoardLink link = b.Cpu().BoardLink();
  link.blockBuckets = buckets.data();
  link.blockTable = table;
  link.blockTableSize = size;
  b.Cpu().SetBoardLink(link);
}

/// Runs an interpreter handler at run word k with the count exact: pc as the loop leaves it.
void AtWord(CMIPSCpu& cpu, uint32_t pc0, uint32_t k, uint32_t word)
{
  cpu.state.pc = pc0 + 4 * k;
  ExecutePrimary(cpu, word);
}

const uint32_t kLoop[] = {Addiu(8, 8, 1), Addiu(9, 9, -1), Branch(5, 9, 0, kFirst + 8, kFirst), kNop};
/// kNoSext keeps r8's 64-bit sum (a fault); kFallThrough is the address taken when the branch
/// is not (pc0 + 12 is right).
template<bool kNoSext, uint32_t kFallThrough> void LoopBlock(CMIPSCpu& cpu, uint32_t)
{
  SMIPSState& s = cpu.state;
  uint32_t pc0 = s.pc;
  s.gpr[8] = kNoSext ? s.gpr[8] + 1 : Sext32(s.gpr[8] + 1);
  s.gpr[9] = Sext32(s.gpr[9] - 1);
  s.pc = s.gpr[9] != 0 ? pc0 - 4 : pc0 + kFallThrough;
  s.executed += 4;
}
constexpr PrecompiledBlockFn Block_Loop = LoopBlock<false, 12>;

const uint32_t kIoStore[] = {Lui(10, 0xB000), Addiu(8, 8, 1), Sw(8, 10, 0x100), R(8, 31, 0, 0), kNop};
void Block_IoStore(CMIPSCpu& cpu, uint32_t)
{
  SMIPSState& s = cpu.state;
  uint32_t pc0 = s.pc;
  s.gpr[10] = 0xFFFFFFFFB0000000ull;
  s.gpr[8] = Sext32(s.gpr[8] + 1);
  s.executed += 2;
  Store<4>(cpu, 0xB0000100u, s.gpr[8]);
  uint32_t target = static_cast<uint32_t>(s.gpr[31]);
  s.executed += 3;
  s.pc = target == kMIPSNoTarget ? pc0 + 16 : target;
}

const uint32_t kIoLoad[] = {Addiu(8, 8, 1), Addu(9, 8, 8), Lw(11, 10, 0), Lw(0, 10, 4), Lw(0, 4, 0), Addiu(12, 11, 5)};
/// kSkipR0Io leaves out the I/O load into r0 (a fault); kLag does not bring the count up to date
/// before the loads (the allowance the checker can grant).
template<bool kSkipR0Io, bool kLag> void IoLoadBlock(CMIPSCpu& cpu, uint32_t)
{
  SMIPSState& s = cpu.state;
  uint32_t pc0 = s.pc;
  uint32_t pending = 0;
  auto flush = [&](uint32_t instructions)
  {
    pending += instructions;
    if (!kLag)
      s.executed += pending, pending = 0;
  };
  s.gpr[8] = Sext32(s.gpr[8] + 1);
  s.gpr[9] = Sext32(s.gpr[8] + s.gpr[8]);
  flush(2);
  s.gpr[11] = Sext32(Load<4>(cpu, static_cast<uint32_t>(s.gpr[10])));
  flush(1);
  // Loads into r0 still call an I/O handler or pay the boot-ROM cost.
  if (!kSkipR0Io)
    Load<4>(cpu, static_cast<uint32_t>(s.gpr[10] + 4));
  flush(1);
  Load<4>(cpu, static_cast<uint32_t>(s.gpr[4]));
  s.gpr[12] = Sext32(s.gpr[11] + 5);
  s.executed += pending + 2;
  s.pc = pc0 + 20;
}
constexpr PrecompiledBlockFn Block_IoLoad = IoLoadBlock<false, false>;

const uint32_t kRom[] = {Lui(12, 0xBFC0),    Lw(13, 12, 0x1000), Sw(13, 12, 0x1008),
                         Lw(14, 12, 0x1004), R(8, 31, 0, 0),     kNop};
void Block_Rom(CMIPSCpu& cpu, uint32_t)
{
  SMIPSState& s = cpu.state;
  uint32_t pc0 = s.pc;
  s.gpr[12] = 0xFFFFFFFFBFC00000ull;
  s.executed += 1;
  s.gpr[13] = Sext32(Load<4>(cpu, 0xBFC01000u));
  s.executed += 1;
  Store<4>(cpu, 0xBFC01008u, s.gpr[13]); // the ROM stays; the open-bus word takes the value
  s.executed += 1;
  s.gpr[14] = Sext32(Load<4>(cpu, 0xBFC01004u));
  uint32_t target = static_cast<uint32_t>(s.gpr[31]);
  s.executed += 3;
  s.pc = target == kMIPSNoTarget ? pc0 + 20 : target;
}

const uint32_t kCount[] = {Mfc0(8, 9), Addiu(9, 9, 1), Addu(10, 8, 9)};
void Block_Count(CMIPSCpu& cpu, uint32_t)
{
  SMIPSState& s = cpu.state;
  uint32_t pc0 = s.pc;
  AtWord(cpu, pc0, 0, kCount[0]);
  s.gpr[9] = Sext32(s.gpr[9] + 1);
  s.gpr[10] = Sext32(s.gpr[8] + s.gpr[9]);
  s.executed += 3;
  s.pc = pc0 + 8;
}

// mfc0 of Cause at the head of a recognised spin-wait: nop; andi; beq back; nop.
const uint32_t kIdle[] = {Mfc0(8, 13), kNop, Andi(8, 8, 0x400), Branch(4, 8, 0, kFirst + 12, kFirst), kNop};
void Block_Idle(CMIPSCpu& cpu, uint32_t)
{
  SMIPSState& s = cpu.state;
  uint32_t pc0 = s.pc;
  AtWord(cpu, pc0, 0, kIdle[0]);
  s.gpr[8] &= 0x400;
  s.executed += 5;
  s.pc = s.gpr[8] == 0 ? pc0 - 4 : pc0 + 16;
}

// An mtc0 of Status as the run's last word: the interrupt check sees pc after the run.
const uint32_t kStatus[] = {Addiu(9, 9, 3), Ori(8, 8, 1), Mtc0(8, 12)};
void Block_Status(CMIPSCpu& cpu, uint32_t)
{
  SMIPSState& s = cpu.state;
  uint32_t pc0 = s.pc;
  s.gpr[9] = Sext32(s.gpr[9] + 3);
  s.gpr[8] |= 1;
  s.executed += 2;
  AtWord(cpu, pc0, 2, kStatus[2]);
  s.executed += 1;
}

// Floating point with its unit waits, a word store and a compare feeding bc1t back to the start.
const uint32_t kFpu[] = {Lwc1(2, 4, 0), FpOp(kFmtS, 0, 4, 2, 2),       FpOp(kFmtS, 2, 6, 4, 2),
                         Swc1(6, 4, 4), FpCompare(kFmtS, 12, 0, 6, 4), Bc1(0, true, false, kFirst + 20, kFirst),
                         kNop};
void Block_Fpu(CMIPSCpu& cpu, uint32_t)
{
  SMIPSState& s = cpu.state;
  uint32_t pc0 = s.pc;
  for (uint32_t k = 0; k < 5; ++k)
  {
    AtWord(cpu, pc0, k, kFpu[k]);
    s.executed += 1;
  }
  bool taken = s.fpuCond & 1;
  s.executed += 2;
  s.pc = taken ? pc0 - 4 : pc0 + 24;
}

// A run entered at kFirst that branches to the word after its own four (where the chain test
// places the loop run).
const uint32_t kEnter[] = {Addiu(10, 10, 1), Branch(4, 0, 0, kFirst + 4, kFirst + 16), kNop};
void Block_Enter(CMIPSCpu& cpu, uint32_t)
{
  SMIPSState& s = cpu.state;
  uint32_t pc0 = s.pc;
  s.gpr[10] = Sext32(s.gpr[10] + 1);
  s.pc = pc0 + 12;
  s.executed += 3;
}

// A run at kFirst + 0x40 of two taken branches, the second in the first's delay slot: the block
// returns at the first's target (kFirst + 16) with the second's pending. The second runs with pc
// at the first's target, so its offset (6 words) counts from there: kFirst + 0x28.
const uint32_t kTwice[] = {Branch(4, 0, 0, kFirst + 0x40, kFirst + 16), Branch(4, 0, 0, kFirst + 0x44, kFirst + 0x60)};
void Block_Twice(CMIPSCpu& cpu, uint32_t)
{
  SMIPSState& s = cpu.state;
  uint32_t pc0 = s.pc;
  s.pc = pc0 - 0x34;
  s.delayTarget = s.pc + 0x18;
  s.executed += 2;
}

struct SBlockCase
{
  const char* name;
  SBlockUnderTest run;
  uint64_t statusSet, causeSet;
};

const SBlockCase kBlocks[] = {
    {"a loop back to its own first word", {kLoop, 4, Block_Loop}, 0, 0},
    {"an I/O store as the third word, then jr", {kIoStore, 5, Block_IoStore}, 0, 0},
    {"I/O and r0 loads", {kIoLoad, 6, Block_IoLoad}, 0, 0},
    {"boot-ROM loads and a store into the ROM", {kRom, 6, Block_Rom}, 0, 0},
    {"mfc0 of Count first", {kCount, 3, Block_Count}, 0, 0},
    {"mfc0 of Cause in a spin-wait", {kIdle, 5, Block_Idle}, 0, 0},
    {"mtc0 of Status enabling a pending interrupt", {kStatus, 3, Block_Status}, 0x400, 0x400},
    {"floating point with waits and bc1t", {kFpu, 7, Block_Fpu}, 0, 0},
    {"a branch to the word after the run", {kEnter, 3, Block_Enter}, 0, 0},
    {"a taken branch in a taken branch's delay slot", {kTwice, 2, Block_Twice}, 0, 0},
};

TEST(MipsBlockContract, HandWrittenBlocksMatchTheInterpreter)
{
  for (const SBlockCase& c : kBlocks)
  {
    SCOPED_TRACE(c.name);
    SBlockCheckOptions options;
    options.statusSet = c.statusSet;
    options.causeSet = c.causeSet;
    EXPECT_EQ(CheckBlockContract(c.run, 0, kSeeds, options), "");
  }
}

// --- Faulty blocks: the checker must tell each from the interpreter ---------------------------

void Faulty_StoreBeforeCount(CMIPSCpu& cpu, uint32_t)
{
  SMIPSState& s = cpu.state;
  uint32_t pc0 = s.pc;
  s.gpr[10] = 0xFFFFFFFFB0000000ull;
  s.gpr[8] = Sext32(s.gpr[8] + 1);
  Store<4>(cpu, 0xB0000100u, s.gpr[8]); // the count lags at the store
  uint32_t target = static_cast<uint32_t>(s.gpr[31]);
  s.executed += 5;
  s.pc = target == kMIPSNoTarget ? pc0 + 16 : target;
}
void Faulty_RomWithoutCost(CMIPSCpu& cpu, uint32_t)
{
  SMIPSState& s = cpu.state;
  uint32_t pc0 = s.pc;
  s.gpr[12] = 0xFFFFFFFFBFC00000ull;
  s.gpr[13] = Sext32(Load<4>(cpu, 0xBFC01000u, false));
  s.executed += 2;
  Store<4>(cpu, 0xBFC01008u, s.gpr[13]);
  s.gpr[14] = Sext32(Load<4>(cpu, 0xBFC01004u, false));
  uint32_t target = static_cast<uint32_t>(s.gpr[31]);
  s.executed += 4;
  s.pc = target == kMIPSNoTarget ? pc0 + 20 : target;
}
void Faulty_CountReadLate(CMIPSCpu& cpu, uint32_t)
{
  SMIPSState& s = cpu.state;
  uint32_t pc0 = s.pc;
  s.executed += 1;
  AtWord(cpu, pc0, 0, kCount[0]);
  s.gpr[9] = Sext32(s.gpr[9] + 1);
  s.gpr[10] = Sext32(s.gpr[8] + s.gpr[9]);
  s.executed += 2;
  s.pc = pc0 + 8;
}

const SBlockCase kFaultyBlocks[] = {
    {"store before the count is brought up to date", {kIoStore, 5, Faulty_StoreBeforeCount}, 0, 0},
    {"boot-ROM loads without their cost", {kRom, 6, Faulty_RomWithoutCost}, 0, 0},
    {"a 32-bit result not sign-extended", {kLoop, 4, LoopBlock<true, 12>}, 0, 0},
    {"the wrong fall-through address", {kLoop, 4, LoopBlock<false, 16>}, 0, 0},
    {"an I/O load into r0 left out", {kIoLoad, 6, IoLoadBlock<true, false>}, 0, 0},
    {"a Count read with the count one ahead", {kCount, 3, Faulty_CountReadLate}, 0, 0},
};

TEST(MipsBlockContract, CheckerCatchesFaultyBlocks)
{
  for (const SBlockCase& c : kFaultyBlocks)
  {
    SCOPED_TRACE(c.name);
    EXPECT_NE(CheckBlockContract(c.run, 0, kSeeds), "");
  }
}

// The one allowance: a read handler may see a count that lags, never one below the entry count.
TEST(MipsBlockContract, ReadLagIsTheOnlyAllowance)
{
  SBlockUnderTest run{kIoLoad, 6, IoLoadBlock<false, true>};
  SBlockCheckOptions lag;
  lag.allowReadLag = true;
  EXPECT_EQ(CheckBlockContract(run, 0, kSeeds, lag), "");
  EXPECT_NE(CheckBlockContract(run, 0, kSeeds), "");
}

// --- The Part's figures, through the checker's hand-written blocks ---------------------------

TEST(MipsBlockContract, IoStoreSeesTheExactCount)
{
  CTestBoard b;
  b.WriteWords(0x1000, {std::begin(kIoStore), std::end(kIoStore)});
  b.State().executed = 100;
  b.State().budget = 1000;
  b.State().gpr[31] = kFirst + 0x40;
  b.State().pc = kFirst + 4;
  Block_IoStore(b.Cpu(), 0);
  ASSERT_EQ(b.m_ioLog.size(), 1u);
  EXPECT_EQ(b.m_ioLog[0].executed, 102u);
  EXPECT_EQ(b.State().executed, 105u);
  EXPECT_EQ(b.State().pc, kFirst + 0x40);
  EXPECT_EQ(b.State().delayTarget, kMIPSNoTarget);
}

TEST(MipsBlockContract, CountReadNearTheSliceEnd)
{
  CTestBoard b;
  b.State().budget = 1000;
  b.State().executed = 990;
  b.State().pc = kFirst + 4;
  Block_Count(b.Cpu(), 0);
  EXPECT_EQ(b.State().gpr[8], 990u / 2); // Count from the count at the read, before its cost
  EXPECT_EQ(b.State().executed, 999u + 3u);
}

TEST(MipsBlockContract, SpinWaitEndsTheSlice)
{
  CTestBoard b;
  b.WriteWords(0x1000, {std::begin(kIdle), std::end(kIdle)});
  b.State().budget = 1000;
  b.State().executed = 10;
  b.State().pc = kFirst + 4;
  Block_Idle(b.Cpu(), 0);
  EXPECT_EQ(b.State().executed, 1000u + 5u);
  EXPECT_EQ(b.State().pc, kFirst); // Cause had no bit 10: the wait goes on
}

TEST(MipsBlockContract, StatusWriteTakesThePendingInterrupt)
{
  CTestBoard b;
  b.State().cop0[kCop0Status] = 0x400;
  b.State().cop0[kCop0Cause] = 0x400;
  b.State().gpr[8] = 0x400;
  b.State().pc = kFirst + 4;
  b.State().budget = 1000;
  Block_Status(b.Cpu(), 0);
  EXPECT_EQ(b.State().pc, 0x80000180u);
  EXPECT_EQ(static_cast<uint32_t>(b.State().cop0[kCop0EPC]), kFirst + 12);
  EXPECT_TRUE(b.State().cop0[kCop0Status] & 2); // EXL
}

TEST(MipsBlockContract, RegisterJumpToNoTargetFallsThrough)
{
  CTestBoard b;
  b.State().gpr[31] = 0xFFFFFFFF;
  b.State().pc = kFirst + 4;
  b.State().budget = 1000;
  Block_IoStore(b.Cpu(), 0);
  EXPECT_EQ(b.State().pc, kFirst + 20);
}

// Through the run loop: the loop block runs once per call while the slice lasts.
TEST(MipsBlockContract, RunLoopCallsALoopBlockPerIteration)
{
  static std::vector<SPrecompiledBlockBucket> buckets(65536);
  static const SPrecompiledBlockEntry kEntry{4, 0, kLoop};
  static const PrecompiledBlockFn kTable[] = {Block_Loop};
  buckets[(kLoop[0] & 0xFFFF) ^ (kLoop[0] >> 16)] = {1, 0, &kEntry};
  for (bool withBlocks : {false, true})
  {
    SCOPED_TRACE(withBlocks ? "with the block" : "interpreter alone");
    CTestBoard b;
    if (withBlocks)
      LinkBlocks(b, buckets, kTable, 1);
    b.WriteWords(0x1000, {std::begin(kLoop), std::end(kLoop)});
    b.State().pc = kFirst;
    b.State().gpr[9] = 1000;
    uint64_t ran = 0;
    while (b.State().gpr[9] != 0 && ran < 100000)
      ran += b.Cpu().RunMIPS(40);
    EXPECT_EQ(b.State().gpr[8], 1000u);
    EXPECT_EQ(ran, 4000u);
    EXPECT_EQ(b.State().pc, kFirst + 16);
    EXPECT_EQ(b.Cpu().DecodeCache()[0x1000 >> 2].flags & kDecBlock, withBlocks ? kDecBlock : 0u);
  }
}
} // namespace

namespace
{
// Between two blocks the run loop makes the checks a call from the loop itself would: a block
// head reached with a delay slot pending is interpreted, and a breakpoint set on a block head
// stops the chain there.
TEST(MipsBlockContract, RunLoopGoesFromBlockToBlockOnlyWhereItWouldCallThem)
{
  static std::vector<SPrecompiledBlockBucket> buckets(65536);
  static const SPrecompiledBlockEntry kEntries[] = {{4, 0, kLoop}, {3, 1, kEnter}, {2, 2, kTwice}};
  static const PrecompiledBlockFn kTable[] = {Block_Loop, Block_Enter, Block_Twice};
  for (const SPrecompiledBlockEntry& entry : kEntries)
  {
    SPrecompiledBlockBucket& bucket = buckets[MIPS_BlockBucketOf(entry.code[0])];
    ASSERT_EQ(bucket.count, 0u) << "the test's runs need buckets of their own";
    bucket = {1, 0, &entry};
  }
  struct SOutcome
  {
    uint64_t r8, r9, r10, r11;
    uint32_t pc;
    std::vector<uint32_t> scriptCalls;
    uint32_t blockFlags;
  };
  auto run = [&](bool withBlocks)
  {
    CTestBoard b;
    if (withBlocks)
      LinkBlocks(b, buckets, kTable, 3);
    // kEnter, a spare word, the loop, a spin, r11 counted on the way back to the spin; kTwice.
    b.WriteWords(0x1000, {kEnter[0], kEnter[1], kEnter[2], kNop, kLoop[0], kLoop[1], kLoop[2], kLoop[3],
                          Branch(4, 0, 0, kFirst + 32, kFirst + 32), kNop, Addiu(11, 11, 1),
                          Branch(4, 0, 0, kFirst + 0x2C, kFirst + 32), kNop});
    b.WriteWords(0x1040, {kTwice[0], kTwice[1]});
    auto from = [&](uint32_t pc, uint64_t r9)
    {
      b.State().pc = pc;
      b.State().gpr[9] = r9;
      b.Cpu().RunMIPS(300);
    };
    from(kFirst, 3);        // decodes kEnter and the loop, attaching their blocks
    from(kFirst, 5);        // kEnter's block, then the loop's five times
    from(kFirst + 0x40, 0); // decodes kTwice: the loop's first word runs as a delay slot
    from(kFirst + 0x40, 0); // kTwice's block returns with that delay slot pending
    SOutcome out{};
    out.blockFlags = (b.Cpu().DecodeCache()[0x1000 >> 2].flags & kDecBlock) |
                     ((b.Cpu().DecodeCache()[0x1010 >> 2].flags & kDecBlock) << 1) |
                     ((b.Cpu().DecodeCache()[0x1040 >> 2].flags & kDecBlock) << 2);
    // A breakpoint on the loop's head; its callback answers 0, so its word does not run.
    EXPECT_TRUE(b.Cpu().SetBreakpoint(0x1010, 4));
    b.m_script = [](uint32_t, uint32_t, uint32_t) { return 0; };
    from(kFirst, 2);
    out.r8 = b.State().gpr[8];
    out.r9 = b.State().gpr[9];
    out.r10 = b.State().gpr[10];
    out.r11 = b.State().gpr[11];
    out.pc = b.State().pc;
    out.scriptCalls = b.m_scriptCalls;
    return out;
  };
  const SOutcome alone = run(false), blocks = run(true);
  EXPECT_EQ(alone.blockFlags, 0u);
  EXPECT_EQ(blocks.blockFlags, kDecBlock | (kDecBlock << 1) | (kDecBlock << 2));
  EXPECT_EQ(blocks.r8, alone.r8);
  EXPECT_EQ(blocks.r9, alone.r9);
  EXPECT_EQ(blocks.r10, alone.r10);
  EXPECT_EQ(blocks.r11, alone.r11);
  EXPECT_EQ(blocks.pc, alone.pc);
  EXPECT_EQ(blocks.scriptCalls, alone.scriptCalls);
  EXPECT_EQ(alone.scriptCalls, (std::vector<uint32_t>{4, 4}));
  EXPECT_EQ(alone.r8, 3u + 5u + 2u) << "three loops, and the delay slot twice; the breakpoint's word never ran";
}

// A block may cover words past the end of the run it is attached to. Entered at its second word,
// the loop below decodes its head last, so the head's run is that one word while its block
// covers all four. A breakpoint on the loop's branch, past that run, still stops there each
// time: set before the head is decoded, the block is not attached; set after, it is detached.
TEST(MipsBlockContract, BreakpointPastTheRunOfABlockStopsThere)
{
  static std::vector<SPrecompiledBlockBucket> buckets(65536);
  static const SPrecompiledBlockEntry kEntry{4, 0, kLoop};
  static const PrecompiledBlockFn kTable[] = {Block_Loop};
  buckets[MIPS_BlockBucketOf(kLoop[0])] = {1, 0, &kEntry};
  for (bool setFirst : {true, false})
  {
    SCOPED_TRACE(setFirst ? "set before the loop is decoded" : "set once the block is attached");
    CTestBoard b;
    LinkBlocks(b, buckets, kTable, 1);
    b.WriteWords(0x1000, {std::begin(kLoop), std::end(kLoop)});
    b.m_script = [](uint32_t, uint32_t, uint32_t) { return 1; };
    if (setFirst)
    {
      ASSERT_TRUE(b.Cpu().SetBreakpoint(0x1008, 7));
    }
    b.State().pc = kFirst + 4;
    b.State().gpr[9] = 3;
    b.Cpu().RunMIPS(100); // three passes of the branch
    const SMIPSDecodeEntry& head = b.Cpu().DecodeCache()[0x1000 >> 2];
    EXPECT_EQ(head.run, 1u) << "the head's run is not shorter than its block";
    EXPECT_EQ(head.flags & kDecBlock, setFirst ? 0u : kDecBlock);
    if (!setFirst)
    {
      ASSERT_TRUE(b.Cpu().SetBreakpoint(0x1008, 7));
    }
    b.State().pc = kFirst;
    b.State().gpr[9] = 5;
    b.Cpu().RunMIPS(100); // five more
    EXPECT_EQ(b.m_scriptCalls.size(), setFirst ? 8u : 5u);
    EXPECT_EQ(b.State().gpr[8], 7u);
  }
}

// A breakpoint detaches exactly the blocks whose guest code holds its word, up to the longest
// block there may be, and no block that ends before it, even one whose first word starts a
// longer block too.
TEST(MipsBlockContract, BreakpointDetachesTheBlocksThatHoldItsWord)
{
  std::vector<uint32_t> longCode(kMIPSMaxBlockWords - 2, Addiu(8, 8, 1));
  longCode.push_back(Branch(4, 0, 0, kFirst + 4 * (kMIPSMaxBlockWords - 2), kFirst));
  longCode.push_back(kNop);
  const SPrecompiledBlockEntry entries[] = {{kMIPSMaxBlockWords, 0, longCode.data()}, {4, 1, kLoop}};
  static const PrecompiledBlockFn kTable[] = {Block_Loop, LoopBlock<true, 12>};
  CMIPSBlockIndex index;
  std::string error;
  ASSERT_TRUE(index.Build(entries, kTable, error)) << error;
  struct SCase
  {
    const char* name;
    bool longBlock;
    uint32_t word; ///< the breakpoint's word, counted from the block's first
    bool detached;
  } const cases[] = {
      {"the long block's second word", true, 1, true},
      {"the long block's last word", true, kMIPSMaxBlockWords - 1, true},
      {"the word after the long block", true, kMIPSMaxBlockWords, false},
      {"the short block's last word", false, 3, true},
      {"the word after the short block", false, 4, false},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    CTestBoard b;
    SMIPSBoardLink link = b.Cpu().BoardLink();
    index.Attach(link);
    b.Cpu().SetBoardLink(link);
    if (c.longBlock)
      b.WriteWords(0x1000, longCode);
    else
      b.WriteWords(0x1000, {std::begin(kLoop), std::end(kLoop)});
    b.State().pc = kFirst;
    b.State().gpr[9] = 2;
    b.Cpu().RunMIPS(1); // decodes the run and attaches its block
    ASSERT_TRUE(b.Cpu().DecodeCache()[0x1000 >> 2].flags & kDecBlock);
    ASSERT_TRUE(b.Cpu().SetBreakpoint(0x1000 + 4 * c.word, 1));
    EXPECT_EQ((b.Cpu().DecodeCache()[0x1000 >> 2].flags & kDecBlock) == 0, c.detached);
  }
}

uint32_t gCountedLoopCalls = 0;
void Block_CountedLoop(CMIPSCpu& cpu, uint32_t arg)
{
  ++gCountedLoopCalls;
  Block_Loop(cpu, arg);
}

// A block runs its words as they lie in memory, so one whose words run into the next 4 KB page
// is never attached: the TLB may map that page anywhere, and even in kseg0 the next page may lie
// in another memory region. The replay runs the words each page's translation gives, and the
// machine's state is the interpreter's either way.
TEST(MipsBlockContract, BlockThatRunsIntoTheNextPageIsNotAttached)
{
  static std::vector<SPrecompiledBlockBucket> buckets(65536);
  static const SPrecompiledBlockEntry kEntry{4, 0, kLoop};
  static const PrecompiledBlockFn kTable[] = {Block_CountedLoop};
  buckets[MIPS_BlockBucketOf(kLoop[0])] = {1, 0, &kEntry};
  constexpr uint32_t kUser = 0x00010000; // a TLB-mapped even/odd page pair
  struct SCase
  {
    const char* name;
    uint32_t offset;   ///< where the loop lies in memory
    uint32_t entry;    ///< its virtual address
    uint32_t oddPage;  ///< physical page the TLB maps at kUser + 0x1000 (0: no mapping)
    bool blockRuns;
  } const cases[] = {
      {"kseg0, inside one page", 0x3FF0, 0x80003FF0, 0, true},
      {"kseg0, into the next page", 0x3FF8, 0x80003FF8, 0, false},
      {"kseg1, into the next page", 0x3FF8, 0xA0003FF8, 0, false},
      {"mapped, the next page elsewhere", 0x3FF8, kUser + 0xFF8, 0x6000, false},
      {"mapped, the next page next in memory", 0x3FF8, kUser + 0xFF8, 0x4000, false},
      {"mapped, inside one page", 0x3FE0, kUser + 0xFE0, 0x6000, true},
      {"kseg0, from low RAM into RAM", 0x7FFF8, 0x8007FFF8, 0, false},
      {"kseg0, from RAM into the boot ROM", 0x87FFF8, 0x887FFFF8, 0, false},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    struct SOutcome
    {
      uint64_t r8, r9, r10;
      uint32_t pc, calls;
    };
    auto run = [&](bool withBlocks)
    {
      CTestBoard b;
      if (withBlocks)
        LinkBlocks(b, buckets, kTable, 1);
      if (c.oddPage)
      {
        SMIPSState& s = b.State();
        s.cop0[kCop0PageMask] = 0;
        s.cop0[kCop0EntryHi] = kUser;
        s.cop0[kCop0EntryLo0] = (uint64_t{(c.offset & ~0xFFFu) >> 12} << 6) | 7;
        s.cop0[kCop0EntryLo1] = (uint64_t{c.oddPage >> 12} << 6) | 7;
        b.Cpu().WriteTLBEntry(0);
      }
      b.WriteWords(c.offset, {std::begin(kLoop), std::end(kLoop)});
      // What the mapping puts after the first page: r10 counted, then a spin.
      b.WriteWords(0x6000, {Addiu(10, 10, 1), Addiu(10, 10, 1), Branch(4, 0, 0, kUser + 8, kUser + 8), kNop});
      gCountedLoopCalls = 0;
      for (int pass = 0; pass < 2; ++pass) // the first decodes, the second may call the block
      {
        b.State().pc = c.entry;
        b.State().gpr[9] = 5;
        b.Cpu().RunMIPS(200);
      }
      return SOutcome{b.State().gpr[8], b.State().gpr[9], b.State().gpr[10], b.State().pc, gCountedLoopCalls};
    };
    const SOutcome alone = run(false), blocks = run(true);
    EXPECT_EQ(blocks.r8, alone.r8);
    EXPECT_EQ(blocks.r9, alone.r9);
    EXPECT_EQ(blocks.r10, alone.r10);
    EXPECT_EQ(blocks.pc, alone.pc);
    EXPECT_EQ(blocks.calls != 0, c.blockRuns);
  }
}

// Like a decoded run, an attached block is not compared with memory again: overwriting its
// words changes nothing until the decode cache is made again.
TEST(MipsBlockContract, AttachedBlockOutlivesItsGuestWords)
{
  static std::vector<SPrecompiledBlockBucket> buckets(65536);
  static const SPrecompiledBlockEntry kEntry{4, 0, kLoop};
  static const PrecompiledBlockFn kTable[] = {Block_Loop};
  buckets[(kLoop[0] & 0xFFFF) ^ (kLoop[0] >> 16)] = {1, 0, &kEntry};
  CTestBoard b;
  LinkBlocks(b, buckets, kTable, 1);
  b.WriteWords(0x1000, {std::begin(kLoop), std::end(kLoop)});
  b.State().pc = kFirst;
  b.State().gpr[9] = 100;
  b.Cpu().RunMIPS(4); // decodes the run and attaches the block
  ASSERT_TRUE(b.Cpu().DecodeCache()[0x1000 >> 2].flags & kDecBlock);
  b.WriteWord(0x1000, Addiu(8, 8, 5));
  uint64_t before = b.State().gpr[8];
  b.Cpu().RunMIPS(40); // ten more iterations through the block
  EXPECT_EQ(b.State().gpr[8], before + 10);
  b.Cpu().ClearDecodeCache();
  b.Cpu().RunMIPS(4); // decoded again from memory: the new word, and no block
  EXPECT_EQ(b.State().gpr[8], before + 15);
  EXPECT_FALSE(b.Cpu().DecodeCache()[0x1000 >> 2].flags & kDecBlock);
}
} // namespace

// The index is checked whole before any bucket is published: one bad entry leaves no blocks.
TEST(MipsBlockIndex, RefusesEntriesTheTableCannotServe)
{
  static const PrecompiledBlockFn kTable[] = {Block_Loop, nullptr};
  struct SCase
  {
    const char* name;
    SPrecompiledBlockEntry bad;
  };
  const SCase kCases[] = {
      {"index past the table", {4, 2, kLoop}},
      {"empty table slot", {4, 1, kLoop}},
      {"one guest word", {1, 0, kLoop}},
      {"no code", {4, 0, nullptr}},
  };
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const SPrecompiledBlockEntry entries[] = {{4, 0, kLoop}, c.bad};
    CMIPSBlockIndex index;
    std::string error;
    EXPECT_FALSE(index.Build(entries, kTable, error));
    EXPECT_NE(error.find("entry 1"), std::string::npos) << error;
    EXPECT_EQ(index.EntryCount(), 0u);
    SMIPSBoardLink link;
    link.blockBuckets = reinterpret_cast<const SPrecompiledBlockBucket*>(kTable); // must be cleared
    index.Attach(link);
    EXPECT_EQ(link.blockBuckets, nullptr);
    EXPECT_EQ(link.blockTableSize, 0u);
  }
}

TEST(MipsBlockIndex, BuiltIndexAttachesTheBlockAtDecode)
{
  static const PrecompiledBlockFn kTable[] = {Block_Loop};
  const SPrecompiledBlockEntry entries[] = {{4, 0, kLoop}};
  CMIPSBlockIndex index;
  std::string error;
  ASSERT_TRUE(index.Build(entries, kTable, error)) << error;
  CTestBoard b;
  SMIPSBoardLink link = b.Cpu().BoardLink();
  index.Attach(link);
  b.Cpu().SetBoardLink(link);
  b.WriteWords(0x1000, {std::begin(kLoop), std::end(kLoop)});
  b.State().pc = kFirst;
  b.State().gpr[9] = 3;
  b.Cpu().RunMIPS(4);
  EXPECT_EQ(b.Cpu().DecodeCache()[0x1000 / 4].block, Block_Loop);
}

// The stored form the plug-in embeds: what the generator lays out loads back to the same
// lookup, and a stored index whose counts or offsets do not fit its data, or whose entries the
// table cannot serve, is refused whole.
namespace
{
void Put32At(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
} // namespace

TEST(MipsBlockIndex, StoredIndexLoadsAndAttachesTheBlockAtDecode)
{
  static const PrecompiledBlockFn kTable[] = {Block_Loop, Block_Loop};
  // A second block with the same first word sits in the same bucket, sorted by its second word.
  const uint32_t twin[] = {kLoop[0], kLoop[1] + 4, kLoop[2], kLoop[3]};
  const SPrecompiledBlockEntry entries[] = {{4, 1, twin}, {4, 0, kLoop}};
  const std::vector<uint8_t> stored = MIPS_BlockIndexBytes(entries);
  EXPECT_EQ(stored.size(), kMIPSBlockIndexHeaderBytes + 2 * kMIPSBlockRecordBytes + 8 * 4);
  CMIPSBlockIndex index;
  std::string error;
  ASSERT_TRUE(index.Load(stored, kTable, error)) << error;
  EXPECT_EQ(index.EntryCount(), 2u);
  CTestBoard b;
  SMIPSBoardLink link = b.Cpu().BoardLink();
  index.Attach(link);
  b.Cpu().SetBoardLink(link);
  const SPrecompiledBlockBucket& bucket = link.blockBuckets[MIPS_BlockBucketOf(kLoop[0])];
  ASSERT_EQ(bucket.count, 2u);
  EXPECT_EQ(bucket.entries[0].code[1], kLoop[1]);
  EXPECT_EQ(bucket.entries[1].code[1], kLoop[1] + 4);
  b.WriteWords(0x1000, {std::begin(kLoop), std::end(kLoop)});
  b.State().pc = kFirst;
  b.State().gpr[9] = 3;
  b.Cpu().RunMIPS(4);
  EXPECT_EQ(b.Cpu().DecodeCache()[0x1000 / 4].block, Block_Loop);
}

TEST(MipsBlockIndex, StoredIndexThatDoesNotFitIsRefused)
{
  static const PrecompiledBlockFn kTable[] = {Block_Loop};
  const SPrecompiledBlockEntry entries[] = {{4, 0, kLoop}};
  const std::vector<uint8_t> good = MIPS_BlockIndexBytes(entries);
  const size_t bucketAt = size_t{MIPS_BlockBucketOf(kLoop[0])} * kMIPSBlockRecordBytes;
  const size_t entryAt = kMIPSBlockIndexHeaderBytes;
  struct SCase
  {
    const char* name;
    void (*spoil)(std::vector<uint8_t>& bytes, size_t bucketAt, size_t entryAt);
    const char* reason;
  };
  const SCase kCases[] = {
      {"shorter than the buckets", [](auto& s, size_t, size_t) { s.resize(kMIPSBlockIndexHeaderBytes - 16); },
       "shorter"},
      {"count past the entries", [](auto& s, size_t b, size_t) { Put32At(s, b, 3); }, "do not match"},
      {"entries not after the buckets", [](auto& s, size_t b, size_t) { Put32At(s, b + 8, 0x20); }, "out of place"},
      {"code offset past the end", [](auto& s, size_t, size_t e) { Put32At(s, e + 8, 0x7FFFFFF0); }, "outside"},
      {"code offset into the entries", [](auto& s, size_t, size_t e) { Put32At(s, e + 8, uint32_t(e)); },
       "outside"},
      {"code offset high word", [](auto& s, size_t, size_t e) { Put32At(s, e + 12, 1); }, "outside"},
      {"more words than stored", [](auto& s, size_t, size_t e) { Put32At(s, e, 5); }, "outside"},
      {"one guest word", [](auto& s, size_t, size_t e) { Put32At(s, e, 1); }, "two guest words"},
      {"table index past the table", [](auto& s, size_t, size_t e) { Put32At(s, e + 4, 1); }, "past the end"},
      {"entry in the wrong bucket",
       [](auto& s, size_t b, size_t)
       {
         const size_t other = b == 0 ? 16 : 0;
         Put32At(s, b, 0);
         Put32At(s, b + 8, 0);
         Put32At(s, other, 1);
         Put32At(s, other + 8, kMIPSBlockIndexHeaderBytes);
       },
       "wrong bucket"},
      {"ragged code", [](auto& s, size_t, size_t) { s.push_back(0); }, "do not match"},
  };
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stored = good;
    c.spoil(stored, bucketAt, entryAt);
    CMIPSBlockIndex index;
    std::string error;
    EXPECT_FALSE(index.Load(stored, kTable, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(index.EntryCount(), 0u);
    SMIPSBoardLink link;
    index.Attach(link);
    EXPECT_EQ(link.blockBuckets, nullptr);
  }
  CMIPSBlockIndex index;
  std::string error;
  EXPECT_TRUE(index.Load(good, kTable, error)) << error;
}

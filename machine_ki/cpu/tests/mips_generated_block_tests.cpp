// Blocks generated from the test kernels' own runs: each one meets the contract from random
// states, and each kernel gives the same reports and the same final state with its blocks as
// with the interpreter alone.
#include "machine_ki/cpu/mips_block_index.h"
#include "machine_ki/cpu/mips_block_support.h"
#include "machine_ki/cpu/tests/block_checker.h"
#include "machine_ki/cpu/tests/test_board.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Tests blocks made for six kernels in two ways: each block alone through CheckBlockContract, then
// each whole kernel on two boards, one with the blocks attached and one without, which must end
// alike. One kernel table drives both tests. The arrays declared here are defined elsewhere, and
// each list ends at the first entry whose block is null.
extern const SGeneratedBlock kGeneratedBlocks_lcg[], kGeneratedBlocks_crc[], kGeneratedBlocks_sort[],
    kGeneratedBlocks_arith64[], kGeneratedBlocks_likely[], kGeneratedBlocks_fpu[];

namespace
{
struct SKernel
{
  const char* name;
  const SGeneratedBlock* blocks;
  // ORed into cop0[12] (Status) before the run; only fpu needs it, for bit 26 (FR, the 32-register
  // FPU model).
  uint64_t status;
};
const SKernel kKernels[] = {
    {"lcg", kGeneratedBlocks_lcg, 0},       {"crc", kGeneratedBlocks_crc, 0},
    {"sort", kGeneratedBlocks_sort, 0},     {"arith64", kGeneratedBlocks_arith64, 0},
    {"likely", kGeneratedBlocks_likely, 0}, {"fpu", kGeneratedBlocks_fpu, 1ull << 26},
};

// The results point into the list itself, which must outlive them and must have its null-block end
// entry, as no length is passed.
std::vector<const SGeneratedBlock*> BlocksOf(const SGeneratedBlock* list)
{
  std::vector<const SGeneratedBlock*> blocks;
  for (; list->block; ++list)
    blocks.push_back(list);
  return blocks;
}

TEST(MipsGeneratedBlocks, EveryBlockMeetsTheContract)
{
  for (const SKernel& k : kKernels)
  {
    std::vector<const SGeneratedBlock*> blocks = BlocksOf(k.blocks);
    // An empty list would let the loop below pass without checking anything.
    EXPECT_GT(blocks.size(), 3u) << k.name;
    for (const SGeneratedBlock* b : blocks)
    {
      SCOPED_TRACE(std::string(k.name) + " run at " + std::to_string(b->offset));
      EXPECT_EQ(CheckBlockContract({b->code, b->words, b->block}, b->offset, 6), "");
    }
  }
}

void AttachBlocks(CMIPSCpu& cpu, const CMIPSBlockIndex& index)
{
  // Attach works on a local copy, so the processor gets the result only through SetBoardLink.
  SMIPSBoardLink link = cpu.BoardLink();
  index.Attach(link);
  cpu.SetBoardLink(link);
}

TEST(MipsGeneratedBlocks, KernelsRunTheSameWithAndWithoutBlocks)
{
  for (const SKernel& k : kKernels)
  {
    SCOPED_TRACE(k.name);
    std::string path = std::string(ZORV_MIPS_KERNEL_BUILD_DIR) + "/mips_kernel_" + k.name + "_bare.bin";
    CMIPSBlockIndex index;
    std::string error;
    ASSERT_TRUE(index.BuildFromList(k.blocks, error)) << error;
    for (uint32_t slice : {1000u, 7919u})
    {
      SCOPED_TRACE(slice);
      CTestBoard plain, fast;
      for (CTestBoard* b : {&plain, &fast})
      {
        ASSERT_TRUE(b->LoadFile(path, 0x1000)) << path;
        b->State().pc = 0x80001000;
        b->State().cop0[12] |= k.status;
      }
      AttachBlocks(fast.Cpu(), index);
      uint64_t plainCycles = plain.RunProgram(slice, 2000000000ull);
      uint64_t fastCycles = fast.RunProgram(slice, 2000000000ull);
      EXPECT_TRUE(plain.m_done);
      EXPECT_EQ(fast.m_reports, plain.m_reports);
      EXPECT_EQ(fastCycles, plainCycles);
      // Compares raw bytes, so bookkeeping such as executed and hiloReady must match too, not just
      // registers.
      EXPECT_EQ(std::memcmp(&fast.State(), &plain.State(), sizeof(SMIPSState)), 0);
      EXPECT_EQ(std::memcmp(fast.Memory(), plain.Memory(), kMIPSMemorySize), 0);
      // Without this count, the comparisons above would also pass if no block had been attached
      // and both boards had only interpreted.
      uint32_t attached = 0;
      for (uint32_t i = 0; i < 0x20000; ++i)
        attached += (fast.Cpu().DecodeCache()[i].flags & kDecBlock) != 0;
      EXPECT_GT(attached, 3u);
    }
  }
}
} // namespace

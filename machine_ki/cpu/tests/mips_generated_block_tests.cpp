// Blocks generated from the test kernels' own runs: each one meets the contract from random
// states, and each kernel gives the same reports and the same final state with its blocks as
// with the interpreter alone.
#include "machine_ki/cpu/mips_block_support.h"
#include "machine_ki/cpu/tests/block_checker.h"
#include "machine_ki/cpu/tests/test_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern const SGeneratedBlock kGeneratedBlocks_lcg[], kGeneratedBlocks_crc[], kGeneratedBlocks_sort[],
    kGeneratedBlocks_arith64[], kGeneratedBlocks_likely[], kGeneratedBlocks_fpu[];

namespace
{
struct SKernel
{
  const char* name;
  const SGeneratedBlock* blocks;
  uint64_t status;
};
const SKernel kKernels[] = {
    {"lcg", kGeneratedBlocks_lcg, 0},       {"crc", kGeneratedBlocks_crc, 0},
    {"sort", kGeneratedBlocks_sort, 0},     {"arith64", kGeneratedBlocks_arith64, 0},
    {"likely", kGeneratedBlocks_likely, 0}, {"fpu", kGeneratedBlocks_fpu, 1ull << 26},
};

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
    EXPECT_GT(blocks.size(), 3u) << k.name;
    for (const SGeneratedBlock* b : blocks)
    {
      SCOPED_TRACE(std::string(k.name) + " run at " + std::to_string(b->offset));
      EXPECT_EQ(CheckBlockContract({b->code, b->words, b->block}, b->offset, 6), "");
    }
  }
}

/// The block index the run loop searches: 65,536 buckets by the first word's two halves, each
/// sorted by the first two words.
class CBlockIndex
{
public:
  explicit CBlockIndex(const std::vector<const SGeneratedBlock*>& blocks) : m_buckets(65536)
  {
    for (uint32_t i = 0; i < blocks.size(); ++i)
    {
      m_table.push_back(blocks[i]->block);
      m_entries.push_back({blocks[i]->words, i, blocks[i]->code});
    }
    auto bucketOf = [](const SPrecompiledBlockEntry& e) { return (e.code[0] & 0xFFFF) ^ (e.code[0] >> 16); };
    auto key = [](const SPrecompiledBlockEntry& e) { return e.code[0] | (static_cast<uint64_t>(e.code[1]) << 32); };
    std::sort(m_entries.begin(), m_entries.end(),
              [&](const auto& a, const auto& b)
              { return bucketOf(a) != bucketOf(b) ? bucketOf(a) < bucketOf(b) : key(a) < key(b); });
    for (size_t i = 0; i < m_entries.size(); ++i)
    {
      SPrecompiledBlockBucket& bucket = m_buckets[bucketOf(m_entries[i])];
      if (bucket.count++ == 0)
        bucket.entries = &m_entries[i];
    }
  }
  void Attach(CMIPSCpu& cpu) const
  {
    SMIPSBoardLink link = cpu.BoardLink();
    link.blockBuckets = m_buckets.data();
    link.blockTable = m_table.data();
    link.blockTableSize = static_cast<uint32_t>(m_table.size());
    cpu.SetBoardLink(link);
  }

private:
  std::vector<SPrecompiledBlockBucket> m_buckets;
  std::vector<SPrecompiledBlockEntry> m_entries;
  std::vector<PrecompiledBlockFn> m_table;
};

TEST(MipsGeneratedBlocks, KernelsRunTheSameWithAndWithoutBlocks)
{
  for (const SKernel& k : kKernels)
  {
    SCOPED_TRACE(k.name);
    std::string path = std::string(ZORV_MIPS_KERNEL_BUILD_DIR) + "/mips_kernel_" + k.name + "_bare.bin";
    CBlockIndex index(BlocksOf(k.blocks));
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
      index.Attach(fast.Cpu());
      uint64_t plainCycles = plain.RunProgram(slice, 2000000000ull);
      uint64_t fastCycles = fast.RunProgram(slice, 2000000000ull);
      EXPECT_TRUE(plain.m_done);
      EXPECT_EQ(fast.m_reports, plain.m_reports);
      EXPECT_EQ(fastCycles, plainCycles);
      EXPECT_EQ(std::memcmp(&fast.State(), &plain.State(), sizeof(SMIPSState)), 0);
      EXPECT_EQ(std::memcmp(fast.Memory(), plain.Memory(), kMIPSMemorySize), 0);
      uint32_t attached = 0;
      for (uint32_t i = 0; i < 0x20000; ++i)
        attached += (fast.Cpu().DecodeCache()[i].flags & kDecBlock) != 0;
      EXPECT_GT(attached, 3u);
    }
  }
}
} // namespace

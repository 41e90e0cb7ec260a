#include "machine_ki/cpu/mips_block_index.h"

#include "machine_ki/cpu/mips_block_support.h"

#include <algorithm>

namespace
{
uint64_t KeyOf(const SPrecompiledBlockEntry& e) { return e.code[0] | (static_cast<uint64_t>(e.code[1]) << 32); }
} // namespace

bool CMIPSBlockIndex::Build(std::span<const SPrecompiledBlockEntry> entries, std::span<const PrecompiledBlockFn> table,
                            std::string& error)
{
  m_buckets.clear();
  m_entries.clear();
  m_table = {};
  for (size_t i = 0; i < entries.size(); ++i)
  {
    const SPrecompiledBlockEntry& e = entries[i];
    const char* why = nullptr;
    if (e.blockIndex >= table.size())
      why = "block index past the end of the block table";
    else if (!table[e.blockIndex])
      why = "block table slot without a routine";
    else if (e.words < 2 || !e.code)
      why = "fewer than two guest words";
    if (why)
    {
      error = "block index entry " + std::to_string(i) + ": " + why;
      return false;
    }
  }
  if (entries.empty())
    return true;
  m_entries.assign(entries.begin(), entries.end());
  std::sort(m_entries.begin(), m_entries.end(),
            [](const SPrecompiledBlockEntry& a, const SPrecompiledBlockEntry& b)
            {
              const uint32_t ba = MIPS_BlockBucketOf(a.code[0]), bb = MIPS_BlockBucketOf(b.code[0]);
              return ba != bb ? ba < bb : KeyOf(a) < KeyOf(b);
            });
  m_buckets.assign(kMIPSBlockBuckets, SPrecompiledBlockBucket{});
  for (SPrecompiledBlockEntry& e : m_entries)
  {
    SPrecompiledBlockBucket& bucket = m_buckets[MIPS_BlockBucketOf(e.code[0])];
    if (bucket.count++ == 0)
      bucket.entries = &e;
  }
  m_table = table;
  return true;
}

bool CMIPSBlockIndex::BuildFromList(const SGeneratedBlock* list, std::string& error)
{
  std::vector<PrecompiledBlockFn> table;
  std::vector<SPrecompiledBlockEntry> entries;
  for (; list && list->block; ++list)
  {
    entries.push_back({list->words, static_cast<uint32_t>(table.size()), list->code});
    table.push_back(list->block);
  }
  m_ownTable = std::move(table);
  return Build(entries, m_ownTable, error);
}

void CMIPSBlockIndex::Attach(SMIPSBoardLink& link) const
{
  const bool any = !m_entries.empty();
  link.blockBuckets = any ? m_buckets.data() : nullptr;
  link.blockTable = any ? m_table.data() : nullptr;
  link.blockTableSize = any ? static_cast<uint32_t>(m_table.size()) : 0;
}

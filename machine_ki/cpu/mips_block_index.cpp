/*
 * Builds the sorted, bucketed table of precompiled blocks that LookUpBlock searches, and converts
 * it to and from a little-endian byte form. Load and BuildFromList both turn their input into an
 * entry list and finish in Build, which checks it, sorts it and links the buckets to it. Attach
 * then hands raw pointers into this object's storage and the block table to the board link. A link
 * therefore has to be attached again after a later build or load, and must not be used once the
 * index is gone.
 */
#include "machine_ki/cpu/mips_block_index.h"

#include "machine_ki/cpu/mips_block_support.h"

#include <algorithm>

namespace
{
// The second guest word lands in the high half, matching the 64-bit value LookUpBlock reads from
// guest memory for its binary search. Needs at least two code words.
uint64_t KeyOf(const SPrecompiledBlockEntry& e) { return e.code[0] | (static_cast<uint64_t>(e.code[1]) << 32); }

// Sorting by bucket first makes each bucket one contiguous stretch. First word 0x10000001 falls in
// bucket 0x0001 ^ 0x1000 = 0x1001. A different order here would break the binary search in
// LookUpBlock.
bool KeyLess(const SPrecompiledBlockEntry& a, const SPrecompiledBlockEntry& b)
{
  const uint32_t ba = MIPS_BlockBucketOf(a.code[0]), bb = MIPS_BlockBucketOf(b.code[0]);
  return ba != bb ? ba < bb : KeyOf(a) < KeyOf(b);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Put64(std::vector<uint8_t>& out, size_t at, uint64_t v)
{
  Put32(out, at, static_cast<uint32_t>(v));
  Put32(out, at + 4, static_cast<uint32_t>(v >> 32));
}

uint32_t Get32(std::span<const uint8_t> in, size_t at)
{
  // The top byte is widened before its shift because a byte of 0x80 or more shifted by 24 would
  // not fit a signed int.
  return in[at] | (in[at + 1] << 8) | (in[at + 2] << 16) | (static_cast<uint32_t>(in[at + 3]) << 24);
}

uint64_t Get64(std::span<const uint8_t> in, size_t at)
{
  return Get32(in, at) | (static_cast<uint64_t>(Get32(in, at + 4)) << 32);
}
} // namespace

// Does no validation: each entry must already have a readable code pointer and two or more words.
// Entries with equal keys keep their input order.
std::vector<uint8_t> MIPS_BlockIndexBytes(std::span<const SPrecompiledBlockEntry> input)
{
  std::vector<SPrecompiledBlockEntry> entries(input.begin(), input.end());
  std::stable_sort(entries.begin(), entries.end(), KeyLess);
  size_t codeWords = 0;
  for (const SPrecompiledBlockEntry& e : entries)
    codeWords += e.words;
  const size_t entriesAt = kMIPSBlockIndexHeaderBytes;
  const size_t codeAt = entriesAt + entries.size() * kMIPSBlockRecordBytes;
  std::vector<uint8_t> out(codeAt + codeWords * 4, 0);
  size_t code = codeAt;
  for (size_t i = 0; i < entries.size(); ++i)
  {
    const SPrecompiledBlockEntry& e = entries[i];
    const size_t bucketAt = size_t{MIPS_BlockBucketOf(e.code[0])} * kMIPSBlockRecordBytes;
    const uint32_t count = Get32(out, bucketAt);
    // Only the first entry met for a bucket sets its offset; sorting puts the others right behind
    // it, so the count is enough to find them.
    if (count == 0)
      Put64(out, bucketAt + 8, entriesAt + i * kMIPSBlockRecordBytes);
    Put32(out, bucketAt, count + 1);
    const size_t at = entriesAt + i * kMIPSBlockRecordBytes;
    Put32(out, at, e.words);
    Put32(out, at + 4, e.blockIndex);
    Put64(out, at + 8, code);
    for (uint32_t w = 0; w < e.words; ++w, code += 4)
      Put32(out, code, e.code[w]);
  }
  return out;
}

bool CMIPSBlockIndex::Load(std::span<const uint8_t> stored, std::span<const PrecompiledBlockFn> table,
                           std::string& error)
{
  // Dropped before any check, so a refused load also loses the index held earlier.
  m_buckets.clear();
  m_entries.clear();
  m_table = {};
  m_code.clear();
  if (stored.size() < kMIPSBlockIndexHeaderBytes)
  {
    error = "block index shorter than its bucket table";
    return false;
  }
  // The buckets must hold the entries in order, back to back, right after the bucket table.
  uint64_t entryCount = 0;
  for (uint32_t b = 0; b < kMIPSBlockBuckets; ++b)
  {
    const size_t at = size_t{b} * kMIPSBlockRecordBytes;
    const uint32_t count = Get32(stored, at);
    const uint64_t first = Get64(stored, at + 8);
    // With two entries in bucket 0 and the next one in bucket 5, bucket 5 must give 1048576 + 2 *
    // 16 = 1048608. An empty bucket's offset is not looked at.
    if (count != 0 && first != kMIPSBlockIndexHeaderBytes + entryCount * kMIPSBlockRecordBytes)
    {
      error = "bucket " + std::to_string(b) + ": entries out of place";
      return false;
    }
    entryCount += count;
  }
  const uint64_t codeAt = kMIPSBlockIndexHeaderBytes + entryCount * kMIPSBlockRecordBytes;
  // The first test keeps the subtraction from wrapping and bounds the entry count by the data size
  // before anything is allocated from it.
  if (codeAt > stored.size() || (stored.size() - codeAt) % 4 != 0)
  {
    error = "block index counts do not match its size";
    return false;
  }
  std::vector<uint32_t> code((stored.size() - codeAt) / 4);
  for (size_t w = 0; w < code.size(); ++w)
    code[w] = Get32(stored, codeAt + 4 * w);
  std::vector<SPrecompiledBlockEntry> entries(entryCount);
  for (uint64_t i = 0; i < entryCount; ++i)
  {
    const size_t at = kMIPSBlockIndexHeaderBytes + i * kMIPSBlockRecordBytes;
    const uint32_t words = Get32(stored, at);
    const uint64_t offset = Get64(stored, at + 8);
    const char* why = nullptr;
    // Two words are required before KeyLess may read code[0] and code[1]. The last test divides
    // the remaining bytes instead of multiplying the word count, so it cannot overflow.
    if (words < 2)
      why = "fewer than two guest words";
    else if (words > kMIPSMaxBlockWords)
      why = "more guest words than a block may cover";
    else if (offset < codeAt || offset > stored.size() || (offset - codeAt) % 4 != 0 ||
             words > (stored.size() - offset) / 4)
      why = "guest code outside the index";
    if (why)
    {
      error = "block index entry " + std::to_string(i) + ": " + why;
      return false;
    }
    // A byte offset of codeAt + 12 becomes a pointer to code[3].
    entries[i] = {words, Get32(stored, at + 4), code.data() + (offset - codeAt) / 4};
    // Equal keys pass, since several blocks may share their first two words.
    if (i > 0 && KeyLess(entries[i], entries[i - 1]))
    {
      error = "block index entry " + std::to_string(i) + ": out of order";
      return false;
    }
  }
  // Each entry must sit in the bucket its first word selects.
  uint64_t i = 0;
  // The counts add up to entryCount, so i stays inside the entries.
  for (uint32_t b = 0; b < kMIPSBlockBuckets; ++b)
    for (uint32_t n = Get32(stored, size_t{b} * kMIPSBlockRecordBytes); n > 0; --n, ++i)
      if (MIPS_BlockBucketOf(entries[i].code[0]) != b)
      {
        error = "block index entry " + std::to_string(i) + ": in the wrong bucket";
        return false;
      }
  // The code moves with the vector's buffer, so the entries' pointers stay good.
  m_code = std::move(code);
  if (Build(entries, table, error))
    return true;
  m_code.clear();
  return false;
}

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
    else if (e.words > kMIPSMaxBlockWords)
      why = "more guest words than a block may cover";
    if (why)
    {
      error = "block index entry " + std::to_string(i) + ": " + why;
      return false;
    }
  }
  if (entries.empty())
    return true;
  m_entries.assign(entries.begin(), entries.end());
  std::sort(m_entries.begin(), m_entries.end(), KeyLess);
  // m_entries has its final size by now; growing it later would invalidate the bucket pointers
  // taken below.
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
    // The table size before the push is the slot this routine is about to get, so the first block
    // has index 0. A null list yields an empty index and succeeds.
    entries.push_back({list->words, static_cast<uint32_t>(table.size()), list->code});
    table.push_back(list->block);
  }
  // Stored in the member first because Build keeps only a span of the table, which would dangle
  // over a local vector.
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

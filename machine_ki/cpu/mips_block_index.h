// The block index the run loop searches: 65,536 buckets keyed by the first guest word's two
// halves, each sorted by the first two words. Built once, read-only afterwards.
#pragma once

#include "machine_ki/cpu/mips_cpu.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct SGeneratedBlock;

constexpr uint32_t kMIPSBlockBuckets = 65536;

/// The stored index: the bucket table (kMIPSBlockBuckets records of 16 bytes: u32 count, u32 0,
/// u64 byte offset of the bucket's first entry), then the entries in bucket order (16 bytes: u32
/// words, u32 table index, u64 byte offset of the guest code), then the guest code words. All
/// little-endian; offsets count from the start of the index and become pointers when it loads.
constexpr uint32_t kMIPSBlockRecordBytes = 16;
constexpr uint32_t kMIPSBlockIndexHeaderBytes = kMIPSBlockBuckets * kMIPSBlockRecordBytes;

/// Lays out `entries` (their code read through each entry's pointer) in the stored form.
std::vector<uint8_t> MIPS_BlockIndexBytes(std::span<const SPrecompiledBlockEntry> entries);

/// The bucket of a run whose first guest word is `word`.
constexpr uint32_t MIPS_BlockBucketOf(uint32_t word) { return (word & 0xFFFF) ^ (word >> 16); }

class CMIPSBlockIndex
{
public:
  /// Takes the entries (copied; their code arrays must outlive the index) and the block table.
  /// Every entry is checked before any bucket is built: a table index at or past `table.size()`,
  /// fewer than two guest words, more than kMIPSMaxBlockWords or no code refuses the whole index (false, reason in `error`),
  /// which then stays empty.
  bool Build(std::span<const SPrecompiledBlockEntry> entries, std::span<const PrecompiledBlockFn> table,
             std::string& error);
  /// Builds from a generator's block list (ended by a null routine); the list's order gives the
  /// table indexes.
  bool BuildFromList(const SGeneratedBlock* list, std::string& error);
  /// Loads the stored form (MIPS_BlockIndexBytes). Every count and offset is checked against the
  /// data and every entry against the table before anything is published; a refused index stays
  /// empty (false, reason in `error`).
  bool Load(std::span<const uint8_t> stored, std::span<const PrecompiledBlockFn> table, std::string& error);
  /// Points the link at the buckets and the table; an empty index clears them (no blocks).
  void Attach(SMIPSBoardLink& link) const;
  uint32_t EntryCount() const { return static_cast<uint32_t>(m_entries.size()); }

private:
  std::vector<SPrecompiledBlockBucket> m_buckets;
  std::vector<SPrecompiledBlockEntry> m_entries;
  std::span<const PrecompiledBlockFn> m_table;
  std::vector<PrecompiledBlockFn> m_ownTable; ///< the table when built from a list
  std::vector<uint32_t> m_code;               ///< the guest code of a loaded index
};

#include "machine_ki/board/ki_block_table.h"
#include "machine_ki/cpu/mips_block_index.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace
{
std::mutex g_loadLock;
bool g_loadDone = false;                             // guarded by g_loadLock
// Published once; owned here so that it goes when the plug-in is unloaded (no processor is left
// by then), not leaked past the library that holds its blocks.
std::unique_ptr<CMIPSBlockIndex> g_owned;            // guarded by g_loadLock
std::atomic<const CMIPSBlockIndex*> g_index{nullptr}; // g_owned's index once published
} // namespace

void KIBlocks_LoadIndex(PFN_KIInflateScrambled inflate)
{
  if (!inflate)
    return;
  std::lock_guard<std::mutex> lock(g_loadLock);
  if (g_loadDone)
    return;
  g_loadDone = true;
  uint32_t inflatedSize = 0, storedSize = 0;
  const void* stored = KIBlocks_StoredIndex(&inflatedSize, &storedSize);
  if (!stored)
    return;
  std::vector<uint8_t> bytes(inflatedSize);
  const int32_t got = inflate(bytes.data(), stored, inflatedSize, storedSize, false, KI_BLOCK_INDEX_SELECTOR_A,
                              KI_BLOCK_INDEX_SELECTOR_B);
  std::string error;
  auto index = std::make_unique<CMIPSBlockIndex>();
  if (got != static_cast<int32_t>(inflatedSize))
    error = "the stored block index does not unpack";
  else if (!index->Load(bytes, std::span(kPrecompiledBlockTable, kPrecompiledBlockTableSize), error))
    error.insert(0, "the block index is refused: ");
  if (!error.empty())
  {
    std::fprintf(stderr, "KI: precompiled blocks not used: %s\n", error.c_str());
    return;
  }
  g_owned = std::move(index);
  g_index.store(g_owned.get(), std::memory_order_release);
}

const CMIPSBlockIndex& KIBlocks_Index()
{
  static const CMIPSBlockIndex s_empty;
  const CMIPSBlockIndex* index = g_index.load(std::memory_order_acquire);
  return index ? *index : s_empty;
}

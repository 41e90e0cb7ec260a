#include "machine_ki/board/ki_block_table.h"
#include "machine_ki/cpu/mips_block_index.h"

#include <cstdio>
#include <span>
#include <string>
#include <vector>

const CMIPSBlockIndex& KIBlocks_Index()
{
  // Built on first use under the language's thread-safe static initialisation.
  static const CMIPSBlockIndex s_index = []
  {
    std::vector<SPrecompiledBlockEntry> entries;
    for (const SGeneratedBlock* b = kKIGeneratedBlocks; b->block; ++b)
    {
      // The list and the table come from one generator run: a block's table slot is its place.
      entries.push_back({b->words, static_cast<uint32_t>(entries.size()), b->code});
    }
    CMIPSBlockIndex index;
    std::string error;
    if (!index.Build(entries, std::span(kPrecompiledBlockTable, kPrecompiledBlockTableSize), error))
      std::fprintf(stderr, "KI: precompiled blocks not used: %s\n", error.c_str());
    return index;
  }();
  return s_index;
}

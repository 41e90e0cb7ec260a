// The empty block table: every run is interpreted.
#include "machine_ki/board/ki_block_table.h"

const PrecompiledBlockFn kPrecompiledBlockTable[1] = {nullptr};
const uint32_t kPrecompiledBlockTableSize = 0;
const SGeneratedBlock kKIGeneratedBlocks[1] = {{nullptr, nullptr, 0, 0}};

const void* KIBlocks_StoredIndex(uint32_t* inflatedSize, uint32_t* storedSize)
{
  *inflatedSize = *storedSize = 0;
  return nullptr;
}

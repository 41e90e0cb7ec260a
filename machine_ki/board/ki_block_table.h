// The machine's precompiled blocks: the routine table and the generator's list that keys them
// by guest code. The build links either the blocks generated for the demo images or an empty
// table; with an empty table the interpreter runs alone.
#pragma once

#include "machine_ki/cpu/mips_block_support.h"

/// The block routines, indexed by the table index each block-index entry carries.
extern const PrecompiledBlockFn kPrecompiledBlockTable[];
extern const uint32_t kPrecompiledBlockTableSize;
/// The generator's list for the same routines, ended by a null routine.
extern const SGeneratedBlock kKIGeneratedBlocks[];

class CMIPSBlockIndex;
/// The process-wide block index, built and checked on first use; read-only afterwards and
/// shared by every machine. A refused index is logged once and leaves the machine without blocks.
const CMIPSBlockIndex& KIBlocks_Index();

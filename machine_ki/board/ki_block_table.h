// The machine's precompiled blocks: the routine table and the generator's list that keys them
// by guest code. The build links either the blocks generated for the demo images or an empty
// table; with an empty table the interpreter runs alone.
#pragma once

#include "machine_ki/board/ki_cpu_port.h"
#include "machine_ki/cpu/mips_block_support.h"

/// The block routines, indexed by the table index each block-index entry carries.
extern const PrecompiledBlockFn kPrecompiledBlockTable[];
extern const uint32_t kPrecompiledBlockTableSize;
/// The generator's list for the same routines, ended by a null routine.
extern const SGeneratedBlock kKIGeneratedBlocks[];

/// The block index in its stored form, packed (deflated, then scrambled by words); null with the
/// empty table. `inflatedSize` is the unpacked size, `storedSize` the packed one.
const void* KIBlocks_StoredIndex(uint32_t* inflatedSize, uint32_t* storedSize);

class CMIPSBlockIndex;
/// Unpacks the stored index through `inflate`, checks it against the block table and publishes
/// it. Done once per process: later calls return at once. Without an inflater nothing happens
/// (a later call with one still loads). A refused index is logged and leaves every machine
/// without blocks.
void KIBlocks_LoadIndex(PFN_KIInflateScrambled inflate);
/// The published index (empty before KIBlocks_LoadIndex loaded one); read-only, shared by
/// every machine.
const CMIPSBlockIndex& KIBlocks_Index();

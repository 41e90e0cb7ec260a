// What generated precompiled blocks include: the processor's state, the run loop's pc step, the
// interpreter's dispatch and its inline handlers of the frequent instructions, plus the record
// that lists a generated block with its guest code.
#pragma once

#include "machine_ki/cpu/mips_cpu_private.h"
#include "machine_ki/cpu/mips_hot_ops.h"

/// One generated block: the routine and the guest words it was made from.
struct SGeneratedBlock
{
  PrecompiledBlockFn block; ///< null ends the list
  const uint32_t* code;
  uint32_t words;
  uint32_t offset; ///< memory offset of the run it was generated from
};

// The precompiled-block contract checker: runs a block and the interpreter over the same guest
// run from the same random state, and reports the first difference in what either left behind.
#pragma once

#include "machine_ki/cpu/mips_cpu.h"

#include <cstdint>
#include <string>

struct SBlockUnderTest
{
  const uint32_t* code; ///< the run's guest words
  uint32_t words;       ///< the run's length, delay slot included
  PrecompiledBlockFn block;
};

struct SBlockCheckOptions
{
  uint32_t codeOffset = 0x1000; ///< memory offset the run is placed at (kseg0 0x80000000 + offset)
  /// The one difference a block may show: an I/O read handler seeing a count that lags the
  /// interpreter's (never below the count at entry). Our own blocks keep the count exact.
  bool allowReadLag = false;
  /// ORed into Status before the run (FR, IE, interrupt masks), after the random FR choice.
  uint64_t statusSet = 0;
  uint64_t causeSet = 0; ///< ORed into Cause (pending interrupt lines)
};

/// Runs the block and the interpreter from the states that seeds firstSeed .. firstSeed +
/// seeds - 1 make. Empty when, for every seed, every part of the outcome matches: the processor
/// state block, the page table, memory, the I/O calls with the count each handler saw, the
/// scheduler's events, the log, the open-bus word and the generator seed. Otherwise the first
/// difference, with its seed.
std::string CheckBlockContract(const SBlockUnderTest& run, uint32_t firstSeed, uint32_t seeds,
                               const SBlockCheckOptions& options = {});

// Register names for the disassembler, and the ring of text made on the fly (floating-point
// register names and mnemonics with a format suffix).
//
// The ring lets a formatter hand out a short-lived string without allocating: a slot stays
// valid until the ring wraps over it, which takes hundreds of lines. Only the position is
// shared, so one lock around moving it is enough.
#include "machine_ki/cpu/mips_disasm_private.h"

#include "base/format.h"
#include "base/lock_rank.h"

#include <mutex>

namespace mips
{
namespace
{
constexpr size_t kRingSize = 16384;
constexpr size_t kRegisterSlot = 16;
constexpr size_t kMnemonicSlot = 64;

char s_ring[kRingSize];
size_t s_ringPosition = 0;
CRankedMutex s_ringLock(ELockRank::DisassemblerRing);

/// A slot of `size` bytes; a slot that would pass the end is taken from the start.
char* TakeRingSlot(size_t size)
{
  std::lock_guard<CRankedMutex> lock(s_ringLock);
  if (s_ringPosition + size > kRingSize)
    s_ringPosition = 0;
  char* slot = s_ring + s_ringPosition;
  s_ringPosition += size;
  return slot;
}
} // namespace

const char* const kGprNames[32] = {
    "$zero", "$at", "$v0", "$v1", "$a0", "$a1", "$a2", "$a3", "$t0", "$t1", "$t2", "$t3", "$t4", "$t5", "$t6", "$t7",
    "$s0",   "$s1", "$s2", "$s3", "$s4", "$s5", "$s6", "$s7", "$t8", "$t9", "$k0", "$k1", "$gp", "$sp", "$fp", "$ra",
};

const char* const kCop0Names[32] = {
    "$index",  "$random", "$lo0",   "$lo1",     "$context",  "$pagemask", "$wired",    "$resv0",
    "$vaddr",  "$count",  "$hi",    "$compare", "$sr",       "$cause",    "$epc",      "$prid",
    "$config", "$lladdr", "$resv1", "$resv2",   "$xcontext", "$resv3",    "$resv4",    "$resv5",
    "$resv6",  "$resv7",  "$perr",  "$resv8",   "$taglo",    "$taghi",    "$errorepc", "$resv9",
};

const char* FprName(uint32_t n)
{
  char* slot = TakeRingSlot(kRegisterSlot);
  Fmt_Format(slot, kRegisterSlot, "$f%i", static_cast<int>(n & 31));
  return slot;
}

const char* SuffixedMnemonic(const char* name, const char* suffix)
{
  char* slot = TakeRingSlot(kMnemonicSlot);
  Fmt_Format(slot, kMnemonicSlot, "%s.%s", name, suffix);
  return slot;
}
} // namespace mips

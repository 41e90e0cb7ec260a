// Internals shared by the processor's source files: instruction fields, the load and store
// paths, the dispatch tables and the run loop's helpers.
#pragma once

#include "machine_ki/cpu/mips_cpu.h"

#include <cstring>

namespace mips
{
constexpr uint32_t kNoIndex = 0xFFFFFFFFu;
constexpr uint32_t kLowRamEnd = 0x80000u;
constexpr uint32_t kRamStart = 0x8000000u;
constexpr uint32_t kRamEnd = 0x8800000u;
constexpr uint32_t kRamToOffset = 0x7F80000u;
constexpr uint32_t kIoStart = 0x10000000u;
constexpr uint32_t kIoEnd = 0x10004000u;
constexpr uint32_t kRomStart = 0x1FC00000u;
constexpr uint32_t kRomEnd = 0x1FC80000u;
constexpr uint32_t kRomToOffset = 0x1F380000u;
constexpr uint32_t kRomReadCost = 154;

// COP0 register numbers.
enum : uint32_t
{
  kCop0Index = 0,
  kCop0Random = 1,
  kCop0EntryLo0 = 2,
  kCop0EntryLo1 = 3,
  kCop0PageMask = 5,
  kCop0Wired = 6,
  kCop0Count = 9,
  kCop0EntryHi = 10,
  kCop0Compare = 11,
  kCop0Status = 12,
  kCop0Cause = 13,
  kCop0EPC = 14,
  kCop0PRId = 15,
  kCop0Config = 16,
};

inline uint32_t Rs(uint32_t w)
{
  return (w >> 21) & 31;
}
inline uint32_t Rt(uint32_t w)
{
  return (w >> 16) & 31;
}
inline uint32_t Rd(uint32_t w)
{
  return (w >> 11) & 31;
}
inline uint32_t Sa(uint32_t w)
{
  return (w >> 6) & 31;
}
inline uint32_t Op(uint32_t w)
{
  return w >> 26;
}
inline uint32_t Funct(uint32_t w)
{
  return w & 63;
}
inline uint64_t SImm(uint32_t w)
{
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(w)));
}
inline uint64_t ZImm(uint32_t w)
{
  return w & 0xFFFFu;
}
inline uint64_t Sext32(uint64_t v)
{
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
}

/// Writes a general register; r0 stays 0. It is cleared when a slice starts and never written
/// inside one (a skipped write is cheaper than a store that clears it after every instruction).
inline void SetReg(CMIPSCpu& cpu, uint32_t r, uint64_t v)
{
  if (r != 0) [[likely]]
    cpu.state.gpr[r] = v;
}

/// Moves to the next instruction the way the loop does: pc = address + 4, or the pending target.
inline void AdvancePc(SMIPSState& s, uint32_t address)
{
  if (s.delayTarget == kMIPSNoTarget)
    s.pc = address + 4;
  else
  {
    s.pc = s.delayTarget;
    s.delayTarget = kMIPSNoTarget;
  }
}

/// A taken branch leaves its target for the loop to take after the delay slot.
inline void BranchIf(CMIPSCpu& cpu, uint32_t w, bool taken)
{
  if (taken)
    cpu.state.delayTarget = cpu.state.pc + static_cast<uint32_t>(SImm(w) << 2);
}

/// Likely forms skip their delay slot when not taken.
inline void BranchLikelyIf(CMIPSCpu& cpu, uint32_t w, bool taken)
{
  if (taken)
    cpu.state.delayTarget = cpu.state.pc + static_cast<uint32_t>(SImm(w) << 2);
  else
    cpu.state.pc += 4;
}

/// Virtual address of a load or store: low 32 bits of rs plus the signed offset.
template<class Word> inline uint32_t EffectiveAddress(const CMIPSCpu& cpu, Word w)
{
  return static_cast<uint32_t>(cpu.state.gpr[Rs(w)] + SImm(w));
}

/// Decode-cache index of the word at a virtual address, or kNoIndex when the word lies outside
/// low RAM, RAM and the boot ROM (or its page is unmapped): such words run uncached.
inline uint32_t FetchIndex(const CMIPSCpu& cpu, uint32_t v)
{
  uint32_t t = cpu.m_pageTable[v >> 12].translation;
  if (!(t & 1)) [[unlikely]]
    return kNoIndex;
  uint32_t p = (t & 0xFFFFF000u) | (v & 0xFFCu);
  if (p < kLowRamEnd)
    return p >> 2;
  if (p - kRamStart < kRamEnd - kRamStart)
    return (p - kRamToOffset) >> 2;
  if (p - kRomStart < kRomEnd - kRomStart)
    return (p - kRomToOffset) >> 2;
  return kNoIndex;
}

/// FetchIndex for the run loop's change of run: a word on the page it translated last, with no
/// page-table write since, takes its index from that translation.
inline uint32_t FetchIndexNearLast(CMIPSCpu& cpu, uint32_t v)
{
  if ((v >> 12) == cpu.m_fetchPage) [[likely]]
    return cpu.m_fetchPageIndex + ((v & 0xFFCu) >> 2);
  uint32_t index = FetchIndex(cpu, v);
  if (index != kNoIndex)
  {
    cpu.m_fetchPage = v >> 12;
    cpu.m_fetchPageIndex = index - ((v & 0xFFCu) >> 2);
  }
  return index;
}

template<typename T> inline T ReadMem(const uint8_t* mem, uint32_t offset)
{
  T v;
  std::memcpy(&v, mem + offset, sizeof(T));
  return v;
}
template<typename T> inline void WriteMem(uint8_t* mem, uint32_t offset, T v)
{
  std::memcpy(mem + offset, &v, sizeof(T));
}

template<unsigned W> struct SWidth;
template<> struct SWidth<1>
{
  using Type = uint8_t;
  static constexpr uint32_t kIo = kMIPSIo8;
};
template<> struct SWidth<2>
{
  using Type = uint16_t;
  static constexpr uint32_t kIo = kMIPSIo16;
};
template<> struct SWidth<4>
{
  using Type = uint32_t;
  static constexpr uint32_t kIo = kMIPSIo32;
};
template<> struct SWidth<8>
{
  using Type = uint64_t;
  static constexpr uint32_t kIo = kMIPSIo64;
};

/// Out-of-line part of the load path: I/O, boot ROM, hole and open bus (p is aligned to W).
template<unsigned W> uint64_t LoadSlow(CMIPSCpu& cpu, uint32_t p, bool romCost);
/// Out-of-line part of the store path.
template<unsigned W> void StoreSlow(CMIPSCpu& cpu, uint32_t p, uint64_t value);

/// The load path: translate, align down, then the windows in order, RAM first. Returns the
/// zero-extended value of width W (0 when the page is not readable).
template<unsigned W> inline uint64_t Load(CMIPSCpu& cpu, uint32_t v, bool romCost = true)
{
  using T = typename SWidth<W>::Type;
  uint32_t t = cpu.m_pageTable[v >> 12].translation;
  if (!(t & 1)) [[unlikely]]
    return 0;
  uint32_t p = (t & 0xFFFFF000u) | (v & 0xFFFu & ~(W - 1));
  if (p < kLowRamEnd)
    return ReadMem<T>(cpu.m_link.memory, p);
  if (p - kRamStart < kRamEnd - kRamStart)
    return ReadMem<T>(cpu.m_link.memory, p - kRamToOffset);
  return LoadSlow<W>(cpu, p, romCost);
}

/// The store path: needs the page's write bit; the value is cut to W bytes.
template<unsigned W> inline void Store(CMIPSCpu& cpu, uint32_t v, uint64_t value)
{
  using T = typename SWidth<W>::Type;
  uint32_t t = cpu.m_pageTable[v >> 12].translation;
  if (!(t & 2)) [[unlikely]]
    return;
  uint32_t p = (t & 0xFFFFF000u) | (v & 0xFFFu & ~(W - 1));
  if (p < kLowRamEnd)
    return WriteMem<T>(cpu.m_link.memory, p, static_cast<T>(value));
  if (p - kRamStart < kRamEnd - kRamStart)
    return WriteMem<T>(cpu.m_link.memory, p - kRamToOffset, static_cast<T>(value));
  StoreSlow<W>(cpu, p, static_cast<T>(value));
}

/// Read-modify-write of the partial stores (swl, swr, sdl, sdr): the new value is
/// (old AND keep) OR data. Outside every window the open-bus word takes `openBusValue`.
template<unsigned W> void StoreMerged(CMIPSCpu& cpu, uint32_t v, uint64_t data, uint64_t keep, uint64_t openBusValue);

// Dispatch.
extern const MIPSHandler kPrimaryTable[64];
extern const MIPSHandler kSpecialTable[64];
extern const MIPSHandler kRegimmTable[32];
extern const MIPSHandler kCop0Table[32];

inline void ExecutePrimary(CMIPSCpu& cpu, uint32_t word)
{
  kPrimaryTable[Op(word)](cpu, word);
}
/// The handler stored in a decode entry: the sub-table entry for the group opcodes.
MIPSHandler DecodeHandler(uint32_t word);
/// The replay loop's inline form of the word's handler, or 0 when it calls the handler.
uint32_t DecodeForm(uint32_t word);
/// The word has a delay slot (branches and jumps, bc1x included).
bool HasDelaySlot(uint32_t word);
/// bltzl, bgezl, bltzall, bgezall, bc1fl, bc1tl.
bool IsLikelyRegimmOrCop1(uint32_t word);
/// Runs end after these: eret, syscall, break, mtc0 to EntryHi, Status or Cause.
bool EndsRun(uint32_t word);

void Op_Unimplemented(CMIPSCpu& cpu, uint32_t word);
void Op_Special(CMIPSCpu& cpu, uint32_t word);
void Op_Regimm(CMIPSCpu& cpu, uint32_t word);
void Op_Cop0(CMIPSCpu& cpu, uint32_t word);
void Op_Cop1(CMIPSCpu& cpu, uint32_t word);

// COP0 handlers (mips_cop0.cpp).
void Op_Mfc0(CMIPSCpu& cpu, uint32_t word);
void Op_Dmfc0(CMIPSCpu& cpu, uint32_t word);
void Op_Mtc0(CMIPSCpu& cpu, uint32_t word);
void Op_Cop0Function(CMIPSCpu& cpu, uint32_t word);

// Run loop helpers (mips_run.cpp, mips_breakpoints.cpp).
void MIPSBreakpointHook(CMIPSCpu& cpu, uint32_t word);
/// Runs a word that carries a breakpoint request: callbacks first, then the word unless every
/// callback answered 0.
void RunBreakpointPath(CMIPSCpu& cpu, uint32_t offset, uint32_t word);
/// Installs the breakpoint hook on entry `index` whose run head is `head`.
void InstallBreakpointHook(CMIPSCpu& cpu, uint32_t index, uint32_t head);
/// The block whose code matches memory at `offset`, or null. A block runs its words as they
/// lie in memory, while a fetch translates each 4 KB page: a page's successor in memory is its
/// successor in kseg0 and kseg1 only, and not at the seams between low RAM, RAM and the boot ROM,
/// so a block whose code runs into the next page is never found; the replay, which translates
/// each page, runs such code instead.
PrecompiledBlockFn LookUpBlock(const CMIPSCpu& cpu, uint32_t offset, uint32_t word);
} // namespace mips

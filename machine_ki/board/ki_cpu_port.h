// What the board needs of the MIPS processor: reset, run a slice, the slice counters that the
// board's events cut short, the Cause register that carries the board's interrupt lines, and
// the page-table lookup for address translation. The processor adapter implements it; board
// tests use a scripted stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

inline constexpr uint64_t kCauseIP2 = 0x400;  // vertical blank
inline constexpr uint64_t kCauseIP3 = 0x800;  // ATA interrupt request
inline constexpr uint64_t kCauseIP7 = 0x8000; // compare timer

/// The processor's state record as states store and checksums hash it.
inline constexpr size_t kKICpuStateBytes = 3696;
/// Where the record keeps the lowest and highest mapped page index (0xFFFFFFFF / 0: none).
inline constexpr size_t kKICpuLowestPageOffset = 0x558;
inline constexpr size_t kKICpuHighestPageOffset = 0x55C;
/// Entries of the page table (4 KB pages of the 32-bit space), 8 bytes each.
inline constexpr uint32_t kKIPageCount = 0x100000;

using PFN_KIIORead = uint64_t (*)(void* machine, uint32_t address);
using PFN_KIIOWrite = void (*)(void* machine, uint32_t address, uint64_t value);

/// What the board hands the CPU once, before the first reset. Every pointer stays valid while
/// the machine lives; callbacks run on the machine's thread.
struct SKIBoardPort
{
  void* machine = nullptr;
  uint8_t* memory = nullptr; ///< the 0xE00000-byte memory block
  /// 1,024 I/O slots of four handlers each (64-, 32-, 16-, 8-bit).
  const PFN_KIIORead (*ioRead)[4] = nullptr;
  const PFN_KIIOWrite (*ioWrite)[4] = nullptr;
  double (*currentTime)(void* machine) = nullptr;
  void (*insertEvent)(void* machine, uint32_t id, uint64_t parameter, double time) = nullptr;
  void (*removeEvents)(void* machine, uint32_t id) = nullptr;
  uint32_t compareEventId = 0;
  /// Level 0 information, 1 warning, 2 error; text ends in a newline.
  void (*log)(void* machine, int32_t level, const char* text) = nullptr;
  /// A script breakpoint's callback: (machine, lock flag, callback id, memory offset, word) ->
  /// the script's answer (0: skip the instruction). Null: every callback answers 1.
  int32_t (*callBreakpoint)(void* machine, int32_t lock, uint32_t callback, uint32_t offset, uint32_t word) = nullptr;
};

/// One decoded word as the decode-cache file stores it.
struct SKICodeWord
{
  uint32_t opcode;
  uint32_t flags;
  uint32_t run;
};

/// The processor registers scripts read and write (an index for the numbered ones).
enum class EKICpuRegister : uint32_t
{
  Pc,
  DelayTarget,
  Gpr,
  Lo,
  Hi,
  FpuCondition,
  Fpr,
};

/// The board's view of the CPU. Single-threaded: called on the thread running the frame.
/// The host's inflater for payloads stored scrambled (the host service table's entry).
using PFN_KIInflateScrambled = int32_t (*)(void* dst, const void* src, uint32_t dstCapacity, uint32_t srcLen,
                                           bool raw, uint32_t selectorA, uint32_t selectorB);

class IKICpu
{
public:
  virtual ~IKICpu() = default;
  /// Called once by the machine's constructor, before the first `Reset`.
  virtual void AttachBoard(const SKIBoardPort& port) {}
  /// Timing jitter of boot-ROM reads (on when `KI_RandCycles` was on at reset) and its seed.
  virtual void SetTimingJitter(bool enabled, uint32_t seed) {}
  /// Called after content loads: makes the precompiled blocks ready (once per process) through
  /// the host's inflater (null: none, the processor runs without blocks). The next `Reset`
  /// attaches them.
  virtual void PrepareBlocks(PFN_KIInflateScrambled inflate) {}
  /// Power-on state: PC 0xBFC00000, Status 0x400004, kseg0/kseg1 mapped.
  virtual void Reset() = 0;
  /// Runs until the executed count reaches the budget or the slice is cut; returns the cycles
  /// run. Budget, cut marker and executed count are 0 again on return.
  virtual uint32_t Run(uint32_t budget) = 0;
  /// Non-zero only while inside `Run`.
  virtual uint32_t GetSliceBudget() const = 0;
  virtual uint32_t GetExecuted() const = 0;
  /// Ends the running slice after the current instruction (records the cut; executed = budget).
  virtual void EndSlice() = 0;
  virtual uint64_t GetCause() const = 0;
  virtual void SetCause(uint64_t cause) = 0;
  /// The clock the CPU's Count register and jitter use, set at each frame start.
  virtual void SetClockMHz(double mhz) = 0;
  /// Looks up a virtual address's 4 KB page; true with the physical address when mapped.
  virtual bool TranslatePage(uint32_t virtualAddress, uint32_t* physicalAddress) const = 0;
  /// Decode-cache entries, one per word from offset 0 (0: the CPU keeps no decode cache).
  virtual uint32_t GetDecodeEntryCount() const { return 0; }
  /// Entry `index` below the count.
  virtual SKICodeWord GetDecodeEntry(uint32_t index) const { return {}; }
  /// Stores a run of entries from `first` (their words already in memory) and decodes them
  /// again; false when an entry does not fit the cache.
  virtual bool RestoreDecodeRun(uint32_t first, std::span<const SKICodeWord> words) { return false; }
  /// The board's open-bus latch, which the processor's load and store path keeps.
  virtual uint64_t GetOpenBus() const { return 0; }
  virtual void SetOpenBus(uint64_t value) {}
  /// The raw state record, kKICpuStateBytes long, written in place by state loads.
  virtual std::span<uint8_t> StateRecord() = 0;
  /// Page-table entry `index` (below kKIPageCount) as its 8 stored bytes.
  virtual uint64_t GetPageEntry(uint32_t index) const = 0;
  virtual void SetPageEntry(uint32_t index, uint64_t entry) = 0;
  /// A script breakpoint at a memory offset calling `function`; false (and a log line) for an
  /// offset the CPU cannot hold one at.
  virtual bool SetBreakpoint(uint32_t offset, uint32_t function) { return false; }
  /// Removes every function of the offset's breakpoint; false for a bad offset.
  virtual bool ClearBreakpoint(uint32_t offset) { return false; }
  /// Removes every breakpoint.
  virtual void ClearAllBreakpoints() {}
  /// A register's value; false (nothing read) for an index outside its file.
  virtual bool ReadRegister(EKICpuRegister kind, uint32_t index, uint64_t* value) const { return false; }
  /// Stores a register (32-bit registers keep the low half); false for an index outside its
  /// file or general register 0, which always reads 0.
  virtual bool WriteRegister(EKICpuRegister kind, uint32_t index, uint64_t value) { return false; }
  /// COP0 register `index` as a guest read gives it (Count and Cause cost cycles inside a
  /// slice); false for an index outside 0-31.
  virtual bool ReadCop0(uint32_t index, uint64_t* value) { return false; }
  /// COP0 register `index` written with the side effects of a guest write; false outside 0-31.
  virtual bool WriteCop0(uint32_t index, uint64_t value) { return false; }
  /// Adds cycles to the running slice's executed count, at most to its budget; 0xFFFFFFFF moves
  /// it to the budget. Nothing outside a slice.
  virtual void ConsumeCycles(uint32_t cycles) {}
  /// A new processor of the same kind, for a stereo-view clone; null when this kind cannot have
  /// one (the machine then shows its own picture in stereo view).
  virtual std::unique_ptr<IKICpu> MakeSibling() const { return nullptr; }
  /// Takes `other`'s decoded code and breakpoint map (the entries shared); `other` is of the
  /// same kind.
  virtual void CopyCodeFrom(IKICpu& other) {}
};

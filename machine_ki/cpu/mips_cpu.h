// The KI board's main processor: a MIPS III core of the R4600 class (64-bit registers, 32-bit
// addresses, COP0 with a 48-entry software-managed TLB), run by a cached interpreter.
//
// Deliberate deviations from the real chip (guest software depends on some of them; keep them):
// - No overflow, address-error, trap or TLB exception is ever raised. Misaligned accesses are
//   aligned down; loads through unmapped pages read 0; stores through pages without write
//   permission are dropped. BadVAddr is never set.
// - lwr zero-extends the loaded word (lwl sign-extends as usual).
// - div/ddiv by 0 leave HI and LO unchanged; division by -1 gives LO = -rs and HI = 0.
// - An exception in a delay slot first completes the slot: EPC is the branch target, BD is 0.
// - A Cause write with bit 8 or 9 enters the vector whatever IE, IM and ERL say.
// - jr/jalr to 0xFFFFFFFF act as no branch (that value means "no target pending").
// - bltzal/bgezal with rs = r31 test the freshly written link value.
// - Overwritten code keeps running its decoded form: nothing invalidates the decode cache except
//   the breakpoint commands.
// - User-segment TLB pages are writable whatever their D bit says.
// - eret ignores ERL and ErrorEPC; llBit is kept but unused (ll/sc are unimplemented ops).
// - Stores to the boot-ROM range set the open-bus word.
// - mfc0 of Count or Cause costs a 64-cycle stall (bounded by the slice).
// - Instructions the core does not know log "MIPS3 unimplemented op..." once per address and act
//   as no-ops.
// - The FPU raises no exceptions, ignores CU1 and the FCR31 rounding mode, and has no ldc1/sdc1
//   (mips_fpu.cpp and mips_fpu_arith.cpp list its own deviations).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the guest memory image is little-endian");

class CMIPSCpu;

/// An instruction handler: runs one instruction word on the processor. Also the type of a
/// precompiled block (called with word 0).
using MIPSHandler = void (*)(CMIPSCpu& cpu, uint32_t word);
using PrecompiledBlockFn = MIPSHandler;

/// I/O read handler: (machine, physical address) -> value in the low bytes of the access width.
using MIPSIoReadFn = uint64_t (*)(void* machine, uint32_t physical);
/// I/O write handler: (machine, physical address, value cut to the access width).
using MIPSIoWriteFn = void (*)(void* machine, uint32_t physical, uint64_t value);

constexpr uint32_t kMIPSNoTarget = 0xFFFFFFFFu;
constexpr uint32_t kMIPSMemorySize = 0xE00000u;    ///< bytes of the memory image
constexpr uint32_t kMIPSDecodeEntries = 0x240000u; ///< one per word of memory offsets 0..0x8FFFFF
constexpr uint32_t kMIPSPageCount = 0x100000u;     ///< 4 KB pages of the 32-bit virtual space
constexpr uint32_t kMIPSTLBEntries = 48;
constexpr uint32_t kMIPSIoGroups = 1024; ///< 16-byte groups of physical 0x10000000..0x10003FFF

/// Index into an I/O group's four handlers.
enum EMIPSIoWidth : uint32_t
{
  kMIPSIo64 = 0,
  kMIPSIo32 = 1,
  kMIPSIo16 = 2,
  kMIPSIo8 = 3,
};

struct SMIPSTLBEntry
{
  uint64_t PageMask;
  uint64_t EntryHi;
  uint64_t EntryLo0;
  uint64_t EntryLo1;
};

struct SMIPSPageRun
{
  uint32_t first; ///< first page index + 1; 0 = none
  uint32_t count; ///< pages in the run
};

/// The processor state block: saved, loaded and hashed as 3,696 raw bytes.
struct SMIPSState
{
  uint64_t gpr[32];
  uint32_t pc;          ///< next instruction to execute (advanced before an instruction runs)
  uint32_t delayTarget; ///< taken branch target waiting for its delay slot; kMIPSNoTarget = none
  uint32_t executed;    ///< cycles used in the running slice
  uint32_t earlyEnd;    ///< 0, or the count to report when a source ended the slice early
  uint32_t budget;      ///< cycle budget of the running slice; 0 outside a slice
  uint32_t reserved114;
  uint64_t lo;
  uint64_t hi;
  uint32_t llBit;
  uint32_t fpuCond;
  uint64_t cop0[32];
  uint64_t fpr[32];
  uint64_t reserved330[32];
  uint64_t fcr[32];
  uint64_t countBase;     ///< cycle total at which Count was 0
  uint64_t totalExecuted; ///< sum of the counts returned by finished slices
  uint32_t hiloReady;     ///< cycle (executed units) at which HI/LO are ready
  uint32_t fpuMulReady;
  uint32_t fpuReady;
  uint32_t reserved54C;
  double clockMHz;
  uint32_t lowestMappedPage;  ///< lowest page >= 2048 ever mapped (0xFFFFFFFF = none)
  uint32_t highestMappedPage; ///< highest such page (0 = none)
  SMIPSTLBEntry tlb[kMIPSTLBEntries];
  SMIPSPageRun pageRuns[98]; ///< 2i/2i+1: TLB entry i's even/odd page; 96 kseg0; 97 kseg1
};

static_assert(offsetof(SMIPSState, gpr) == 0x000);
static_assert(offsetof(SMIPSState, pc) == 0x100);
static_assert(offsetof(SMIPSState, delayTarget) == 0x104);
static_assert(offsetof(SMIPSState, executed) == 0x108);
static_assert(offsetof(SMIPSState, earlyEnd) == 0x10C);
static_assert(offsetof(SMIPSState, budget) == 0x110);
static_assert(offsetof(SMIPSState, reserved114) == 0x114);
static_assert(offsetof(SMIPSState, lo) == 0x118);
static_assert(offsetof(SMIPSState, hi) == 0x120);
static_assert(offsetof(SMIPSState, llBit) == 0x128);
static_assert(offsetof(SMIPSState, fpuCond) == 0x12C);
static_assert(offsetof(SMIPSState, cop0) == 0x130);
static_assert(offsetof(SMIPSState, fpr) == 0x230);
static_assert(offsetof(SMIPSState, reserved330) == 0x330);
static_assert(offsetof(SMIPSState, fcr) == 0x430);
static_assert(offsetof(SMIPSState, countBase) == 0x530);
static_assert(offsetof(SMIPSState, totalExecuted) == 0x538);
static_assert(offsetof(SMIPSState, hiloReady) == 0x540);
static_assert(offsetof(SMIPSState, fpuMulReady) == 0x544);
static_assert(offsetof(SMIPSState, fpuReady) == 0x548);
static_assert(offsetof(SMIPSState, reserved54C) == 0x54C);
static_assert(offsetof(SMIPSState, clockMHz) == 0x550);
static_assert(offsetof(SMIPSState, lowestMappedPage) == 0x558);
static_assert(offsetof(SMIPSState, highestMappedPage) == 0x55C);
static_assert(offsetof(SMIPSState, tlb) == 0x560);
static_assert(offsetof(SMIPSState, pageRuns) == 0xB60);
static_assert(sizeof(SMIPSState) == 3696);

/// One 4 KB page of the virtual space.
struct SMIPSPageEntry
{
  uint32_t translation; ///< bits 31..12 physical page; bit 0 readable, bit 1 writable; 0 unmapped
  uint32_t runRefs;     ///< page runs whose first page is this page
};
static_assert(sizeof(SMIPSPageEntry) == 8);

/// Decode-cache entry flags.
constexpr uint32_t kDecDecoded = 0x001;
constexpr uint32_t kDecHead = 0x002;
constexpr uint32_t kDecRunHasBranch = 0x004;
constexpr uint32_t kDecRunHasLikelyRegimm = 0x008;
constexpr uint32_t kDecHasDelaySlot = 0x010;
constexpr uint32_t kDecCareful = 0x020;
constexpr uint32_t kDecLoopHead = 0x040;
constexpr uint32_t kDecBlock = 0x080;
constexpr uint32_t kDecDelaySlot = 0x100;
constexpr uint32_t kDecBreakRequested = 0x200;
constexpr uint32_t kDecBreakHooked = 0x400;

/// One decode-cache entry (32 bytes), one per word of memory offsets 0..0x8FFFFF.
struct SMIPSDecodeEntry
{
  MIPSHandler handler;
  PrecompiledBlockFn block;
  uint32_t opcode;
  uint32_t flags;
  uint32_t run; ///< on a head: entries in the run; on a follower: the head's index
  uint8_t form; ///< which inline handler body the replay runs; 0: call `handler`
  /// The word's rs, rt and rd fields, taken apart when it is decoded so that replay reads them
  /// instead of extracting them from `opcode` at each execution.
  uint8_t rs, rt, rd;
};
static_assert(sizeof(SMIPSDecodeEntry) == 32);

struct SMIPSBreakpointMapEntry
{
  MIPSHandler savedHandler = nullptr;
  std::vector<uint32_t> callbacks;
};
using MIPSBreakpointMap = std::map<uint32_t, std::shared_ptr<SMIPSBreakpointMapEntry>>;

/// Finds or inserts the map slot for a memory offset (a new slot holds no entry).
std::shared_ptr<SMIPSBreakpointMapEntry>& MIPS_BreakpointMapAt(MIPSBreakpointMap& map, uint32_t offset);
/// Stores a new entry in a slot, releasing the previous one.
void MIPS_BreakpointEntryReset(std::shared_ptr<SMIPSBreakpointMapEntry>& slot,
                               std::shared_ptr<SMIPSBreakpointMapEntry> entry);

/// The longest guest code a block may cover. The index refuses longer entries, and a breakpoint
/// looks this far back for a block that runs over its word.
constexpr uint32_t kMIPSMaxBlockWords = 512;

struct SPrecompiledBlockEntry
{
  uint32_t words;      ///< length of the block's guest code in words
  uint32_t blockIndex; ///< index into the block table
  const uint32_t* code;
};
static_assert(sizeof(SPrecompiledBlockEntry) == 16);

struct SPrecompiledBlockBucket
{
  uint32_t count;
  uint32_t reserved;
  const SPrecompiledBlockEntry* entries; ///< sorted by their first two code words (u64, LE)
};
static_assert(sizeof(SPrecompiledBlockBucket) == 16);

/// True for the words that have a delay slot (branches, jumps, bc1x): for tools that cut runs.
bool MIPS_HasDelaySlot(uint32_t word);

/// What the board provides to the processor. Filled once by the board before the first
/// RunMIPS; every pointer stays valid while the processor lives. Callbacks run on the machine's
/// thread, inside RunMIPS, and may call RequestSliceEnd, raise Cause bits or write COP0.
struct SMIPSBoardLink
{
  void* machine = nullptr;   ///< passed back to every callback
  uint8_t* memory = nullptr; ///< the memory image, kMIPSMemorySize bytes; required
  /// I/O handler tables, kMIPSIoGroups groups of four handlers (64, 32, 16, 8 bits). A null
  /// table or handler reads 0 and drops writes.
  const MIPSIoReadFn (*ioRead)[4] = nullptr;
  const MIPSIoWriteFn (*ioWrite)[4] = nullptr;
  /// The scheduler: the current time in microseconds (the CPU time while the CPU runs).
  double (*currentTime)(void* machine) = nullptr;
  /// The scheduler: insert an event; it ends the running slice (RequestSliceEnd) when the new
  /// event becomes the earliest.
  void (*insertEvent)(void* machine, uint32_t id, uint64_t parameter, double timeUs) = nullptr;
  void (*removeEvents)(void* machine, uint32_t id) = nullptr;
  uint32_t compareEventId = 0; ///< id under which the board registered OnCompareTimer
  /// The log: level 0 information, 1 warning, 2 error; UTF-8 text ending in "\n". Null: stderr.
  void (*log)(void* machine, int32_t level, const char* text) = nullptr;
  /// Breakpoint callbacks (host entry 68): (machine, lock, callback id, offset, word) -> result.
  /// Null: every callback answers 1.
  int32_t (*callScript2)(void* machine, int32_t lock, uint32_t callback, uint32_t a, uint32_t b) = nullptr;
  /// The block index (65,536 buckets) and the block table; null = no blocks.
  const SPrecompiledBlockBucket* blockBuckets = nullptr;
  const PrecompiledBlockFn* blockTable = nullptr;
  uint32_t blockTableSize = 0;
};

/// The processor. Owns its state block, the page table (8 MB) and the decode cache (72 MB), both
/// allocated zeroed and touched only where used. Runs only on the machine's thread; no locks.
class CMIPSCpu
{
public:
  /// Allocates the tables; `clockMHz` 100. Call SetBoardLink, then ResetMIPS, before running.
  CMIPSCpu();
  ~CMIPSCpu();
  CMIPSCpu(const CMIPSCpu&) = delete;
  CMIPSCpu& operator=(const CMIPSCpu&) = delete;

  /// Installs the board's services (copied). The memory pointer must not be null.
  void SetBoardLink(const SMIPSBoardLink& link);
  const SMIPSBoardLink& BoardLink() const { return m_link; }

  /// Resets the processor: registers, COP0, TLB, page table and the open-bus latch; maps
  /// kseg0/kseg1; pc 0xBFC00000. Leaves clockMHz, the decode cache and the breakpoint map alone.
  void ResetMIPS();
  /// Empties the whole decode cache (the machine's reset does this before ResetMIPS).
  void ClearDecodeCache();

  /// Runs one slice of `budget` cycles (at least one instruction or run); returns the cycles
  /// used, which may exceed the budget. Never cut inside a run.
  uint32_t RunMIPS(uint32_t budget);

  /// RunMIPS without the decode cache: fetches and dispatches every word (the reference
  /// semantics, slow; breakpoints and blocks are not served). Adds the number of instructions
  /// run to `*instructions` when it is not null.
  uint32_t RunMIPSUncached(uint32_t budget, uint64_t* instructions = nullptr);

  /// Ends the running slice after the current instruction or run: records the count reached
  /// (executed + 1) unless one is recorded and raises executed to the budget. No-op outside a slice.
  void RequestSliceEnd();

  /// COP0 read as a script sees it: the value mfc0/dmfc0 would give, with the Count and Cause
  /// stall inside a slice. Returns false for index >= 32.
  bool ReadCop0Register(uint32_t index, uint64_t* value);
  /// Script cycle consumption: adds `cycles` to the executed count, never past the slice end;
  /// 0xFFFFFFFF moves it to the slice end. Outside a slice the count stays 0.
  void ConsumeCycles(uint32_t cycles);
  /// COP0 write with the side effects of mtc0. Returns false (and changes nothing) for index >= 32.
  bool WriteCop0Register(uint32_t index, uint64_t value);
  /// tlbwi: copies PageMask, EntryHi, EntryLo0/1 into TLB entry `index` (< 48) and applies it.
  void WriteTLBEntry(uint32_t index);
  /// Rebuilds the two page runs of TLB entry `index` in the page table.
  void ApplyTLBEntry(uint32_t index);
  /// ApplyTLBEntry for every entry that is not global in both halves.
  void ApplyAllTLBEntries();
  /// The compare-timer event handler: raises IP7 and ends the running slice.
  void OnCompareTimer();
  /// Exception entry (0 interrupt, 8 syscall, 9 break, 10 reserved instruction).
  void EnterMIPSException(uint32_t code);
  /// Takes an interrupt when one is pending and enabled (IE set, EXL and ERL clear).
  void CheckPendingInterrupts();

  /// True when the words at `address` are a spin-wait on Cause in register `reg`.
  bool IsIdleLoopAt(uint32_t address, uint32_t reg) const;
  /// Memory offset of a virtual address: low RAM, RAM and boot ROM give their image offsets;
  /// the unmapped hole gives the address itself; anything else (address AND 0xFFFFF) | 0xD00000.
  uint32_t MemoryOffsetOf(uint32_t virtualAddress) const;

  /// Fills a decode entry from a stored word (the code-cache loader). `flags` and `run` of the
  /// entry are the caller's; the entry is index `offset >> 2` of the cache. Refuses (false) an
  /// offset outside the cache or a run field that does not fit it.
  bool DecodeMIPSEntry(uint32_t offset, uint32_t word, bool noBlock);

  /// Script command: breakpoint at a memory offset with a callback id. False for a bad offset.
  bool SetBreakpoint(uint32_t offset, uint32_t callbackId);
  /// Script command: clears the breakpoint at a memory offset. False for a bad offset.
  bool ClearBreakpoint(uint32_t offset);
  MIPSBreakpointMap& BreakpointMap() { return m_breakpoints; }

  SMIPSPageEntry* PageTable() { return m_pageTable; }
  const SMIPSPageEntry* PageTable() const { return m_pageTable; }
  SMIPSDecodeEntry* DecodeCache() { return m_decode; }
  uint8_t* Memory() const { return m_link.memory; }

  /// Logs through the board's log (or stderr), printf-style, bounded.
  void Log(int32_t level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

  SMIPSState state{};        ///< the raw state block (saved by the board)
  uint64_t openBus = 0;      ///< the board's open-bus latch: last store outside every window
  uint32_t randSeed = 0;     ///< 31-bit generator of the boot-ROM read jitter
  uint32_t boardOptions = 0; ///< bit 2: random part of the boot-ROM read cost

  // Used by the instruction handlers (machine_ki/cpu internals).
  void LogUnimplemented(uint32_t word);
  SMIPSPageEntry* m_pageTable = nullptr;
  SMIPSDecodeEntry* m_decode = nullptr;
  SMIPSBoardLink m_link;
  MIPSBreakpointMap m_breakpoints;
  uint32_t m_hookOffset = 0xFFFFFFFFu; ///< memory offset of the instruction a hook serves
  /// Decode entries written since the last clear, per window (low RAM, RAM, boot ROM): low, high.
  uint32_t m_decodeWritten[3][2] = {{kMIPSDecodeEntries, 0}, {kMIPSDecodeEntries, 0}, {kMIPSDecodeEntries, 0}};
  /// Widens the written range of the decode cache to cover `index`.
  void NoteDecodeWrite(uint32_t index)
  {
    uint32_t* range = m_decodeWritten[index < 0x20000 ? 0 : (index < 0x220000 ? 1 : 2)];
    range[0] = index < range[0] ? index : range[0];
    range[1] = index > range[1] ? index : range[1];
  }
  std::vector<uint32_t> m_unimplementedLogged; ///< addresses already reported, sorted

private:
  uint32_t EndSlice();
  void ReleaseRun(uint32_t runIndex);
  void StoreRun(uint32_t runIndex, uint32_t first, uint32_t count, uint32_t base, uint32_t bits);
  void MapTLBHalf(uint32_t index, uint32_t half);
  void RestoreOverlaps(uint32_t first, uint32_t count, uint32_t skipRun);
};

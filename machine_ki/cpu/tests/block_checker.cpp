#include "machine_ki/cpu/tests/block_checker.h"

#include "machine_ki/cpu/mips_cpu_private.h"
#include "machine_ki/cpu/tests/test_board.h"

#include <cstring>
#include <random>
#include <sstream>

namespace
{
constexpr uint32_t kDataOffset = 0x10000; ///< random bytes the run's loads and stores may reach
constexpr uint32_t kDataSize = 0x4000;
constexpr uint32_t kRomDataOffset = 0x880000 + 0x1000;
constexpr uint32_t kRomDataSize = 0x1000;

class CStateMaker
{
public:
  explicit CStateMaker(uint32_t seed) : m_rng(seed) {}

  uint32_t Bits(uint32_t n) { return n >= 32 ? static_cast<uint32_t>(m_rng()) : m_rng() & ((1u << n) - 1); }
  uint64_t Bits64() { return (static_cast<uint64_t>(m_rng()) << 32) | m_rng(); }

  /// Register values that steer loads and stores into every window, plus plain numbers.
  uint64_t RegisterValue()
  {
    using mips::Sext32;
    switch (Bits(3))
    {
    case 0: return Bits(1) ? Bits64() : AwkwardAddress();
    case 1: return Sext32(0x80000000u + kDataOffset + (Bits(14) & ~7u)); // low RAM through kseg0
    case 2: return Sext32(0xB0000100u + (Bits(4) << 2));                 // the scratch I/O registers
    case 3: return Sext32(0xBFC00000u + 0x1000u + (Bits(12) & ~7u));     // boot ROM data
    case 4: return static_cast<uint64_t>(static_cast<int64_t>(Bits(5)) - 16);
    case 5: return 0xFFFFFFFFull;                                  // a register jump to it means "no target"
    case 6: return Sext32(0x80000000u + 0x1000u + (Bits(8) << 2)); // around the code
    default: return Bits(16);
    }
  }

  /// Where a block's own RAM fast path must step aside: unaligned words, pages without a
  /// mapping, the unmapped hole, the open bus and I/O reached at an odd offset.
  uint64_t AwkwardAddress()
  {
    using mips::Sext32;
    switch (Bits(3) % 5)
    {
    case 0: return Sext32(0xA0000000u + kDataOffset + Bits(14)); // low RAM through kseg1, any alignment
    case 1: return Sext32(Bits(30) & ~0xFFFu);                   // kuseg, not mapped by the empty TLB
    case 2: return Sext32(0x80080000u + (Bits(16) << 4));        // the hole between low RAM and RAM
    case 3: return Sext32(0xA9000000u + (Bits(12) << 3));        // open bus above RAM
    default: return Sext32(0xB0000100u + Bits(6));               // I/O registers, any alignment
    }
  }

  void Fill(SMIPSState& s, CTestBoard& board, const SBlockCheckOptions& options)
  {
    for (uint32_t r = 1; r < 32; ++r)
      s.gpr[r] = RegisterValue();
    s.hi = Bits64();
    s.lo = Bits64();
    for (uint64_t& f : s.fpr)
      f = Bits64();
    s.fpuCond = Bits(8);
    s.cop0[mips::kCop0Status] = (s.cop0[mips::kCop0Status] & ~(1ull << 26)) | (Bits(1) ? (1ull << 26) : 0);
    s.cop0[mips::kCop0Status] |= options.statusSet;
    s.cop0[mips::kCop0Cause] |= options.causeSet;
    s.cop0[mips::kCop0Compare] = Bits(32);
    s.budget = 200 + Bits(16);
    // Sometimes close to the end of the slice, where the Count and Cause costs are capped.
    s.executed = Bits(1) ? Bits(32) % s.budget : s.budget - 1 - Bits(6);
    auto near = [&]
    {
      int64_t v = static_cast<int64_t>(s.executed) + Bits(7) - 20;
      return static_cast<uint32_t>(v < 0 ? 0 : v);
    };
    s.hiloReady = near();
    s.fpuReady = near();
    s.fpuMulReady = near();
    s.totalExecuted = Bits(24);
    s.countBase = Bits(16);
    board.Cpu().randSeed = Bits(31);
    board.Cpu().boardOptions = Bits(1) ? 4 : 0;
    board.Cpu().openBus = Bits64();
    board.m_ioReadValue = Bits64();
    board.m_cpuTime = Bits(10);
  }

  void FillMemory(uint8_t* memory)
  {
    for (uint32_t i = 0; i < kDataSize; ++i)
      memory[kDataOffset + i] = static_cast<uint8_t>(m_rng());
    for (uint32_t i = 0; i < kRomDataSize; ++i)
      memory[kRomDataOffset + i] = static_cast<uint8_t>(m_rng());
  }

private:
  std::mt19937 m_rng;
};

/// The reference: the run loop's step for each word of the run, uncached, until the run is done
/// (its last word ran, or control left the run's sequence). A likely branch that is not taken
/// skips its delay slot; a run that goes on past it goes on with the word after the slot.
void Interpret(CMIPSCpu& cpu, uint32_t first, uint32_t words)
{
  SMIPSState& s = cpu.state;
  bool slotNext = false; // word k is the delay slot of the word that ran before
  for (uint32_t k = 0; k < words; ++k)
  {
    uint32_t address = s.pc;
    if (slotNext && address == first + 4 * (k + 1) && k + 1 < words)
      ++k, slotNext = false;
    else if (address != first + 4 * k)
      return;
    mips::AdvancePc(s, address);
    const uint32_t word = mips::ReadMem<uint32_t>(cpu.Memory(), cpu.MemoryOffsetOf(address));
    mips::ExecutePrimary(cpu, word);
    s.executed += 1;
    slotNext = !slotNext && mips::HasDelaySlot(word);
  }
}

std::string Hex(uint64_t v)
{
  std::ostringstream out;
  out << "0x" << std::hex << v;
  return out.str();
}

std::string FirstDifference(const uint8_t* a, const uint8_t* b, size_t size, const char* what)
{
  if (std::memcmp(a, b, size) == 0)
    return {};
  size_t i = 0;
  while (a[i] == b[i])
    ++i;
  return std::string(what) + " differs at byte " + Hex(i) + ": interpreter " + Hex(a[i]) + ", block " + Hex(b[i]);
}

std::string CompareIoLogs(const CTestBoard& ref, const CTestBoard& blk, uint32_t entryExecuted, bool allowReadLag)
{
  if (ref.m_ioLog.size() != blk.m_ioLog.size())
    return "I/O calls: interpreter " + std::to_string(ref.m_ioLog.size()) + ", block " +
           std::to_string(blk.m_ioLog.size());
  for (size_t i = 0; i < ref.m_ioLog.size(); ++i)
  {
    const auto& r = ref.m_ioLog[i];
    const auto& b = blk.m_ioLog[i];
    bool lagAllowed = allowReadLag && !r.write && b.executed <= r.executed && b.executed >= entryExecuted;
    if (r.write != b.write || r.address != b.address || r.width != b.width || r.value != b.value ||
        (r.executed != b.executed && !lagAllowed))
      return "I/O call " + std::to_string(i) + ": interpreter " + (r.write ? "write " : "read ") + Hex(r.address) +
             " value " + Hex(r.value) + " at count " + std::to_string(r.executed) + ", block " +
             (b.write ? "write " : "read ") + Hex(b.address) + " value " + Hex(b.value) + " at count " +
             std::to_string(b.executed);
  }
  return {};
}

std::string CompareBoards(CTestBoard& ref, CTestBoard& blk, uint32_t entryExecuted, const SBlockCheckOptions& options)
{
  std::string d = FirstDifference(reinterpret_cast<const uint8_t*>(&ref.State()),
                                  reinterpret_cast<const uint8_t*>(&blk.State()), sizeof(SMIPSState), "state block");
  if (d.empty())
    d = CompareIoLogs(ref, blk, entryExecuted, options.allowReadLag);
  if (d.empty())
    d = FirstDifference(ref.Memory(), blk.Memory(), kMIPSMemorySize, "memory");
  if (d.empty())
    d = FirstDifference(reinterpret_cast<const uint8_t*>(ref.Cpu().PageTable()),
                        reinterpret_cast<const uint8_t*>(blk.Cpu().PageTable()),
                        sizeof(SMIPSPageEntry) * kMIPSPageCount, "page table");
  if (!d.empty())
    return d;
  if (ref.Cpu().openBus != blk.Cpu().openBus)
    return "open bus: interpreter " + Hex(ref.Cpu().openBus) + ", block " + Hex(blk.Cpu().openBus);
  if (ref.Cpu().randSeed != blk.Cpu().randSeed)
    return "generator seed differs";
  if (ref.m_events.size() != blk.m_events.size())
    return "scheduler events differ in number";
  for (size_t i = 0; i < ref.m_events.size(); ++i)
    if (ref.m_events[i].time != blk.m_events[i].time || ref.m_events[i].id != blk.m_events[i].id)
      return "scheduler event " + std::to_string(i) + " differs";
  if (ref.m_log != blk.m_log)
    return "log differs";
  return {};
}
/// Back to the state a new board has: zero memory, a reset processor, empty logs.
void ResetBoard(CTestBoard& board)
{
  std::memset(board.Memory(), 0, kMIPSMemorySize);
  board.Cpu().ResetMIPS();
  board.m_ioLog.clear();
  board.m_events.clear();
  board.m_log.clear();
  board.m_reports.clear();
  board.m_done = false;
}

std::string CheckOneSeed(CTestBoard& ref, CTestBoard& blk, const SBlockUnderTest& run, uint32_t seed,
                         const SBlockCheckOptions& options)
{
  for (CTestBoard* board : {&ref, &blk})
  {
    ResetBoard(*board);
    CStateMaker maker(seed);
    maker.Fill(board->State(), *board, options);
    maker.FillMemory(board->Memory());
    for (uint32_t k = 0; k < run.words; ++k)
      board->WriteWord(options.codeOffset + 4 * k, run.code[k]);
  }
  const uint32_t first = 0x80000000u + options.codeOffset;
  const uint32_t entryExecuted = ref.State().executed;
  ref.State().pc = first;
  Interpret(ref.Cpu(), first, run.words);
  // The run loop's ordinary step for the block's word, then the call.
  blk.State().pc = first + 4;
  run.block(blk.Cpu(), 0);
  return CompareBoards(ref, blk, entryExecuted, options);
}
} // namespace

std::string CheckBlockContract(const SBlockUnderTest& run, uint32_t firstSeed, uint32_t seeds,
                               const SBlockCheckOptions& options)
{
  if (!run.code || !run.block || run.words == 0 || options.codeOffset < 0x1000 || options.codeOffset > 0x7F000 ||
      run.words > (0x80000 - options.codeOffset) / 4)
    return "bad run description";
  CTestBoard ref;
  CTestBoard blk;
  for (uint32_t seed = firstSeed; seed - firstSeed < seeds; ++seed)
  {
    std::string d = CheckOneSeed(ref, blk, run, seed, options);
    if (!d.empty())
      return "seed " + std::to_string(seed) + ": " + d;
  }
  return {};
}

// COP0: register reads and writes with their side effects, exception and interrupt entry, eret,
// the Count/Compare timer, and the processor's construction and reset.
#include "machine_ki/cpu/mips_ops.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

using namespace mips;

namespace
{
constexpr uint64_t kStatusEXL = 0x2;
constexpr uint64_t kCauseIP7 = 0x8000;
constexpr uint32_t kCountReadStall = 64;

uint64_t CycleTotal(const SMIPSState& s)
{
  return s.totalExecuted + s.executed;
}

uint32_t CountNow(const SMIPSState& s)
{
  return static_cast<uint32_t>((CycleTotal(s) - s.countBase) >> 1);
}

/// Random counts down through the unwired entries; computed signed so that a Wired above 48
/// cannot wrap it, and kept to a valid TLB index.
uint32_t RandomNow(const SMIPSState& s)
{
  int64_t r =
      static_cast<int64_t>((CycleTotal(s) - s.countBase) & 31) + 48 - static_cast<int64_t>(s.cop0[kCop0Wired] & 63);
  return static_cast<uint32_t>(std::clamp<int64_t>(r, 0, 47));
}

/// Reading Count or Cause stalls the pipeline, but never past the slice's last cycle and never
/// backwards (a source may already have ended the slice). Outside a slice (a script reading the
/// register between slices) there is nothing to stall: the executed count stays 0.
void StallCop0Read(SMIPSState& s)
{
  if (s.budget == 0)
    return;
  uint64_t stalled = std::min<uint64_t>(static_cast<uint64_t>(s.executed) + kCountReadStall, s.budget - 1u);
  if (stalled > s.executed)
    s.executed = static_cast<uint32_t>(stalled);
}

void* AllocateZeroed(size_t bytes)
{
  // Large calloc blocks come straight from the kernel, zeroed and untouched until used.
  void* p = std::calloc(1, bytes);
  if (!p)
    std::abort();
  return p;
}

/// The value a COP0 read returns (mfc0 and dmfc0 before their width rules).
uint64_t ReadCop0(CMIPSCpu& cpu, uint32_t reg, uint32_t dest)
{
  SMIPSState& s = cpu.state;
  switch (reg)
  {
  case kCop0Random: return RandomNow(s);
  case kCop0Count:
  {
    uint32_t count = CountNow(s);
    StallCop0Read(s);
    return count;
  }
  case kCop0Cause:
    // A guest spinning on Cause waits for an interrupt: end the slice at once.
    if (cpu.IsIdleLoopAt(s.pc, dest))
      s.executed = std::max(s.executed, s.budget);
    else
      StallCop0Read(s);
    return s.cop0[kCop0Cause];
  default: return s.cop0[reg];
  }
}
} // namespace

CMIPSCpu::CMIPSCpu()
{
  m_pageTable = static_cast<SMIPSPageEntry*>(AllocateZeroed(sizeof(SMIPSPageEntry) * kMIPSPageCount));
  m_decode = static_cast<SMIPSDecodeEntry*>(AllocateZeroed(sizeof(SMIPSDecodeEntry) * kMIPSDecodeEntries));
  state.clockMHz = 100.0;
}

CMIPSCpu::~CMIPSCpu()
{
  std::free(m_pageTable);
  std::free(m_decode);
}

void CMIPSCpu::SetBoardLink(const SMIPSBoardLink& link)
{
  m_link = link;
}

void CMIPSCpu::ClearDecodeCache()
{
  // Only the entries ever written need clearing; the rest of the 72 MB was never touched.
  for (uint32_t* range : m_decodeWritten)
  {
    if (range[0] <= range[1])
      std::fill(m_decode + range[0], m_decode + range[1] + 1, SMIPSDecodeEntry{});
    range[0] = kMIPSDecodeEntries;
    range[1] = 0;
  }
}

void CMIPSCpu::ResetMIPS()
{
  SMIPSState& s = state;
  std::fill(std::begin(s.gpr), std::end(s.gpr), 0);
  std::fill(s.cop0, s.cop0 + 15, 0);
  s.lo = s.hi = 0;
  s.llBit = s.fpuCond = 0;
  s.earlyEnd = s.budget = s.executed = 0;
  std::fill(s.cop0 + 17, s.cop0 + 32, 0);
  std::fill(std::begin(s.fpr), std::end(s.fpr), 0);
  std::fill(std::begin(s.reserved330), std::end(s.reserved330), 0);
  std::fill(std::begin(s.fcr), std::end(s.fcr), 0);
  s.countBase = s.totalExecuted = 0;
  s.hiloReady = s.fpuMulReady = s.fpuReady = 0;
  std::fill(std::begin(s.pageRuns), std::end(s.pageRuns), SMIPSPageRun{0, 0});
  // Pages below 2048 and the range the two page fields bound are all a run can have written.
  ForgetFetchPage();
  std::fill(m_pageTable, m_pageTable + 2048, SMIPSPageEntry{});
  if (s.lowestMappedPage <= s.highestMappedPage && s.highestMappedPage < kMIPSPageCount)
    std::fill(m_pageTable + s.lowestMappedPage, m_pageTable + s.highestMappedPage + 1, SMIPSPageEntry{});
  else if (s.lowestMappedPage != 0xFFFFFFFFu || s.highestMappedPage != 0)
    std::fill(m_pageTable, m_pageTable + kMIPSPageCount, SMIPSPageEntry{}); // fields from a bad state

  // The open-bus latch is the board's one latch and a machine reset empties it.
  openBus = 0;
  s.pc = 0xBFC00000u;
  s.delayTarget = kMIPSNoTarget;
  s.cop0[kCop0Status] = 0x400004;
  s.cop0[kCop0Compare] = 0xFFFFFFFFu;
  s.cop0[kCop0PRId] = 0x2000;
  s.cop0[kCop0Config] = 0x264B0;
  s.lowestMappedPage = 0xFFFFFFFFu;
  s.highestMappedPage = 0;
  for (uint32_t i = 0; i < kMIPSTLBEntries; ++i)
  {
    s.tlb[i] = SMIPSTLBEntry{0, 0xFFFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFF8u};
    StoreRun(2 * i, 0, 0, 0, 0);
    StoreRun(2 * i + 1, 0, 0, 0, 0);
  }
  // kseg0 and kseg1 both see physical 0..0x1FFFFFFF; this core has no cache to tell them apart.
  StoreRun(96, 0x80000, 0x20000, 0, 0x8F);
  StoreRun(97, 0xA0000, 0x20000, 0, 0x8F);
  m_unimplementedLogged.clear();
}

void CMIPSCpu::RequestSliceEnd()
{
  SMIPSState& s = state;
  if (s.budget == 0)
    return;
  if (s.earlyEnd == 0)
    s.earlyEnd = s.executed + 1;
  s.executed = std::max(s.executed, s.budget);
}

void CMIPSCpu::OnCompareTimer()
{
  uint64_t& cause = state.cop0[kCop0Cause];
  if (cause & kCauseIP7)
    return;
  cause |= kCauseIP7;
  RequestSliceEnd();
}

void CMIPSCpu::CheckPendingInterrupts()
{
  const SMIPSState& s = state;
  if ((s.cop0[kCop0Status] & s.cop0[kCop0Cause] & 0xFC00) != 0 && (s.cop0[kCop0Status] & 7) == 1)
    EnterMIPSException(0);
}

void CMIPSCpu::EnterMIPSException(uint32_t code)
{
  SMIPSState& s = state;
  // BD is never set: a pending delay slot is completed before the exception is taken.
  s.cop0[kCop0Cause] = (s.cop0[kCop0Cause] & 0x7FFFFF00u) | (code << 2);
  if (!(s.cop0[kCop0Status] & kStatusEXL))
  {
    s.cop0[kCop0Status] |= kStatusEXL;
    if (s.delayTarget != kMIPSNoTarget)
    {
      // At most one slot per entry: a chain of branches in delay slots must not hang the host.
      uint32_t word =
          (m_pageTable[s.pc >> 12].translation & 1) ? static_cast<uint32_t>(Load<4>(*this, s.pc, false)) : 0;
      s.pc = s.delayTarget;
      s.delayTarget = kMIPSNoTarget;
      ExecutePrimary(*this, word);
      s.executed += 1;
      s.delayTarget = kMIPSNoTarget;
    }
    s.cop0[kCop0EPC] = s.pc;
  }
  s.pc = (s.cop0[kCop0Status] & 0x400000) ? 0xBFC00380u : 0x80000180u;
}

bool CMIPSCpu::ReadCop0Register(uint32_t index, uint64_t* value)
{
  if (index >= 32)
    return false;
  if (index == kCop0Cause)
  {
    // A script is no spinning guest: the read stalls like any other, it never ends the slice.
    StallCop0Read(state);
    *value = state.cop0[kCop0Cause];
  }
  else
    *value = ReadCop0(*this, index, 0);
  return true;
}

void CMIPSCpu::ConsumeCycles(uint32_t cycles)
{
  if (cycles == 0xFFFFFFFFu)
    state.executed = state.budget;
  else // past the slice end the count would wrap or run the slice long: stop at the end
    state.executed = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{state.executed} + cycles, state.budget));
}

bool CMIPSCpu::WriteCop0Register(uint32_t index, uint64_t value)
{
  if (index >= 32)
    return false;
  SMIPSState& s = state;
  switch (index)
  {
  case kCop0Count:
    s.cop0[index] = value;
    s.countBase = CycleTotal(s) - 2 * static_cast<uint64_t>(static_cast<uint32_t>(value));
    break;
  case kCop0EntryHi:
  {
    bool asidChanged = ((s.cop0[index] ^ value) & 0xFF) != 0;
    s.cop0[index] = value;
    if (asidChanged)
      ApplyAllTLBEntries();
    break;
  }
  case kCop0Compare:
  {
    s.cop0[kCop0Cause] &= ~kCauseIP7;
    s.cop0[index] = static_cast<uint32_t>(value);
    uint32_t delta = static_cast<uint32_t>(s.cop0[index]) - CountNow(s);
    if (m_link.removeEvents)
      m_link.removeEvents(m_link.machine, m_link.compareEventId);
    if (m_link.insertEvent && m_link.currentTime)
    {
      double now = m_link.currentTime(m_link.machine);
      m_link.insertEvent(m_link.machine, m_link.compareEventId, 0, now + (2.0 * delta) / s.clockMHz);
    }
    break;
  }
  case kCop0Status:
    s.cop0[index] = value;
    CheckPendingInterrupts();
    break;
  case kCop0Cause:
    s.cop0[index] = (value & ~0xFC00ull) | (s.cop0[index] & 0xFC00ull);
    // Software interrupts are taken at once, whatever IE, IM and ERL say.
    if (value & 0x300)
      EnterMIPSException(0);
    break;
  case kCop0PRId: break;
  case kCop0Config: s.cop0[index] = (s.cop0[index] & ~7ull) | (value & 7); break;
  default: s.cop0[index] = value; break;
  }
  return true;
}

void CMIPSCpu::Log(int32_t level, const char* format, ...) const
{
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (m_link.log)
    m_link.log(m_link.machine, level, text);
  else
    std::fputs(text, stderr);
}

namespace mips
{
// mfc0 and dmfc0 with r0 as destination do nothing at all (no stall, no idle check).
void Op_Mfc0(CMIPSCpu& cpu, uint32_t w)
{
  if (Rt(w) == 0)
    return;
  SetReg(cpu, Rt(w), Sext32(ReadCop0(cpu, Rd(w), Rt(w))));
}

void Op_Dmfc0(CMIPSCpu& cpu, uint32_t w)
{
  if (Rt(w) == 0)
    return;
  uint64_t v = ReadCop0(cpu, Rd(w), Rt(w));
  SetReg(cpu, Rt(w), v);
}

void Op_Mtc0(CMIPSCpu& cpu, uint32_t w)
{
  cpu.WriteCop0Register(Rd(w), Sext32(cpu.state.gpr[Rt(w)]));
}

void Op_Cop0Function(CMIPSCpu& cpu, uint32_t w)
{
  switch (w & 0x1FFFFFF)
  {
  case 1: cpu.Log(2, "tlbr unimplemented\n"); break;
  case 2: cpu.WriteTLBEntry(static_cast<uint32_t>(cpu.state.cop0[kCop0Index] & 0x3F)); break;
  case 6: cpu.Log(2, "tlbwr unimplemented\n"); break;
  case 8: cpu.Log(2, "tlbp unimplemented\n"); break;
  case 24:
    // eret always returns through EPC: ERL and ErrorEPC are not modelled.
    cpu.state.llBit = 0;
    cpu.state.pc = static_cast<uint32_t>(cpu.state.cop0[kCop0EPC]);
    cpu.state.cop0[kCop0Status] &= 0xFFFFFFFDull;
    cpu.CheckPendingInterrupts();
    break;
  default: cpu.EnterMIPSException(10); break;
  }
}
} // namespace mips

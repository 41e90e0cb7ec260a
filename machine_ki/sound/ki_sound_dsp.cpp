// The sound DSP's run loop, interrupt controller and reset values.
#include "machine_ki/sound/ki_sound_dsp.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint32_t kExternalEnd = 0x2000;
constexpr uint32_t kTerminationCE = 14;
constexpr uint32_t kIcntlNesting = 1u << 4;
constexpr uint32_t kImaskAll = 0x3F;

// One interrupt source: where its request comes from, its enable bit, its vector and the IMASK
// bits its entry clears while nesting is on.
struct SInterruptSource
{
  uint32_t requestBit; ///< bit of the latched requests (and of the lines for the IRQ pins)
  int32_t icntlBit;    ///< edge/level select in ICNTL, or -1 for a source that is always latched
  uint32_t imaskBit;
  uint32_t vector;
  uint32_t nestedClear;
};

// In priority order, highest first.
constexpr SInterruptSource kSources[] = {
    {2, 2, 5, 0x0004, 0x3F}, // IRQ2
    {4, -1, 4, 0x0008, 0x1F}, // SPORT0 transmit
    {3, -1, 3, 0x000C, 0x0F}, // SPORT0 receive
    {1, 1, 2, 0x0010, 0x07}, // IRQ1 / SPORT1 transmit
    {0, 0, 1, 0x0014, 0x03}, // IRQ0 / SPORT1 receive
    {5, -1, 0, 0x0018, 0x01}, // timer
};

bool Requested(const SInterruptSource& source, const SADSPState& s)
{
  const bool edge = source.icntlBit < 0 || (s.icntl >> source.icntlBit) & 1;
  const uint32_t requests = edge ? s.irqLatched : s.irqLines;
  return (requests >> source.requestBit) & 1;
}

// A state from outside may hold any clock; one that cannot move time forward is taken as 10 MHz.
double ClockOf(const SADSPState& s)
{
  return s.clockMHz > 0.0 && s.clockMHz <= 1000.0 ? s.clockMHz : kKISoundDSPClockMHz;
}

void PushStatus(SADSPState& s, uint64_t entry)
{
  if (s.statusStackDepth < 0)
    s.statusStackDepth = 0;
  if (s.statusStackDepth >= kADSPStatusStackSize)
  {
    s.statusStackDepth = kADSPStatusStackSize;
    s.sstat |= kSstatStatusOverflow;
    return;
  }
  s.statusStack[s.statusStackDepth++] = entry;
  s.sstat &= ~kSstatStatusEmpty;
}
} // namespace

uint32_t KISound_CyclesToReach(double time, double target, double clockMHz)
{
  const double wanted = (target - time) * clockMHz + 0.5;
  if (!(wanted >= 2.0))
    return 1;
  return wanted >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(wanted);
}

CKISoundDSP::CKISoundDSP()
    : m_state(std::make_unique<SADSPState>()), m_readHandlers(new ADSPReadHandler[kADSPHandlerEntries]()),
      m_writeHandlers(new ADSPWriteHandler[kADSPHandlerEntries]())
{
  m_core.Attach(m_state.get(), &m_owner);
}

void CKISoundDSP::InitSoundDSP(const SKISoundSchedulerPort& port, double clockMHz, PFN_KISoundEvent patch,
                               void* patchUser)
{
  std::memset(m_state.get(), 0, sizeof(SADSPState));
  m_state->clockMHz = clockMHz;
  static constexpr PFN_KISoundEvent kInert = [](void*, uint64_t, double) {};
  m_patchEventId = port.registerHandler(port.user, patch ? patch : kInert, patchUser);
  std::fill_n(m_readHandlers.get(), kADSPHandlerEntries, nullptr);
  std::fill_n(m_writeHandlers.get(), kADSPHandlerEntries, nullptr);
  m_owner = SADSPOwner{};
  ResetSoundDSPRegisters();
}

void CKISoundDSP::ResetSoundDSP()
{
  SADSPState& s = *m_state;
  std::memset(s.pm, 0, sizeof s.pm);
  std::memset(s.ext, 0, sizeof s.ext);
  std::memset(s.dm, 0, sizeof s.dm);
  s.bank = SADSPBank{};
  s.altBank = SADSPBank{};
  s.icntl = 0;
  s.px = 0;
  s.reserved0 = 0;
  for (SADSPDag& dag : s.dag)
    dag = SADSPDag{};
  s.cycles = 0;
  s.earlyExits = 0;
  s.cycleTarget = 0;
  ResetSoundDSPRegisters();
}

void CKISoundDSP::ResetSoundDSPRegisters()
{
  SADSPState& s = *m_state;
  for (SADSPDag& dag : s.dag)
  {
    dag.l &= kADSPAddressMask;
    dag.mask = ADSP_CircularMask(dag.l);
    dag.i &= kADSPAddressMask;
    dag.base = dag.i & dag.mask;
  }
  s.pc = 0;
  s.loopEnd = kADSPNoLoop;
  s.loopCondition = 0;
  s.cntr = 0;
  s.astat = 0;
  s.sstat = kSstatReset;
  s.mstat = 0; // stored directly: a reset is no bank exchange
  s.pcStackDepth = s.loopStackDepth = s.countStackDepth = s.statusStackDepth = 0;
  s.irqLines = 0;
  s.irqLatched = 0;
  s.imask = 0;
  s.runFlags = 0;
  if (m_resetHook)
    m_resetHook(m_resetHookUser);
}

void CKISoundDSP::CheckSoundDSPInterrupts()
{
  SADSPState& s = *m_state;
  if (s.irqLines == 0 && s.irqLatched == 0)
    return;
  for (const SInterruptSource& source : kSources)
  {
    if (!Requested(source, s))
      continue;
    // The first requested source decides: masked, it blocks every lower one in this check.
    if (!((s.imask >> source.imaskBit) & 1))
      return;
    s.irqLatched &= ~(1u << source.requestBit);
    m_core.PushPC(s.pc);
    PushStatus(s, (uint64_t{s.astat & 0xFFFF} << 32) | (uint64_t{s.imask & 0xFFFF} << 16) | (s.mstat & 0xFFFF));
    s.pc = source.vector;
    s.imask &= (s.icntl & kIcntlNesting) ? ~source.nestedClear : ~kImaskAll;
    return;
  }
}

uint32_t CKISoundDSP::Fetch(uint32_t address) const
{
  if (address < kADSPInternalPMWords)
    return m_state->pm[address] & 0xFFFFFF;
  if (address < kExternalEnd)
    return m_state->ext[address & (kADSPExternalWords - 1)] & 0xFFFFFF;
  return 0;
}

void CKISoundDSP::PopLoop()
{
  SADSPState& s = *m_state;
  if (s.loopStackDepth > kADSPLoopStackSize)
    s.loopStackDepth = kADSPLoopStackSize;
  if (s.loopStackDepth <= 0)
  {
    s.loopStackDepth = 0;
    return; // already empty: the loop registers stay
  }
  if (--s.loopStackDepth == 0)
  {
    s.sstat |= kSstatLoopEmpty;
    s.loopEnd = kADSPNoLoop;
    s.loopCondition = 0;
    return;
  }
  const uint32_t entry = s.loopStack[s.loopStackDepth - 1];
  s.loopEnd = (entry >> 4) & kADSPAddressMask;
  s.loopCondition = entry & 15;
}

void CKISoundDSP::EndOfLoop(uint32_t address)
{
  SADSPState& s = *m_state;
  bool repeat;
  if ((s.loopCondition & 15) == kTerminationCE)
  {
    // Counting down to zero pops the count stack into CNTR, as the chip's NOT CE test does.
    repeat = m_core.EvaluateCondition(kTerminationCE);
  }
  else
  {
    // Termination codes are the inverse of the condition codes, so the loop repeats while the
    // code's own condition holds; code 15 repeats for ever.
    repeat = m_core.EvaluateCondition(s.loopCondition & 15);
  }
  if (repeat)
  {
    int32_t depth = s.pcStackDepth;
    if (depth > kADSPPCStackSize)
      depth = kADSPPCStackSize;
    s.pc = depth > 0 ? s.pcStack[depth - 1] : 0;
    return;
  }
  m_core.PopPC();
  s.pc = address + 1;
  PopLoop();
}

uint32_t CKISoundDSP::RunSoundDSPUntil(uint32_t target)
{
  SADSPState& s = *m_state;
  s.cycleTarget = target;
  CheckSoundDSPInterrupts();
  while (s.cycles < target)
  {
    const uint32_t address = s.pc;
    const uint32_t word = Fetch(address);
    if (address != s.loopEnd)
      s.pc = address + 1;
    else
      EndOfLoop(address);
    m_core.DispatchInstruction(word);
    ++s.cycles;
  }
  const uint32_t counted = s.cycles;
  const uint32_t early = s.earlyExits;
  s.cycleTarget = 0;
  s.cycles = 0;
  s.earlyExits = 0;
  return early != 0 ? early : counted;
}

double CKISoundDSP::RunToTime(double* time, double target)
{
  const double clock = ClockOf(*m_state);
  if (*time < target)
  {
    const uint32_t run = RunSoundDSPUntil(KISound_CyclesToReach(*time, target, clock));
    *time += run * (1.0 / clock);
  }
  return *time;
}

void CKISoundDSP::CutSlice()
{
  SADSPState& s = *m_state;
  if (s.cycleTarget == 0)
    return;
  if (s.earlyExits == 0)
    s.earlyExits = s.cycles + 1;
  s.cycles = s.cycleTarget;
}

double CKISoundDSP::CurrentTime(double time) const
{
  if (m_state->cycleTarget == 0)
    return time;
  return time + m_state->cycles * (1.0 / ClockOf(*m_state));
}

// The sound board's latches, reset line, ROM window, control registers and sample output.
#include "machine_ki/sound/ki_sound_board.h"

#include "base/log.h"

#include <cmath>

namespace
{
constexpr int32_t kLogWarning = 1;
constexpr uint32_t kIrq2 = 1u << 2;
constexpr uint32_t kIrq1 = 1u << 1;
// Registers are indexed by their distance from this address, so 0x3FEF is entry 15 and 0x3FFF is
// entry 31.
constexpr uint32_t kControlBase = 0x3FE0;
constexpr uint32_t kRegAutobuffer = 0x3FEF - kControlBase;
constexpr uint32_t kRegSclkDiv = 0x3FF1 - kControlBase;
constexpr uint32_t kRegSport1 = 0x3FF2 - kControlBase;
constexpr uint32_t kRegSystem = 0x3FFF - kControlBase;
constexpr uint32_t kAutobufferTransmit = 1u << 1;
constexpr uint32_t kSport1InternalClock = 1u << 14;
constexpr uint32_t kSystemBootForce = 1u << 9;
constexpr uint32_t kSystemSport1On = 1u << 11;
constexpr double kPatchDelay = 1000.0;     // microseconds from a boot to the program patch
constexpr double kExternalWordPeriod = 32.0; // 31,250 words per second from the board's clock
constexpr double kMinEventInterval = 1.0;
// The largest positive 14-bit signed step is 0x1FFF. A negative step turns into a huge unsigned
// number and is refused by the same limit.
constexpr uint32_t kMaxStep = 0x2000;
// The largest length byte gives (255 + 1) * 8 = 2048 words.
constexpr uint32_t kBootMaxWords = 2048;
constexpr uint32_t kPageBytes = 4096;

CKISoundBoard& Self(void* board)
{
  return *static_cast<CKISoundBoard*>(board);
}

// Clears request line p of the DSP: registered for the board's own use, never scheduled by the
// machine.
void ClearIrqLine(void* board, uint64_t parameter, double)
{
  Self(board).Dsp()->State().irqLines &= ~(1u << (parameter & 31));
}

void SampleEvent(void* board, uint64_t, double time)
{
  Self(board).OnSampleEvent(time);
}
} // namespace

void CKISoundBoard::Init(const SKISoundSchedulerPort& port, CKISoundDSP* dsp, const uint8_t* rom, size_t romSize)
{
  m_port = port;
  m_dsp = dsp;
  m_rom = rom;
  // Without a ROM the size is 0, so each boot read falls outside it and gives 0.
  m_romSize = rom ? romSize : 0;
  m_sampleEventId = m_port.registerHandler(m_port.user, SampleEvent, this);
  m_irqClearEventId = m_port.registerHandler(m_port.user, ClearIrqLine, this);
  // Reset removes events by id, so both handlers must be registered before it.
  Reset();
}

void CKISoundBoard::Reset()
{
  m_block = SKISoundBoardBlock{};
  m_block.status = kKISoundStatusReset;
  m_port.removeEvents(m_port.user, m_sampleEventId);
  m_port.removeEvents(m_port.user, m_irqClearEventId);
  m_ringCount = 0;
  ApplyBlock();
}

void CKISoundBoard::ApplyBlock()
{
  // The offset is passed on just when this board is the DSP's owner context, which
  // InstallDSPHandlers sets.
  if (m_dsp && m_dsp->Owner().context == this)
    m_dsp->Owner().romWindowOffset = m_block.windowOffset;
}

// Accepts only values the board could have produced itself. The bank register reaches page 255 + 7
// * 128 = 1151 at most, and windows start on whole pages.
bool CKISoundBoard::IsBlockValid(const SKISoundBoardBlock& block)
{
  constexpr uint32_t kLargestWindow = (0xFF + 7 * 128) * kPageBytes;
  return block.windowOffset % kPageBytes == 0 && block.windowOffset <= kLargestWindow && block.txRegister < 8 &&
         block.resetHeld <= 1;
}

void CKISoundBoard::InstallDSPHandlers()
{
  SADSPOwner& owner = m_dsp->Owner();
  owner.context = this;
  owner.romData = m_rom;
  owner.romSize = m_romSize;
  owner.romWindowOffset = m_block.windowOffset;
  owner.readHandlers = m_dsp->ReadHandlers();
  owner.writeHandlers = m_dsp->WriteHandlers();
  owner.checkInterrupts = [](void* board) { Self(board).Dsp()->CheckSoundDSPInterrupts(); };
  owner.recomputeSampleTimer = [](void* board) { Self(board).UpdateSampleTimer(); };
  owner.escape = [](void* board, CADSPCore& core, uint32_t word)
  {
    // The host is looked up at each call, so it can be set before or after the handlers are
    // installed.
    if (const SKISoundEscapeHost* host = Self(board).m_escapeHost)
      KISound_ExecuteEscape(*host, core, word);
  };
  ADSPReadHandler* reads = m_dsp->ReadHandlers();
  ADSPWriteHandler* writes = m_dsp->WriteHandlers();
  for (uint32_t a = 0x3000; a < 0x3400; ++a)
    writes[a] = WriteBankRegister;
  for (uint32_t a = 0x3400; a < 0x3800; ++a)
  {
    reads[a] = ReadCommandLatch;
    writes[a] = WriteReplyLatch;
  }
  for (uint32_t a = kControlBase; a < 0x4000; ++a)
    writes[a] = WriteControlRegister;
  m_dsp->State().irqLines &= ~7u;
}

void CKISoundBoard::WriteCommandLatch(uint16_t value)
{
  m_block.commandLatch = value;
  m_block.status &= ~kKISoundStatusCommandTaken;
  SADSPState& s = m_dsp->State();
  // A request is latched only when the line goes from low to high. A second command written before
  // the DSP reads the first replaces the latch value but adds no new request, since the line is
  // still up.
  if (!(s.irqLines & kIrq2))
    s.irqLatched |= kIrq2;
  s.irqLines |= kIrq2;
  m_port.notifyChange(m_port.user);
}

void CKISoundBoard::WriteResetLine(uint32_t level)
{
  if (level & 1)
  {
    m_block.resetHeld = 0;
    return;
  }
  // Holding the line low boots the DSP once. Further low writes do nothing until a high one
  // releases it.
  if (m_block.resetHeld)
    return;
  Reset();
  m_dsp->ResetSoundDSPRegisters();
  BootDSP();
  // Set last, because Reset clears the whole block, this flag included.
  m_block.resetHeld = 1;
}

uint32_t CKISoundBoard::GetAudioSampleRate() const
{
  const double period = m_block.wordPeriod;
  // Written as a negated test so that a NaN period also gives the default rate. The cap below
  // keeps the conversion within 32 bits; a period of 32 gives 31,250.
  if (!(period > 0.0))
    return kKISoundDefaultRate;
  const double rate = 1000000.0 / period;
  return rate >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rate);
}

void CKISoundBoard::BootDSP()
{
  // Bytes outside the ROM read as 0, so a window past its end boots zeros rather than reading on.
  auto byteAt = [this](uint64_t at) -> uint32_t { return at < m_romSize ? m_rom[at] : 0; };
  const uint64_t page = m_block.windowOffset;
  // The fourth byte of the page holds the boot length: 0 means 8 words and 255 means 2048.
  const uint32_t words = (byteAt(page + 3) + 1) * 8;
  SADSPState& s = m_dsp->State();
  for (uint32_t i = 0; i < words && i < kBootMaxWords; ++i)
  {
    // Each word takes four ROM bytes: the first three form the 24-bit value, high byte first, and
    // the fourth isn't part of it. Words past the internal program memory continue at the start of
    // external RAM.
    const uint64_t at = page + uint64_t{i} * 4;
    const uint32_t word = (byteAt(at) << 16) | (byteAt(at + 1) << 8) | byteAt(at + 2);
    if (i < kADSPInternalPMWords)
      s.pm[i] = word;
    else
      s.ext[i - kADSPInternalPMWords] = word;
  }
  const uint32_t patch = m_dsp->PatchEventId();
  m_port.removeEvents(m_port.user, patch);
  m_port.insertEvent(m_port.user, patch, 0, Now() + kPatchDelay);
}

// A length of at least two steps gives each event one sample or more. The lower limit on the
// interval makes time pass between events, and isfinite rejects infinite and NaN values from a
// restored block.
bool CKISoundBoard::TimerSettingsValid() const
{
  const uint32_t step = m_block.txStep;
  return step >= 1 && step < kMaxStep && m_block.txLength >= 2 * step &&
         std::isfinite(m_block.eventInterval) && m_block.eventInterval >= kMinEventInterval;
}

void CKISoundBoard::StopSampleTimer()
{
  m_port.removeEvents(m_port.user, m_sampleEventId);
}

void CKISoundBoard::UpdateSampleTimer()
{
  const uint16_t autobuffer = m_block.control[kRegAutobuffer];
  if (!(m_block.control[kRegSystem] & kSystemSport1On) || !(autobuffer & kAutobufferTransmit))
  {
    StopSampleTimer();
    return;
  }
  const uint32_t t = (autobuffer >> 9) & 7;
  const uint32_t m = ((autobuffer >> 7) & 3) | (t & 4);
  SADSPState& s = m_dsp->State();
  SADSPDag& dag = s.dag[t];
  dag.i &= ~0xFu; // the base stays as taken
  m_block.txRegister = t;
  m_block.txBase = dag.i;
  m_block.txLength = dag.l;
  m_block.txStep = static_cast<uint32_t>(s.dag[m].m);
  // The period is in microseconds per word. At a clock of 10 MHz, for example, a divider of 9
  // would give 2 * 10 * 16 / 10 = 32.
  m_block.wordPeriod = (m_block.control[kRegSport1] & kSport1InternalClock)
                           ? 2.0 * (m_block.control[kRegSclkDiv] + 1.0) * 16.0 / kKISoundDSPClockMHz
                           : kExternalWordPeriod;
  const uint32_t step = m_block.txStep;
  // One event covers half the buffer. Length 512, step 1 and a 32 microsecond period make 256
  // words, or 8192 microseconds. A zero step is kept out of the division and refused below.
  m_block.eventInterval = step != 0 ? m_block.txLength * m_block.wordPeriod / (2.0 * step) : 0.0;
  StopSampleTimer();
  if (!TimerSettingsValid())
  {
    // A zero interval also keeps StartRestoredTimer from starting the refused settings later.
    m_block.eventInterval = 0.0;
    if (m_timerWarnings++ == 0)
      Log_Printf(kLogWarning, "KI sound board: SPORT1 autobuffer of length %u and step %u refused\n",
                 static_cast<unsigned>(m_block.txLength), static_cast<unsigned>(step));
    return;
  }
  const double next = Now() + m_block.eventInterval;
  m_port.insertEvent(m_port.user, m_sampleEventId, 0, m_instance ? AlignedTime(next) : next);
}

void CKISoundBoard::SetInstanceMode(uint32_t mainSampleEventId)
{
  m_instance = true;
  m_mainSampleEventId = mainSampleEventId;
}

// Gives the time of the main board's pending sample event, so both boards produce samples
// together, or the fallback when none is pending.
double CKISoundBoard::AlignedTime(double fallback) const
{
  double time = 0.0;
  if (m_port.findEvent && m_port.findEvent(m_port.user, m_mainSampleEventId, &time))
    return time;
  return fallback;
}

// Schedules the first event from the restored settings as they are. UpdateSampleTimer would align
// the buffer pointer again and lose the position within the buffer.
void CKISoundBoard::StartRestoredTimer()
{
  const bool on = (m_block.control[kRegSystem] & kSystemSport1On) && (m_block.control[kRegAutobuffer] & kAutobufferTransmit);
  if (!on || !(m_block.eventInterval > 0.0) || !TimerSettingsValid())
    return;
  m_port.insertEvent(m_port.user, m_sampleEventId, 0, AlignedTime(Now() + m_block.eventInterval));
}

void CKISoundBoard::PulseTransmitInterrupt()
{
  SADSPState& s = m_dsp->State();
  // The request is latched on the rising edge and stays latched after the line drops. Dropping it
  // at the end lets the next pulse count as a new edge.
  if (!(s.irqLines & kIrq1))
    s.irqLatched |= kIrq1;
  s.irqLines |= kIrq1;
  m_dsp->CheckSoundDSPInterrupts();
  s.irqLines &= ~kIrq1;
}

void CKISoundBoard::OnSampleEvent(double time)
{
  // A timer restored from outside is checked again: a bad one would fire without time passing.
  if (!TimerSettingsValid())
    return;
  const uint32_t step = m_block.txStep;
  const uint32_t count = m_block.txLength / (2 * step);
  SADSPDag& dag = m_dsp->State().dag[m_block.txRegister & 7];
  uint32_t a = dag.i;
  // When the ring has no room, the samples are skipped but the pointer still moves on, so the DSP
  // keeps getting its interrupts at the usual rate.
  if (m_ringCount + uint64_t{count} >= kKISoundRingSamples)
    a += count * step;
  else if (m_instance && (m_dsp->State().runFlags & 2))
  {
    // A halted instance plays silence; its DSP's buffer and interrupt are left alone.
    for (uint32_t k = 0; k < count; ++k)
      m_ring[m_ringCount++] = 0;
    Reschedule(time);
    return;
  }
  else
  {
    m_produced = m_instance;
    for (uint32_t k = 0; k < count; ++k, a += step)
      m_ring[m_ringCount++] = static_cast<int16_t>(m_dsp->Core().ReadDataMemory(a));
  }
  const uint32_t base = dag.base;
  m_block.txBase = base;
  // With length 512 and step 1 an event advances 256 words, so from the base each second event
  // reaches the end, returns to the base and raises the interrupt. The sum is done in 64 bits so
  // it can't overflow.
  const bool wrapped = uint64_t{a} >= uint64_t{base} + m_block.txLength;
  if (wrapped)
    a = base;
  dag.i = a & kADSPAddressMask;
  if (wrapped)
    PulseTransmitInterrupt();
  Reschedule(time);
}

void CKISoundBoard::Reschedule(double time)
{
  double next = time + m_block.eventInterval;
  if (m_instance)
  {
    double main = 0.0;
    // If the main event is still pending at this very time, it hasn't moved on yet and following
    // it would fire again with no time passed. The instance then uses its own interval.
    if (m_port.findEvent && m_port.findEvent(m_port.user, m_mainSampleEventId, &main) && main != time)
      next = main;
  }
  m_port.insertEvent(m_port.user, m_sampleEventId, 0, next);
}

uint16_t CKISoundBoard::ReadCommandLatch(void* board, uint32_t)
{
  CKISoundBoard& b = Self(board);
  b.m_block.status |= kKISoundStatusCommandTaken;
  b.m_dsp->State().irqLines &= ~kIrq2; // a latched request stays
  return b.m_block.commandLatch;
}

void CKISoundBoard::WriteBankRegister(void* board, uint32_t, uint16_t value)
{
  CKISoundBoard& b = Self(board);
  const uint32_t v = value & 0x7FFu;
  if (v == b.m_block.bankRegister)
    return;
  b.m_block.bankRegister = v;
  // The low eight bits count pages and the next three add 128 pages each. 0x102 gives 2 + 128 =
  // 130 pages, an offset of 0x82000.
  b.m_block.windowOffset = ((v & 0xFF) + ((v >> 8) & 7) * 128) * kPageBytes;
  b.ApplyBlock();
}

void CKISoundBoard::WriteReplyLatch(void* board, uint32_t, uint16_t value)
{
  CKISoundBoard& b = Self(board);
  b.m_block.replyLatch = value;
  b.m_block.status &= ~kKISoundStatusNoReply;
}

void CKISoundBoard::WriteControlRegister(void* board, uint32_t address, uint16_t value)
{
  CKISoundBoard& b = Self(board);
  const uint32_t reg = (address - kControlBase) & 31;
  b.m_block.control[reg] = value;
  if (reg == kRegAutobuffer)
  {
    // Setting the transmit bit here starts nothing. The timer starts through the owner's
    // recomputeSampleTimer hook, which runs UpdateSampleTimer.
    if (!(value & kAutobufferTransmit))
      b.StopSampleTimer();
    return;
  }
  if (reg != kRegSystem)
    return;
  if (value & kSystemBootForce)
  {
    // A reboot from the page the window shows now; the board itself (latch, status) is kept.
    b.m_port.notifyChange(b.m_port.user);
    b.m_dsp->ResetSoundDSPRegisters();
    b.BootDSP();
  }
  // Checked after a reboot as well, so one write can both boot the DSP and stop the sample events.
  if (!(value & kSystemSport1On))
    b.StopSampleTimer();
}

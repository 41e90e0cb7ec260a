// One video frame of the board: the frame events, the device slices up to each event, the
// scan-out of the displayed page at vertical blank, then the frame's audio mix.
#include "machine_ki/board/ki_machine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// A frame fires a handful of events per device phase; far more means a device keeps
// re-scheduling itself without time passing, and the frame is ended rather than hanging.
constexpr uint32_t kMaxEventsPerFrame = 1u << 20;
constexpr uint32_t kFrameBytes = kKIFrameWidth * kKIFrameHeight * 4;
} // namespace

double CKIMachine::GetCurrentTime() const
{
  if (m_cpu->GetSliceBudget() != 0)
    return m_cpuTime + m_cpu->GetExecuted() / m_cpuClockMHz;
  if (m_soundDsp.IsRunning())
    return m_soundDsp.CurrentTime(m_dspTime);
  for (const auto& record : m_dspInstances)
    if (record->instance->Dsp().IsRunning())
      return record->instance->Dsp().CurrentTime(record->time);
  return m_scheduler.GetCurrentTime();
}

double CKIMachine::SyncMIPSToTime(double target)
{
  if (target > m_cpuTime)
  {
    // Rounded to the nearest cycle, but always at least one so that time moves.
    double cycles = (target - m_cpuTime) * m_cpuClockMHz + 0.5;
    uint32_t budget = cycles >= 4294967295.0 ? 0xFFFFFFFFu : std::max<uint32_t>(1, static_cast<uint32_t>(cycles));
    uint32_t executed = m_cpu->Run(budget);
    m_cpuTime += executed / m_cpuClockMHz;
  }
  return m_cpuTime;
}

double CKIMachine::SyncDevicesToTime(double target)
{
  // The DSP first, so a command the CPU sends in its slice finds the DSP up to date.
  m_soundDsp.RunToTime(&m_dspTime, target);
  return SyncMIPSToTime(target);
}

void CKIMachine::EndCpuSlice()
{
  if (m_cpu->GetSliceBudget() != 0)
    m_cpu->EndSlice();
}

void CKIMachine::OnSchedulerChanged()
{
  if (m_cpu->GetSliceBudget() != 0)
  {
    m_cpu->EndSlice();
    return;
  }
  if (m_soundDsp.IsRunning())
  {
    m_soundDsp.CutSlice();
    return;
  }
  for (const auto& record : m_dspInstances)
    if (record->instance->Dsp().IsRunning())
    {
      record->instance->Dsp().CutSlice();
      return;
    }
}

void CKIMachine::OnVBlankStart(double time)
{
  if (m_frameBuffer && (!m_pfnFrameKind || m_pfnFrameKind(this) == kMachineFrameShown))
    ScanoutFrame();
  uint64_t cause = m_cpu->GetCause();
  m_cpu->SetCause(cause | kCauseIP2);
  if (!(cause & kCauseIP2))
    EndCpuSlice();
  m_scheduler.InsertEvent(kKIEventVBlankStart, 0, time + m_framePeriod);
}

void CKIMachine::OnVBlankEnd(double time)
{
  ++m_frameEndCounter;
  uint64_t cause = m_cpu->GetCause();
  m_cpu->SetCause(cause & ~kCauseIP2);
  if (cause & kCauseIP2)
    EndCpuSlice();
  m_scheduler.InsertEvent(kKIEventVBlankEnd, 0, time + m_framePeriod);
}

void CKIMachine::OnCompareTimer()
{
  uint64_t cause = m_cpu->GetCause();
  m_cpu->SetCause(cause | kCauseIP7);
  if (!(cause & kCauseIP7))
    EndCpuSlice();
}

void CKIMachine::ApplyTimingSettings()
{
  double rate = m_appliedRate.load();
  // Only the four table rates reach here; anything else would stall or flood the frame loop.
  if (!(rate >= 1.0 && rate <= 1000.0))
    rate = 60.0;
  if (rate == m_lastAppliedRate)
    return;
  m_lastAppliedRate = rate;
  m_scheduler.RemoveEvents(kKIEventVBlankStart);
  m_scheduler.RemoveEvents(kKIEventVBlankEnd);
  m_framePeriod = (1.0 / rate) * 1000.0 * 1000.0;
  m_scheduler.InsertEvent(kKIEventVBlankStart, 0, m_framePeriod * kKIVBlankFraction);
  m_scheduler.InsertEvent(kKIEventVBlankEnd, 0, m_framePeriod);
}

bool CKIMachine::FrameEndPending() const
{
  for (const CEventScheduler::SEvent& e : m_scheduler.GetEvents())
    if (e.id == kKIEventVBlankEnd)
      return true;
  return false;
}

void CKIMachine::ScanoutFrame()
{
  if ((m_flags & kKIFlagNoScanout) || !m_frameBuffer)
    return;
  const uint8_t* page = m_memory.get() + ((m_control & 0x4) ? kKIPage1 : kKIPage0);
  uint8_t* out = m_frameBuffer;
  for (uint32_t i = 0; i < kKIFrameWidth * kKIFrameHeight; ++i)
  {
    uint16_t p;
    std::memcpy(&p, page + i * 2, 2);
    // Each 5-bit component widens to 8 bits by repeating its top bits; bytes R, G, B, 0xFF.
    uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
    uint32_t rgba = ((r << 3) | (r >> 2)) | (((g << 3) | (g >> 2)) << 8) | (((b << 3) | (b >> 2)) << 16) | 0xFF000000u;
    std::memcpy(out + i * 4, &rgba, 4);
  }
  RunVideoHooks();
}

void CKIMachine::RunMachineFrame()
{
  m_scheduler.Rebase();
  m_frameEndCounter = 0;
  if (m_resetDone)
  {
    m_resetDone = false;
    RunScriptHooks(0);
    RunScriptHooks(1);
  }
  ApplyTimingSettings();
  m_dipLatch = m_appliedDip.load();
  m_ataExtraReadTime = static_cast<double>(m_appliedReadTime.load());
  OnDiskFrameStart();

  int32_t clock = (m_flags & kKIFlagStereoView) ? 200 : m_appliedClock.load();
  if (clock > 0 && clock != std::lround(m_cpuClockMHz))
  {
    m_cpuClockMHz = clock;
    m_cpu->SetClockMHz(m_cpuClockMHz);
  }

  m_frameBuffer = nullptr;
  if (m_hooks.getFrameBuffer)
  {
    // Stereo pictures stay with the host until it has both eyes: they come from its larger set
    // of buffers, keyed by a counter every machine of the pair advances.
    const bool stereo = (m_flags & (kKIFlagStereoView | kKIFlagNoPicture)) != 0;
    const uint32_t key = stereo ? m_stereoFrameCounter->fetch_add(1) : static_cast<uint32_t>(m_frameNumber);
    m_frameBuffer =
        static_cast<uint8_t*>(m_hooks.getFrameBuffer(m_hooks.user, key, kKIFrameWidth, kKIFrameHeight, 4, stereo));
  }

  if (m_contentLoaded && (m_flags & kKIFlagStereoView))
    RunStereoFrameLoop();
  else if (m_contentLoaded)
  {
    for (uint32_t n = 0; m_frameEndCounter == 0 && n < kMaxEventsPerFrame; ++n)
    {
      // The frame-end event must always be pending; if something removed it, arm it afresh.
      if (!FrameEndPending())
      {
        m_lastAppliedRate = 0.0;
        ApplyTimingSettings();
      }
      m_scheduler.RunNextEvent();
    }
  }
  else if (m_frameBuffer)
    std::memset(m_frameBuffer, 0, kFrameBytes);
  ++m_frameNumber;
}

void CKIMachine::RunFrame()
{
  if (m_flags & kKIFlagStereoView)
  {
    RunStereoViewFrame();
    return;
  }
  RunMachineFrame();
  if (m_pfnFrameOut)
    m_pfnFrameOut(this, m_frameBuffer, kKIFrameWidth, kKIFrameHeight, 0, nullptr, nullptr, false);
  MixAudioOutput();
}

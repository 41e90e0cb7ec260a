// The auto-reset event over a mutex and a condition variable (steady clock timeouts).
#include "platform/event.h"

#include <chrono>
#include <cmath>

void CPlatEvent::Set()
{
  {
    std::lock_guard lock(m_lock);
    m_signalled = true;
  }
  m_changed.notify_one();
}

void CPlatEvent::Reset()
{
  std::lock_guard lock(m_lock);
  m_signalled = false;
}

bool CPlatEvent::Wait(double timeoutMs)
{
  if (std::isnan(timeoutMs))
    timeoutMs = 0.0;
  std::unique_lock lock(m_lock);
  // Beyond about 31 years the deadline would not fit the clock's range: that is no limit at all.
  if (timeoutMs < 0.0 || timeoutMs > 1e12)
  {
    m_changed.wait(lock, [this] { return m_signalled; });
  }
  else
  {
    auto limit = std::chrono::duration<double, std::milli>(timeoutMs);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(limit);
    if (!m_changed.wait_until(lock, deadline, [this] { return m_signalled; }))
      return false;
  }
  m_signalled = false;
  return true;
}

struct SPlatEvent
{
  CPlatEvent event;
};

SPlatEvent* Plat_CreateEvent()
{
  return new SPlatEvent;
}

void Plat_DestroyEvent(SPlatEvent* event)
{
  delete event;
}

void Plat_SetEvent(SPlatEvent* event)
{
  if (event)
    event->event.Set();
}

bool Plat_WaitEvent(SPlatEvent* event, double timeoutMs)
{
  return event && event->event.Wait(timeoutMs);
}

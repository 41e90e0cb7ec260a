#include "machine_ki/board/event_scheduler.h"

#include "machine_ki/board/le_bytes.h"

#include <algorithm>
#include <cmath>

namespace
{
// True when `a` lies nearer the front of the list than `b` (so fires after it): later times
// first, then smaller ids, then smaller parameters.
bool Precedes(const CEventScheduler::SEvent& a, const CEventScheduler::SEvent& b)
{
  if (a.time != b.time)
    return a.time > b.time;
  if (a.id != b.id)
    return a.id < b.id;
  return a.parameter < b.parameter;
}

constexpr size_t kEventRecordBytes = 24;
} // namespace

void CEventScheduler::SetTimeSource(PFN_TimeSource source, void* user)
{
  m_timeSource = source;
  m_timeSourceUser = user;
}

double CEventScheduler::Now() const
{
  return m_timeSource ? m_timeSource(m_timeSourceUser) : m_currentTime;
}

uint32_t CEventScheduler::RegisterHandler(PFN_EventHandler handler, void* user)
{
  if (!m_freeIds.empty())
  {
    uint32_t id = m_freeIds.back();
    m_freeIds.pop_back();
    m_handlers[id] = {handler, user};
    return id;
  }
  m_handlers.push_back({handler, user});
  return static_cast<uint32_t>(m_handlers.size() - 1);
}

void CEventScheduler::ReleaseEventId(uint32_t id)
{
  // Id 0 is the reserved no-op handler: releasing it must not wipe the whole list.
  if (id == 0)
    return;
  RemoveEvents(id);
  if (id < m_handlers.size() && m_handlers[id].callback)
  {
    m_handlers[id] = {nullptr, nullptr};
    m_freeIds.push_back(id);
  }
}

void CEventScheduler::InsertEvent(uint32_t id, uint64_t parameter, double time)
{
  SEvent ev{time, id, parameter};
  if (!m_events.empty() && time < m_events.back().time)
  {
    m_events.push_back(ev);
    // Copy: a listener may add listeners (it never does today, but the loop must stay valid).
    for (size_t i = 0; i < m_changeListeners.size(); ++i)
      m_changeListeners[i].callback(m_changeListeners[i].user);
    return;
  }
  auto pos = std::lower_bound(m_events.begin(), m_events.end(), ev,
                              [](const SEvent& e, const SEvent& v) { return Precedes(e, v); });
  m_events.insert(pos, ev);
}

void CEventScheduler::RemoveEvents(uint32_t id)
{
  if (id == 0)
  {
    m_events.clear();
    return;
  }
  std::erase_if(m_events, [id](const SEvent& e) { return e.id == id; });
}

// One pass of the listeners towards the next event. Returns false when the next event changed
// during a call (an earlier one was inserted); *target ends at the time every listener reached.
bool CEventScheduler::SyncListenersTo(double eventTime, double* target)
{
  for (size_t i = 0; i < m_syncListeners.size(); ++i)
  {
    SSyncListener& l = m_syncListeners[i];
    if (l.reached >= *target)
      continue;
    double reached = l.callback(l.user, *target);
    m_syncListeners[i].reached = reached;
    if (m_events.empty() || m_events.back().time != eventTime)
      return false;
    if (reached < *target)
      *target = reached;
  }
  return true;
}

void CEventScheduler::FireNext(double time)
{
  SEvent ev = m_events.back();
  m_events.pop_back();
  m_currentTime = time;
  // An id loaded from a state or released meanwhile has no handler: the event just goes.
  if (ev.id < m_handlers.size() && m_handlers[ev.id].callback)
    m_handlers[ev.id].callback(m_handlers[ev.id].user, ev.parameter, time);
}

bool CEventScheduler::RunNextEvent()
{
  if (m_events.empty())
    return false;
  const double goal = m_events.back().time;
  // Each pass either fires an event or moves a listener forward; a pass that does neither
  // (a listener that cannot advance) would repeat forever, so it ends the call instead.
  while (!m_events.empty())
  {
    const double eventTime = m_events.back().time;
    double target = eventTime;
    const double before = m_syncListeners.empty() ? 0.0 : m_syncListeners[0].reached;
    bool unchanged = SyncListenersTo(eventTime, &target);
    bool fired = false;
    if (unchanged && target >= m_events.back().time)
    {
      FireNext(target);
      fired = true;
    }
    if (m_currentTime >= goal)
      break;
    if (!fired && unchanged && !m_syncListeners.empty() && m_syncListeners[0].reached <= before)
      break;
  }
  return true;
}

void CEventScheduler::Rebase()
{
  if (!(m_currentTime > 0.0))
    return;
  const double origin = m_currentTime;
  for (SEvent& e : m_events)
    e.time -= origin;
  for (SSyncListener& l : m_syncListeners)
    l.reached -= origin;
  for (double* clock : m_listenerClocks)
    *clock -= origin;
  m_currentTime = 0.0;
}

void CEventScheduler::Restart()
{
  // Without this a listener would still hold the old frame's time: the first frame after the
  // reset would find it past every event and run no cycles, and the next would run two frames.
  m_events.clear();
  for (SSyncListener& l : m_syncListeners)
    l.reached = 0.0;
  for (double* clock : m_listenerClocks)
    *clock = 0.0;
  m_currentTime = 0.0;
}

size_t CEventScheduler::AddSyncListener(PFN_SyncListener listener, void* user)
{
  m_syncListeners.push_back({listener, user, 0.0});
  return m_syncListeners.size() - 1;
}

void CEventScheduler::ReplaceSyncListener(size_t index, PFN_SyncListener listener, void* user)
{
  if (index >= m_syncListeners.size())
    return;
  m_syncListeners[index].callback = listener;
  m_syncListeners[index].user = user;
}

void CEventScheduler::AddChangeListener(PFN_ChangeListener listener, void* user)
{
  m_changeListeners.push_back({listener, user});
}

void CEventScheduler::AddListenerClock(double* clock)
{
  m_listenerClocks.push_back(clock);
}

void CEventScheduler::RemoveListenerClock(double* clock)
{
  std::erase(m_listenerClocks, clock);
}

double CEventScheduler::GetSyncListenerTime(size_t index) const
{
  return index < m_syncListeners.size() ? m_syncListeners[index].reached : 0.0;
}

void CEventScheduler::SaveState(std::vector<uint8_t>& out) const
{
  LE_PutF64(out, m_currentTime);
  LE_Put32(out, static_cast<uint32_t>(m_events.size()));
  LE_Put32(out, static_cast<uint32_t>(m_syncListeners.size()));
  for (const SEvent& e : m_events)
  {
    LE_PutF64(out, e.time);
    LE_Put32(out, e.id);
    LE_Put32(out, 0);
    LE_Put64(out, e.parameter);
  }
  for (const SSyncListener& l : m_syncListeners)
    LE_PutF64(out, l.reached);
}

void CEventScheduler::LoadState(std::span<const uint8_t> in, size_t* position)
{
  CLEReader r(in, *position);
  r.GetF64(&m_currentTime);
  uint32_t eventCount = 0;
  uint32_t listenerCount = 0;
  bool haveCount = r.Get32(&eventCount);
  r.Get32(&listenerCount);
  if (haveCount)
  {
    // A count from a stream is bounded by the bytes that can hold it, so a damaged count cannot
    // ask for gigabytes; records past the end read as zero, as for a short final record.
    size_t storable = r.Remaining() / kEventRecordBytes + 1;
    m_events.assign(std::min<size_t>(eventCount, storable), SEvent{0.0, 0, 0});
    for (SEvent& e : m_events)
    {
      uint32_t reserved = 0;
      r.GetF64(&e.time);
      r.Get32(&e.id);
      r.Get32(&reserved);
      r.Get64(&e.parameter);
    }
    // A time that is not a number or infinite comes only from a damaged stream. Such an event
    // never compares equal to itself or is reached, so the run loop would wait for it forever:
    // it goes, as an event without a handler would.
    std::erase_if(m_events, [](const SEvent& e) { return !std::isfinite(e.time); });
  }
  if (!std::isfinite(m_currentTime))
    m_currentTime = 0.0;
  for (uint32_t i = 0; i < listenerCount && r.Remaining() >= 8; ++i)
  {
    double reached = 0.0;
    r.GetF64(&reached);
    if (listenerCount == m_syncListeners.size())
      m_syncListeners[i].reached = std::isfinite(reached) ? reached : 0.0;
  }
  *position = r.Position();
}

// An auto-reset event: one waiter is released per Set, as a Windows auto-reset event.
#pragma once

#include "platform/export.h"

#include <condition_variable>
#include <mutex>

/// Set() signals; the next Wait() (or one already waiting) consumes the signal and returns true.
/// A Set with nobody waiting stays pending until a Wait consumes it; several Sets before a Wait
/// count as one. Thread-safe; not copyable.
class ZORV_PLAT_API CPlatEvent
{
public:
  /// Pass to Wait for no time limit.
  static constexpr double kInfinite = -1.0;

  CPlatEvent() = default;
  CPlatEvent(const CPlatEvent&) = delete;
  CPlatEvent& operator=(const CPlatEvent&) = delete;

  /// Signals the event (releases one waiter, or leaves the signal pending).
  void Set();
  /// Clears a pending signal.
  void Reset();
  /// Waits up to `timeoutMs` milliseconds (kInfinite or any negative value: no limit; 0: a poll).
  /// True when the signal was consumed, false on timeout.
  bool Wait(double timeoutMs = kInfinite);

private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_signalled = false;
};

/// The event as a handle, for records that cross the plug-in boundary.
struct SPlatEvent;

/// Creates an auto-reset event, not signalled. Never null.
ZORV_PLAT_API SPlatEvent* Plat_CreateEvent();
/// Destroys an event nobody waits on any more. Null is ignored.
ZORV_PLAT_API void Plat_DestroyEvent(SPlatEvent* event);
/// CPlatEvent::Set on the handle's event. Null is ignored.
ZORV_PLAT_API void Plat_SetEvent(SPlatEvent* event);
/// CPlatEvent::Wait on the handle's event; false at once for null.
ZORV_PLAT_API bool Plat_WaitEvent(SPlatEvent* event, double timeoutMs);

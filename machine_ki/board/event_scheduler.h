// The KI machine's time base: a sorted list of timed events, the handlers they call, and the
// listeners that bring the code-running devices up to each event's time before it fires.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

/// One machine's event list. Times are double microseconds on an axis that `Rebase` moves to the
/// current time at every frame start. Single-threaded: only the thread that runs the machine's
/// frame touches it; handlers and listeners may insert and remove events while it runs.
class CEventScheduler
{
public:
  using PFN_TimeSource = double (*)(void* user);
  using PFN_EventHandler = void (*)(void* user, uint64_t parameter, double time);
  using PFN_SyncListener = double (*)(void* user, double target);
  using PFN_ChangeListener = void (*)(void* user);

  struct SEvent
  {
    double time;
    uint32_t id;
    uint64_t parameter;
  };

  /// Installs the time source (may be null: `Now` then reports the current time).
  void SetTimeSource(PFN_TimeSource source, void* user);
  /// The time source's view of "now" (a running device's finer time when the machine installs one).
  double Now() const;

  /// Reuses the most recently released id, else appends a slot. The id is the slot's index.
  uint32_t RegisterHandler(PFN_EventHandler handler, void* user);
  /// Removes the id's pending events; frees the slot when it was in use.
  void ReleaseEventId(uint32_t id);
  void InsertEvent(uint32_t id, uint64_t parameter, double time);
  /// Removes every pending event of the id, keeping the order of the rest; id 0 removes all.
  void RemoveEvents(uint32_t id);
  /// Brings the sync listeners up to the next event and fires it (and any event inserted ahead
  /// of it meanwhile). Returns false, doing nothing, when no event is pending.
  bool RunNextEvent();
  /// Moves the time origin to the current time.
  void Rebase();
  /// A machine reset: removes every pending event and puts the clock, the sync listeners'
  /// times reached and the listener clocks back to 0. Handlers and listeners stay registered.
  void Restart();

  /// Appends a sync listener; returns its index.
  size_t AddSyncListener(PFN_SyncListener listener, void* user);
  /// Replaces a sync listener in place, keeping its time reached. Out-of-range indices are ignored.
  void ReplaceSyncListener(size_t index, PFN_SyncListener listener, void* user);
  void AddChangeListener(PFN_ChangeListener listener, void* user);
  /// `clock` must outlive the scheduler or be removed with `RemoveListenerClock`.
  void AddListenerClock(double* clock);
  void RemoveListenerClock(double* clock);

  /// Appends the state (little-endian) to `out`.
  void SaveState(std::vector<uint8_t>& out) const;
  /// Reads a state written by `SaveState` from `in` at `*position`, advancing it. Fields whose
  /// bytes are missing keep their values; a short event record reads as zero.
  void LoadState(std::span<const uint8_t> in, size_t* position);

  double GetCurrentTime() const { return m_currentTime; }
  const std::vector<SEvent>& GetEvents() const { return m_events; }
  bool HasEvents() const { return !m_events.empty(); }
  double GetSyncListenerTime(size_t index) const;
  size_t GetHandlerCount() const { return m_handlers.size(); }

private:
  struct SHandler
  {
    PFN_EventHandler callback;
    void* user;
  };
  struct SSyncListener
  {
    PFN_SyncListener callback;
    void* user;
    double reached;
  };
  struct SChangeListener
  {
    PFN_ChangeListener callback;
    void* user;
  };

  bool SyncListenersTo(double eventTime, double* target);
  void FireNext(double time);

  PFN_TimeSource m_timeSource = nullptr;
  void* m_timeSourceUser = nullptr;
  std::vector<SEvent> m_events; // the back fires first
  std::vector<SHandler> m_handlers;
  std::vector<uint32_t> m_freeIds;
  std::vector<SSyncListener> m_syncListeners;
  std::vector<SChangeListener> m_changeListeners;
  std::vector<double*> m_listenerClocks;
  double m_currentTime = 0.0;
};

// What the sound board and its DSP need from the machine's event scheduler. The scheduler lives in
// the board library above this one, so the machine hands its services down as a plain record.
#pragma once

#include <cstdint>

using PFN_KISoundEvent = void (*)(void* user, uint64_t parameter, double time);

/// The machine's scheduler as the sound board sees it. Every member is set by the owner; `user` is
/// handed back to each call. Single-threaded: called only on the thread that runs the machine.
struct SKISoundSchedulerPort
{
  void* user = nullptr;
  /// The current time in microseconds (a running DSP's own finer time while it runs).
  double (*now)(void* user) = nullptr;
  uint32_t (*registerHandler)(void* user, PFN_KISoundEvent handler, void* handlerUser) = nullptr;
  void (*releaseEventId)(void* user, uint32_t id) = nullptr;
  void (*insertEvent)(void* user, uint32_t id, uint64_t parameter, double time) = nullptr;
  void (*removeEvents)(void* user, uint32_t id) = nullptr;
  /// Calls every change listener: the running CPU slice ends and the DSP catches up first.
  void (*notifyChange)(void* user) = nullptr;
  /// The earliest pending event of `id` into `*time`; false when none is pending. Only DSP
  /// instances use it (to keep their sample events with the main board's); may be null otherwise.
  bool (*findEvent)(void* user, uint32_t id, double* time) = nullptr;
};

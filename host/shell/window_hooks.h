// What the main window's procedure tells the layers above the shell: the orderly shut-down when
// the window goes, and content handed over by a second instance for the frame step to mount. The
// start-up fills the record before the main window exists.
#pragma once

#include "platform/message.h"

#include <cstdint>
#include <string>
#include <string_view>

/// The main window's message that makes it deliver received hand-offs (posted by the receiver).
inline constexpr uint32_t kSingleInstanceMessage = PlatMsg_User + 0x100;

/// The layers above the window shell, as its procedure reaches them. Main thread.
struct SWindowHooks
{
  /// The main window is going away while the host owns it: the orderly shut-down.
  void (*onDestroy)() = nullptr;
  /// The content path a copy-data record from a second instance carries; false for anything else.
  bool (*decodeHandOver)(const SPlatCopyData* copy, std::u16string* path) = nullptr;
  /// Offers a second instance's text as a join link first; true when it was one (then it is not
  /// content).
  bool (*offerJoinLink)(std::u16string_view text) = nullptr;
  /// Queues content for the frame step to mount; with `notice` the step reports the outcome.
  void (*requestContent)(std::u16string path, bool notice) = nullptr;
  /// Sends every received hand-off to `window` as a copy-data message.
  void (*deliverHandOvers)(SPlatWindow* window) = nullptr;
};

/// Filled before the main window is created; read on the main thread.
extern SWindowHooks g_WindowHooks;

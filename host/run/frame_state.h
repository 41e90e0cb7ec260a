// Main-thread state of the frame step that other parts of the host read or write: the requests
// other threads leave for the next step, the latched UI flags and hot-key bits the machine-input
// gathering reads, the keyboard state and the fast-forward and rewind decision.
//
// Owned by the main thread. Requests that may come from other threads (second instance, scripts,
// signals, the menu worker) are atomics or sit behind the request lock; the frame step takes them
// once per pass. The values the machine-input gathering reads or writes on the frame's thread are
// atomics; the main-thread block has no lock and no other thread touches it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

/// Host hot-key bits (device 0's menu bits of the bindings).
enum EHostHotKey : uint64_t
{
  kHotKeyMenu = 0x001,
  kHotKeyFastForward = 0x002,
  kHotKeySaveState = 0x004,
  kHotKeyLoadState = 0x008,
  kHotKeyScreenshot = 0x010,
  kHotKeyOverlay = 0x020,
  kHotKeyReload = 0x040,
  kHotKeyPause = 0x080,
  kHotKeyFrameAdvance = 0x100,
  kHotKeyQuit = 0x200,
  kHotKeyFullScreen = 0x400,
  kHotKeyChat = 0x800,
  kHotKeyRewind = 0x1000,
  kHotKeyHeld = 0x2000,
};

struct SFrameStepState
{
  // ---- Requests for the next frame step (any thread) ----
  std::atomic<int32_t> restartRequest{0}; ///< 0 none, 1 devices, 2 + strings and front end, 3 + window
  std::atomic<bool> fullScreenToggleRequest{false};
  std::atomic<bool> refreshWarningRequest{false};
  std::atomic<bool> reloadRequest{false};
  std::atomic<bool> scriptsChanged{false};
  std::atomic<double> scheduledConnectTime{0.0}; ///< ms; 0 none
  /// A script's pause request: -1 none, 0 resume, 1 pause. Applied by the next step only while
  /// content is loaded; a content change drops it.
  std::atomic<int32_t> scriptPauseRequest{-1};

  // ---- Read by the machine-input gathering on the frame's thread ----
  std::atomic<bool> focus{false};            ///< main window in front, or -bginput
  std::atomic<bool> uiTakesRawInput{false};  ///< latched UI flag 1
  std::atomic<bool> menuBlocksInput{false};  ///< latched UI flag 2: menu open, netplay forbids pausing
  std::atomic<uint64_t> hotKeyBits{0};       ///< gathered this step (device lock)
  std::atomic<uint64_t> heldMask{0};         ///< devices whose menu bits have kHotKeyHeld
  std::atomic<bool> fastForwardActive{false};
  std::atomic<bool> rewindActive{false};
  std::atomic<bool> holdOff{false};          ///< set by the front end when the menu closes on a held key

  // ---- Main thread only ----
  uint64_t previousHotKeyBits = 0;
  std::array<uint8_t, 256> keyboard{}; ///< bit 7 = down, by virtual key
  bool keyboardValid = false;
  bool enterWasDown = false;
  bool menuPaused = false;
  bool audioStopped = false;
  bool cursorShown = true;
  double lastPresentTime = 0.0; ///< ms, platform clock
  /// Set when this step asked to pause the runner once its frame is shown (menu pause).
  bool pauseAtStepEnd = false;
  /// While nothing runs, the main loop waits for messages until this time (ms) instead of the
  /// step sleeping; 0 when the step paced itself.
  double idleDeadline = 0.0;
  /// Content named on the command line waits for the first step; when it fails to mount, the
  /// menu opens as it would have at start-up.
  bool firstScreenContent = false;

  // ---- Mouse capture (main thread) ----
  bool cursorClipped = false;
  int32_t clipWidth = 0; ///< client size the capture was set up for
  int32_t clipHeight = 0;
};

extern SFrameStepState g_FrameStep;

/// Queues content for the frame step to mount (replaces an earlier queued path). With `notice`
/// the step reports the outcome with the path (a second instance's hand-off). Any thread.
void Host_RequestContent(std::u16string path, bool notice = false);
/// Takes the queued content path; false when none is queued. Main thread.
bool Host_TakeContentRequest(std::u16string& path);
/// As above; `notice` (may be null) receives whether the request asked for a notice.
bool Host_TakeContentRequest(std::u16string& path, bool* notice);
/// Asks the frame step to pause or resume the running content. Any thread.
void Host_RequestPause(bool paused);
/// Takes the pending pause request; false when none is pending. Main thread.
bool Host_TakePauseRequest(bool& paused);
/// Drops the queued content path and pause request (content changes make them stale).
void Host_CancelContentRequests();
/// Requests a plug-in restart of at least `level` (1..3); a higher pending level is kept.
void Host_RequestRestart(int32_t level);

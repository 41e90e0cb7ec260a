// The host's main window: creating, destroying and adopting it, its window procedure, the output
// size handed to the video plug-in, the display list and the configured window mode, the picture
// rectangle, and the display and pointer host services. Main thread throughout.
#pragma once

#include "host/shell/display_modes.h"

#include "host/plugins/device_lock.h"
#include "base/lock_rank.h"

#include <atomic>
#include <cstdint>
#include <string>

struct SPlatWindow;
struct SZorvanePluginRecord;
class CZorvaneMachineBase;

/// Timer of the main window that debounces device-change messages.
inline constexpr uint64_t kDeviceChangeTimerId = 6666;
inline constexpr uint32_t kDeviceChangeDelayMs = 1000;
/// Client size of a newly created main window.
inline constexpr int kMainWindowWidth = 960;
inline constexpr int kMainWindowHeight = 720;

/// State of the window shell (one instance, g_WindowShell). Main thread, no lock, except the
/// atomics: the device-change request (set by the window's timer) and the fast-forward and rewind
/// toggles (read by the machine-input gathering on the frame's thread).
struct SWindowShellState
{
  /// Set while a display-owning video plug-in owns the window or after host service 39; the
  /// procedure then leaves the host running when the window is destroyed.
  bool windowGivenUp = false;
  /// Set by the device-change timer; consumed by the frame step.
  std::atomic<bool> deviceRefreshRequest{false};
  /// The fast-forward and rewind toggles; the machine input gathering reads them on the frame's
  /// thread.
  std::atomic<bool> fastForward{false};
  std::atomic<bool> rewind{false};
  /// Stand-in for the emulation runner's existence: set once start-up finished.
  bool runnerReady = false;
  /// The display's frequency when the window mode was applied; 0: none recorded.
  uint32_t recordedFrequency = 0;
  bool lowRefreshNotice = false;
  bool displayModeChanged = false;
  bool cursorShown = true;
  bool vrActive = false;
  /// The main window has keyboard focus (pointer input counts only then, or with "-bginput").
  bool hasFocus = false;
  bool sideBySide = false;
  /// The display list and where it came from.
  std::vector<SDisplayEntry> displays;
  int32_t primaryIndex = 0;
  bool listFromPlugin = false;
};

extern SWindowShellState g_WindowShell;

/// Creates the main window, 960 x 720 client, hidden, with Host_WndProc. Null on failure.
SPlatWindow* Host_CreateWindow();
/// Restores the desktop mode when exclusive full screen changed it, destroys the main window.
void Host_DestroyHostWindow();
/// Adopts a display-owning video plug-in's window; otherwise makes sure the host window exists.
void Host_SyncPluginWindow();
/// The main window's procedure.
int64_t Host_WndProc(SPlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam, void* user);
/// Tells the video plug-in the output size and whether to wait for vertical sync.
void Host_OnWindowResized(uint32_t width, uint32_t height);
/// The machine's frame rate rounded to whole Hz, 60 without a machine interface.
int32_t Host_GetMachineRefreshRate();

/// The fast-forward and rewind toggles; the notice names fast forward when both are on.
void Host_ToggleFastForward();
void Host_ToggleRewind();
/// "<label>: <enabled>" with markup, empty when neither toggle is on.
std::u16string Host_GetToggleNoticeText();

/// Rebuilds the display list from the video plug-in (slots 102-104) or the platform's displays.
void Host_EnumerateDisplays();
/// The configured display's index, the primary one when not found, -1 for an empty list.
int32_t Host_FindDisplayIndex();
/// Gives the main window its style, size and position for the configured mode, and shows it.
void Host_ApplyWindowMode();
/// The emulated picture's display size. `machine` (null: none) is the running one; the caller
/// holds the runner's machine lock for the call.
void Host_GetPictureSize(uint32_t* width, uint32_t* height, const SZorvanePluginRecord* video,
                         CZorvaneMachineBase* machine);
/// The picture's rectangle in the back buffer (x, y, width, height); empty without sizes.
void Host_ComputePresentRect(float rect[4], uint32_t sourceWidth, uint32_t sourceHeight,
                             const SZorvanePluginRecord* video);
float Host_GetUIScale();

/// Host service 35: the configured display mode.
void Host_GetDisplayModeInfo(SDisplayModeInfo* out);
/// Host service 39: gives the host window up once (only the first call destroys it).
void Host_ReleaseHostWindow();

/// Mouse, wheel and touch messages of the main window.
void Host_OnPointerMessage(uint32_t message, uint64_t wParam, int64_t lParam);
/// True once the window has received touches; cleared when the host window is destroyed.
bool Host_IsTouchRegistered();
void Host_ForgetTouchRegistration();

/// The touch UI takes pointer input: "TouchUI" is 1, touch is not registered or "MouseInput" is 1,
/// and the front end shows.
bool Host_IsTouchUIActive();
/// Once per main-loop pass after the message pump: the mouse as a touch point and the wheel.
void Host_UpdateMouseTouch();

/// Touch events of the main loop: with `ups` false, swaps the queued events out and applies the
/// downs and moves (before the message pump); with `ups` true applies the ups (after it). Only
/// while "TouchUI" is 1.
void Host_ApplyTouchEvents(bool ups);

/// This frame's touch motion into out[4] (sum x, sum y with the scroll inertia and the wheel, raw
/// x, raw y); the front end's swipe sums follow. `elapsedMs` is the front end's frame delta.
void Host_CollectTouchMotion(float* out, double elapsedMs);

struct STouchFrontEnd;
/// What the shell asks of the front end, which sits above it; start-up installs it. Members may
/// stay null (no front end).
struct SShellFrontEndHooks
{
  /// Host service 36: the front end draws the darkened game image behind its open menu.
  void (*drawUIBackdrop)() = nullptr;
  /// Whether a front end exists, shows its menu and is laid out in portrait.
  void (*describe)(STouchFrontEnd* out) = nullptr;
  /// The front end's UI area of its last frame; false without a front end.
  bool (*uiArea)(float* width, float* height) = nullptr;
};
void Host_SetShellFrontEndHooks(const SShellFrontEndHooks& hooks);
/// The installed hooks (members null without a front end).
const SShellFrontEndHooks& Host_GetShellFrontEndHooks();

/// Puts the shell's host services (35, 36, 38-42, 45) into the service table. Main thread,
/// before plug-ins are loaded.
void Host_InstallShellServices();

// Test support: drive the platform the way a user and time would, from tests that cannot see
// SDL. Injected input goes through SDL's own queue and the real message pump, so a test of host
// code exercises the same translation as a live run. Not for use by the program itself.
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <string>
#include <vector>

struct SPlatWindow;

/// Queues a key press or release of virtual key `vk` for `window` (Shift, Control and Menu stand
/// for their left keys); `repeat` marks an auto-repeated press. False when no key has that code
/// or the video system is not running. Main thread.
ZORV_PLAT_API bool Plat_InjectKey(SPlatWindow* window, uint8_t vk, bool down, bool repeat = false);

/// Queues typed UTF-8 text for `window` (split into as many text events as needed, never inside
/// a character). False for null text or without a video system. Main thread.
ZORV_PLAT_API bool Plat_InjectText(SPlatWindow* window, const char* utf8Text);

/// Queues a pointer move to client position (x, y). Main thread.
ZORV_PLAT_API bool Plat_InjectMouseMove(SPlatWindow* window, int x, int y);

/// Queues a press or release of a mouse button, named by its virtual key (PlatVk_LButton,
/// PlatVk_RButton or PlatVk_MButton), at client position (x, y). Main thread.
ZORV_PLAT_API bool Plat_InjectMouseButton(SPlatWindow* window, uint8_t vkButton, bool down, int x, int y);

/// Queues wheel movement, in notches (positive: away from the user). Main thread.
ZORV_PLAT_API bool Plat_InjectMouseWheel(SPlatWindow* window, int notches);

/// Queues the user's request to close `window`. Main thread.
ZORV_PLAT_API bool Plat_InjectClose(SPlatWindow* window);

/// Queues a joystick arrival (or removal), which every window sees as a device change.
ZORV_PLAT_API bool Plat_InjectDeviceChange(bool added);

/// Switches Plat_GetTimeMs to a clock that moves only when told (`enable`), starting at
/// `startMs`, or back to the real clock. While it is on, Plat_SleepMs/Plat_SleepUntilMs move it
/// to their deadline at once, and Plat_WaitMessages with nothing pending moves it to the next
/// timer or the end of its timeout instead of blocking; CPlatEvent waits keep real time.
ZORV_PLAT_API void Plat_SetManualClock(bool enable, double startMs = 0.0);

/// Moves the manual clock forward by `ms` (no effect on the real clock).
ZORV_PLAT_API void Plat_AdvanceManualClock(double ms);

/// True while the manual clock is on.
ZORV_PLAT_API bool Plat_IsManualClock();

/// Attaches an SDL virtual joystick with these USB ids and element counts (and keeps it open so
/// its elements can be set). Returns a handle for the calls below, or -1.
ZORV_PLAT_API int Plat_AttachVirtualJoystick(uint16_t vendor, uint16_t product, int axes, int buttons, int hats,
                                             const char* name);
/// Sets an axis (-32768 to 32767), a button or a hat (SDL hat mask) of an attached virtual joystick.
ZORV_PLAT_API bool Plat_SetVirtualJoystickAxis(int handle, int axis, int16_t value);
ZORV_PLAT_API bool Plat_SetVirtualJoystickButton(int handle, int button, bool down);
ZORV_PLAT_API bool Plat_SetVirtualJoystickHat(int handle, int hat, uint8_t mask);
/// Detaches it; the handle is no longer valid.
ZORV_PLAT_API bool Plat_DetachVirtualJoystick(int handle);

/// The last picture Plat_PresentPixels showed in `window`, as it was given (not as the display
/// shows it): RGBA8, top row first, rows packed. False when the window is not live or nothing
/// was presented in it.
ZORV_PLAT_API bool Plat_GetLastPresentedFrame(SPlatWindow* window, std::vector<uint8_t>* rgba, int* width,
                                              int* height);

/// A CD drive made of bytes for tests: listed by Plat_ListCdDrives after the real drives under
/// `name`, opened by that name, answering from `toc` and `sectors` (kPlatCdRawBytes per sector
/// from device address 0; addresses past them read as zeros), and failing where told.
struct SPlatFakeCdDrive
{
  std::string name;
  std::string label;
  std::vector<uint8_t> toc;
  std::vector<uint8_t> sectors;
  bool refuseOpen = false;  ///< open fails with EACCES
  bool noDisc = false;      ///< the table of contents fails with ENOMEDIUM
  bool tocFails = false;    ///< the table of contents fails with EIO
  bool refuseSpeed = false; ///< SET CD SPEED fails with EIO
  int64_t failReadAt = -1;  ///< this device address fails with EIO
};
/// Attaches a fake drive (replacing one of the same name). Any thread; not while it is open.
ZORV_PLAT_API void Plat_AttachFakeCdDrive(const SPlatFakeCdDrive& drive);
/// Detaches every fake drive.
ZORV_PLAT_API void Plat_DetachFakeCdDrives();
/// Commands the fake drives received, by drive name, in order (for checking the reads).
ZORV_PLAT_API std::vector<uint32_t> Plat_FakeCdReads(const std::string& name);

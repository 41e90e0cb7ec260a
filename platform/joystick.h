// Game controllers and the keyboard as the input plug-in sees them: a device list with stable
// instance identifiers and DirectInput-shaped states, over SDL2's joystick API and the platform's
// own key-state array.
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <string>
#include <vector>

/// The extended joystick state record (272 bytes): axes 0 to 65535 with 32767 at rest, POV hats
/// in hundredths of a degree clockwise from up (0xFFFFFFFF centred), buttons 0x80 while pressed.
struct SPlatJoyState2
{
  int32_t lX, lY, lZ, lRx, lRy, lRz;
  int32_t rglSlider[2];
  uint32_t rgdwPOV[4];
  uint8_t rgbButtons[128];
  int32_t lVX, lVY, lVZ, lVRx, lVRy, lVRz;
  int32_t rglVSlider[2];
  int32_t lAX, lAY, lAZ, lARx, lARy, lARz;
  int32_t rglASlider[2];
  int32_t lFX, lFY, lFZ, lFRx, lFRy, lFRz;
  int32_t rglFSlider[2];
};
static_assert(sizeof(SPlatJoyState2) == 272);

/// One present game controller.
struct SPlatJoyInfo
{
  /// First word (little-endian) = (product id << 16) | vendor id, then 0, then "\0\0PIDVID".
  uint8_t productGuid[16];
  /// Stable across runs and replugs: made from SDL's joystick GUID, the serial (when the device
  /// reports one) and the ordinal among present devices that share both.
  uint8_t instanceGuid[16];
  std::string name;
};

/// Result of a state read.
enum EPlatJoyRead : int32_t
{
  PlatJoyRead_Ok = 0,
  PlatJoyRead_Lost = 1,   ///< the device went away (or was never opened)
  PlatJoyRead_Failed = 2, ///< bad arguments
};

struct SPlatJoystick;

/// Starts SDL's joystick system (counted; pair with Plat_JoyStop). False when it cannot start.
ZORV_PLAT_API bool Plat_JoyStart();
ZORV_PLAT_API void Plat_JoyStop();
/// The present game controllers, in SDL's device order. Main thread (or under the host's device lock).
ZORV_PLAT_API std::vector<SPlatJoyInfo> Plat_JoyList();
/// Opens the controller with that instance identifier; null when none is present.
ZORV_PLAT_API SPlatJoystick* Plat_JoyOpen(const uint8_t instanceGuid[16]);
ZORV_PLAT_API void Plat_JoyClose(SPlatJoystick* joystick);
/// True while the opened controller is still attached.
ZORV_PLAT_API bool Plat_JoyIsAttached(SPlatJoystick* joystick);
/// Reads the current state (axes 0-5 to X..Rz, 6-7 to the sliders, hats 0-3, buttons 0-127).
ZORV_PLAT_API EPlatJoyRead Plat_JoyRead(SPlatJoystick* joystick, SPlatJoyState2* out);

/// The one keyboard the stand-in reports: the system keyboard's identifiers.
ZORV_PLAT_API void Plat_KeyboardGuids(uint8_t productGuid[16], uint8_t instanceGuid[16]);
/// The keyboard by DirectInput scan code (0x80 while down), from the platform's key-state array:
/// it follows the keys the message pump has seen, so it only moves while the window gets them.
ZORV_PLAT_API void Plat_KeyboardReadDik(uint8_t out[256]);
/// The name of the key with DirectInput scan code `dik` (SDL's scancode name); empty when unknown.
ZORV_PLAT_API std::string Plat_KeyNameOfDik(uint8_t dik);

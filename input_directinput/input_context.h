// The input plug-in's process-wide state: the device set, the normalised controller states, the
// merged keyboard and the pointer the host feeds in.
//
// Deliberate deviations from the DirectInput design this follows:
// - The delta refresh initialises a new device and keeps it in the same pass (a reading that
//   handles "not yet initialised" and skips the copy would drop every device that arrives).
// - One keyboard is reported by the platform itself and read from its key-state array, so key
//   state follows the window's key events: background input cannot be honoured.
// - When the joystick system cannot start, the plug-in still opens with the keyboard alone.
#pragma once

#include "input_directinput/controller_db.h"
#include "input_directinput/input_backend.h"

#include "platform/joystick.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

inline constexpr int32_t kSnapRange = 8192;

/// One controller's last state: the record as read, and the normalised axes and hats.
struct SJoyState
{
  SPlatJoyState2 raw{};
  float axis[6] = {};
  float hat[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
};

struct SInputDevice
{
  std::unique_ptr<CInputDeviceIf> device;
  uint32_t devClass = 0;
  SGuid product{};
  SGuid instance{};
  bool present = false;
  bool centred = false;
  std::shared_ptr<SJoyState> state;
  bool stateValid = false;
  bool initialised = false;
  bool seen = false;
  int32_t snapRange = kSnapRange;
  int32_t centre[6] = {};
};

/// Instance GUIDs compare as two unsigned 64-bit halves, first half first.
using InstanceKey = std::pair<uint64_t, uint64_t>;
InstanceKey Input_KeyOf(const SGuid& guid);

struct SInputDeviceSet
{
  ZorvInstanceHandle instance = nullptr;
  std::unique_ptr<CInputBackend> backend;
  std::vector<SInputDevice> devices;
  uint32_t enumClass = 0;
  bool ready = false;
  bool hasKeyboard = false;
  std::vector<int32_t> controllers;
  std::map<InstanceKey, int32_t> instanceMap;
};

struct SInputContext
{
  SInputDeviceSet set;
  SControllerDB* db = nullptr; ///< null when loading failed
  bool hasEntryParser = false;
  float deadZone = 0.25f;
  float axisRescale = 1.0f / 0.75f;
  float pressThreshold = 0.25f;
  float hatTolerance = 0.13f;
  float responseExponent = 0.0f;
  uint8_t keyboard[256] = {};
  bool keyboardValid = false;
  bool keyboardAtOpen = false;
  bool skipSettleRead = false;
  bool recentreRequested = false;
  bool pointerActive = false;
  float pointerX = 0.0f;
  float pointerY = 0.0f;
  uint32_t pointerButtons = 0;
  float pointerThreshold = 0.5f;
};

/// Where the plug-in's messages go (host entries 12 and 13); null host: nowhere.
void Input_SetHost(const SZorvaneHostApi* host);
const SZorvaneHostApi* Input_Host();

/// Full refresh: drops every device and enumerates keyboards, then controllers.
void Input_FullRefresh(SInputDeviceSet& set);
/// Delta refresh: keeps devices still present, adds new ones, drops the gone.
void Input_DeltaRefresh(SInputDeviceSet& set);
/// Snap ranges back to 8192 and centres read (after the settle read unless skipped) for every
/// present controller not yet centred.
void Input_CentreNewControllers(SInputContext& context);
/// Reads the resting centres of a controller.
void Input_ReadCentres(SInputDevice& device);
/// Reads every device: keyboards (when one existed at open), controllers, then a requested recentre.
void Input_Poll(SInputContext& context);
/// Normalises one axis: raw value and centre -> [-1, 1] with dead zone and rescale.
float Input_NormaliseAxis(int32_t raw, int32_t centre, float deadZone, float rescale);
/// Normalises a POV value: -1 centred, else the fraction of a turn.
float Input_NormaliseHat(uint32_t pov);
/// Snaps a resting value to 32767, 65535 or 0 when it lies within the snap range of one.
int32_t Input_SnapCentre(int32_t value, int32_t snapRange);
/// Fresh keyboard state in host key codes.
void Input_GetKeyboardState(SInputContext& context, uint8_t out[256]);
/// The device log (only while the host log is on).
void Input_LogDevices(const SInputDeviceSet& set);
/// Drops every device (unacquire, release).
void Input_DropDevices(SInputDeviceSet& set);
/// The present device with this instance, or null.
SInputDevice* Input_FindDevice(SInputContext& context, const SGuid& instance);

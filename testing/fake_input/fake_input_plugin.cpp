// The minimal fake input plug-in: a keyboard and button-only controllers the test presses.
#include "testing/fake_input/fake_input.h"
#include "testing/fake_plugin_common.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{

constexpr int32_t kMaxControllers = 8;
// Lies above the button range 0-31, so one code number tells a button from an axis, and the range
// test in Pressed leaves axes unpressed.
constexpr int32_t kAxisCodeFirst = 128;
constexpr uint32_t kEscapeKey = 0x1B;

struct SFakeInputState
{
  std::mutex mutex; // the host calls under its device lock; the test presses from its own thread
  bool open = false;
  // Applied by the next Open; changing it does not close a plug-in that is already open.
  bool openResult = true;
  uint8_t keys[256] = {};
  int32_t controllers = 0;
  // One word per controller, with bit b standing for button b; this is where the limit of 32
  // buttons comes from.
  uint32_t buttons[kMaxControllers] = {};
  uint32_t polls = 0;
  uint32_t pointerButtons = 0;
  float pointerX = 0.0f;
  float pointerY = 0.0f;
  bool scheduled = false; // seeded presses on
  uint64_t scheduleState = 0;
  // Polls a key still keeps its state before the next draw; 0 means the next poll draws.
  uint32_t holdLeft[kFakeInputScheduleKeys] = {};
};
SFakeInputState s_state;

using Lock = std::lock_guard<std::mutex>;

SGuid ControllerGuid(int32_t controller)
{
  SGuid guid{};
  // The added 1 keeps controller 0 distinct from the all-zero GUID that key bindings carry.
  guid.bytes[0] = static_cast<uint8_t>(controller + 1);
  return guid;
}

// The controller a GUID names, or -1.
int32_t ControllerOf(const SGuid& guid)
{
  // Searches just the connected controllers, so a binding to one that was removed finds no match
  // and reads as released.
  for (int32_t c = 0; c < s_state.controllers; c++)
  {
    if (std::memcmp(ControllerGuid(c).bytes, guid.bytes, sizeof(guid.bytes)) == 0)
      return c;
  }
  return -1;
}

// The caller must already hold the mutex. It is not taken here because std::mutex is not recursive
// and a second lock would be undefined.
bool Pressed(const SInputBinding& b)
{
  if (b.isKey)
    return b.code >= 0 && b.code < 256 && (s_state.keys[b.code] & 0x80);
  const int32_t c = ControllerOf(b.instance);
  // The tests run from left to right, so neither the array nor the shift is reached with an index
  // out of range.
  return c >= 0 && b.code >= 0 && b.code < 32 && (s_state.buttons[c] >> b.code & 1);
}

// The seed ZORV_FAKE_INPUT_SEED names, or 0 when it is unset or not a whole decimal number.
uint64_t SeedFromEnvironment()
{
  const char* text = std::getenv(kFakeInputSeedVariable);
  // strtoull would skip leading spaces and accept a sign, turning "-1" into a huge seed, so the
  // first character must be a digit. This also rejects empty text.
  if (text == nullptr || *text < '0' || *text > '9')
    return 0;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an old error would
  // otherwise look like a bad seed.
  errno = 0;
  const unsigned long long seed = std::strtoull(text, &end, 10);
  // Text left after the digits, as in "12ab", refuses the whole value instead of using the 12.
  return (errno != 0 || *end != '\0') ? 0 : seed;
}

uint64_t NextRandom(uint64_t& state)
{
  // A 64-bit mixing step over a Weyl sequence: well spread for any seed, even small ones.
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// One poll of the seeded schedule: a key whose run ended is pressed or released afresh.
void StepSchedule()
{
  // Runs with the mutex held by Poll.
  if (!s_state.scheduled)
    return;
  for (uint32_t k = 0; k < kFakeInputScheduleKeys; k++)
  {
    // The poll that draws is part of the run: a draw of 2 covers that poll and two countdown
    // polls, three in all. Draws of 0 to 29 therefore give runs of 1 to 30.
    if (s_state.holdLeft[k] > 0)
    {
      s_state.holdLeft[k]--;
      continue;
    }
    // One number serves both choices: the low two bits decide whether the key is down, and the
    // bits from 8 up set the run length, so the two do not share bits. Keys draw in index order,
    // which has to stay fixed for a seed to repeat.
    const uint64_t r = NextRandom(s_state.scheduleState);
    // About one key in four is down at a time.
    s_state.keys[k + 1] = (r & 3) == 0 ? 0x80 : 0;
    // The next draw may pick the same state again, so a key can stay down or up across several
    // runs.
    s_state.holdLeft[k] = static_cast<uint32_t>((r >> 8) % kFakeInputScheduleLongestHold);
  }
}

bool Open(bool, bool)
{
  Lock lock(s_state.mutex);
  // A refused Open still carries out the steps below, so the schedule is set up again either way.
  s_state.open = s_state.openResult;
  // A schedule that ends takes its presses with it.
  if (s_state.scheduled)
    std::fill(s_state.keys + 1, s_state.keys + 1 + kFakeInputScheduleKeys, uint8_t{0});
  // Read again on each Open, so reopening with the same seed restarts the same sequence from its
  // beginning.
  s_state.scheduleState = SeedFromEnvironment();
  s_state.scheduled = s_state.scheduleState != 0;
  // Zero makes all scheduled keys draw on the first Poll; counts left from an earlier schedule
  // would shift the sequence.
  std::fill(std::begin(s_state.holdLeft), std::end(s_state.holdLeft), 0u);
  return s_state.open;
}

void Close()
{
  Lock lock(s_state.mutex);
  // Keys, buttons and controllers are kept, so presses made while closed or before closing are
  // visible after the next Open, apart from scheduled keys that Open clears.
  s_state.open = false;
}

void RefreshDevices(bool) {}
void SetAxisParams(float, float, float) {}

int32_t GetDeviceCount()
{
  Lock lock(s_state.mutex);
  // The keyboard counts as one device, so two controllers give 3.
  return s_state.open ? 1 + s_state.controllers : 0;
}

void Poll()
{
  Lock lock(s_state.mutex);
  // Polls are counted, and the schedule advances, whether or not the plug-in is open.
  s_state.polls++;
  StepSchedule();
}

bool HasKeyboard()
{
  Lock lock(s_state.mutex);
  return s_state.open;
}

void GetKeyboardState(uint8_t state[256])
{
  Lock lock(s_state.mutex);
  // The closed case writes zeros instead of returning early, so the caller's array does not keep
  // old presses.
  if (s_state.open)
    std::memcpy(state, s_state.keys, 256);
  else
    std::memset(state, 0, 256);
}

int32_t GetControllerCount()
{
  Lock lock(s_state.mutex);
  return s_state.open ? s_state.controllers : 0;
}

bool GetControllerId(SGuid* out, int32_t controller)
{
  Lock lock(s_state.mutex);
  if (!s_state.open || controller < 0 || controller >= s_state.controllers)
    return false;
  *out = ControllerGuid(controller);
  return true;
}

int32_t GetDefaultKey(int32_t index)
{
  return (index >= 1 && index <= 255) ? index : -1;
}

bool GetStandardBinding(SInputBinding* out, uint32_t element, uint32_t controller)
{
  Lock lock(s_state.mutex);
  // The cast to unsigned is sound because SetControllerCount clamps the count to 0 or more.
  // Elements start at 1, so 0 is refused.
  if (!s_state.open || controller >= static_cast<uint32_t>(s_state.controllers) || element < 1 || element > 24)
    return false;
  *out = {};
  out->instance = ControllerGuid(static_cast<int32_t>(controller));
  if (element <= 16)
  {
    out->code = static_cast<int32_t>(element - 1);
    return true;
  }
  // Two neighbouring elements share an axis, one for each direction: 17 and 18 give 128, and 23
  // and 24 give 131.
  out->code = kAxisCodeFirst + static_cast<int32_t>(element - 17) / 2;
  // The sign gives the direction: odd elements are the negative half and even ones the positive
  // half.
  out->value = (element & 1) ? -1.0f : 1.0f;
  return true;
}

bool IsBindingActive(const SInputBinding* binding)
{
  Lock lock(s_state.mutex);
  return s_state.open && binding != nullptr && Pressed(*binding);
}

bool GetBindingAnalog(float* out, const SInputBinding* binding)
{
  Lock lock(s_state.mutex);
  // False means there is no answer and leaves out untouched; a released binding returns true with
  // 0.
  if (!s_state.open || binding == nullptr)
    return false;
  *out = Pressed(*binding) ? 1.0f : 0.0f;
  return true;
}

uint32_t ScanActiveBindings(SInputBinding* out, uint32_t max, bool skipEscape)
{
  Lock lock(s_state.mutex);
  uint32_t n = 0;
  // Keys come first in code order, then buttons by controller. When max is reached the rest are
  // dropped without notice, and a closed plug-in skips both loops and returns 0.
  for (uint32_t vk = 0; s_state.open && vk < 256 && n < max; vk++)
  {
    // Lets a caller keep Escape for itself, for example to cancel a scan, without receiving it as
    // a binding.
    if ((s_state.keys[vk] & 0x80) && !(skipEscape && vk == kEscapeKey))
      out[n++] = {1, 0, {}, {}, static_cast<int32_t>(vk), 0.0f};
  }
  for (int32_t c = 0; s_state.open && c < s_state.controllers; c++)
  {
    for (int32_t button = 0; button < 32 && n < max; button++)
    {
      if (s_state.buttons[c] >> button & 1)
        out[n++] = {0, 0, {}, ControllerGuid(c), button, 0.0f};
    }
  }
  return n;
}

bool GetBindingName(char16_t out[4096], const SInputBinding* binding)
{
  // Works from the binding alone, so it needs neither the lock nor an open plug-in.
  if (binding == nullptr || binding->code < 0)
    return false;
  // The key test comes first because key codes can also be 128 or more: key 200 is "Key 200",
  // while a controller code of 129 is "Axis 129".
  const char* kind = binding->isKey ? "Key" : binding->code >= kAxisCodeFirst ? "Axis" : "Button";
  char text[32];
  const int len = std::snprintf(text, sizeof(text), "%s %d", kind, binding->code);
  // snprintf's length leaves out the NUL, so one more character is copied. The text is plain
  // ASCII, so each char widens directly to one UTF-16 unit.
  std::copy(text, text + len + 1, out);
  return true;
}

bool BindingFromVirtualKey(SInputBinding* out, uint32_t virtualKey)
{
  if (virtualKey > 255)
    return false;
  *out = {1, 0, {}, {}, static_cast<int32_t>(virtualKey), 0.0f};
  return true;
}

bool WantsDeviceNotifications()
{
  return false;
}

void SetPointer(uint32_t buttons, float x, float y, float)
{
  Lock lock(s_state.mutex);
  s_state.pointerButtons = buttons;
  // Clamped when stored, so GetPointer shows the limited position and not the raw arguments; the
  // button bits are kept as given.
  s_state.pointerX = std::clamp(x, -1.0f, 1.0f);
  s_state.pointerY = std::clamp(y, -1.0f, 1.0f);
}

void RequestRecentre() {}
bool GetControllerName(char16_t*, const SGuid*)
{
  return false;
}

// --- Control table -------------------------------------------------------------------------------

void SetKey(uint32_t virtualKey, bool down)
{
  Lock lock(s_state.mutex);
  if (virtualKey < 256)
    s_state.keys[virtualKey] = down ? 0x80 : 0;
}

void SetControllerCount(int32_t count)
{
  Lock lock(s_state.mutex);
  // The upper limit keeps later indexing of the button array in range. Lowering the count leaves
  // button bits in place, so they show again when it is raised.
  s_state.controllers = std::clamp(count, 0, kMaxControllers);
}

void SetButton(int32_t controller, uint32_t button, bool down)
{
  Lock lock(s_state.mutex);
  // Checks against the array size and not the connected count, so a test can press buttons before
  // it connects the controller. A shift by 32 or more would be undefined.
  if (controller < 0 || controller >= kMaxControllers || button >= 32)
    return;
  s_state.buttons[controller] =
      down ? (s_state.buttons[controller] | 1u << button) : (s_state.buttons[controller] & ~(1u << button));
}

void SetOpenResult(bool ok)
{
  Lock lock(s_state.mutex);
  s_state.openResult = ok;
}

bool IsOpen()
{
  Lock lock(s_state.mutex);
  return s_state.open;
}

uint32_t GetPollCount()
{
  Lock lock(s_state.mutex);
  return s_state.polls;
}

void GetPointer(uint32_t* buttons, float* x, float* y)
{
  Lock lock(s_state.mutex);
  *buttons = s_state.pointerButtons;
  *x = s_state.pointerX;
  *y = s_state.pointerY;
}

// The initialisers are positional and must follow the member order of SFakeInputControl. Swapping
// SetOpenResult with another function of the same type would still compile.
const SFakeInputControl kControl = {SetKey, SetControllerCount, SetButton, SetOpenResult,
                                    IsOpen, GetPollCount,       GetPointer};

} // namespace

constexpr char kFakeInputDescription[] = "Fake input component.";

ZORV_PLUGIN_EXPORT int32_t ZorvanePlugin_GetAPIVersion()
{
  return kZorvanePluginApiVersion;
}

ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi*)
{
  // The common setup runs first, so the assignments below have the last word on the slots they
  // name.
  FakePlugin_InitCommon<kPluginTypeInput, kFakeInputDescription>(record);
  record->Plugin_SetWindow = FakePlugin_SetWindow;
  record->InputPlugin_Open = Open;
  record->InputPlugin_Close = Close;
  record->InputPlugin_RefreshDevices = RefreshDevices;
  record->InputPlugin_SetAxisParams = SetAxisParams;
  record->InputPlugin_GetDeviceCount = GetDeviceCount;
  record->InputPlugin_Poll = Poll;
  record->InputPlugin_HasKeyboard = HasKeyboard;
  record->InputPlugin_GetKeyboardState = GetKeyboardState;
  record->InputPlugin_GetControllerCount = GetControllerCount;
  record->InputPlugin_GetControllerId = GetControllerId;
  record->InputPlugin_GetDefaultKey = GetDefaultKey;
  record->InputPlugin_GetStandardBinding = GetStandardBinding;
  record->InputPlugin_IsBindingActive = IsBindingActive;
  record->InputPlugin_GetBindingAnalog = GetBindingAnalog;
  record->InputPlugin_ScanActiveBindings = ScanActiveBindings;
  record->InputPlugin_GetBindingName = GetBindingName;
  record->InputPlugin_BindingFromVirtualKey = BindingFromVirtualKey;
  record->InputPlugin_WantsDeviceNotifications = WantsDeviceNotifications;
  record->InputPlugin_SetPointer = SetPointer;
  record->InputPlugin_RequestRecentre = RequestRecentre;
  record->InputPlugin_GetControllerName = GetControllerName;
  record->Plugin_GetExtensionAPI = FakePlugin_GetExtensionAPI<kFakeInputControlName, &kControl>;
  // Unloading closes the plug-in through the same function as an ordinary close, which may be
  // called repeatedly because it just clears a flag.
  record->Plugin_OnUnload = Close;
  return true;
}

// The minimal fake input plug-in Zorvane_Input_Fake (tests' Plugins/ folder).
//
// How a test drives it:
//   - Load "Zorvane_Input_Fake" as an input plug-in (slot 0 returns kPluginTypeInput); slots 3,
//     50-68, 70, 71, 97 and 98 are filled; 69 is null.
//   - Ask slot 97 for kFakeInputControlName; it returns a `SFakeInputControl` table.
//   - One keyboard: SetKey(vk, down) sets byte vk of the state InputPlugin_GetKeyboardState gives
//     (0x80 when down). Its own key numbering is the virtual-key code: a key binding's code, the
//     answer of InputPlugin_GetDefaultKey(n) (n for 1..255, -1 otherwise) and
//     InputPlugin_BindingFromVirtualKey all use it.
//   - Controllers: SetControllerCount(n) (default 0); controller c has a GUID whose first byte is
//     c + 1 and whose other bytes are 0; SetButton(c, b, down) presses button b (0-31).
//     InputPlugin_GetStandardBinding maps standard elements 1-16 to buttons 0-15 and 17-24 to the
//     axes 128 + (e - 17) / 2 with value -1 for odd e, +1 for even e (axes never read as pressed).
//   - InputPlugin_Open fails while SetOpenResult(false) is in force; queries answer 0 or false
//     while closed. GetPollCount counts InputPlugin_Poll calls.
//   - Binding names: "Key %d", "Button %d", "Axis %d" (UTF-16).
//   - Seeded presses: when InputPlugin_Open finds ZORV_FAKE_INPUT_SEED set to a decimal number
//     (1 to 2^64 - 1), every InputPlugin_Poll from then on follows a schedule drawn from that seed:
//     keys 1..kFakeInputScheduleKeys (the fake machine's default button keys) are each held or
//     released for runs of 1 to kFakeInputScheduleLongestHold polls. The same seed gives the same
//     keys poll by poll; SetKey on one of those keys lasts only until the schedule changes it.
//     Without the variable (or with 0 or another text) no key moves by itself.
#pragma once

#include <cstdint>

inline constexpr char kFakeInputPluginName[] = "Zorvane_Input_Fake";
inline constexpr char kFakeInputControlName[] = "FakeInput_GetControl";
inline constexpr char kFakeInputSeedVariable[] = "ZORV_FAKE_INPUT_SEED";
inline constexpr uint32_t kFakeInputScheduleKeys = 12;
inline constexpr uint32_t kFakeInputScheduleLongestHold = 30;

struct SFakeInputControl
{
  void (*SetKey)(uint32_t virtualKey, bool down);
  void (*SetControllerCount)(int32_t count);
  void (*SetButton)(int32_t controller, uint32_t button, bool down);
  void (*SetOpenResult)(bool ok);
  bool (*IsOpen)();
  uint32_t (*GetPollCount)();
  /// Last InputPlugin_SetPointer arguments: buttons and (x, y) after clamping to -1..1.
  void (*GetPointer)(uint32_t* buttons, float* x, float* y);
};

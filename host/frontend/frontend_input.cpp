// UI input gathering: keyboard, device 0 and key repeat turned into held and pressed UI bits, and
// routed to the prompt, an open dialog or the menu; and the held-input mask.
//
// Locks: called under the runner's machine lock; the device lock is taken only around the read of
// device 0, so dialog executors and menu handlers never run while the input plug-in is locked.
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_controls.h"
#include "host/frontend/frontend_menu.h"
#include "host/frontend/frontend_private.h"
#include "host/frontend/frontend_prompt.h"

#include "host/config/bindings.h"
#include "host/config/config_settings.h"
#include "host/plugins/device_lock.h"
#include "host/plugins/plugin_choice.h"
#include "plugin_api/machine_api.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace
{
struct SKeyBit
{
  uint8_t virtualKey;
  uint32_t bit;
};
constexpr SKeyBit kKeyBits[] = {
    {0x26, kUIInput_Up},     {0x28, kUIInput_Down},   {0x25, kUIInput_Left}, {0x27, kUIInput_Right},
    {0x0D, kUIInput_Accept}, {0x08, kUIInput_Back},   {0x1B, kUIInput_Escape}, {0x43, kUIInput_C},
    {0x11, kUIInput_Ctrl},   {0x56, kUIInput_V},
};

struct SRepeatStep
{
  double heldFrom;
  double interval;
};
constexpr SRepeatStep kRepeatSteps[] = {{0, 500}, {500, 100}, {1000, 75}, {2000, 50}, {3000, 15}};
constexpr uint32_t kDirectionBits[] = {kUIInput_Up, kUIInput_Down, kUIInput_Left, kUIInput_Right};

constexpr int32_t kControllerTypeCount = 6;

int32_t s_rememberedNetDevice = -1;
std::array<int32_t, kConfigDeviceCount> s_rememberedControllerType = [] {
  std::array<int32_t, kConfigDeviceCount> types{};
  types.fill(-1);
  return types;
}();

double IntervalForHeldTime(double held)
{
  double interval = kRepeatSteps[0].interval;
  for (const SRepeatStep& step : kRepeatSteps)
    if (held >= step.heldFrom)
      interval = step.interval;
  return interval;
}

// m_repeat rows: 0 accumulators, 1 held times, 2 intervals.
uint32_t RepeatDirections(CZorvaneFrontEnd& fe)
{
  uint32_t repeated = 0;
  for (int i = 0; i < 4; ++i)
  {
    double& acc = fe.m_repeat[0][i];
    double& held = fe.m_repeat[1][i];
    double& interval = fe.m_repeat[2][i];
    if (!(fe.m_inputHeld & kDirectionBits[i]))
    {
      acc = held = interval = 0.0;
      continue;
    }
    acc += fe.m_frameDelta;
    held += fe.m_frameDelta;
    if (interval <= 0.0)
      interval = kRepeatSteps[0].interval;
    if (acc < interval)
      continue;
    repeated |= kDirectionBits[i];
    acc = std::min(acc - interval, 2.0 * interval);
    interval = IntervalForHeldTime(held);
  }
  return repeated;
}

void ReadDevice0(CZorvaneFrontEnd& fe, const SZorvanePluginRecord* input, CZorvaneMachineBase* machine,
                 uint64_t* menuWord)
{
  SMachineInput record{};
  record.scale = 1.0f;
  uint64_t word = 0;
  {
    std::lock_guard lock(Host_GetDeviceLock());
    Bind_ReadDeviceInput(&record, input, 0, &word, EBindReadPurpose::Menu);
  }
  if (menuWord)
    *menuWord = word;
  if (machine)
    fe.m_inputHeld |= machine->MapMenuInput(record.buttons);
}

void Route(CZorvaneFrontEnd& fe, uint32_t pressed, CZorvaneMachineBase* machine)
{
  if (fe.m_promptOpen)
  {
    FrontEnd_TextPromptInput(fe, fe.m_inputHeld, pressed);
    return;
  }
  const SFrontEndMenuOps& ops = FrontEnd_GetMenuOps();
  if (fe.m_flags & kUIFlag_DialogOpen)
  {
    if (g_Settings.Input.TouchUI == 1 && fe.m_menu && ops.setScrollVelocity)
      ops.setScrollVelocity(fe.m_menu, 0.0f);
    // Input during the fade-out is lost: the dialog has already answered.
    if (!(fe.m_flags & kUIFlag_DialogClosing) && fe.m_dialogExec)
      fe.m_dialogExec(fe, fe.m_inputHeld, pressed, fe.m_dialogUser);
    return;
  }
  bool used = false;
  if (fe.m_menu && ops.handleInput)
    used = ops.handleInput(fe.m_menu, fe, fe.m_inputHeld, pressed);
  else
    used = !(pressed & (kUIInput_Back | kUIInput_Escape));
  // Backing out of the menu returns to the game; without content there is nothing to return to.
  if (used || !machine || !machine->IsContentLoaded())
    return;
  // Backing out of a script menu leaves the menu to its script; when the script closes it, the
  // front end closes too, since the user wanted to return to the game.
  if (fe.m_menu && ops.isScriptMenu && ops.isScriptMenu(fe.m_menu))
  {
    fe.m_shownBeforeScriptMenu = false;
    return;
  }
  FrontEnd_BeginCloseMenu(fe);
}

void KeepControllerTypeSupported(const SMachineApi* api, int32_t device)
{
  int32_t& type = g_Settings.Input.Devices[device].DeviceType;
  int32_t& remembered = s_rememberedControllerType[size_t(device)];
  if (api && api->MachineApi_IsControllerTypeSupported)
    type = FrontEnd_SupportedControllerType(type, remembered, api->MachineApi_IsControllerTypeSupported);
  remembered = type;
}

void KeepDeviceSettingsConsistent()
{
  const SMachineApi* api = Host_GetMachineApi();
  const int32_t players = api && api->MachineApi_GetMaxPlayers ? api->MachineApi_GetMaxPlayers() : 0;
  if (players != 0 && g_Settings.Input.DeviceCount > players)
    g_Settings.Input.DeviceCount = g_Settings.Input.DeviceCount == 16 ? players : 1;
  const int32_t devices = std::clamp(g_Settings.Input.DeviceCount, 0, kConfigDeviceCount);
  for (int32_t i = 0; i < devices; ++i)
    KeepControllerTypeSupported(api, i);
  int32_t& net = g_Settings.Network.NetDevice;
  if (s_rememberedNetDevice >= 0 && net != s_rememberedNetDevice && net == 1)
    net = s_rememberedNetDevice < 1 ? 2 : 0;
  s_rememberedNetDevice = net;
}
} // namespace

// A controller type the machine cannot take is stepped on in the direction the user was moving,
// so stepping through the choices skips the unsupported ones instead of sticking on them.
int32_t FrontEnd_SupportedControllerType(int32_t type, int32_t remembered, bool (*isSupported)(int32_t))
{
  if (remembered < 0 || isSupported(type))
    return type;
  const bool forward = type > remembered && !(remembered == 0 && type == kControllerTypeCount - 1);
  // A stored value outside the range steps from the nearest end.
  type = std::clamp(type, 0, kControllerTypeCount - 1);
  for (int32_t tries = 0; tries < kControllerTypeCount; ++tries)
  {
    type = forward ? (type + 1) % kControllerTypeCount : (type + kControllerTypeCount - 1) % kControllerTypeCount;
    if (isSupported(type))
      break;
  }
  return type;
}

uint32_t FrontEnd_GatherMenuInput(CZorvaneFrontEnd& fe, const uint8_t* keyboard, const SZorvanePluginRecord* input,
                                  CZorvaneMachineBase* machine, uint64_t* menuWord)
{
  fe.m_frameEvents = (fe.m_flags & kUIFlag_MenuClosing) ? 1u : 0u;
  fe.m_inputPrev = fe.m_inputHeld;
  fe.m_inputHeld = fe.m_inputInjected;
  fe.m_inputInjected = 0;
  if (keyboard)
    for (const SKeyBit& key : kKeyBits)
      if (keyboard[key.virtualKey] & 0x80)
        fe.m_inputHeld |= key.bit;
  if (input)
    ReadDevice0(fe, input, machine, menuWord);
  if (fe.m_flags & kUIFlag_MenuJustOpened)
  {
    fe.m_flags &= ~kUIFlag_MenuJustOpened;
    fe.m_inputPrev = fe.m_inputHeld;
  }
  if ((fe.m_flags & kUIFlag_MenuShown) || fe.m_promptOpen)
  {
    const uint32_t repeated = RepeatDirections(fe);
    const uint32_t pressed =
        (fe.m_flags & kUIFlag_MenuClosing) ? 0u : (repeated | (fe.m_inputHeld & ~fe.m_inputPrev));
    Route(fe, pressed, machine);
    KeepDeviceSettingsConsistent();
  }
  const uint32_t events = fe.m_frameEvents;
  fe.m_frameEvents = 0;
  return events;
}

void FrontEnd_SetHeldInputMask(CZorvaneFrontEnd& fe, uint64_t mask)
{
  if (mask == fe.m_heldMask.load())
    return;
  std::lock_guard lock(fe.m_heldLock);
  fe.m_heldMask.store(mask);
  fe.m_heldSeen |= mask;
}

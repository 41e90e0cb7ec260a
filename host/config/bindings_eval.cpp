// Per-frame evaluation of a device's bindings into the machine's input record and the host's
// menu bits, and the text that names a row's bindings for input help.
//
// Deliberate changes from the original behaviour:
// - The head-tracker angles are kept per device and integrated only when machine input is
//   gathered. The original shared one set between all devices and also integrated it when the
//   menu read device 0, so a head-tracker device turned twice as fast while the menu polled.
// - Analog values that are not finite count as no input; products are limited before they are
//   turned into integers.
#include <algorithm>
#include <cmath>

#include "host/config/bindings.h"

namespace
{
constexpr float kAxisFull = 32767.0f;

std::array<std::array<float, 3>, kBindDeviceCount> s_headAngles{};

bool IsActive(const SZorvanePluginRecord* input, const SInputBinding& b)
{
  return input->InputPlugin_IsBindingActive && input->InputPlugin_IsBindingActive(&b);
}

// value x 32767, truncated towards zero and limited to -32767..32767.
int32_t ToAxis(float value)
{
  if (!std::isfinite(value))
    return 0;
  return static_cast<int32_t>(std::clamp(value * kAxisFull, -kAxisFull, kAxisFull));
}

void PollPhysical(SDeviceBindTable& table, const SZorvanePluginRecord* input)
{
  for (SPhysicalBinding& e : table.physical)
    e.active = IsActive(input, e.binding) ? 1 : 0;
}

// One half-axis row: the strongest input on this half wins, the first one on a tie.
void ReadAxisRow(const SEmuInputBinds& row, bool negative, const SZorvanePluginRecord* input, int32_t& axis)
{
  for (const SBindingPair& p : row.pairs)
  {
    if (!Bind_IsSet(p.base))
      continue;
    const bool held = IsActive(input, p.base);
    float v = 0.0f;
    const bool analog = input->InputPlugin_GetBindingAnalog && input->InputPlugin_GetBindingAnalog(&v, &p.base);
    if (!analog && held)
      v = negative ? -1.0f : 1.0f;
    if (!std::isfinite(v))
      continue;
    // Pointer movement is reported as a magnitude: on the negative half it counts as negative.
    if (v != 0.0f && p.base.isPointer && negative)
      v = -v;
    if (negative ? !(v < 0.0f) : v < 0.0f)
      continue;
    const int32_t s = ToAxis(v);
    if (std::abs(s) > std::abs(axis))
      axis = s;
  }
}

bool PairFires(const SBindingPair& p, const SDeviceBindTable& table)
{
  for (int32_t i : p.combinedWith)
  {
    if (i >= 0 && static_cast<size_t>(i) < table.physical.size() && table.physical[i].active)
      return Bind_IsSet(p.modifier) && Bind_Equal(p.modifier, table.physical[i].binding);
  }
  return !Bind_IsSet(p.modifier);
}

void ReadButtonRow(const SEmuInputBinds& row, const SDeviceBindTable& table, const SZorvanePluginRecord* input,
                   SMachineInput* out, uint64_t* menuWord)
{
  for (const SBindingPair& p : row.pairs)
  {
    if (!Bind_IsSet(p.base) || !IsActive(input, p.base) || !PairFires(p, table))
      continue;
    out->buttons |= row.buttonMask;
    out->systemButtons |= row.systemMask;
    if (menuWord && row.menuMask)
      *menuWord |= row.menuMask;
    return;
  }
}

float ClampAngle(float a)
{
  return std::clamp(a, -180.0f, 180.0f);
}

void IntegrateHeadAngles(std::array<float, 3>& angles, const SMachineInput* out, float scale)
{
  for (int i = 0; i < 3; i++)
  {
    const float next = angles[i] + static_cast<float>(out->axes[i]) / kAxisFull * scale;
    angles[i] = std::isfinite(next) ? ClampAngle(next) : angles[i];
  }
  float pitch = 0.0f, yaw = 0.0f;
  const SBindEnv& env = Bind_GetEnv();
  if (!env.getHeadAngles || !env.getHeadAngles(&pitch, &yaw) || !std::isfinite(pitch) || !std::isfinite(yaw))
    return;
  float y = std::fmod(yaw + static_cast<float>(g_Settings.Video.YawOffset), 360.0f);
  y = std::fmod(y + 360.0f, 360.0f);
  if (y > 180.0f)
    y -= 360.0f;
  angles[0] = ClampAngle(-2.0f * y);
  angles[1] = ClampAngle(-2.0f * pitch);
}

void ApplyHeadTracker(SMachineInput* out, int32_t device, EBindReadPurpose purpose)
{
  const SDeviceInputSettings& s = g_Settings.Input.Devices[device];
  if (s.DeviceType != 5 || s.HeadTrackerSpring != 0)
    return;
  std::array<float, 3>& angles = s_headAngles[device];
  if (purpose == EBindReadPurpose::Machine)
    IntegrateHeadAngles(angles, out, s.HeadTrackerScale);
  for (int i = 0; i < 3; i++)
    out->axes[i] = ToAxis(angles[i] / 180.0f);
}
} // namespace

void Bind_ReadDeviceInput(SMachineInput* out, const SZorvanePluginRecord* input, int32_t device, uint64_t* menuWord,
                          EBindReadPurpose purpose)
{
  if (!out || !input || device < 0 || device >= kBindDeviceCount)
    return;
  SDeviceBindTable& table = g_BindTables[device];
  PollPhysical(table, input);
  const SDeviceInputSettings& settings = g_Settings.Input.Devices[device];
  std::fill(std::begin(out->axes), std::end(out->axes), 0);
  out->flags |= kMachineInputAxesValid;
  out->controllerType = static_cast<uint32_t>(settings.DeviceType);
  out->scale = settings.RotaryScale;
  for (size_t r = 0; r < table.inputs.size(); r++)
  {
    const auto row = static_cast<int32_t>(r);
    if (row >= kBindFirstAxisRow && row <= kBindLastAxisRow)
    {
      const int32_t half = row - kBindFirstAxisRow;
      ReadAxisRow(table.inputs[r], (half & 1) == 0, input, out->axes[half / 2]);
    }
    else
      ReadButtonRow(table.inputs[r], table, input, out, menuWord);
  }
  ApplyHeadTracker(out, device, purpose);
  const SBindEnv& env = Bind_GetEnv();
  if (CZorvaneMachineBase* machine = env.getMachine ? env.getMachine() : nullptr)
    machine->FilterInput(out, g_Settings.Input.ConflictingPad == 1);
  if (settings.InvertAnally == 1)
  {
    out->axes[1] = -out->axes[1];
    out->axes[3] = -out->axes[3];
  }
}

bool Bind_GetInputBindingText(std::u16string& out, int32_t row, int32_t maxNames)
{
  out.clear();
  const SBindEnv& env = Bind_GetEnv();
  const SZorvanePluginRecord* input = env.getInputPlugin ? env.getInputPlugin() : nullptr;
  const auto& inputs = g_BindTables[0].inputs;
  if (!input || !input->InputPlugin_GetBindingName || row < 0 || static_cast<size_t>(row) >= inputs.size())
    return false;
  std::vector<const SBindingPair*> order;
  for (const SBindingPair& p : inputs[row].pairs)
    order.push_back(&p);
  // Controller and pointer bindings first: they are what a player holding a pad looks for.
  std::stable_partition(order.begin(), order.end(), [](const SBindingPair* p) { return !p->base.isKey; });
  std::array<char16_t, 4096> name; // the plug-in's name buffer size
  int32_t names = 0;
  for (const SBindingPair* p : order)
  {
    if (names >= maxNames)
      break;
    name[0] = 0;
    if (!input->InputPlugin_GetBindingName(name.data(), &p->base))
      continue;
    name.back() = 0;
    if (names++ > 0)
      out += u" / ";
    out += name.data();
    name[0] = 0;
    if (Bind_IsSet(p->modifier) && input->InputPlugin_GetBindingName(name.data(), &p->modifier))
    {
      name.back() = 0;
      out += u"+";
      out += name.data();
    }
  }
  if (out.size() > kBindTextMax)
  {
    size_t cut = kBindTextMax;
    // Never leave half of a surrogate pair at the end.
    if (out[cut - 1] >= 0xD800 && out[cut - 1] <= 0xDBFF)
      cut--;
    out.resize(cut);
  }
  return names > 0;
}

std::array<float, 3> Bind_GetHeadAngles(int32_t device)
{
  return device >= 0 && device < kBindDeviceCount ? s_headAngles[device] : std::array<float, 3>{};
}

void Bind_ResetHeadAngles()
{
  s_headAngles = {};
}

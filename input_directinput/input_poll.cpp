// Polling: the merged keyboard, controller states with axis and hat normalisation, re-acquisition
// of lost controllers and recentring; the keyboard state in host key codes.
#include "input_directinput/input_binding.h"
#include "input_directinput/input_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Merges the present keyboards by OR, so a key held on one of them reads as held. A keyboard whose
// read fails adds nothing, and keyboardValid is set even if no read succeeded.
void PollKeyboards(SInputContext& context)
{
  std::memset(context.keyboard, 0, sizeof(context.keyboard));
  for (SInputDevice& d : context.set.devices)
  {
    uint8_t state[256];
    if (!d.present || d.devClass != kDevClassKeyboard || d.device->GetState(state, sizeof(state)) != 0)
      continue;
    for (int i = 0; i < 256; ++i)
      context.keyboard[i] |= state[i];
  }
  context.keyboardValid = true;
}

void NormaliseDevice(const SInputContext& context, const SInputDevice& d)
{
  SJoyState& s = *d.state;
  const int32_t raw[6] = {s.raw.lX, s.raw.lY, s.raw.lZ, s.raw.lRx, s.raw.lRy, s.raw.lRz};
  for (int i = 0; i < 6; ++i)
    s.axis[i] = Input_NormaliseAxis(raw[i], d.centre[i], context.deadZone, context.axisRescale);
  for (int i = 0; i < 4; ++i)
    s.hat[i] = Input_NormaliseHat(s.raw.rgdwPOV[i]);
}

void PollController(const SInputContext& context, SInputDevice& d)
{
  // Allocated once and then reused, so a reference to the state stays good across polls. On a
  // failed read NormaliseDevice is skipped and axis and hat keep their last values; stateValid
  // tells the two cases apart.
  if (!d.state)
    d.state = std::make_shared<SJoyState>();
  const int32_t result = d.device->GetState(&d.state->raw, sizeof(d.state->raw));
  d.stateValid = result == 0;
  if (result == 0)
    return NormaliseDevice(context, d);
  // Only a lost device is acquired again, and its state is not re-read until the next poll.
  // Centres are read here just for a controller that has none yet, so a brief loss does not move a
  // known centre.
  if (result == kDiErrInputLost)
  {
    d.device->Unacquire();
    if (d.device->Acquire() && !d.centred)
      Input_ReadCentres(d);
  }
}

// Resets every device first, absent ones included, then reads new centres from the controllers
// that are present.
void Recentre(SInputContext& context)
{
  context.recentreRequested = false;
  for (SInputDevice& d : context.set.devices)
  {
    d.centred = false;
    d.snapRange = kSnapRange;
  }
  for (SInputDevice& d : context.set.devices)
  {
    if (d.present && d.devClass == kDevClassGameCtrl)
      Input_ReadCentres(d);
  }
}
} // namespace

float Input_NormaliseAxis(int32_t raw, int32_t centre, float deadZone, float rescale)
{
  // With centre 32767, raw 49151 gives 16384 / 32767, about 0.5. With a centre of 65535 the value
  // reaches -1 at raw 32768, half way down, and the clamp holds it there.
  const float v = std::clamp(float(raw - centre) / 32767.0f, -1.0f, 1.0f);
  const float magnitude = std::fabs(v);
  if (magnitude <= deadZone)
    return 0.0f;
  // Subtracting the dead zone makes the output start at 0 at its edge. The caller passes rescale
  // as 1 / (1 - deadZone), so full travel still gives 1: for 0.25, v = 0.5 becomes 0.25 * 1.333,
  // about 0.333.
  return std::clamp((magnitude - deadZone) * rescale * (v < 0 ? -1.0f : 1.0f), -1.0f, 1.0f);
}

float Input_NormaliseHat(uint32_t pov)
{
  // Only the low word marks a centred hat, so 0xFFFF and 0xFFFFFFFF both give -1.
  if ((pov & 0xFFFF) == 0xFFFF)
    return -1.0f;
  return std::clamp(float(pov) / 36000.0f, 0.0f, 1.0f);
}

void Input_Poll(SInputContext& context)
{
  if (context.keyboardAtOpen)
    PollKeyboards(context);
  for (SInputDevice& d : context.set.devices)
  {
    if (d.present && d.devClass == kDevClassGameCtrl)
      PollController(context, d);
  }
  // Comes after the reads above, so a poll that recentres reads each present controller again for
  // its centres.
  if (context.recentreRequested)
    Recentre(context);
}

// Reads the keyboards afresh instead of using context.keyboard, so it needs no earlier poll.
void Input_GetKeyboardState(SInputContext& context, uint8_t out[256])
{
  std::memset(out, 0, 256);
  for (SInputDevice& d : context.set.devices)
  {
    uint8_t state[256];
    if (!d.present || d.devClass != kDevClassKeyboard || d.device->GetState(state, sizeof(state)) != 0)
      continue;
    for (int i = 0; i < 256; ++i)
    {
      // Several device codes can share one host code, so the bytes are ORed; assigning would let a
      // later code replace an earlier one. Codes that map to 0 are dropped.
      const uint8_t host = InputBinding_HostKeyOfDik(uint8_t(i));
      if (state[i] != 0 && host != 0)
        out[host] |= state[i];
    }
  }
}

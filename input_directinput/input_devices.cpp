// The device set: full and delta refresh, acquisition, resting centres and the device log.
#include "input_directinput/input_context.h"

#include "platform/clock.h"

#include <cstring>

namespace
{
// Builds and maintains the list of input devices behind the plug-in. A refresh enumerates
// keyboards and then controllers through the backend, appends a record for each new one, acquires
// it and rebuilds the lookup data. The instance map and the controller list hold positions in the
// device vector, so they are valid only until the next refresh. Centring is a separate step after
// a refresh, because it reads acquired controllers. Messages go through one shared host pointer
// and are dropped while it is null.
const SZorvaneHostApi* s_host = nullptr;

// Half 0 is bytes 0-7 and half 1 is bytes 8-15, in native byte order; memcpy puts no alignment
// demand on the byte array.
uint64_t Half(const SGuid& guid, int half)
{
  uint64_t v;
  std::memcpy(&v, guid.bytes + 8 * half, 8);
  return v;
}

// Arguments reach a printf-style host function unchanged, so their types must match the format;
// callers cast the halves to unsigned long long for %llX.
template<typename... Args> void Log(const char* format, Args... args)
{
  if (s_host && s_host->HostApi_LogPrintf)
    s_host->HostApi_LogPrintf(0, format, args...);
}

// Sets the data format and acquires; the record is present when both succeed.
void InitialiseDevice(SInputDevice& d)
{
  std::memset(d.centre, 0, sizeof(d.centre));
  if ((d.devClass == kDevClassKeyboard || d.devClass == kDevClassGameCtrl) && d.device->SetDataFormat(d.devClass))
    d.present = d.device->Acquire();
  // Set even when the format or the acquisition failed: this flag means tried, while `present`
  // holds the outcome.
  d.initialised = true;
}

void DropDevice(SInputDevice& d)
{
  // Unacquire needs the live interface, so it comes before the release.
  if (d.present && d.device)
    d.device->Unacquire();
  d.device.reset();
  d.state.reset();
}

// Creates and appends a device for each enumerated one (a full refresh or a new arrival).
void AppendDevice(SInputDeviceSet& set, const SInputDeviceDesc& desc)
{
  std::unique_ptr<CInputDeviceIf> device = set.backend->CreateDevice(desc.instance);
  if (!device)
    return;
  SInputDevice record;
  record.device = std::move(device);
  record.devClass = set.enumClass;
  record.product = desc.product;
  record.instance = desc.instance;
  // Without this the delta walk would acquire a new arrival and then drop it as removed in the
  // same pass.
  record.seen = true;
  set.devices.push_back(std::move(record));
}

bool Enumerate(SInputDeviceSet& set, uint32_t devClass, bool delta)
{
  std::vector<SInputDeviceDesc> found;
  // AppendDevice takes the device class from the set, so this must be stored before the loop over
  // the results.
  set.enumClass = devClass;
  const bool ok = set.backend->EnumDevices(devClass, found);
  for (const SInputDeviceDesc& desc : found)
  {
    SInputDevice* known = nullptr;
    for (SInputDevice& d : set.devices)
    {
      // Only a delta refresh looks for a known record; a full one hands every description to
      // AppendDevice.
      if (delta && std::memcmp(d.instance.bytes, desc.instance.bytes, 16) == 0)
        known = &d;
    }
    if (known)
      known->seen = true;
    else
      AppendDevice(set, desc);
  }
  return ok;
}

void IndexDevice(SInputDeviceSet& set, int32_t index)
{
  const SInputDevice& d = set.devices[size_t(index)];
  set.instanceMap[Input_KeyOf(d.instance)] = index;
  if (d.devClass == kDevClassKeyboard)
    set.hasKeyboard = true;
  else if (d.devClass == kDevClassGameCtrl)
    set.controllers.push_back(index);
}

void ClearSeen(SInputDeviceSet& set)
{
  for (SInputDevice& d : set.devices)
    d.seen = false;
}

// One record of the delta walk; true when it stays.
bool KeepAfterDelta(SInputDevice& d)
{
  if (!d.initialised && d.device)
  {
    Log("Device added: %016llX-%016llX\n", (unsigned long long)Half(d.instance, 0),
        (unsigned long long)Half(d.instance, 1));
    InitialiseDevice(d);
  }
  // This also removes records that an earlier full refresh kept although they failed to acquire;
  // when a later refresh enumerates the device again, it starts with a new record.
  if (!d.present)
  {
    d.device.reset();
    return false;
  }
  if (d.seen)
    return true;
  Log("Device removed: %016llX-%016llX\n", (unsigned long long)Half(d.instance, 0),
      (unsigned long long)Half(d.instance, 1));
  DropDevice(d);
  return false;
}

void SettleAndCentre(SInputDevice& d, bool skipSettleRead)
{
  if (!skipSettleRead)
  {
    SPlatJoyState2 discard;
    d.device->GetState(&discard, sizeof(discard));
    Plat_SleepMs(16);
  }
  Input_ReadCentres(d);
}
} // namespace

InstanceKey Input_KeyOf(const SGuid& guid)
{
  return {Half(guid, 0), Half(guid, 1)};
}

void Input_SetHost(const SZorvaneHostApi* host)
{
  s_host = host;
}

const SZorvaneHostApi* Input_Host()
{
  return s_host;
}

void Input_DropDevices(SInputDeviceSet& set)
{
  for (SInputDevice& d : set.devices)
    DropDevice(d);
  set.devices.clear();
  set.instanceMap.clear();
  set.controllers.clear();
  set.hasKeyboard = false;
  set.ready = false;
}

void Input_FullRefresh(SInputDeviceSet& set)
{
  Log("RefreshDevices: Full\n");
  Input_DropDevices(set);
  // A failed keyboard enumeration skips the controllers. Either failure leaves `ready` false from
  // the drop above, which OpenContext takes as a failed open.
  if (!set.backend || !Enumerate(set, kDevClassKeyboard, false) || !Enumerate(set, kDevClassGameCtrl, false))
    return;
  for (SInputDevice& d : set.devices)
    InitialiseDevice(d);
  for (size_t i = 0; i < set.devices.size(); ++i)
  {
    // A record that failed to acquire stays in the vector but cannot be reached by instance or
    // controller number.
    if (set.devices[i].present)
      IndexDevice(set, int32_t(i));
  }
  set.ready = true;
  ClearSeen(set);
}

void Input_DeltaRefresh(SInputDeviceSet& set)
{
  Log("RefreshDevices: Delta\n");
  if (!set.backend)
    return;
  Enumerate(set, kDevClassKeyboard, true);
  Enumerate(set, kDevClassGameCtrl, true);
  // Leaving records out shifts the positions of those after them, so the map, the controller list
  // and the keyboard flag are rebuilt along with the vector.
  std::vector<SInputDevice> old = std::move(set.devices);
  set.devices.clear();
  set.instanceMap.clear();
  set.controllers.clear();
  set.hasKeyboard = false;
  for (SInputDevice& d : old)
  {
    if (!KeepAfterDelta(d))
      continue;
    set.devices.push_back(std::move(d));
    IndexDevice(set, int32_t(set.devices.size() - 1));
  }
  ClearSeen(set);
}

// The middle band reaches half the snap range to each side, the ends use the full range. With
// 8192, values 28671-36863 give 32767, 57343 and above give 65535, 8192 and below give 0, and
// 20000 stays 20000.
int32_t Input_SnapCentre(int32_t c, int32_t s)
{
  if (c >= 32767 - s / 2 && c <= 32767 + s / 2)
    return 32767;
  if (c >= 65535 - s)
    return 65535;
  if (c <= s)
    return 0;
  return c;
}

void Input_ReadCentres(SInputDevice& d)
{
  SPlatJoyState2 state;
  // GetState returns 0 on success. On failure the centres and `centred` stay as they were, so an
  // uncentred controller is tried again at the next centring pass.
  if (!d.device || d.device->GetState(&state, sizeof(state)) != 0)
    return;
  const int32_t raw[6] = {state.lX, state.lY, state.lZ, state.lRx, state.lRy, state.lRz};
  for (int i = 0; i < 6; ++i)
    d.centre[i] = Input_SnapCentre(raw[i], d.snapRange);
  d.centred = true;
}

void Input_CentreNewControllers(SInputContext& context)
{
  for (SInputDevice& d : context.set.devices)
  {
    d.snapRange = kSnapRange;
    // Controllers that a delta refresh kept are already centred and are passed over, so a stick
    // held at that moment does not become its own resting position.
    if (d.present && d.devClass == kDevClassGameCtrl && !d.centred)
      SettleAndCentre(d, context.skipSettleRead);
  }
}

void Input_LogDevices(const SInputDeviceSet& set)
{
  if (!s_host || !s_host->HostApi_IsLogEnabled || !s_host->HostApi_IsLogEnabled())
    return;
  for (const SInputDevice& d : set.devices)
  {
    uint32_t word, fourth;
    uint16_t data2, data3;
    std::memcpy(&word, d.product.bytes, 4);
    std::memcpy(&data2, d.product.bytes + 4, 2);
    std::memcpy(&data3, d.product.bytes + 6, 2);
    std::memcpy(&fourth, d.product.bytes + 8, 4);
    const uint8_t* b = d.product.bytes;
    Log("Input device - type %i\n", int(d.devClass));
    // The first four product bytes appear twice, as a native word and byte by byte. On a
    // little-endian machine 11 22 33 44 gives 44332211 and then 03000000112200003344.
    Log("%s: %08X-%08X-%08X-%08X (03000000%02X%02X0000%02X%02X)\n", "\tID", word, unsigned(data2), unsigned(data3),
        fourth, unsigned(b[0]), unsigned(b[1]), unsigned(b[2]), unsigned(b[3]));
    Log("\tInstID: %016llX-%016llX\n", (unsigned long long)Half(d.instance, 0),
        (unsigned long long)Half(d.instance, 1));
  }
}

SInputDevice* Input_FindDevice(SInputContext& context, const SGuid& instance)
{
  auto it = context.set.instanceMap.find(Input_KeyOf(instance));
  if (it == context.set.instanceMap.end())
    return nullptr;
  SInputDevice& d = context.set.devices[size_t(it->second)];
  return d.present ? &d : nullptr;
}

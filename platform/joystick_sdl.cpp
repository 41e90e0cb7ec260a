// Game controllers over SDL2's joystick API and the keyboard from the platform's key array.
//
// Instance identifiers never come from device paths (they change on replug): two FNV-1a hashes
// over SDL's joystick GUID, the serial and the ordinal among present devices sharing both. Two
// identical pads without serials therefore differ by ordinal, and keep their identities across
// runs as long as they enumerate in the same order. A device keeps the ordinal it was given while
// it stays attached; a new one takes the lowest ordinal its twins leave free.
#include "platform/joystick.h"
#include "platform/keys.h"
#include "platform/log.h"

#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

// Turns SDL's joystick devices into a list with lasting identifiers and into DirectInput-shaped
// states. Plat_JoyList refreshes SDL, brings s_known up to date and builds its entries from it;
// Plat_JoyOpen lists again and opens the device whose identifier matches, and Plat_JoyRead then
// works on that open handle alone. The start count and the known devices each have their own
// mutex. The keyboard functions use no joystick calls: they combine the key-code tables with the
// platform's key states.
struct SPlatJoystick
{
  SDL_Joystick* sdl = nullptr;
};

namespace
{
std::mutex s_startLock;
// Starts not yet matched by a stop: SDL's subsystem is started on the step from 0 to 1 and quit on
// the step back to 0.
int s_startCount = 0;

// The system keyboard's DirectInput identifier (the same for product and instance).
constexpr uint8_t kSysKeyboardGuid[16] = {0x61, 0x2B, 0x1D, 0x6F, 0xA0, 0xD5, 0xCF, 0x11,
                                          0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};

// Takes the running hash and returns it, so calls can be chained to hash several fields in
// sequence. The multiplier is the 64-bit FNV prime.
uint64_t Fnv1a(uint64_t hash, const void* data, size_t size)
{
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i)
    hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  return hash;
}

// What identical devices have in common; the serial is empty when the device reports none.
struct SIdentity
{
  SDL_JoystickGUID guid;
  std::string serial;
};

bool SameIdentity(const SIdentity& a, const SIdentity& b)
{
  return std::memcmp(a.guid.data, b.guid.data, 16) == 0 && a.serial == b.serial;
}

// Ordinals given to the attached devices, by SDL instance id.
struct SKnownDevice
{
  SIdentity identity;
  uint32_t ordinal;
};
std::mutex s_knownLock;
// SDL gives a new instance id at each attach, so a replugged device is a new entry here and gets
// its ordinal afresh.
std::map<SDL_JoystickID, SKnownDevice> s_known;

SIdentity IdentityOf(int index);

// The caller holds s_knownLock. If twins hold 0 and 1 and the first is unplugged, the other keeps
// 1 and the next twin to arrive gets 0.
uint32_t FreeOrdinal(const SIdentity& id)
{
  for (uint32_t ordinal = 0;; ++ordinal)
  {
    const bool used = std::any_of(
        s_known.begin(), s_known.end(),
        [&](const auto& entry) { return entry.second.ordinal == ordinal && SameIdentity(entry.second.identity, id); });
    if (!used)
      return ordinal;
  }
}

// Forgets devices that are gone, then gives each new one its ordinal, in device order.
void UpdateKnownDevices(int count)
{
  std::vector<SDL_JoystickID> present;
  for (int index = 0; index < count; ++index)
    present.push_back(SDL_JoystickGetDeviceInstanceID(index));
  // Departed devices go first, so that their ordinals are free for devices that arrived in the
  // same pass.
  std::erase_if(s_known, [&](const auto& entry)
                { return std::find(present.begin(), present.end(), entry.first) == present.end(); });
  for (int index = 0; index < count; ++index)
  {
    if (s_known.count(present[size_t(index)]) != 0)
      continue;
    SIdentity id = IdentityOf(index);
    const uint32_t ordinal = FreeOrdinal(id);
    // Stored before the next device is handled, so two twins arriving together get 0 and 1, not 0
    // twice.
    s_known[present[size_t(index)]] = {std::move(id), ordinal};
  }
}

SIdentity IdentityOf(int index)
{
  SIdentity id{SDL_JoystickGetDeviceGUID(index), {}};
  // The serial needs an open joystick; SDL counts opens, so this does not disturb other users.
  if (SDL_Joystick* joystick = SDL_JoystickOpen(index))
  {
    if (const char* serial = SDL_JoystickGetSerial(joystick))
      id.serial = serial;
    SDL_JoystickClose(joystick);
  }
  return id;
}

void MakeInstanceGuid(const SIdentity& id, uint32_t ordinal, uint8_t out[16])
{
  // The second seed is the first with its 32-bit halves swapped, so the same input gives two
  // different hashes that fill the 16 bytes. Changing the seeds, the fields or their order gives
  // devices new identifiers.
  uint64_t halves[2] = {0xCBF29CE484222325ull, 0x84222325CBF29CE4ull};
  for (uint64_t& h : halves)
  {
    h = Fnv1a(h, id.guid.data, sizeof(id.guid.data));
    h = Fnv1a(h, id.serial.data(), id.serial.size());
    h = Fnv1a(h, &ordinal, sizeof(ordinal));
  }
  std::memcpy(out, halves, 16);
}

void MakeProductGuid(int index, uint8_t out[16])
{
  // Product 0x1234 and vendor 0xABCD give 0x1234ABCD, stored as CD AB 34 12 on a little-endian
  // machine.
  const uint32_t word = uint32_t(SDL_JoystickGetDeviceProduct(index)) << 16 | SDL_JoystickGetDeviceVendor(index);
  static constexpr uint8_t kTail[8] = {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'};
  std::memset(out, 0, 16);
  std::memcpy(out, &word, 4);
  std::memcpy(out + 8, kTail, 8);
}

uint32_t PovOfHat(Uint8 hat)
{
  switch (hat)
  {
  case SDL_HAT_UP: return 0;
  case SDL_HAT_RIGHTUP: return 4500;
  case SDL_HAT_RIGHT: return 9000;
  case SDL_HAT_RIGHTDOWN: return 13500;
  case SDL_HAT_DOWN: return 18000;
  case SDL_HAT_LEFTDOWN: return 22500;
  case SDL_HAT_LEFT: return 27000;
  case SDL_HAT_LEFTUP: return 31500;
  // Covers the centred hat and combinations with no direction, such as up and down together.
  default: return 0xFFFFFFFFu;
  }
}

// Shifts SDL's signed range to an unsigned one: -32768 becomes 0 and 32767 becomes 65535.
int32_t AxisValue(SDL_Joystick* joystick, int axis)
{
  return int32_t(SDL_JoystickGetAxis(joystick, axis)) + 32768;
}

void ReadAxes(SDL_Joystick* joystick, SPlatJoyState2* out)
{
  int32_t* axes[8] = {&out->lX,  &out->lY,  &out->lZ,           &out->lRx,
                      &out->lRy, &out->lRz, &out->rglSlider[0], &out->rglSlider[1]};
  const int count = std::min(SDL_JoystickNumAxes(joystick), 8);
  // Axes the device lacks read as the middle, since 0 would look like a stick pushed fully to one
  // side. Axes past the eighth are dropped.
  for (int i = 0; i < 8; ++i)
    *axes[i] = i < count ? AxisValue(joystick, i) : 32767;
}
} // namespace

bool Plat_JoyStart()
{
  std::lock_guard guard(s_startLock);
  if (s_startCount == 0)
  {
    // Lets SDL report joystick input while the program has no focus; set before the subsystem
    // starts.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
    {
      Plat_Log(PlatLog_Error, (std::string("cannot start the joystick system: ") + SDL_GetError()).c_str());
      // The count is still 0 here, so a later call tries again.
      return false;
    }
  }
  ++s_startCount;
  return true;
}

void Plat_JoyStop()
{
  std::lock_guard guard(s_startLock);
  // A stop without a matching start is ignored, so the count stays at zero or above.
  if (s_startCount > 0 && --s_startCount == 0)
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

std::vector<SPlatJoyInfo> Plat_JoyList()
{
  // Lets SDL notice arrivals and departures before the devices are counted.
  SDL_JoystickUpdate();
  std::vector<SPlatJoyInfo> list;
  std::lock_guard guard(s_knownLock);
  const int count = SDL_NumJoysticks();
  UpdateKnownDevices(count);
  for (int index = 0; index < count; ++index)
  {
    // Relies on UpdateKnownDevices having just entered this id; operator[] would otherwise add a
    // blank entry.
    const SKnownDevice& known = s_known[SDL_JoystickGetDeviceInstanceID(index)];
    SPlatJoyInfo info{};
    MakeProductGuid(index, info.productGuid);
    MakeInstanceGuid(known.identity, known.ordinal, info.instanceGuid);
    if (const char* name = SDL_JoystickNameForIndex(index))
      info.name = name;
    list.push_back(std::move(info));
  }
  return list;
}

SPlatJoystick* Plat_JoyOpen(const uint8_t instanceGuid[16])
{
  const std::vector<SPlatJoyInfo> list = Plat_JoyList();
  for (size_t index = 0; index < list.size(); ++index)
  {
    if (std::memcmp(list[index].instanceGuid, instanceGuid, 16) != 0)
      continue;
    // The position in the list serves as SDL's device index, so Plat_JoyList must keep one entry
    // per device, in order.
    SDL_Joystick* sdl = SDL_JoystickOpen(int(index));
    return sdl ? new SPlatJoystick{sdl} : nullptr;
  }
  return nullptr;
}

void Plat_JoyClose(SPlatJoystick* joystick)
{
  if (!joystick)
    return;
  SDL_JoystickClose(joystick->sdl);
  delete joystick;
}

bool Plat_JoyIsAttached(SPlatJoystick* joystick)
{
  return joystick && SDL_JoystickGetAttached(joystick->sdl);
}

EPlatJoyRead Plat_JoyRead(SPlatJoystick* joystick, SPlatJoyState2* out)
{
  if (!joystick || !out)
    return PlatJoyRead_Failed;
  // Updates before the attachment test, so that an unplugged device is noticed; `out` is untouched
  // unless the read succeeds.
  SDL_JoystickUpdate();
  if (!SDL_JoystickGetAttached(joystick->sdl))
    return PlatJoyRead_Lost;
  // The velocity, acceleration and force fields are not filled below and stay zero.
  std::memset(out, 0, sizeof(*out));
  ReadAxes(joystick->sdl, out);
  const int hats = std::min(SDL_JoystickNumHats(joystick->sdl), 4);
  // A missing hat has to read as centred, because 0 would mean up.
  for (int i = 0; i < 4; ++i)
    out->rgdwPOV[i] = i < hats ? PovOfHat(SDL_JoystickGetHat(joystick->sdl, i)) : 0xFFFFFFFFu;
  const int buttons = std::min(SDL_JoystickNumButtons(joystick->sdl), 128);
  for (int i = 0; i < buttons; ++i)
    out->rgbButtons[i] = SDL_JoystickGetButton(joystick->sdl, i) ? 0x80 : 0;
  return PlatJoyRead_Ok;
}

void Plat_KeyboardGuids(uint8_t productGuid[16], uint8_t instanceGuid[16])
{
  std::memcpy(productGuid, kSysKeyboardGuid, 16);
  std::memcpy(instanceGuid, kSysKeyboardGuid, 16);
}

void Plat_KeyboardReadDik(uint8_t out[256])
{
  std::memset(out, 0, 256);
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode)
  {
    const uint8_t vk = Plat_ScancodeToVirtualKey(scancode);
    const uint8_t dik = Plat_ScancodeToDirectInputKey(scancode);
    // A key needs both codes: the virtual key finds its state and the DirectInput code its place.
    // With A held, 0x41 is down and out[0x1E] becomes 0x80.
    if (vk != 0 && dik != 0 && Plat_IsKeyDown(vk))
      out[dik] = 0x80;
  }
}

std::string Plat_KeyNameOfDik(uint8_t dik)
{
  // Code 0 is excluded because it marks scancodes without a key. Where two scancodes share a code,
  // the lower one names it: 0x2B gives the backslash key, not the non-US hash key.
  for (int scancode = 0; dik != 0 && scancode < SDL_NUM_SCANCODES; ++scancode)
  {
    if (Plat_ScancodeToDirectInputKey(scancode) == dik)
      return SDL_GetScancodeName(SDL_Scancode(scancode));
  }
  return {};
}

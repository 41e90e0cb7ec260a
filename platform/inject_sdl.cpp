// Test support: synthetic input pushed into SDL's queue, so that the real pump translates it.
#include "platform/keys.h"
#include "platform/sdl_private.h"
#include "platform/test_support.h"

#include <map>

namespace
{
// Builds SDL events by hand and queues them through one shared push, so success means only that
// the event was queued; its effects appear once the queue is pumped. A window that Plat_IsWindow
// rejects gives window id 0, which every window event except close still accepts. The second half
// drives virtual joysticks: attaching returns a handle kept in a map, and the setters and the
// detach look it up there. Each successful attach holds one reference on SDL's joystick subsystem
// until its detach.
uint32_t WindowId(SPlatWindow* window)
{
  return Plat_IsWindow(window) ? window->sdlId : 0;
}

// SDL_PushEvent returns 1 when queued, 0 when an event filter dropped the event and a negative
// value on error, so only 1 counts.
bool Push(SDL_Event& event)
{
  return Sdl_EnsureVideo(nullptr) && SDL_PushEvent(&event) == 1;
}

// Length of the longest prefix of `text` of at most `limit` bytes that ends on a character
// boundary (a UTF-8 continuation byte never starts the next piece).
size_t PieceLength(const char* text, size_t available, size_t limit)
{
  if (available <= limit)
    return available;
  size_t length = limit;
  // With a limit of 31 and a three-byte character at offsets 30 to 32, text[31] is a continuation
  // byte, so the length drops to 30 and the whole character moves to the next piece.
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
    --length;
  // Zero means the text is malformed, with continuation bytes all the way back; returning the
  // limit keeps the caller's loop advancing.
  return length > 0 ? length : limit;
}
} // namespace

bool Plat_InjectKey(SPlatWindow* window, uint8_t vk, bool down, bool repeat)
{
  // The side-less modifiers come back as their left keys, so PlatVk_Shift is sent as left Shift.
  int scancode = Keys_ScancodeOfVirtualKey(vk);
  if (scancode == SDL_SCANCODE_UNKNOWN)
    return false;
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.windowID = WindowId(window);
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
  return Push(event);
}

// Splits long text over several SDL_TEXTINPUT events. A false result can follow pieces that are
// already queued; an empty string queues nothing and returns true.
bool Plat_InjectText(SPlatWindow* window, const char* utf8Text)
{
  if (!utf8Text)
    return false;
  size_t remaining = SDL_strlen(utf8Text);
  while (remaining > 0)
  {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = WindowId(window);
    // One byte is held back for the terminator, which the zeroed event already supplies.
    size_t length = PieceLength(utf8Text, remaining, sizeof(event.text.text) - 1);
    SDL_memcpy(event.text.text, utf8Text, length);
    if (!Push(event))
      return false;
    utf8Text += length;
    remaining -= length;
  }
  return true;
}

// Only the absolute position is filled in; the relative motion fields stay zero.
bool Plat_InjectMouseMove(SPlatWindow* window, int x, int y)
{
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.windowID = WindowId(window);
  event.motion.x = x;
  event.motion.y = y;
  return Push(event);
}

bool Plat_InjectMouseButton(SPlatWindow* window, uint8_t vkButton, bool down, int x, int y)
{
  Uint8 button = vkButton == PlatVk_LButton   ? SDL_BUTTON_LEFT
                 : vkButton == PlatVk_RButton ? SDL_BUTTON_RIGHT
                 : vkButton == PlatVk_MButton ? SDL_BUTTON_MIDDLE
                                              : 0;
  if (button == 0)
    return false;
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.windowID = WindowId(window);
  event.button.button = button;
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.x = x;
  event.button.y = y;
  return Push(event);
}

bool Plat_InjectMouseWheel(SPlatWindow* window, int notches)
{
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.windowID = WindowId(window);
  // Positive notches scroll away from the user, as SDL defines the normal direction.
  event.wheel.y = notches;
  event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  return Push(event);
}

bool Plat_InjectClose(SPlatWindow* window)
{
  if (!Plat_IsWindow(window))
    return false;
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  event.window.windowID = window->sdlId;
  return Push(event);
}

bool Plat_InjectDeviceChange(bool added)
{
  SDL_Event event{};
  event.type = added ? SDL_JOYDEVICEADDED : SDL_JOYDEVICEREMOVED;
  // No device lies behind this event, so -1 is used, which is neither a device index nor an
  // instance id.
  event.jdevice.which = -1;
  return Push(event);
}

namespace
{
std::map<int, SDL_Joystick*> s_virtualJoysticks; // handle -> the open virtual joystick
// Counts up and does not go back on detach, so an old handle is not given to a later joystick.
int s_nextVirtualHandle = 1;

SDL_Joystick* VirtualJoystick(int handle)
{
  auto it = s_virtualJoysticks.find(handle);
  return it == s_virtualJoysticks.end() ? nullptr : it->second;
}
} // namespace

int Plat_AttachVirtualJoystick(uint16_t vendor, uint16_t product, int axes, int buttons, int hats, const char* name)
{
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
    return -1;
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = uint16_t(axes);
  desc.nbuttons = uint16_t(buttons);
  desc.nhats = uint16_t(hats);
  desc.vendor_id = vendor;
  desc.product_id = product;
  desc.name = name;
  // The result is a device index, which can shift as devices come and go, so the joystick is
  // opened at once and the open pointer is what the map keeps.
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  SDL_Joystick* joystick = index < 0 ? nullptr : SDL_JoystickOpen(index);
  if (!joystick)
  {
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    return -1;
  }
  const int handle = s_nextVirtualHandle++;
  s_virtualJoysticks[handle] = joystick;
  return handle;
}

// SDL holds the value and applies it at its next joystick update; the button and hat setters work
// the same way.
bool Plat_SetVirtualJoystickAxis(int handle, int axis, int16_t value)
{
  SDL_Joystick* joystick = VirtualJoystick(handle);
  return joystick && SDL_JoystickSetVirtualAxis(joystick, axis, value) == 0;
}

bool Plat_SetVirtualJoystickButton(int handle, int button, bool down)
{
  SDL_Joystick* joystick = VirtualJoystick(handle);
  return joystick && SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0) == 0;
}

bool Plat_SetVirtualJoystickHat(int handle, int hat, uint8_t mask)
{
  SDL_Joystick* joystick = VirtualJoystick(handle);
  return joystick && SDL_JoystickSetVirtualHat(joystick, hat, mask) == 0;
}

bool Plat_DetachVirtualJoystick(int handle)
{
  SDL_Joystick* joystick = VirtualJoystick(handle);
  if (!joystick)
    return false;
  // SDL_JoystickDetachVirtual wants a device index, which may have changed since the attach. The
  // instance id is read before the close and used to find the current index.
  const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
  SDL_JoystickClose(joystick);
  // The handle goes even if the detach below fails, so a second call cannot give back the
  // subsystem reference twice.
  s_virtualJoysticks.erase(handle);
  bool detached = false;
  for (int index = 0; index < SDL_NumJoysticks() && !detached; ++index)
  {
    if (SDL_JoystickGetDeviceInstanceID(index) == id)
      detached = SDL_JoystickDetachVirtual(index) == 0;
  }
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK); // pairs with the start in Plat_AttachVirtualJoystick
  return detached;
}

// Key-code tables (SDL scancode -> Windows virtual key and DirectInput scan code) and the
// platform's own key-state array.
//
// SDL's keyboard state needs focus and ignores injected events, so the state by virtual key is
// kept here and fed by the message pump from the key events it translates.
#include "platform/keys.h"

#include "platform/sdl_private.h"

#include <SDL.h>
#include <array>
#include <atomic>

namespace
{
// Lists each key once with its codes, and turns that list at compile time into direct lookup
// arrays for both directions. The public conversion functions read the forward arrays, while
// Keys_ScancodeOfVirtualKey reads the reverse one. Separately, s_keyState keeps one byte per
// virtual key, changed by Keys_SetDown and Plat_ReleaseAllKeys and read by the Plat_Get functions.
// Its bytes are atomic, so any thread may read them, but a change is a load followed by a store
// and relies on one writer at a time.
struct SKeyRow
{
  SDL_Scancode scancode;
  // 0 when the key has none, as for the power key; such a row adds nothing to the reverse table.
  uint8_t vk;  // Windows virtual-key code
  // Right Control, for example, is 0x9D: left Control's 0x1D with 0x80 set.
  uint8_t dik; // DirectInput scan code (set 1 make code; 0x80 marks the extended keys)
};

// Keys by position on a US layout, the layout both Windows tables describe.
constexpr SKeyRow kKeyRows[] = {
    {SDL_SCANCODE_A, 0x41, 0x1E},
    {SDL_SCANCODE_B, 0x42, 0x30},
    {SDL_SCANCODE_C, 0x43, 0x2E},
    {SDL_SCANCODE_D, 0x44, 0x20},
    {SDL_SCANCODE_E, 0x45, 0x12},
    {SDL_SCANCODE_F, 0x46, 0x21},
    {SDL_SCANCODE_G, 0x47, 0x22},
    {SDL_SCANCODE_H, 0x48, 0x23},
    {SDL_SCANCODE_I, 0x49, 0x17},
    {SDL_SCANCODE_J, 0x4A, 0x24},
    {SDL_SCANCODE_K, 0x4B, 0x25},
    {SDL_SCANCODE_L, 0x4C, 0x26},
    {SDL_SCANCODE_M, 0x4D, 0x32},
    {SDL_SCANCODE_N, 0x4E, 0x31},
    {SDL_SCANCODE_O, 0x4F, 0x18},
    {SDL_SCANCODE_P, 0x50, 0x19},
    {SDL_SCANCODE_Q, 0x51, 0x10},
    {SDL_SCANCODE_R, 0x52, 0x13},
    {SDL_SCANCODE_S, 0x53, 0x1F},
    {SDL_SCANCODE_T, 0x54, 0x14},
    {SDL_SCANCODE_U, 0x55, 0x16},
    {SDL_SCANCODE_V, 0x56, 0x2F},
    {SDL_SCANCODE_W, 0x57, 0x11},
    {SDL_SCANCODE_X, 0x58, 0x2D},
    {SDL_SCANCODE_Y, 0x59, 0x15},
    {SDL_SCANCODE_Z, 0x5A, 0x2C},
    {SDL_SCANCODE_1, 0x31, 0x02},
    {SDL_SCANCODE_2, 0x32, 0x03},
    {SDL_SCANCODE_3, 0x33, 0x04},
    {SDL_SCANCODE_4, 0x34, 0x05},
    {SDL_SCANCODE_5, 0x35, 0x06},
    {SDL_SCANCODE_6, 0x36, 0x07},
    {SDL_SCANCODE_7, 0x37, 0x08},
    {SDL_SCANCODE_8, 0x38, 0x09},
    {SDL_SCANCODE_9, 0x39, 0x0A},
    {SDL_SCANCODE_0, 0x30, 0x0B},
    {SDL_SCANCODE_RETURN, 0x0D, 0x1C},
    {SDL_SCANCODE_ESCAPE, 0x1B, 0x01},
    {SDL_SCANCODE_BACKSPACE, 0x08, 0x0E},
    {SDL_SCANCODE_TAB, 0x09, 0x0F},
    {SDL_SCANCODE_SPACE, 0x20, 0x39},
    {SDL_SCANCODE_MINUS, 0xBD, 0x0C},
    {SDL_SCANCODE_EQUALS, 0xBB, 0x0D},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD, 0x1B},
    {SDL_SCANCODE_BACKSLASH, 0xDC, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0xDC, 0x2B},
    {SDL_SCANCODE_SEMICOLON, 0xBA, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0xDE, 0x28},
    {SDL_SCANCODE_GRAVE, 0xC0, 0x29},
    {SDL_SCANCODE_COMMA, 0xBC, 0x33},
    {SDL_SCANCODE_PERIOD, 0xBE, 0x34},
    {SDL_SCANCODE_SLASH, 0xBF, 0x35},
    {SDL_SCANCODE_CAPSLOCK, 0x14, 0x3A},
    {SDL_SCANCODE_F1, 0x70, 0x3B},
    {SDL_SCANCODE_F2, 0x71, 0x3C},
    {SDL_SCANCODE_F3, 0x72, 0x3D},
    {SDL_SCANCODE_F4, 0x73, 0x3E},
    {SDL_SCANCODE_F5, 0x74, 0x3F},
    {SDL_SCANCODE_F6, 0x75, 0x40},
    {SDL_SCANCODE_F7, 0x76, 0x41},
    {SDL_SCANCODE_F8, 0x77, 0x42},
    {SDL_SCANCODE_F9, 0x78, 0x43},
    {SDL_SCANCODE_F10, 0x79, 0x44},
    {SDL_SCANCODE_F11, 0x7A, 0x57},
    {SDL_SCANCODE_F12, 0x7B, 0x58},
    {SDL_SCANCODE_F13, 0x7C, 0x64},
    {SDL_SCANCODE_F14, 0x7D, 0x65},
    {SDL_SCANCODE_F15, 0x7E, 0x66},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C, 0xB7},
    {SDL_SCANCODE_SCROLLLOCK, 0x91, 0x46},
    {SDL_SCANCODE_PAUSE, 0x13, 0xC5},
    {SDL_SCANCODE_INSERT, 0x2D, 0xD2},
    {SDL_SCANCODE_HOME, 0x24, 0xC7},
    {SDL_SCANCODE_PAGEUP, 0x21, 0xC9},
    {SDL_SCANCODE_DELETE, 0x2E, 0xD3},
    {SDL_SCANCODE_END, 0x23, 0xCF},
    {SDL_SCANCODE_PAGEDOWN, 0x22, 0xD1},
    {SDL_SCANCODE_RIGHT, 0x27, 0xCD},
    {SDL_SCANCODE_LEFT, 0x25, 0xCB},
    {SDL_SCANCODE_DOWN, 0x28, 0xD0},
    {SDL_SCANCODE_UP, 0x26, 0xC8},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90, 0x45},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F, 0xB5},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A, 0x37},
    {SDL_SCANCODE_KP_MINUS, 0x6D, 0x4A},
    {SDL_SCANCODE_KP_PLUS, 0x6B, 0x4E},
    {SDL_SCANCODE_KP_ENTER, 0x0D, 0x9C},
    {SDL_SCANCODE_KP_1, 0x61, 0x4F},
    {SDL_SCANCODE_KP_2, 0x62, 0x50},
    {SDL_SCANCODE_KP_3, 0x63, 0x51},
    {SDL_SCANCODE_KP_4, 0x64, 0x4B},
    {SDL_SCANCODE_KP_5, 0x65, 0x4C},
    {SDL_SCANCODE_KP_6, 0x66, 0x4D},
    {SDL_SCANCODE_KP_7, 0x67, 0x47},
    {SDL_SCANCODE_KP_8, 0x68, 0x48},
    {SDL_SCANCODE_KP_9, 0x69, 0x49},
    {SDL_SCANCODE_KP_0, 0x60, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x6E, 0x53},
    {SDL_SCANCODE_KP_EQUALS, 0x92, 0x8D},
    {SDL_SCANCODE_KP_COMMA, 0x6C, 0xB3},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2, 0x56},
    {SDL_SCANCODE_APPLICATION, 0x5D, 0xDD},
    {SDL_SCANCODE_POWER, 0x00, 0xDE},
    {SDL_SCANCODE_SLEEP, 0x5F, 0xDF},
    {SDL_SCANCODE_INTERNATIONAL1, 0xC1, 0x73},
    {SDL_SCANCODE_INTERNATIONAL2, 0x15, 0x70},
    {SDL_SCANCODE_INTERNATIONAL3, 0xDC, 0x7D},
    {SDL_SCANCODE_INTERNATIONAL4, 0x1C, 0x79},
    {SDL_SCANCODE_INTERNATIONAL5, 0x1D, 0x7B},
    {SDL_SCANCODE_LCTRL, 0xA2, 0x1D},
    {SDL_SCANCODE_LSHIFT, 0xA0, 0x2A},
    {SDL_SCANCODE_LALT, 0xA4, 0x38},
    {SDL_SCANCODE_LGUI, 0x5B, 0xDB},
    {SDL_SCANCODE_RCTRL, 0xA3, 0x9D},
    {SDL_SCANCODE_RSHIFT, 0xA1, 0x36},
    {SDL_SCANCODE_RALT, 0xA5, 0xB8},
    {SDL_SCANCODE_RGUI, 0x5C, 0xDC},
    {SDL_SCANCODE_AUDIONEXT, 0xB0, 0x99},
    {SDL_SCANCODE_AUDIOPREV, 0xB1, 0x90},
    {SDL_SCANCODE_AUDIOSTOP, 0xB2, 0xA4},
    {SDL_SCANCODE_AUDIOPLAY, 0xB3, 0xA2},
    {SDL_SCANCODE_AUDIOMUTE, 0xAD, 0xA0},
    {SDL_SCANCODE_VOLUMEUP, 0xAF, 0xB0},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE, 0xAE},
    {SDL_SCANCODE_MUTE, 0xAD, 0xA0},
    {SDL_SCANCODE_MEDIASELECT, 0xB5, 0xED},
    {SDL_SCANCODE_MAIL, 0xB4, 0xEC},
    {SDL_SCANCODE_CALCULATOR, 0xB7, 0xA1},
    {SDL_SCANCODE_AC_SEARCH, 0xAA, 0xE5},
    {SDL_SCANCODE_AC_HOME, 0xAC, 0xB2},
    {SDL_SCANCODE_AC_BACK, 0xA6, 0xEA},
    {SDL_SCANCODE_AC_FORWARD, 0xA7, 0xE9},
    {SDL_SCANCODE_AC_STOP, 0xA9, 0xE8},
    {SDL_SCANCODE_AC_REFRESH, 0xA8, 0xE7},
    {SDL_SCANCODE_AC_BOOKMARKS, 0xAB, 0xE6},
};

// Zero in any of these arrays means there is no mapping, which the default initialisers provide
// for keys that no row mentions. In the reverse array it equals SDL_SCANCODE_UNKNOWN.
struct SKeyTables
{
  std::array<uint8_t, SDL_NUM_SCANCODES> vk{};
  std::array<uint8_t, SDL_NUM_SCANCODES> dik{};
  // Needs 16 bits, because SDL scancodes go past 255.
  std::array<uint16_t, 256> scancodeOfVk{}; // the first key listed with each code
};

// Evaluated at compile time, so a row whose scancode lies outside the arrays stops the build.
constexpr SKeyTables BuildTables()
{
  SKeyTables tables;
  for (const SKeyRow& row : kKeyRows)
  {
    tables.vk[row.scancode] = row.vk;
    tables.dik[row.scancode] = row.dik;
    // The order of the rows decides here. Return and keypad Enter both have 0x0D, and Return is
    // listed first, so 0x0D leads back to Return; in the same way 0xDC leads to the backslash key.
    // Moving rows can change which key Plat_InjectKey sends.
    if (row.vk != 0 && tables.scancodeOfVk[row.vk] == 0)
      tables.scancodeOfVk[row.vk] = static_cast<uint16_t>(row.scancode);
  }
  // The side-less modifiers stand for their left keys.
  tables.scancodeOfVk[PlatVk_Shift] = SDL_SCANCODE_LSHIFT;
  tables.scancodeOfVk[PlatVk_Control] = SDL_SCANCODE_LCTRL;
  tables.scancodeOfVk[PlatVk_Menu] = SDL_SCANCODE_LALT;
  return tables;
}

// Ready before any code runs, so other static initialisers may use the lookups.
constexpr SKeyTables kTables = BuildTables();

// Indexed by virtual key: 0x80 while down, 0x01 for the toggle; the other bits stay clear.
std::array<std::atomic<uint8_t>, 256> s_keyState{};

// The side-less modifier code is down while either of its sided keys is.
void UpdateGenericModifier(uint8_t generic, uint8_t left, uint8_t right)
{
  // Looks at both sides, so letting go of left Shift while right Shift is held leaves PlatVk_Shift
  // down.
  bool down = (s_keyState[left].load() & 0x80) || (s_keyState[right].load() & 0x80);
  uint8_t old = s_keyState[generic].load();
  // Changes only the down bit; the side-less code's own toggle bit is kept.
  s_keyState[generic].store(down ? (old | 0x80) : (old & 0x7F));
}
} // namespace

// Gives SDL_SCANCODE_UNKNOWN for a code without a key. The uint8_t argument cannot run past the
// 256 entries.
int Keys_ScancodeOfVirtualKey(uint8_t vk)
{
  return kTables.scancodeOfVk[vk];
}

// Folds a sided modifier into its side-less code: 0xA1 (right Shift) becomes 0x10, while 0x41
// comes back unchanged.
uint8_t Keys_GenericVirtualKey(uint8_t vk)
{
  switch (vk)
  {
  case PlatVk_LShift:
  case PlatVk_RShift: return PlatVk_Shift;
  case PlatVk_LControl:
  case PlatVk_RControl: return PlatVk_Control;
  case PlatVk_LMenu:
  case PlatVk_RMenu: return PlatVk_Menu;
  default: return vk;
  }
}

void Keys_SetDown(uint8_t vk, bool down)
{
  // 0 is what the tables give for a key without a code, so such keys leave the state alone.
  if (vk == 0)
    return;
  uint8_t old = s_keyState[vk].load();
  bool wasDown = (old & 0x80) != 0;
  // Caps Lock starting from 0x00 goes to 0x81 when pressed, stays 0x81 during auto-repeat, and
  // drops to 0x01 on release. The next press gives 0x80 and its release 0x00.
  uint8_t next = down ? static_cast<uint8_t>(old | 0x80) : static_cast<uint8_t>(old & 0x7F);
  // Each fresh press flips the toggle bit, as Caps Lock's light does; auto-repeat does not.
  if (down && !wasDown)
    next ^= 0x01;
  s_keyState[vk].store(next);
  // These must follow the store above, because they read the sided keys back from the array. They
  // run whichever key changed, so a side-less modifier passed in directly ends with the down bit
  // its two sides give it.
  UpdateGenericModifier(PlatVk_Shift, PlatVk_LShift, PlatVk_RShift);
  UpdateGenericModifier(PlatVk_Control, PlatVk_LControl, PlatVk_RControl);
  UpdateGenericModifier(PlatVk_Menu, PlatVk_LMenu, PlatVk_RMenu);
}

uint8_t Plat_GetKeyState(int virtualKey)
{
  // Checked before the cast, which would turn a negative code into a huge index.
  if (virtualKey < 0 || virtualKey > 255)
    return 0;
  return s_keyState[static_cast<size_t>(virtualKey)].load();
}

bool Plat_IsKeyDown(int virtualKey)
{
  return (Plat_GetKeyState(virtualKey) & 0x80) != 0;
}

// Each byte is loaded by itself, so a key changing during the copy can show in some entries and
// not in others, for example in a sided Shift but not yet in PlatVk_Shift.
void Plat_GetKeyboardState(uint8_t out[256])
{
  for (size_t i = 0; i < 256; ++i)
    out[i] = s_keyState[i].load();
}

void Plat_ReleaseAllKeys()
{
  // Covers the side-less modifiers too, so they need no separate update. A key still held
  // physically counts as a fresh press at its next down event and flips its toggle.
  for (auto& key : s_keyState)
    key.store(key.load() & 0x7F);
}

uint8_t Plat_ScancodeToVirtualKey(int sdlScancode)
{
  // SDL_NUM_SCANCODES is the array size, so it is itself out of range. The result 0 stands both
  // for a bad scancode and for a key without a code.
  if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES)
    return 0;
  return kTables.vk[static_cast<size_t>(sdlScancode)];
}

uint8_t Plat_ScancodeToDirectInputKey(int sdlScancode)
{
  if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES)
    return 0;
  // The Up arrow, for example, gives 0xC8, which is keypad 8's 0x48 with the extended bit.
  return kTables.dik[static_cast<size_t>(sdlScancode)];
}

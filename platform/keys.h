// Keyboard state by Windows virtual-key code, and the key-code tables.
#pragma once

#include "platform/export.h"

#include <cstdint>

/// Virtual-key codes the platform itself treats specially.
enum EPlatVk : uint8_t
{
  PlatVk_LButton = 0x01,
  PlatVk_RButton = 0x02,
  PlatVk_MButton = 0x04,
  PlatVk_Back = 0x08,
  PlatVk_Tab = 0x09,
  PlatVk_Return = 0x0D,
  PlatVk_Shift = 0x10,
  PlatVk_Control = 0x11,
  PlatVk_Menu = 0x12,
  PlatVk_Capital = 0x14,
  PlatVk_Escape = 0x1B,
  PlatVk_Space = 0x20,
  PlatVk_F10 = 0x79,
  PlatVk_NumLock = 0x90,
  PlatVk_Scroll = 0x91,
  PlatVk_LShift = 0xA0,
  PlatVk_RShift = 0xA1,
  PlatVk_LControl = 0xA2,
  PlatVk_RControl = 0xA3,
  PlatVk_LMenu = 0xA4,
  PlatVk_RMenu = 0xA5,
};

/// State of one virtual key as the key messages pumped so far left it: bit 0x80 while down,
/// bit 0x01 toggled by each press (the lock keys' state). Mouse buttons count as keys, and
/// Shift/Control/Menu are down while either side's key is. 0 for codes outside 0-255. Any thread.
ZORV_PLAT_API uint8_t Plat_GetKeyState(int virtualKey);

/// True while the key is down.
ZORV_PLAT_API bool Plat_IsKeyDown(int virtualKey);

/// Copies all 256 key states into `out`. Any thread.
ZORV_PLAT_API void Plat_GetKeyboardState(uint8_t out[256]);

/// Marks every key up (for example when the program loses the keyboard). Toggle bits stay.
ZORV_PLAT_API void Plat_ReleaseAllKeys();

/// The Windows virtual-key code of an SDL scancode (the key at that position on a US layout),
/// 0 when it has none. Left and right modifier keys give their sided codes (PlatVk_LShift...).
ZORV_PLAT_API uint8_t Plat_ScancodeToVirtualKey(int sdlScancode);

/// The DirectInput keyboard scan code of an SDL scancode (extended keys have bit 0x80 set),
/// 0 when it has none.
ZORV_PLAT_API uint8_t Plat_ScancodeToDirectInputKey(int sdlScancode);

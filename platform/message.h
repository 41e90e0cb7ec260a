// The host's window messages. Codes, parameters and results carry the meanings of the Windows
// messages of the same purpose, so host code written against those meanings works unchanged.
// Pumping, sending and timers run on the main thread; Plat_PostMessage may be called anywhere.
#pragma once

#include "platform/export.h"

#include <cstdint>

struct SPlatWindow;

enum EPlatMsg : uint32_t
{
  PlatMsg_Destroy = 0x0002,          ///< the window is being destroyed
  PlatMsg_Move = 0x0003,             ///< lParam: x low 16 bits, y high 16 bits (signed)
  PlatMsg_Size = 0x0005,             ///< wParam: PlatSize_*; lParam: width low word, height high word
  PlatMsg_SetFocus = 0x0007,         ///< keyboard focus gained
  PlatMsg_KillFocus = 0x0008,        ///< keyboard focus lost
  PlatMsg_Paint = 0x000F,            ///< the client area needs drawing
  PlatMsg_Close = 0x0010,            ///< the user asked to close; the default destroys the window
  PlatMsg_Quit = 0x0012,             ///< posted by Plat_PostQuitMessage; ends Plat_PumpMessages
  PlatMsg_WindowPosChanged = 0x0047, ///< lParam: const SPlatWindowPos*
  PlatMsg_CopyData = 0x004A,         ///< lParam: const SPlatCopyData* (valid during the call)
  PlatMsg_KeyDown = 0x0100,          ///< wParam: virtual-key code; lParam: key flags (below)
  PlatMsg_KeyUp = 0x0101,            ///< as PlatMsg_KeyDown
  PlatMsg_Char = 0x0102,             ///< wParam: one UTF-16 code unit
  PlatMsg_SysKeyDown = 0x0104,       ///< a key pressed while Alt is held, or F10
  PlatMsg_SysKeyUp = 0x0105,         ///< its release
  PlatMsg_Command = 0x0111,          ///< wParam low word: command number
  PlatMsg_Timer = 0x0113,            ///< wParam: timer id
  PlatMsg_MouseMove = 0x0200,        ///< wParam: PlatMk_* flags; lParam: client x low, y high
  PlatMsg_LButtonDown = 0x0201,      ///< as PlatMsg_MouseMove
  PlatMsg_LButtonUp = 0x0202,
  PlatMsg_RButtonDown = 0x0204,
  PlatMsg_RButtonUp = 0x0205,
  PlatMsg_MButtonDown = 0x0207,
  PlatMsg_MButtonUp = 0x0208,
  PlatMsg_MouseWheel = 0x020A,   ///< wParam: delta (120 per notch, signed) high word, flags low
  PlatMsg_DeviceChange = 0x0219, ///< wParam: PlatDbt_DevNodesChanged when a joystick comes or goes
  PlatMsg_Touch = 0x0240,        ///< wParam low word: point count; lParam: const SPlatTouchInput*
  PlatMsg_User = 0x0400,         ///< first code free for the host's own messages
};

/// PlatMsg_Size's wParam.
enum EPlatSize : uint32_t
{
  PlatSize_Restored = 0,
  PlatSize_Minimized = 1,
  PlatSize_Maximized = 2,
};

/// Mouse message flags: buttons and modifier keys held.
enum EPlatMk : uint32_t
{
  PlatMk_LButton = 0x0001,
  PlatMk_RButton = 0x0002,
  PlatMk_Shift = 0x0004,
  PlatMk_Control = 0x0008,
  PlatMk_MButton = 0x0010,
};

/// Key message lParam bits (bits 0-15 hold the repeat count, 16-23 the scan code).
enum EPlatKeyFlags : uint32_t
{
  PlatKeyFlag_Extended = 1u << 24,   ///< right-hand Ctrl/Alt, arrows and the other extended keys
  PlatKeyFlag_AltDown = 1u << 29,    ///< Alt was held
  PlatKeyFlag_WasDown = 1u << 30,    ///< the key was already down (auto-repeat, and every key up)
  PlatKeyFlag_Transition = 1u << 31, ///< set for key up
};

/// PlatMsg_DeviceChange's wParam when devices came or went.
inline constexpr uint64_t PlatDbt_DevNodesChanged = 0x0007;

/// PlatMsg_Touch flags of one point.
enum EPlatTouchFlags : uint32_t
{
  PlatTouch_Move = 0x0001,
  PlatTouch_Down = 0x0002,
  PlatTouch_Up = 0x0004,
};

/// One touch point: position in hundredths of a pixel relative to the client area.
struct SPlatTouchInput
{
  int32_t x;
  int32_t y;
  uint32_t id;
  uint32_t flags; ///< PlatTouch_*
};

/// PlatMsg_WindowPosChanged's record: the window's new place and outer size.
struct SPlatWindowPos
{
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

/// PlatMsg_CopyData's record: a block of bytes handed to the window by another sender.
struct SPlatCopyData
{
  uint64_t dwData; ///< the sender's tag
  uint32_t cbData; ///< byte count at lpData
  const void* lpData;
};

/// The default handling of a message: PlatMsg_Close destroys the window; others return 0.
ZORV_PLAT_API int64_t Plat_DefWindowProc(SPlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam);

/// Calls the window's procedure now and returns its result (0 for a window that is gone).
ZORV_PLAT_API int64_t Plat_SendMessage(SPlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam);

/// Queues a message for the window's procedure; it is delivered by the next pump on the main
/// thread (dropped if the window is destroyed first). Any thread. False when `window` is null.
ZORV_PLAT_API bool Plat_PostMessage(SPlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam);

/// Makes the next pump return false (the message loop's end); the quit message is taken by that
/// pump, so a later one runs normally. Any thread.
ZORV_PLAT_API void Plat_PostQuitMessage(int exitCode);

/// Delivers every pending system event, posted message and due timer to the window procedures,
/// without waiting. False when it took a quit message (its exit code goes to `exitCode`).
ZORV_PLAT_API bool Plat_PumpMessages(int* exitCode = nullptr);

/// Waits until a system event or posted message arrives, a timer falls due or `timeoutMs` passes
/// (negative: no limit), then pumps as Plat_PumpMessages does.
ZORV_PLAT_API bool Plat_WaitMessages(double timeoutMs, int* exitCode = nullptr);

/// Starts or restarts timer `id` of `window`: PlatMsg_Timer with wParam `id` every `periodMs`
/// milliseconds (at least 1), delivered by the pump. False for a window that is not live.
ZORV_PLAT_API bool Plat_SetTimer(SPlatWindow* window, uint64_t id, uint32_t periodMs);

/// Stops timer `id` of `window`. False when there was no such timer.
ZORV_PLAT_API bool Plat_KillTimer(SPlatWindow* window, uint64_t id);

// Shared inside the platform library's SDL stand-ins; not installed for other subsystems.
#pragma once

#include "platform/window.h"

#include <SDL.h>
#include <cstdint>
#include <string>
#include <vector>

struct SPlatWindow
{
  SDL_Window* sdl = nullptr;
  uint32_t sdlId = 0;
  PlatWindowProc proc = nullptr;
  void* user = nullptr;
  bool destroying = false;
  /// The last picture Plat_PresentPixels showed: top row first, rows packed, in the caller's
  /// pixel format (turned into RGBA only when a test asks for it).
  std::vector<uint8_t> presented;
  uint32_t presentedFormat = 0;
  int presentedWidth = 0;
  int presentedHeight = 0;
};

/// Starts SDL's video, event and joystick systems unless they run already. False (with the
/// reason in `error`, may be null) when they cannot start.
bool Sdl_EnsureVideo(std::string* error);

/// True when the video system is a real display (not the offscreen or dummy drivers), so that a
/// dialog can be shown to someone.
bool Sdl_HasDisplay();

/// The live window with SDL window id `sdlId`, or null.
SPlatWindow* Sdl_FindWindow(uint32_t sdlId);

/// The live windows, oldest first (a copy: procedures may create or destroy windows).
std::vector<SPlatWindow*> Sdl_LiveWindows();

/// Drops the timers and posted messages of a window being destroyed.
void Events_ForgetWindow(SPlatWindow* window);

/// Wakes a thread blocked in Plat_WaitMessages.
void Events_Wake();

/// Marks a virtual key down or up in the platform's key-state array.
void Keys_SetDown(uint8_t vk, bool down);

/// The side-less code of a sided modifier (PlatVk_LShift -> PlatVk_Shift...); others unchanged.
uint8_t Keys_GenericVirtualKey(uint8_t vk);

/// The SDL scancode of a virtual key (the first key with that code; the side-less modifiers
/// give their left keys), SDL_SCANCODE_UNKNOWN when none has it.
int Keys_ScancodeOfVirtualKey(uint8_t vk);

// The frame step's stages, one function per family of steps; frame_step.cpp calls them in order.
#pragma once

#include "host/run/emu_runner.h"

#include <cstdint>

struct SPlatWindow;

/// What the earlier stages learnt that the later ones need.
struct SFrameStepContext
{
  CZorvaneEmuRunner* runner = nullptr;
  int32_t netModeBefore = 0;    ///< the netplay mode before this step's mode change
  bool mainThreadPolls = false; ///< the machine is not consuming input: the UI reads it here
  uint64_t hotKeyBits = 0;
  uint64_t heldMask = 0;
  bool menuInputHandled = false; ///< the front end's result marks the menu input as handled
  uint32_t frontEndEvents = 0;   ///< the front end's input events of this step (bit 0: menu was closing)
};

/// Netplay forbids pausing (through the hook netplay installs).
bool FrameStep_NetplayPreventsPause();

// ---- frame_step_input.cpp: virtual pointer, mouse capture, input polling, hot keys ----
void FrameStep_UpdateVirtualPointer(SPlatWindow* window);
void FrameStep_UpdateMouseCapture(SPlatWindow* window);
void FrameStep_GatherInput(SFrameStepContext& ctx);
void FrameStep_HandleHotKeys(SFrameStepContext& ctx);

// ---- frame_step_output.cpp: pause, the main-thread frame, take, upload, present, pacing ----
void FrameStep_ApplyReloadRequest();
void FrameStep_ApplyMenuPause(SFrameStepContext& ctx);
void FrameStep_StopAudioWhilePaused(CZorvaneEmuRunner* runner);
void FrameStep_RunMainThreadFrame(CZorvaneEmuRunner* runner);
void FrameStep_ApplyMachineSettings(CZorvaneEmuRunner* runner);
void FrameStep_TakeAndShowFrame(CZorvaneEmuRunner* runner);
void FrameStep_Pace();

// What the frame step asks of netplay, which sits above the runner. Netplay installs the record
// at start-up; every member may stay null (no netplay: nothing settles, nothing prevents pausing).
#pragma once

#include "host/run/emu_runner.h"

/// Characters a chat line may have.
inline constexpr uint32_t kChatPromptMaxLength = 191;

struct SRunNetplayHooks
{
  /// Once per frame: the mode settling, the session's network step and the datagram socket.
  void (*frameStep)() = nullptr;
  /// At the frame step's end: the Steam extension's step in Steam mode.
  void (*frameEnd)() = nullptr;
  /// True while netplay keeps the emulation running (peers connected, pausing not allowed).
  bool (*preventsPause)() = nullptr;
  /// The runner's frame hooks, set before the runner is made (null: the scripts' frame-begin
  /// event only).
  EmuFrameHookFn preFrame = nullptr;
  EmuFrameHookFn postFrame = nullptr;
  /// Each step's input records, on the frame's thread: the frame ring keeps them.
  void (*runnerInputs)(const SMachineInput* records, uint32_t count) = nullptr;
  /// The frame ring forgets everything: content changed, a state was restored, or shut-down.
  void (*resetRing)() = nullptr;
  /// The chat prompt's accepted text (the frame step opens the prompt on the chat hot key).
  void (*chatPromptDone)(const char16_t* text) = nullptr;
  /// True while netplay re-runs frames after a rollback: the runner hides their picture and sound.
  bool (*catchingUp)() = nullptr;
  /// A state image was applied or content started: the session starts its sync afresh.
  void (*stateLoaded)() = nullptr;
  /// A checked state image is about to be applied: a host sends it to its clients first.
  void (*sendStateToPeers)(const uint8_t* image, size_t size) = nullptr;
};

/// Calls resetRing when set.
void Run_ResetFrameRing();
/// Call stateLoaded and sendStateToPeers when set.
void Run_NetplayStateLoaded();
void Run_SendStateToPeers(const uint8_t* image, size_t size);

/// Filled at start-up; read on the main thread.
extern SRunNetplayHooks g_RunNetplayHooks;

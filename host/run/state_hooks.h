// What the runner's input gathering, the frame step and content loading ask of save states and
// input movies, which sit above them. The states library fills the record at start-up; every
// entry may be null (nothing records, nothing plays, the hot keys do nothing).
#pragma once

#include "plugin_api/machine_api.h"

#include <cstdint>

/// Save-state and movie entry points as the lower layers reach them.
struct SStateHooks
{
  /// Appends one frame of `count` records to the recording movie. Thread that runs the machine.
  void (*recordFrame)(const SMachineInput* records, uint32_t count) = nullptr;
  /// While a movie plays, replaces the records with its next frame (and may end playback on the
  /// player's abort buttons). Returns whether it replaced them.
  bool (*replaceWithMovieFrame)(SMachineInput* records, CZorvaneMachineBase* machine, uint32_t* count) = nullptr;
  /// A movie is played or recorded. Any thread.
  bool (*isMovieActive)() = nullptr;
  /// Writes the recorded bytes when enough are pending. Main thread, after each frame step.
  void (*flushRecording)() = nullptr;
  /// Finishes a running recording. Main thread.
  void (*stopRecording)() = nullptr;
  /// Starts playing the current slot's movie after the command line's content mounted. Main thread.
  bool (*startPlayback)() = nullptr;
  /// The quick load and save hot keys. Main thread.
  void (*hotKeyLoad)() = nullptr;
  void (*hotKeySave)() = nullptr;
};

/// Filled before the main window is created.
extern SStateHooks g_StateHooks;

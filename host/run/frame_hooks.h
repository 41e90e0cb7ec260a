// What the frame step, the presentation and the main loop ask of the layers above the runner:
// content loading (mounting, the pending-content hand-over around a restart, screenshot files)
// and the start-up (re-initialising the plug-ins, the strings, the orderly shut-down). Content
// loading itself runs on the runner, so these calls go up through a record the start-up fills
// before the main window exists.
#pragma once

#include <cstdint>
#include <string>

/// The layers above the runner, as the frame loop reaches them. Main thread.
struct SFrameHooks
{
  /// Classifies `path` as disc or cartridge, loads it and records it in the configuration.
  bool (*mountContent)(const char16_t* path) = nullptr;
  /// Remembers the running content (with `captureState` its machine state) and powers it off.
  void (*capturePendingContent)(bool captureState) = nullptr;
  /// Loads the captured content again and restores its state.
  void (*applyPendingContent)() = nullptr;
  /// The next screenshot path in the user data folder.
  std::u16string (*screenshotFileName)() = nullptr;
  /// Writes RGBA8 `pixels` as a screenshot file at `path`; false when it could not be written.
  bool (*writeScreenshot)(const std::u16string& path, const uint8_t* pixels, uint32_t width, uint32_t height) = nullptr;
  /// The next screenshot name counts from 0 again.
  void (*resetScreenshotCounter)() = nullptr;
  /// Tears the device plug-ins down; with `restart` makes them again (and with `loadConfig` the
  /// configuration and the machine plug-in).
  bool (*reinitPlugins)(bool restart, bool loadConfig) = nullptr;
  /// Loads the configured strings again.
  void (*loadStrings)() = nullptr;
  /// The orderly shut-down when a display-owning video plug-in ended.
  void (*onDestroy)() = nullptr;
  /// The id of a physical disc mounted since the last call, once (the frame's notice shows it).
  bool (*takePhysicalDiscNotice)(uint64_t& id) = nullptr;
};

/// Filled before the main window is created; read on the main thread.
extern SFrameHooks g_FrameHooks;

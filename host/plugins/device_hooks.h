// What opening the devices tells the window shell above this library: the video device opened
// on the main window and needs its output size. The shell lives above the plug-ins, so it is
// reached through this record, which the start-up fills before any device opens.
#pragma once

#include <cstdint>

/// The window shell's part in opening the devices. Main thread.
struct SDeviceHooks
{
  /// Tells the video plug-in the window's client size (and whether to wait for vertical sync).
  void (*onWindowResized)(uint32_t width, uint32_t height) = nullptr;
  /// The video device opened: the configured screen effect loads.
  void (*onVideoOpened)() = nullptr;
  /// The video device is about to close: the screen effect's option values are stored and the
  /// effect unloaded while the device still exists.
  void (*onVideoClosing)() = nullptr;
};

/// Filled before plug-ins are loaded; read on the main thread.
extern SDeviceHooks g_DeviceHooks;

// What opening and closing the devices tells the layers above this library: the window shell
// (the video device opened on the main window and needs its output size) and netplay (the
// network device is closing). They live above the plug-ins, so they are reached through this
// record, which the start-up fills before any device opens.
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
  /// The network device is about to close: netplay destroys its session first, as every socket
  /// of it belongs to the plug-in going down. Installed by netplay.
  void (*onNetworkClosing)() = nullptr;
};

/// Filled before plug-ins are loaded; read on the main thread.
extern SDeviceHooks g_DeviceHooks;

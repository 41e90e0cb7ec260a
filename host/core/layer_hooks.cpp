// Filling the lower libraries' hook records with the functions above them.
#include "host/core/layer_hooks.h"

#include "host/content/content_load.h"
#include "host/content/content_mount.h"
#include "host/content/screenshot.h"
#include "host/core/single_instance.h"
#include "host/core/startup.h"
#include "host/plugins/device_hooks.h"
#include "host/run/frame_hooks.h"
#include "host/run/frame_state.h"
#include "host/shell/window_hooks.h"
#include "host/shell/window_shell.h"

void Host_InstallLayerHooks()
{
  SDeviceHooks device;
  device.onWindowResized = Host_OnWindowResized;
  Plugin_SetDeviceHooks(device);

  SWindowHooks window;
  window.onDestroy = Host_OnDestroy;
  window.decodeHandOver = SingleInstance_DecodeContentPath;
  window.requestContent = Host_RequestContent;
  window.deliverHandOvers = SingleInstance_DeliverPending;
  Host_SetWindowHooks(window);

  SFrameHooks frame;
  frame.mountContent = Game_Mount;
  frame.capturePendingContent = Host_CapturePendingContent;
  frame.applyPendingContent = Host_ApplyPendingContent;
  frame.screenshotFileName = Screenshot_FileName;
  frame.writeScreenshot = Screenshot_WriteTGA;
  frame.resetScreenshotCounter = Screenshot_ResetCounter;
  frame.reinitPlugins = Host_ReinitPlugins;
  frame.loadStrings = Host_LoadStrings;
  frame.onDestroy = Host_OnDestroy;
  Host_SetFrameHooks(frame);
}

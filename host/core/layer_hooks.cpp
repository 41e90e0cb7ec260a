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
  g_DeviceHooks.onWindowResized = Host_OnWindowResized;

  g_WindowHooks.onDestroy = Host_OnDestroy;
  g_WindowHooks.decodeHandOver = SingleInstance_DecodeContentPath;
  g_WindowHooks.requestContent = Host_RequestContent;
  g_WindowHooks.deliverHandOvers = SingleInstance_DeliverPending;

  g_FrameHooks.mountContent = Game_Mount;
  g_FrameHooks.capturePendingContent = Host_CapturePendingContent;
  g_FrameHooks.applyPendingContent = Host_ApplyPendingContent;
  g_FrameHooks.screenshotFileName = Screenshot_FileName;
  g_FrameHooks.writeScreenshot = Screenshot_WriteTGA;
  g_FrameHooks.resetScreenshotCounter = Screenshot_ResetCounter;
  g_FrameHooks.reinitPlugins = Host_ReinitPlugins;
  g_FrameHooks.loadStrings = Host_LoadStrings;
  g_FrameHooks.onDestroy = Host_OnDestroy;
}

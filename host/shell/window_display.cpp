// The display list, the configured window mode, the picture rectangle and the display services.
//
// Deliberate deviations:
// - Exclusive full screen is the platform's full-screen mode switch on the window's display; the
//   desktop mode comes back when the window leaves it.
// - A display frequency of 0 (the system does not know it, as on virtual displays) records no
//   frequency, so a headless start neither warns about a low refresh rate nor turns vsync off.
// - Mode choice ties prefer more bits per pixel and only then a higher frequency.
#include "host/shell/window_shell.h"

#include "host/config/config.h"
#include "host/plugins/host_state.h"
#include "base/log.h"
#include "host/plugins/plugin_choice.h"
#include "platform/display.h"
#include "platform/window.h"
#include "plugin_api/plugin_api.h"

#include "base/utf.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
// Builds the list of displays, fits the main window to the settings and command line, and answers
// questions about picture size, UI scale and display mode. Host_ApplyWindowMode is the centre: it
// undoes an earlier mode switch, gives way to the plug-in if the window was given up, looks up the
// display and then goes borderless, windowed or exclusive. The list has to be built by
// Host_EnumerateDisplays first, because an empty one makes the lookup return -1. Most of the
// arithmetic sits in the Display_ functions, and the code here gathers their inputs from
// g_Settings, g_CmdLine and g_WindowShell.
constexpr size_t kDisplayNameUnits = 255;

// Both enumerations cut names to the length that Host_ApplyWindowMode writes into the setting, so
// a name saved from the list compares equal to its entry later.
std::u16string BoundedName(std::u16string name)
{
  if (name.size() > kDisplayNameUnits)
    name.resize(kDisplayNameUnits);
  return name;
}

std::u16string_view ConfiguredDisplay()
{
  const char16_t* text = g_Settings.Video.Display;
  size_t length = 0;
  // The array bound comes first, so a setting that fills the whole array without a terminator is
  // still read correctly. The returned view points into the setting and changes with it.
  while (length < std::size(g_Settings.Video.Display) && text[length] != 0)
    ++length;
  return std::u16string_view(text, length);
}

// Looks at which functions the plug-in offers and calls none of them, so it is cheap enough for
// the repeated checks in Host_FindDisplayIndex.
bool PluginSuppliesDisplays()
{
  const SZorvanePluginRecord* video = Plugin_GetRecord(kPluginTypeVideo);
  return video && video->VideoPlugin_OwnsDisplay && video->VideoPlugin_GetDisplayModes;
}

bool EnumeratePluginDisplays()
{
  const SZorvanePluginRecord* video = Plugin_GetRecord(kPluginTypeVideo);
  // PluginSuppliesDisplays being true also proves that `video` is not null, which the rest of the
  // function relies on. The order of the two tests matters.
  if (!PluginSuppliesDisplays() || !video->VideoPlugin_PrepareDisplayModes)
    return false;
  uint32_t count = 0;
  // Has to run before the list is fetched, as it supplies both the count and the handle for that
  // call.
  void* handle = video->VideoPlugin_PrepareDisplayModes(&count);
  const SPluginDisplayEntry* list = video->VideoPlugin_GetDisplayModes(count, handle);
  // A plug-in without displays counts as a failure, so the caller falls back to the platform's
  // list and listFromPlugin stays false.
  if (!list || count == 0)
    return false;
  g_WindowShell.listFromPlugin = true;
  for (uint32_t i = 0; i < count; ++i)
  {
    const SPluginDisplayEntry& in = list[i];
    SDisplayEntry entry;
    // The length is bounded by the array, since a name may fill it without a terminator.
    entry.name = BoundedName(Utf_ToUtf16(std::string_view(in.name, strnlen(in.name, sizeof(in.name)))));
    entry.x = in.x, entry.y = in.y, entry.width = in.width, entry.height = in.height;
    // A plug-in's list keeps its duplicates.
    for (uint32_t m = 0; in.modes && m < in.modeCount; ++m)
    {
      if (Display_KeepMode(in.modes[m]))
        entry.modes.push_back(in.modes[m]);
    }
    Display_SortModes(entry.modes);
    g_WindowShell.displays.push_back(std::move(entry));
  }
  return true;
}

void EnumeratePlatformDisplays()
{
  for (int d = 0; d < Plat_GetDisplayCount(); ++d)
  {
    SPlatDisplayInfo info;
    if (!Plat_GetDisplayInfo(d, &info))
      continue;
    SDisplayEntry entry;
    entry.name = BoundedName(Utf_ToUtf16(info.name));
    entry.x = info.x, entry.y = info.y, entry.width = info.width, entry.height = info.height;
    // Keeps the platform's own index. It can differ from the position in the list, because a
    // display whose information cannot be read is skipped.
    entry.monitor = d;
    for (int m = 0; m < Plat_GetDisplayModeCount(d); ++m)
    {
      SPlatDisplayMode mode;
      if (Plat_GetDisplayMode(d, m, &mode))
        Display_AddMonitorMode(entry.modes, {mode.width, mode.height, mode.frequency, mode.bitsPerPixel});
    }
    // Virtual displays may list no modes; the one in force is always available.
    SPlatDisplayMode current;
    if (entry.modes.empty() && Plat_GetCurrentDisplayMode(d, &current))
      Display_AddMonitorMode(entry.modes, {current.width, current.height, current.frequency, current.bitsPerPixel});
    Display_SortModes(entry.modes);
    g_WindowShell.displays.push_back(std::move(entry));
  }
}

// The comparison is exact, case included, and the first of several displays with the same name
// wins.
int32_t FindByName(std::u16string_view name)
{
  auto& displays = g_WindowShell.displays;
  for (size_t i = 0; i < displays.size(); ++i)
  {
    if (displays[i].name == name)
      return int32_t(i);
  }
  return -1;
}

// Each side is decided on its own: a forced width of 640 with a 960x720 setting gives 640x720.
// Settings of zero or less become 1, which also keeps a negative number from turning into a huge
// unsigned one.
void RequestedSize(uint32_t* width, uint32_t* height)
{
  *width = g_CmdLine.forcedWidth ? g_CmdLine.forcedWidth : uint32_t(std::max(g_Settings.Video.DisplayWidth, 1));
  *height = g_CmdLine.forcedHeight ? g_CmdLine.forcedHeight : uint32_t(std::max(g_Settings.Video.DisplayHeight, 1));
}

void ApplyDesktopFullScreen(SPlatWindow* window, const SDisplayEntry* entry)
{
  // The window itself covers the display, so that the picture fills it even where nothing
  // honours the full-screen request (an X server without a window manager).
  if (entry)
  {
    // Moved to the chosen display before full screen is requested. Without an entry the window
    // stays where it is.
    Plat_SetWindowPosition(window, entry->x, entry->y);
    Plat_SetWindowSize(window, entry->width, entry->height);
  }
  Plat_SetWindowBordered(window, false);
  std::string error;
  // A refusal is logged and nothing more, as the window is already borderless and, given an entry,
  // has the display's size.
  if (!Plat_SetWindowFullscreen(window, EPlatFullscreen::Desktop, nullptr, &error))
    Log_Printf(1, "Borderless full screen failed: %s\n", error.c_str());
}

void WindowPosition(int32_t* x, int32_t* y)
{
  *x = 0, *y = 0;
  // A saved position counts only while some display still holds it.
  if (g_Settings.DevMode.SaveWindowPos == 1 &&
      Plat_FindDisplayAt(g_Settings.DevMode.WindowX, g_Settings.DevMode.WindowY) >= 0)
    *x = g_Settings.DevMode.WindowX, *y = g_Settings.DevMode.WindowY;
  // The command line has the last word over the saved position and is not checked against the
  // displays.
  if (g_CmdLine.windowPosGiven)
    *x = g_CmdLine.windowX, *y = g_CmdLine.windowY;
}

void ApplyWindowed(SPlatWindow* window, uint32_t width, uint32_t height)
{
  // Leaves full screen before the border, size and position are set, so that these apply to an
  // ordinary window.
  Plat_SetWindowFullscreen(window, EPlatFullscreen::Off, nullptr, nullptr);
  Plat_SetWindowBordered(window, !g_CmdLine.borderless);
  Plat_SetWindowSize(window, int(width), int(height));
  int32_t x = 0, y = 0;
  WindowPosition(&x, &y);
  Plat_SetWindowPosition(window, x, y);
  if (g_Settings.DevMode.AlwaysOnTop == 1 || g_CmdLine.alwaysOnTop)
    Plat_SetWindowAlwaysOnTop(window, true);
}

bool SwitchMode(SPlatWindow* window, const SDisplayEntry& entry, const SDisplayMode& mode, std::string* error)
{
  // The mode switch acts on the display the window is on, so the window has to be moved to the
  // wanted one first.
  Plat_SetWindowPosition(window, entry.x, entry.y);
  Plat_SetWindowSize(window, int(mode.width), int(mode.height));
  SPlatDisplayMode wanted{mode.width, mode.height, mode.frequency, mode.bitsPerPixel};
  if (!Plat_SetWindowFullscreen(window, EPlatFullscreen::Exclusive, &wanted, error))
    return false;
  // Set after success alone, so Host_ApplyWindowMode and its undo step do not act on a switch that
  // failed.
  g_WindowShell.displayModeChanged = true;
  return true;
}

void ApplyExclusive(SPlatWindow* window, const SDisplayEntry& entry, uint32_t width, uint32_t height)
{
  // A negative depth or frequency is treated as 0 before the cast to unsigned.
  uint32_t bpp = uint32_t(std::max(g_Settings.Video.DisplayBitDepth, 0));
  uint32_t hz = uint32_t(std::max(g_Settings.Video.DisplayFrequency, 0));
  std::string error;
  // A forced size is tried as given, even when the display does not list it. If that fails, the
  // code goes on to the listed modes.
  if (g_CmdLine.forcedWidth || g_CmdLine.forcedHeight)
  {
    if (SwitchMode(window, entry, {width, height, hz, bpp}, &error))
      return;
    Log_Printf(1, "ChangeDisplaySettings failed for resolution %ix%i, falling back to a supported resolution.\n",
               int(width), int(height));
  }
  int32_t chosen = Display_ChooseMode(entry.modes, width, height, bpp, hz);
  // With no usable mode the window is left as it was, and the caller still shows it.
  if (chosen < 0)
    return;
  const SDisplayMode& mode = entry.modes[size_t(chosen)];
  if (mode.width != width || mode.height != height)
    Log_Printf(1, "%ix%i was not available, chose %ix%i as the fallback.\n", int(width), int(height), int(mode.width),
               int(mode.height));
  if (!SwitchMode(window, entry, mode, &error))
    Log_Printf(1, "ChangeDisplaySettings failed: %i\n", -1);
}

void RecordFrequency(const SDisplayEntry* entry)
{
  // Cleared first, so each early return below leaves 0, the value for an unknown rate.
  g_WindowShell.recordedFrequency = 0;
  if (g_Settings.Video.ShittyFreqWarn != 1 || g_Settings.Video.VSync != 1)
    return;
  SPlatDisplayMode current;
  // Without an entry, or with one that has no platform index, display 0 is asked.
  if (!Plat_GetCurrentDisplayMode(entry && entry->monitor >= 0 ? entry->monitor : 0, &current) ||
      current.frequency == 0)
    return;
  g_WindowShell.recordedFrequency = current.frequency;
  int32_t rate = Host_GetMachineRefreshRate();
  // One hertz of slack, since displays often report 59 for 59.94: with a 60 Hz machine 59 passes
  // and 58 warns. The 64-bit signed comparison keeps a rate of 0 from wrapping when 1 is taken
  // off.
  if (int64_t(current.frequency) < int64_t(rate) - 1)
  {
    Log_Printf(1, "Current frequency is below minimum frequency: %i vs %i\n", int(current.frequency), int(rate));
    g_WindowShell.lowRefreshNotice = true;
  }
}

void UpdateCursor(int32_t mode)
{
  bool show = mode == DisplayMode_Window;
  // The platform is called on a change alone, so applying the same mode again does not repeat the
  // request.
  if (show != g_WindowShell.cursorShown)
  {
    Plat_ShowCursor(show);
    g_WindowShell.cursorShown = show;
  }
}

// Returns false when a display-owning plug-in took over (or a restart was requested).
bool LeaveToPlugin()
{
  // While the host still has its window the answer is false, and Host_ApplyWindowMode carries on
  // placing that window itself.
  if (!g_WindowShell.windowGivenUp)
    return false;
  const SZorvanePluginRecord* video = Plugin_GetRecord(kPluginTypeVideo);
  // The plug-in has to offer both functions and also accept the mode. If any of that fails, a
  // reload is requested, and the caller leaves the window alone in both cases.
  if (video && video->VideoPlugin_OwnsDisplay && video->VideoPlugin_ApplyDisplayMode &&
      video->VideoPlugin_ApplyDisplayMode())
    return true;
  Plugin_RequestReload(1);
  return true;
}
} // namespace

void Host_EnumerateDisplays()
{
  g_WindowShell.displays.clear();
  g_WindowShell.primaryIndex = 0;
  // Reset before the attempt, because EnumeratePluginDisplays sets the flag on success and does
  // not clear it on failure.
  g_WindowShell.listFromPlugin = false;
  if (!EnumeratePluginDisplays())
    EnumeratePlatformDisplays();
}

// An empty setting or an unknown name gives the primary display, and -1 means that there are no
// displays. The call may rebuild the list, so references into g_WindowShell.displays must not be
// held across it.
int32_t Host_FindDisplayIndex()
{
  for (int attempt = 0; attempt < 2; ++attempt)
  {
    if (g_WindowShell.displays.empty())
      return -1;
    std::u16string_view name = ConfiguredDisplay();
    if (name.empty())
      return g_WindowShell.primaryIndex;
    int32_t found = FindByName(name);
    if (found >= 0)
      return found;
    // The plug-in's display support changed since the list was built: rebuild it once.
    if (attempt > 0 || g_WindowShell.listFromPlugin == PluginSuppliesDisplays())
      return g_WindowShell.primaryIndex;
    Host_EnumerateDisplays();
    // The rebuild did not settle the mismatch, as when the plug-in offers displays but returns
    // none. Searching again for the plug-in's list would be pointless, so the primary display is
    // used.
    if (g_WindowShell.listFromPlugin != PluginSuppliesDisplays())
      return g_WindowShell.displays.empty() ? -1 : g_WindowShell.primaryIndex;
  }
  return g_WindowShell.displays.empty() ? -1 : g_WindowShell.primaryIndex;
}

void Host_ApplyWindowMode()
{
  SPlatWindow* window = g_Host.mainWindow;
  if (!window)
    return;
  // Comes before the plug-in gets its turn, so an exclusive mode of the host is not left in force
  // behind it.
  if (g_WindowShell.displayModeChanged)
  {
    Plat_SetWindowFullscreen(window, EPlatFullscreen::Off, nullptr, nullptr);
    g_WindowShell.displayModeChanged = false;
  }
  if (LeaveToPlugin())
    return;
  int32_t index = Host_FindDisplayIndex();
  // The pointer is taken after the lookup, since the lookup may replace the whole list.
  const SDisplayEntry* entry = index >= 0 ? &g_WindowShell.displays[size_t(index)] : nullptr;
  // Filling in the name ties later lookups to this display instead of to whichever is primary
  // then.
  if (entry && ConfiguredDisplay().empty())
  {
    size_t n = std::min(entry->name.size(), kDisplayNameUnits);
    std::copy_n(entry->name.data(), n, g_Settings.Video.Display);
    g_Settings.Video.Display[n] = 0;
  }
  uint32_t width = 0, height = 0;
  RequestedSize(&width, &height);
  // Settings outside 0 to 2 are pulled to the nearest end, so 5 counts as 2. The borderless option
  // and a forced size can still change the result.
  int32_t mode = Display_EffectiveMode(std::clamp(g_Settings.Video.DisplayMode, 0, 2), g_CmdLine.borderless,
                                       g_CmdLine.forcedWidth || g_CmdLine.forcedHeight);
  if (mode == DisplayMode_Borderless)
    ApplyDesktopFullScreen(window, entry);
  else if (mode == DisplayMode_Window)
    ApplyWindowed(window, width, height);
  else if (entry && !g_WindowShell.listFromPlugin)
    ApplyExclusive(window, *entry, width, height);
  // Also reached when exclusive mode was wanted but there is no entry or the list came from a
  // plug-in. The window is then shown without a mode switch.
  Plat_ShowWindow(window, true);
  // Has to follow the mode change, because it reads the frequency now in force.
  RecordFrequency(entry);
  UpdateCursor(mode);
}

void Host_GetPictureSize(uint32_t* width, uint32_t* height, const SZorvanePluginRecord* video,
                         CZorvaneMachineBase* machine)
{
  SPictureSizeInputs in;
  if (video && video->VideoPlugin_GetFrameInfo)
  {
    uint8_t format = 0;
    in.haveFrameInfo = true;
    video->VideoPlugin_GetFrameInfo(&in.frameInfoWidth, &in.frameInfoHeight, &format);
  }
  const SMachineApi* api = Host_GetMachineApi();
  // Without a machine interface the function stays null, and the picture size is worked out from
  // the other inputs.
  in.getDisplayWidth = api ? api->MachineApi_GetDisplayWidth : nullptr;
  in.lockAspect = g_Settings.Video.LockAspect == 1;
  in.screenAspect = g_Settings.Video.ScreenAspect;
  in.sideBySide = g_WindowShell.sideBySide;
  in.machine = machine;
  Display_PictureSize(in, width, height);
}

// The result is x, y, width and height, not two corners. Without a video plug-in the target size
// passed on is 0 by 0.
void Host_ComputePresentRect(float rect[4], uint32_t sourceWidth, uint32_t sourceHeight,
                             const SZorvanePluginRecord* video)
{
  float tw = 0.0f, th = 0.0f;
  if (video && video->VideoPlugin_GetBackbufferSize)
    video->VideoPlugin_GetBackbufferSize(&tw, &th);
  SPresentRect r = Display_PresentRect(tw, th, sourceWidth, sourceHeight, g_Settings.Video.ScreenScaling,
                                       g_Settings.Video.ScreenAnchor);
  rect[0] = r.x, rect[1] = r.y, rect[2] = r.width, rect[3] = r.height;
}

float Host_GetUIScale()
{
  SUIScaleInputs in;
  in.uiScale = g_Settings.Video.UIScale;
  in.menuNodeScale = g_CmdLine.menuNodeScale;
  in.menuPlacementGiven = g_CmdLine.menuPlacementGiven;
  // A portrait UI area (from the front end's last frame) scales the menu to its width.
  const SShellFrontEndHooks& frontEnd = Host_GetShellFrontEndHooks();
  // Portrait needs a height strictly above the width, so a square area counts as landscape. With
  // no hook or no area yet, the inputs keep their defaults.
  if (frontEnd.uiArea && frontEnd.uiArea(&in.uiWidth, &in.uiHeight))
    in.portrait = in.uiHeight > in.uiWidth;
  in.touchUI = g_Settings.Input.TouchUI == 1;
  return Display_UIScale(in);
}

void Host_GetDisplayModeInfo(SDisplayModeInfo* out)
{
  if (!out)
    return;
  SDisplayModeInfoInputs in;
  in.displayMode = g_Settings.Video.DisplayMode;
  in.borderless = g_CmdLine.borderless;
  in.forcedWidth = g_CmdLine.forcedWidth;
  in.forcedHeight = g_CmdLine.forcedHeight;
  in.displayWidth = uint32_t(g_Settings.Video.DisplayWidth);
  in.displayHeight = uint32_t(g_Settings.Video.DisplayHeight);
  // Goes through the same lookup as the window mode, so even this query can rebuild the display
  // list.
  in.displayIndex = Host_FindDisplayIndex();
  in.bitsPerPixel = uint32_t(g_Settings.Video.DisplayBitDepth);
  in.frequency = uint32_t(g_Settings.Video.DisplayFrequency);
  in.vsync = g_Settings.Video.VSync == 1;
  in.saveWindowPos = g_Settings.DevMode.SaveWindowPos == 1;
  in.windowX = g_Settings.DevMode.WindowX;
  in.windowY = g_Settings.DevMode.WindowY;
  *out = Display_MakeModeInfo(in);
}

void Host_ReleaseHostWindow()
{
  // Only the first call destroys the window.
  if (g_WindowShell.windowGivenUp)
    return;
  // Set before the destruction, so a nested call made during it would already stop at the guard.
  // Host_ApplyWindowMode reads the same flag to let the plug-in take over.
  g_WindowShell.windowGivenUp = true;
  Host_DestroyHostWindow();
}

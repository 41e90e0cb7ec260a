// The display, resolution, monitor, capture-device and drive lists and their choices.
#include "host/menu/menu_device_lists.h"

#include "base/format.h"
#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_browser.h"
#include "host/menu/menu_services.h"
#include "host/plugins/extension_tables.h"
#include "host/plugins/host_state.h"
#include "host/shell/window_shell.h"
#include "host/text/text_system.h"
#include "plugin_api/extension_api.h"

#include <algorithm>
#include <iterator>

namespace
{
// Fills browser lists with display modes, resolutions, displays, capture devices and drives, and
// applies the row that is chosen. Populate calls a Browser_List function, which stores an index in
// each row's value; the matching Menu_On handler uses that index, except for displays, which go by
// name. The Browser_Get functions supply the current choice as text. Video handlers write
// g_Settings and then apply the window mode, while the two disc handlers set a device index in
// g_CmdLine and then mount a virtual disc.
constexpr const char16_t* kModeNames[] = {u"STR_DISPLAYMODE_BW", u"STR_DISPLAYMODE_WIN", u"STR_DISPLAYMODE_FS"};

const char16_t* Localised(CZorvaneTextSystem* textSystem, const char16_t* key)
{
  const char16_t* text = textSystem ? TextSys_GetString(textSystem, key, true) : nullptr;
  return text ? text : key;
}

// `value` carries the index that the selection handler acts on; the text is only shown, except for
// displays, where it is the setting. Rows holding just a notice use -1.
SBrowserEntry Row(std::u16string text, int32_t value, int32_t kind = kBrowserEntry_File)
{
  SBrowserEntry row;
  row.path = std::move(text);
  row.value = value;
  row.kind = kind;
  return row;
}

// The virtual discs these lists mount (opened by the disc layer on the selected device).
constexpr const char16_t* kSystemAudioDisc = u"*VirtualDisc_SystemAudio";
constexpr const char16_t* kSystemDriveDisc = u"*VirtualDisc_SystemPath";

// The text's address travels as the dialog's integer argument, hence the double cast.
void ShowMessage(CZorvaneFrontEnd& frontEnd, const char16_t* key)
{
  FrontEnd_OpenDialog(frontEnd, Dialog_CopyText, Dialog_CloseOnAnyKey,
                      uint64_t(uintptr_t(Localised(frontEnd.m_textSystem, key))), kDialogMode_Accept);
}

// Null when no display matches or the index lies outside the list. The pointer leads into
// g_WindowShell.displays, so don't keep it across a change of that list.
const SDisplayEntry* CurrentDisplay()
{
  const int32_t index = Host_FindDisplayIndex();
  if (index < 0 || size_t(index) >= g_WindowShell.displays.size())
    return nullptr;
  return &g_WindowShell.displays[size_t(index)];
}
} // namespace

// Ignores both arguments, as these lists have no folder or filter. Rows are rebuilt from scratch
// each time, and without a fill function the list is empty.
void CZorvanePassthroughBrowser::Populate(const char16_t*, const char16_t*)
{
  m_entries.clear();
  if (m_fill != nullptr)
    m_fill(m_entries, m_frontEnd, m_textSystem);
}

// 1920, 1080, 32 and 60 give "1920x1080x32 @ 60Hz". The list rows and the current setting share
// this form, so the two texts agree for the same mode.
std::u16string Display_FormatMode(int32_t width, int32_t height, int32_t bits, int32_t frequency)
{
  char16_t text[96];
  Fmt_FormatW(text, std::size(text), u"%ix%ix%i @ %iHz", int(width), int(height), int(bits), int(frequency));
  return text;
}

void Browser_ListDisplayModes(std::vector<SBrowserEntry>& rows, CZorvaneFrontEnd*, CZorvaneTextSystem* ts)
{
  // The row's value is the DisplayMode setting itself, so the order of kModeNames must follow that
  // setting's numbers.
  for (int32_t mode = 0; mode < 3; ++mode)
    rows.push_back(Row(Localised(ts, kModeNames[mode]), mode));
}

void Browser_ListResolutions(std::vector<SBrowserEntry>& rows, CZorvaneFrontEnd*, CZorvaneTextSystem*)
{
  const SDisplayEntry* display = CurrentDisplay();
  if (display == nullptr)
    return;
  for (size_t i = 0; i < display->modes.size(); ++i)
  {
    const SDisplayMode& m = display->modes[i];
    // The value is the position in the display's mode list, which Menu_OnResolutionSelected uses
    // to find the mode again.
    rows.push_back(Row(Display_FormatMode(int32_t(m.width), int32_t(m.height), int32_t(m.bitsPerPixel),
                                          int32_t(m.frequency)),
                       int32_t(i)));
  }
}

void Browser_ListDisplays(std::vector<SBrowserEntry>& rows, CZorvaneFrontEnd*, CZorvaneTextSystem*)
{
  for (size_t i = 0; i < g_WindowShell.displays.size(); ++i)
    rows.push_back(Row(g_WindowShell.displays[i].name, int32_t(i)));
}

void Browser_ListCaptureDevices(std::vector<SBrowserEntry>& rows, CZorvaneFrontEnd* frontEnd, CZorvaneTextSystem* ts)
{
  const SMMDevApi* api = Host_GetMMDevApi(false);
  // Compared with the count afterwards, so rows already in the list aren't mistaken for devices
  // found here.
  const size_t before = rows.size();
  if (api != nullptr && api->MMDevApi_GetDeviceCount != nullptr && api->MMDevApi_GetDeviceName != nullptr)
  {
    const int32_t count = api->MMDevApi_GetDeviceCount();
    for (int32_t i = 0; i < count; ++i)
    {
      // An unnamed device keeps its number: later rows keep theirs.
      const char16_t* name = api->MMDevApi_GetDeviceName(i);
      if (name != nullptr && name[0] != 0)
        rows.push_back(Row(name, i));
    }
  }
  if (rows.size() != before)
    return;
  // Reached when the device interface is missing, reports no devices or names none of them. The -1
  // makes Menu_OnSysAudDeviceSelected ignore this row.
  rows.push_back(Row(Localised(ts, u"STR_SYSAUD_NODEVS"), -1, kBrowserEntry_Special));
  if (frontEnd != nullptr)
    FrontEnd_OpenDialog(*frontEnd, Dialog_CopyText, Dialog_CloseOnAnyKey,
                        uint64_t(uintptr_t(Localised(ts, u"STR_SYSAUD_ERROR"))), kDialogMode_Accept);
}

void Browser_ListDrives(std::vector<SBrowserEntry>& rows, CZorvaneFrontEnd*, CZorvaneTextSystem* ts)
{
  std::vector<std::u16string> labels;
  // The position in `labels` becomes the drive index handed on by Menu_OnPhysDriveSelected, so the
  // order must be the service's own.
  Menu_GetServices().listDrives(labels);
  for (size_t i = 0; i < labels.size(); ++i)
    rows.push_back(Row(labels[i], int32_t(i)));
  if (labels.empty())
    rows.push_back(Row(Localised(ts, u"STR_SYSAUD_NODEVS"), -1, kBrowserEntry_Special));
}

std::u16string Browser_GetDisplayModeText(CZorvaneTextSystem* ts, const char*)
{
  const int32_t mode = g_Settings.Video.DisplayMode;
  // A stored mode outside 0 to 2 gives empty text and no read beyond kModeNames.
  return mode >= 0 && mode < 3 ? Localised(ts, kModeNames[mode]) : u"";
}

std::u16string Browser_GetResolutionText(CZorvaneTextSystem*, const char*)
{
  const SVideoSettings& v = g_Settings.Video;
  return Display_FormatMode(v.DisplayWidth, v.DisplayHeight, v.DisplayBitDepth, v.DisplayFrequency);
}

std::u16string Browser_GetDisplayName(CZorvaneTextSystem*, const char*)
{
  return g_Settings.Video.Display;
}

std::u16string Browser_GetDefaultCaptureDevice(CZorvaneTextSystem*, const char*)
{
  const SMMDevApi* api = Host_GetMMDevApi(false);
  if (api == nullptr || api->MMDevApi_GetDefaultDevice == nullptr || api->MMDevApi_GetDeviceName == nullptr)
    return {};
  const int32_t index = api->MMDevApi_GetDefaultDevice();
  // A negative index means there is no default device; its name is not asked for and the text
  // stays empty.
  const char16_t* name = index >= 0 ? api->MMDevApi_GetDeviceName(index) : nullptr;
  return name ? name : u"";
}

int32_t Menu_OnDisplayModeSelected(CZorvaneFrontEnd&, const std::u16string&, const SBrowserEntry& entry, const char*)
{
  // Choosing the mode already in use closes the list without applying the window mode again.
  if (entry.value >= 0 && entry.value < 3 && entry.value != g_Settings.Video.DisplayMode)
  {
    g_Settings.Video.DisplayMode = entry.value;
    Host_ApplyWindowMode();
  }
  return kBrowserSel_Close;
}

int32_t Menu_OnResolutionSelected(CZorvaneFrontEnd&, const std::u16string&, const SBrowserEntry& entry, const char*)
{
  const SDisplayEntry* display = CurrentDisplay();
  // The display is looked up anew, so the index is checked against its present mode list before
  // use.
  if (display == nullptr || entry.value < 0 || size_t(entry.value) >= display->modes.size())
    return kBrowserSel_Close;
  const SDisplayMode& m = display->modes[size_t(entry.value)];
  SVideoSettings& v = g_Settings.Video;
  // All four values must match to skip the change; a different refresh rate alone is enough to
  // apply the mode.
  if (int32_t(m.width) == v.DisplayWidth && int32_t(m.height) == v.DisplayHeight &&
      int32_t(m.frequency) == v.DisplayFrequency && int32_t(m.bitsPerPixel) == v.DisplayBitDepth)
    return kBrowserSel_Close;
  v.DisplayWidth = int32_t(m.width);
  v.DisplayHeight = int32_t(m.height);
  v.DisplayFrequency = int32_t(m.frequency);
  v.DisplayBitDepth = int32_t(m.bitsPerPixel);
  // Called once all four fields are stored, so the window never gets a mix of old and new values.
  Host_ApplyWindowMode();
  return kBrowserSel_Close;
}

int32_t Menu_OnDisplaySelected(CZorvaneFrontEnd&, const std::u16string&, const SBrowserEntry& entry, const char*)
{
  char16_t* setting = g_Settings.Video.Display;
  if (entry.path == setting)
    return kBrowserSel_Close;
  // Leaves room for the final zero. The size is taken from the array itself, because `setting` is
  // only a pointer.
  const size_t n = std::min(entry.path.size(), std::size(g_Settings.Video.Display) - 1);
  std::copy(entry.path.begin(), entry.path.begin() + ptrdiff_t(n), setting);
  setting[n] = 0;
  Host_ApplyWindowMode();
  return kBrowserSel_Close;
}

int32_t Menu_OnSysAudDeviceSelected(CZorvaneFrontEnd& frontEnd, const std::u16string&, const SBrowserEntry& entry,
                                    const char*)
{
  if (entry.value < 0)
    return kBrowserSel_Close;
  // A disc of captured sound plays only through the machine's CD system, which needs its BIOS.
  if (SConfigDocument* doc = Config_GetCurrentDocument())
  {
    const char16_t* bios = nullptr;
    // A missing, null or empty CDBIOS value stops here with a message, before anything is mounted.
    // With no current document the check is passed over.
    if (!Config_GetString(&bios, doc, "CDBIOS", nullptr) || bios == nullptr || bios[0] == 0)
    {
      ShowMessage(frontEnd, u"STR_VDISC_NEEDBIOS");
      return kBrowserSel_Close;
    }
  }
  // Must be set before mounting, since the virtual disc is opened on the device selected here.
  g_CmdLine.audioCaptureIndex = uint32_t(entry.value);
  // On success the whole menu closes at once; otherwise only the list does.
  if (Menu_GetServices().mountContent(kSystemAudioDisc))
    FrontEnd_CloseMenuAtOnce(frontEnd);
  return kBrowserSel_Close;
}

int32_t Menu_OnPhysDriveSelected(CZorvaneFrontEnd& frontEnd, const std::u16string&, const SBrowserEntry& entry,
                                 const char*)
{
  if (entry.value < 0)
    return kBrowserSel_Close;
  // As with captured sound, the index has to be in place before the mount. A failed mount is
  // reported in a dialog.
  g_CmdLine.physicalDriveIndex = uint32_t(entry.value);
  if (Menu_GetServices().mountContent(kSystemDriveDisc))
    FrontEnd_CloseMenuAtOnce(frontEnd);
  else
    ShowMessage(frontEnd, u"STR_PHYSDISC_FAIL");
  return kBrowserSel_Close;
}

// The browser rows' getters and selection callbacks for content, recent files, image slots and
// disc rips, and the two small lists that need no worker (recent files, drives).
#include "host/menu/menu_browser_callbacks.h"

#include "host/config/config.h"
#include "host/config/config_settings.h"
#include "host/effects/screen_fx.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu.h"
#include "host/menu/menu_services.h"
#include "host/plugins/host_api.h"
#include "host/plugins/host_state.h"
#include "host/plugins/plugin_choice.h"
#include "host/text/text_markup.h"
#include "host/text/text_system.h"

#include <vector>

namespace
{
// Supplies what a browser row shows, where its list starts and what happens when an entry is
// chosen. The getters read the current config document, the host state and the menu services, and
// fall back step by step when a setting or folder is missing. The selection callbacks act on the
// entry through those same places, by mounting, storing a setting or requesting a reload, and
// return a kBrowserSel value that tells the list whether to stay or close. Localised serves both
// sides and returns the key itself when no string is found, so its result can always be shown.
std::u16string Localised(CZorvaneTextSystem* textSystem, const char16_t* key)
{
  const char16_t* text = textSystem ? TextSys_GetString(textSystem, key, true) : nullptr;
  return text ? text : key;
}

// Text from outside (a file name) shown with its markup made inert.
std::u16string Neutralised(const std::u16string& text)
{
  // The markup is changed in a copy, because the caller's string is still the real path.
  std::u16string copy = text;
  TextSys_NeutraliseMarkup(copy.data());
  return copy;
}

// Tries a real open instead of asking whether the file exists, so a file that is present but
// cannot be read is refused as well.
bool OpensForReading(const std::u16string& path)
{
  CZorvaneFile file;
  return file.Open(path, CZorvaneFile::kModeRead);
}

// The folder part of a path, without its trailing separator; empty when it has none.
std::u16string FolderOf(const std::u16string& path)
{
  std::u16string folder = File_GetPathDir(path);
  File_TrimTrailingSeparators(folder);
  return folder;
}
} // namespace

// Takes the user folder as it is when one is given, then the ROM folder beside the program if it
// exists, and last the program's own folder.
std::u16string Host_GetDefaultRomFolder()
{
  if (const char16_t* user = Menu_GetServices().userFolder(); user != nullptr && user[0] != 0)
    return user;
  const std::u16string program = Host_GetExeDir() ? Host_GetExeDir() : u"";
  const std::u16string rom = File_JoinPath(program, u"ROM");
  return File_DirExists(rom) ? rom : program;
}

std::u16string Browser_GetEmptyText(CZorvaneTextSystem*, const char*)
{
  return {};
}

std::u16string Browser_GetCurrentCartPath(CZorvaneTextSystem*, const char*)
{
  return g_Host.contentPath;
}

// A null key, a missing setting and a null text all come back empty, so callers treat "not set"
// and "set to nothing" alike. The text is returned as a copy.
std::u16string Browser_GetSettingText(CZorvaneTextSystem*, const char* key)
{
  const char16_t* text = nullptr;
  if (key == nullptr || !Config_GetString(&text, Config_GetCurrentDocument(), key, nullptr) || text == nullptr)
    return {};
  return text;
}

std::u16string Browser_GetRomStartFolder(CZorvaneTextSystem* textSystem, const char*)
{
  const std::u16string rom = Browser_GetSettingText(textSystem, "ROMPath");
  // The stored folder is checked on every call: one that has been removed or is on an absent drive
  // gives way to the default.
  return !rom.empty() && File_DirExists(rom) ? rom : Host_GetDefaultRomFolder();
}

std::u16string Browser_GetImageSlotValueText(CZorvaneTextSystem* textSystem, const char* key)
{
  // Shows whether the slot is filled, not which file is in it.
  return Localised(textSystem, Browser_GetSettingText(textSystem, key).empty() ? u"STR_UNSET" : u"STR_SET");
}

std::u16string Browser_GetImageSlotFolder(CZorvaneTextSystem* textSystem, const char* key)
{
  // Three steps: the folder of the slot's own file, for the cart and disc slots the folder of the
  // loaded content, then the default. With SetDisc unset and the content at D:/games/a.bin, the
  // list starts in D:/games.
  std::u16string folder = FolderOf(Browser_GetSettingText(textSystem, key));
  // The disc slot too falls back to the cart's folder: that is where a game's files usually are.
  const std::string_view name = key ? key : "";
  if (folder.empty() && (name == "SetCart" || name == "SetDisc"))
    folder = FolderOf(g_Host.contentPath);
  return !folder.empty() && File_DirExists(folder) ? folder : Host_GetDefaultRomFolder();
}

std::u16string Browser_GetFirstDrive(CZorvaneTextSystem*, const char*)
{
  std::vector<std::u16string> labels;
  Menu_GetServices().listDrives(labels);
  // Without a drive the row's text is empty; front() must not be called on an empty vector.
  return labels.empty() ? std::u16string() : labels.front();
}

int32_t Menu_OnCartSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder, const SBrowserEntry& entry,
                            const char*)
{
  const SMenuServices& services = Menu_GetServices();
  if (services.mountContent(entry.path.c_str()))
  {
    // ROMPath is stored after a successful mount, so a failed choice does not move the next start
    // folder. An empty folder means the caller wants it left alone.
    if (!folder.empty())
      if (SConfigDocument* doc = Config_GetCurrentDocument())
        Config_SetString(doc, "ROMPath", folder);
    FrontEnd_CloseMenuAtOnce(frontEnd);
    return kBrowserSel_Close;
  }
  CZorvaneTextSystem* ts = frontEnd.m_textSystem;
  // The error code is read right after the failed mount; 3 selects its own message and other codes
  // share the general one.
  const std::u16string reason =
    Localised(ts, services.lastLoadError() == 3 ? u"STR_AUDIO_CD_NO_BIOS" : u"STR_BADROM1");
  // The temporary strings behind the c_str() calls live until the end of this statement, so they
  // must stay inside the call. The list stays open for another choice.
  FrontEnd_Notify(frontEnd, u"%ls '%ls': %ls", Localised(ts, u"STR_BADROM0").c_str(),
                  Neutralised(entry.path).c_str(), reason.c_str());
  return kBrowserSel_Stay;
}

int32_t Menu_OnRecentSelected(CZorvaneFrontEnd& frontEnd, const std::u16string&, const SBrowserEntry& entry,
                              const char* key)
{
  // The special row empties the recent list instead of mounting anything.
  if (entry.kind == kBrowserEntry_Special)
  {
    g_Settings.RecentFiles.clear();
    return kBrowserSel_Close;
  }
  // No folder: choosing a recent file never changes ROMPath.
  return Menu_OnCartSelected(frontEnd, std::u16string(), entry, key) == kBrowserSel_Close ? kBrowserSel_Close
                                                                                            : kBrowserSel_Stay;
}

int32_t Menu_OnImageSlotSelected(CZorvaneFrontEnd& frontEnd, const std::u16string&, const SBrowserEntry& entry,
                                 const char* key)
{
  SConfigDocument* doc = Config_GetCurrentDocument();
  if (key == nullptr || doc == nullptr)
    return kBrowserSel_Close;
  std::u16string value;
  // A special entry leaves `value` empty, which clears the slot. A file that cannot be opened
  // closes the list and leaves the old setting in place.
  if (entry.kind != kBrowserEntry_Special)
  {
    if (!OpensForReading(entry.path))
      return kBrowserSel_Close;
    value = entry.path;
  }
  Config_SetString(doc, key, value);
  const std::string_view name(key);
  // The two slots differ: a cart change during a game is stored and announced with a notice, while
  // a disc change, clearing included, remounts immediately.
  if (name == "SetCart" && Menu_GetServices().isGameLoaded())
    FrontEnd_Notify(frontEnd, u"%ls", Localised(frontEnd.m_textSystem, u"STR_CART_TAKE_EFFECT").c_str());
  if (name == "SetDisc")
    Menu_GetServices().remountDisc();
  return kBrowserSel_Close;
}

std::u16string Browser_GetSettingValueText(CZorvaneTextSystem* textSystem, const char* key)
{
  const std::u16string text = Browser_GetSettingText(textSystem, key);
  // The setting's value itself serves as the string key; if no string has that name, the stored
  // text is shown unchanged.
  return Localised(textSystem, text.empty() ? u"STR_UNSET" : text.c_str());
}

int32_t Menu_OnPluginSelected(CZorvaneFrontEnd&, const std::u16string&, const SBrowserEntry& entry, const char*)
{
  if (Config_GetCurrentDocument() == nullptr)
    return kBrowserSel_Close;
  static const struct
  {
    uint32_t bit;
    const char* key;
  } kKeys[] = {{0x1, "VideoPlugin"}, {0x2, "AudioPlugin"}, {0x4, "InputPlugin"},
               {0x8, "NetworkPlugin"}, {0x20, "VRPlugin"}, {0x40, "MachinePlugin"}};
  // `value` is a set of bits, so one plug-in can fill several roles: 3 stores its path under both
  // VideoPlugin and AudioPlugin. The sign test matters because -1, which carries nothing, has
  // every bit set as unsigned and would match all the keys.
  for (const auto& k : kKeys)
    if (entry.value >= 0 && (uint32_t(entry.value) & k.bit) != 0)
      Plugin_SetSelection(k.key, entry.path.c_str());
  return kBrowserSel_Close;
}

int32_t Menu_OnStringsSelected(CZorvaneFrontEnd&, const std::u16string&, const SBrowserEntry& entry, const char*)
{
  SConfigDocument* doc = Config_GetCurrentDocument();
  // Choosing the file already in use ends here, so no reload is requested for it.
  if (doc == nullptr || Browser_GetSettingText(nullptr, "StringsPath") == entry.path)
    return kBrowserSel_Close;
  Config_SetString(doc, "StringsPath", entry.path);
  Plugin_RequestReload(2);
  return kBrowserSel_Close;
}

int32_t Menu_OnScreenFXSelected(CZorvaneFrontEnd& frontEnd, const std::u16string&, const SBrowserEntry& entry,
                                const char*)
{
  CZorvaneConfig* config = Config_GetCurrent();
  if (config == nullptr || !config->document)
    return kBrowserSel_Close;
  const std::u16string value = entry.kind == kBrowserEntry_Special ? std::u16string() : entry.path;
  // Choosing the current effect again must leave early, or the removal of the effect options below
  // would discard them without a change.
  if (Browser_GetSettingText(nullptr, "ScreenEffect") == value)
    return kBrowserSel_Close;
  Config_SetString(config->document.get(), "ScreenEffect", value);
  // The load stands first in the condition so that it also runs for an empty value; a false result
  // is reported only when an effect was really chosen.
  if (!ScreenFX_LoadSelected(value.c_str()) && !value.empty())
    FrontEnd_Notify(frontEnd, u"%ls", Localised(frontEnd.m_textSystem, u"STR_SET_SCREENFX_FAIL").c_str());
  Config_RemoveScreenEffectOptions(*config);
  return kBrowserSel_Close;
}

int32_t Menu_OnVRLensSelected(CZorvaneFrontEnd&, const std::u16string&, const SBrowserEntry& entry, const char*)
{
  SConfigDocument* doc = Config_GetCurrentDocument();
  if (doc == nullptr)
    return kBrowserSel_Close;
  const std::u16string value = entry.kind == kBrowserEntry_Special ? std::u16string() : entry.path;
  // The document is written only when the value differs from the stored one.
  if (Browser_GetSettingText(nullptr, "VRLens") != value)
    Config_SetString(doc, "VRLens", value);
  return kBrowserSel_Close;
}

int32_t Menu_OnRipDriveSelected(CZorvaneFrontEnd&, const std::u16string&, const SBrowserEntry& entry, const char*)
{
  if (entry.value < 0)
    return kBrowserSel_Close;
  // The service's result goes straight back to the list, so it has to be one of the kBrowserSel
  // values.
  return Menu_GetServices().ripFromDrive(entry.value);
}

int32_t Menu_OnRipImageSelected(CZorvaneFrontEnd&, const std::u16string&, const SBrowserEntry& entry, const char*)
{
  return Menu_GetServices().ripFromImage(entry.path);
}

// Fills the list within the call. Assigning the extra entries first also throws away the previous
// listing, so repeated calls do not pile up rows.
void CZorvaneHistoryBrowser::Populate(const char16_t*, const char16_t*)
{
  m_entries = m_extraEntries;
  const std::vector<std::u16string>& recent = g_Settings.RecentFiles;
  // Walked backwards: the last path in the stored list becomes the first recent row.
  for (auto it = recent.rbegin(); it != recent.rend(); ++it)
  {
    // Files that cannot be opened now are left out of the rows but stay in the settings, so they
    // show again once they are readable.
    if (!OpensForReading(*it))
      continue;
    SBrowserEntry entry;
    entry.path = *it;
    const size_t slash = it->find_last_of(u"/\\");
    // Display begins after the last separator of either kind: for C:\games\a.bin that is at index
    // 8, so 9 shows "a.bin". Without a separator the whole text is shown.
    entry.displayStart = slash == std::u16string::npos ? 0 : int32_t(slash + 1);
    m_entries.push_back(std::move(entry));
  }
}

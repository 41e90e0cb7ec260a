// What the browser rows ask and do: the texts they start from and show, and what choosing an
// entry does (loading content, the recent files, the image slots, disc rips).
#pragma once

#include "host/menu/menu_browser.h"

#include <string>

class CZorvaneFrontEnd;
class CZorvaneTextSystem;

/// The user's content folder, else the program folder's "ROM" when it exists, else the program
/// folder.
std::u16string Host_GetDefaultRomFolder();

std::u16string Browser_GetEmptyText(CZorvaneTextSystem* textSystem, const char* key);
/// The running content's path.
std::u16string Browser_GetCurrentCartPath(CZorvaneTextSystem* textSystem, const char* key);
/// ROMPath when it names an existing folder, else Host_GetDefaultRomFolder.
std::u16string Browser_GetRomStartFolder(CZorvaneTextSystem* textSystem, const char* key);
/// The root-level setting `key`, or empty.
std::u16string Browser_GetSettingText(CZorvaneTextSystem* textSystem, const char* key);
/// The localised "STR_SET" when `key` holds a text, else "STR_UNSET".
std::u16string Browser_GetImageSlotValueText(CZorvaneTextSystem* textSystem, const char* key);
/// The folder of `key`'s file (SetCart and SetDisc fall back to the running cart's folder) when it
/// exists, else Host_GetDefaultRomFolder.
std::u16string Browser_GetImageSlotFolder(CZorvaneTextSystem* textSystem, const char* key);
/// The first drive's label, or empty.
std::u16string Browser_GetFirstDrive(CZorvaneTextSystem* textSystem, const char* key);

/// Mounts the entry; on success stores ROMPath (when `folder` is not empty) and closes the menu
/// (1); on failure posts why and keeps the list open (0).
int32_t Menu_OnCartSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder, const SBrowserEntry& entry,
                            const char* key);
/// The clear row empties the recent files; another row mounts its file (1 on success, else 0).
int32_t Menu_OnRecentSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder, const SBrowserEntry& entry,
                              const char* key);
/// Stores the file (or the empty text for the clear row) in the image slot `key` when it opens.
int32_t Menu_OnImageSlotSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder, const SBrowserEntry& entry,
                                 const char* key);
/// Stores the chosen plug-in for the type bits of its value (a restart follows when it changed).
int32_t Menu_OnPluginSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder, const SBrowserEntry& entry,
                              const char* key);
/// Stores StringsPath and asks for the strings and front end to be rebuilt, when it changed.
int32_t Menu_OnStringsSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder, const SBrowserEntry& entry,
                               const char* key);
/// Stores ScreenEffect (empty for the clear row), loads it and drops the old effect's options,
/// when it changed.
int32_t Menu_OnScreenFXSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder, const SBrowserEntry& entry,
                                const char* key);
/// Stores VRLens (empty for the clear row) when it changed; the host reads it when VR starts.
int32_t Menu_OnVRLensSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder, const SBrowserEntry& entry,
                              const char* key);
/// The setting's text localised when set (a file name that is no key shows as itself), else the
/// localised "STR_UNSET".
std::u16string Browser_GetSettingValueText(CZorvaneTextSystem* textSystem, const char* key);
/// Rips the chosen drive (its value is its index) or CUE/CDI image to a disc image.
int32_t Menu_OnRipDriveSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder, const SBrowserEntry& entry,
                                const char* key);
int32_t Menu_OnRipImageSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder, const SBrowserEntry& entry,
                                const char* key);

/// The recent files, newest first, each only while it still opens, after the fixed rows.
class CZorvaneHistoryBrowser : public CZorvaneBrowserInterface
{
public:
  explicit CZorvaneHistoryBrowser(std::vector<SBrowserEntry> extraEntries) : m_extraEntries(std::move(extraEntries)) {}
  void Populate(const char16_t* folder, const char16_t* filter) override;
  int32_t GetState() override { return kBrowser_Ready; }
  std::vector<SBrowserEntry>* GetEntries() override { return &m_entries; }

private:
  std::vector<SBrowserEntry> m_entries;
  std::vector<SBrowserEntry> m_extraEntries;
};

// The wait on the folder browser and the clean-up of its entries for scripts.
#include "host/script_host/script_folder_listing.h"

#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/menu/menu_file_browser.h"
#include "host/plugins/host_api.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

bool Script_IsLink(const std::u16string& path)
{
  std::string native;
  std::error_code error;
  return File_ToNativePath(path, native) && std::filesystem::is_symlink(std::filesystem::path(native), error);
}

std::optional<std::vector<SBrowserEntry>> Script_ListFolder(const std::u16string& folder, const char16_t* filter,
                                                            const SScriptListingWait& wait)
{
  if (folder.empty())
    return std::nullopt; // the empty folder is the browser's list of places, never a script's folder
  CZorvaneFileBrowser browser;
  browser.Populate(folder.c_str(), filter);
  const double start = Host_GetTimeMS();
  int32_t state = browser.GetState();
  // A state of Idle after the request means the folder is missing or the listing failed: waiting
  // longer would only hold the caller (the main thread) for nothing.
  while (state != kBrowser_Ready && state != kBrowser_Idle)
  {
    if (Host_GetTimeMS() - start > wait.limitMs)
      return std::nullopt; // the browser cancels and joins its worker as it goes
    browser.WaitForListing(wait.pollMs);
    state = browser.GetState();
  }
  if (state != kBrowser_Ready)
    return std::nullopt;

  std::vector<SBrowserEntry> entries = std::move(*browser.GetEntries());
  bool relisted = false;
  std::erase_if(entries, [](const SBrowserEntry& e) { return e.kind == kBrowserEntry_Folder && File_IsDotEntry(e.path); });
  for (SBrowserEntry& e : entries)
  {
    if (e.kind == kBrowserEntry_Folder && Script_IsLink(e.path))
    {
      e.kind = kBrowserEntry_File;
      relisted = true;
    }
  }
  if (relisted)
    std::stable_sort(entries.begin(), entries.end(), FileBrowser_CompareEntries);
  return entries;
}

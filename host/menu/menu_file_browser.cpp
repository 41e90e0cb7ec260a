// The file browser: the request on the menu thread, the listing on the browser's own worker.
#include "host/menu/menu_file_browser.h"

#include "base/utf.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "platform/paths.h"
#include "platform/thread.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace
{
// Lists one folder, or the places list, on a worker thread while the menu thread polls a state
// value. Populate cancels and waits out a running listing, then stores the request and moves the
// state to Requested. ThreadProc turns that into Listing and calls RunListing, which merges
// archive items with the disk folder, sorts them and publishes Ready or Idle. The request fields
// and m_entries are handed over by this order of states, not by holding the lock for the whole
// listing.
bool IsCancelled(const SFileBrowserWorker& worker)
{
  return worker.cancelRequested.load(std::memory_order_acquire) != 0;
}
} // namespace

void FileBrowser_TrimFolder(std::u16string& folder)
{
  // "/" stays itself: emptied it would mean the places list.
  const bool root = !folder.empty() && File_IsSeparator(folder[0]);
  // Trimming can leave nothing of a path made of separators only, so "//" ends as "/", while
  // "maps/" becomes "maps".
  File_TrimTrailingSeparators(folder);
  if (root && folder.empty())
    folder = u"/";
}

// ".a;;.B" gives the folded forms of ".a" and ".B". A null filter or one without parts gives an
// empty set, which RunListing takes as no filter.
std::set<std::u16string> FileBrowser_ParseFilter(const char16_t* filter)
{
  std::set<std::u16string> out;
  if (filter == nullptr)
    return out;
  std::u16string_view rest(filter);
  while (true)
  {
    const size_t cut = rest.find(u';');
    std::u16string_view part = rest.substr(0, cut);
    if (!part.empty())
      out.insert(Menu_FoldCase(part.substr(0, kFileBrowserMaxFilterPart)));
    if (cut == std::u16string_view::npos)
      break;
    rest.remove_prefix(cut + 1);
  }
  return out;
}

bool FileBrowser_MatchExtension(const std::set<std::u16string>& extensions, std::u16string_view name)
{
  // The first unit is never the extension's dot: ".bin" is a name, not an extension.
  for (size_t i = name.size(); i-- > 1;)
  {
    // A separator met before a dot ends the search, so a dot in a folder name is not taken for an
    // extension: "v1.2/readme" has none.
    if (File_IsSeparator(name[i]))
      return false;
    // The scan runs backwards, so "a.tar.gz" is looked up as ".gz", dot included. Filter parts
    // therefore need their dot too.
    if (name[i] == u'.')
      return extensions.count(Menu_FoldCase(name.substr(i))) != 0;
  }
  return false;
}

bool FileBrowser_CompareEntries(const SBrowserEntry& a, const SBrowserEntry& b)
{
  // The larger kind value sorts first.
  if (a.kind != b.kind)
    return a.kind > b.kind;
  if (a.kind == kBrowserEntry_Folder)
  {
    const bool dotA = File_IsDotEntry(a.path), dotB = File_IsDotEntry(b.path);
    if (dotA != dotB)
      return dotA;
  }
  const size_t n = std::min(a.path.size(), b.path.size());
  for (size_t i = 0; i < n; ++i)
  {
    const char16_t ca = Menu_FoldCase(a.path[i]), cb = Menu_FoldCase(b.path[i]);
    if (ca != cb)
      return ca < cb;
  }
  // With equal folded text up to the shorter length, the shorter path comes first: "ab" before
  // "abc". Paths that differ only in case compare as equivalent, which std::sort may leave in
  // either order.
  return a.path.size() < b.path.size();
}

CZorvaneFileBrowser::CZorvaneFileBrowser(const std::vector<SBrowserEntry>* extraEntries)
  : m_worker(std::make_unique<SFileBrowserWorker>())
{
  if (extraEntries != nullptr)
    m_worker->extraEntries = *extraEntries;
  // The thread starts last, when the extra entries are copied and the members it uses exist.
  m_worker->thread = std::thread([this] { ThreadProc(); });
}

CZorvaneFileBrowser::~CZorvaneFileBrowser()
{
  // Cancelling ends the disk loop early, the stop flag ends ThreadProc's loop, and the event wakes
  // a worker that is asleep. The join must come before the members go, as the thread uses them
  // through this.
  m_worker->cancelRequested.store(1, std::memory_order_release);
  m_worker->stopRequested.store(true, std::memory_order_release);
  m_worker->wakeEvent.Set();
  if (m_worker->thread.joinable())
    m_worker->thread.join();
}

int32_t CZorvaneFileBrowser::GetState()
{
  return m_worker->state.load(std::memory_order_acquire);
}

void CZorvaneFileBrowser::Populate(const char16_t* folder, const char16_t* filter)
{
  SFileBrowserWorker& w = *m_worker;
  {
    // State test and cancel flag share one lock with the end of RunListing. Otherwise the flag
    // could be set just after a listing had cleared it, and the wait below would find nobody to
    // clear it again.
    std::lock_guard guard(w.lock);
    const int32_t state = w.state.load(std::memory_order_acquire);
    if (state == kBrowser_Requested || state == kBrowser_Listing)
      w.cancelRequested.store(1, std::memory_order_release);
  }
  // The worker clears the flag when the cancelled listing has ended and then sets the event.
  while (IsCancelled(w))
    w.endedEvent.Wait(50.0);
  m_entries.clear();

  // The folder test reads the archive list, whose lock ranks below this one: it runs first. No
  // listing runs now, so the worker does not read the request fields meanwhile.
  const bool exists = folder != nullptr && (folder[0] == 0 || File_DirExists(folder));
  std::lock_guard guard(w.lock);
  if (!exists)
  {
    // The entries are already cleared, so a refused folder also leaves an empty list.
    w.state.store(kBrowser_Idle, std::memory_order_release);
    return;
  }
  w.folder = folder;
  w.extensions = FileBrowser_ParseFilter(filter);
  FileBrowser_TrimFolder(w.folder);
  // The state changes after the request fields are complete, because Requested is what lets the
  // worker read them.
  w.state.store(kBrowser_Requested, std::memory_order_release);
  w.wakeEvent.Set();
}

void CZorvaneFileBrowser::ThreadProc()
{
  Plat_SetThreadName("FileBrowser");
  SFileBrowserWorker& w = *m_worker;
  while (!w.stopRequested.load(std::memory_order_acquire))
  {
    bool listing = false;
    {
      // The lock covers only the step from Requested to Listing. RunListing runs outside it, so
      // Populate can take the lock and cancel meanwhile.
      std::lock_guard guard(w.lock);
      int32_t state = w.state.load(std::memory_order_relaxed);
      if (state == kBrowser_Requested)
        w.state.store(state = kBrowser_Listing, std::memory_order_release);
      listing = state == kBrowser_Listing;
    }
    if (listing)
      RunListing();
    else
      w.wakeEvent.Wait();
  }
}

void CZorvaneFileBrowser::RunListing()
{
  SFileBrowserWorker& w = *m_worker;
  std::vector<SBrowserEntry> list;
  std::set<std::u16string> archiveNames;
  bool found = false;
  // A reference is enough: Populate rewrites the folder only after the listing has ended.
  const std::u16string& folder = w.folder;
  const bool filtered = !w.extensions.empty();

  if (!folder.empty() && Host_GetMountedArchiveCount() > 0 && !IsCancelled(w))
  {
    std::vector<SArchiveDirItem> items;
    bool isProgramDir = false;
    File_ListArchiveDir(items, isProgramDir, folder);
    // Counted before the filter, so an archive folder whose files are all filtered out still ends
    // as Ready.
    found = !items.empty();
    for (SArchiveDirItem& item : items)
    {
      if (!item.isDirectory && filtered && !FileBrowser_MatchExtension(w.extensions, item.fullPath))
        continue;
      SBrowserEntry entry;
      entry.displayStart = int32_t(item.nameOffset);
      entry.kind = item.isDirectory ? kBrowserEntry_Folder : kBrowserEntry_File;
      // The name is copied out before the path is moved into the entry. The disk pass uses this
      // set to skip names an archive already supplied.
      archiveNames.insert(item.fullPath.substr(item.nameOffset));
      entry.path = std::move(item.fullPath);
      list.push_back(std::move(entry));
    }
  }

  if (folder.empty())
  {
    for (const std::string& place : Plat_ListPlaces(w.mountTable.c_str()))
    {
      SBrowserEntry entry;
      entry.kind = kBrowserEntry_Folder;
      if (!Utf_Utf8ToUtf16(place, entry.path))
        continue;
      found = true;
      list.push_back(std::move(entry));
    }
  }
  else
  {
    SBrowserEntry up;
    up.path = u"..";
    up.kind = kBrowserEntry_Folder;
    list.push_back(std::move(up));
    const bool root = folder == u"/";
    // The root already ends in a separator: "/" gives "/etc", while "/home" gives "/home/user"
    // with a displayStart of 6.
    const std::u16string prefix = root ? folder : folder + u'/';
    std::string native;
    std::error_code error;
    std::filesystem::directory_iterator it;
    // A folder that opened counts even when empty: it lists its ".." only.
    if (File_ToNativePath(folder, native))
    {
      it = std::filesystem::directory_iterator(native, error);
      found = found || !error;
    }
    // A default iterator equals the end, so a folder without a native path skips the loop.
    // Incrementing with an error code ends the loop on failure instead of throwing.
    for (; !error && it != std::filesystem::directory_iterator() && !IsCancelled(w); it.increment(error))
    {
      const std::filesystem::directory_entry& item = *it;
      SBrowserEntry entry;
      std::u16string name;
      // A name that is no valid UTF-8 could not be opened again through the UTF-16 paths.
      if (!Utf_Utf8ToUtf16(item.path().filename().native(), name) || name == u"." || name == u"..")
        continue;
      std::error_code statError;
      // is_directory follows a link: a link to a folder is a folder, a broken link a file.
      entry.kind = item.is_directory(statError) ? kBrowserEntry_Folder : kBrowserEntry_File;
      if (entry.kind == kBrowserEntry_File && filtered && !FileBrowser_MatchExtension(w.extensions, name))
        continue;
      if (archiveNames.count(name) != 0)
        continue;
      entry.path = prefix + name;
      entry.displayStart = int32_t(prefix.size());
      list.push_back(std::move(entry));
    }
  }

  // A cancelled list is dropped by Populate, so sorting it would only delay the wait there.
  if (!IsCancelled(w))
    std::sort(list.begin(), list.end(), FileBrowser_CompareEntries);
  // Inserted after the sort, so the extra entries keep their own order and stay ahead of "..".
  list.insert(list.begin(), w.extraEntries.begin(), w.extraEntries.end());
  // The list must be in place before the state says Ready, since that store is what publishes it
  // to the menu thread.
  m_entries = std::move(list);

  std::lock_guard guard(w.lock);
  w.state.store(found ? kBrowser_Ready : kBrowser_Idle, std::memory_order_release);
  // Cleared before the event is set, so a woken Populate finds the flag down and leaves its wait.
  w.cancelRequested.store(0, std::memory_order_release);
  w.endedEvent.Set();
}

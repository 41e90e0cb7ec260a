// The browser over the file system: the places list, folders and files with an extension filter,
// merged with the folders of mounted archives. Each browser lists on a worker thread of its own,
// so the menu only ever polls a state value.
#pragma once

#include "base/lock_rank.h"
#include "host/menu/menu_browser.h"
#include "platform/event.h"

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

/// What the worker shares with the menu thread.
struct SFileBrowserWorker
{
  CRankedMutex lock{ELockRank::FileBrowserRequest}; ///< state changes and requests
  CPlatEvent wakeEvent;                               ///< a request was made, or the worker is to stop
  CPlatEvent endedEvent;                              ///< a listing ended (cancelRequested cleared)
  std::atomic<int32_t> state{kBrowser_Idle};          ///< written with release order, read with acquire
  std::atomic<uint8_t> cancelRequested{0};
  std::atomic<bool> stopRequested{false};
  std::u16string folder;              ///< empty: the places list
  std::set<std::u16string> extensions; ///< folded, with their dots; empty: no filter
  std::vector<SBrowserEntry> extraEntries;
  /// Where the places list reads mount points (tests give their own table).
  std::string mountTable = "/proc/self/mounts";
  std::thread thread;
};

/// Longest filter part kept; a longer one is cut.
inline constexpr size_t kFileBrowserMaxFilterPart = 4095;

class CZorvaneFileBrowser : public CZorvaneBrowserInterface
{
public:
  /// `extraEntries` (may be null) are put in front of every listing, in their order.
  explicit CZorvaneFileBrowser(const std::vector<SBrowserEntry>* extraEntries = nullptr);
  /// Cancels a running listing and joins the worker.
  ~CZorvaneFileBrowser() override;
  CZorvaneFileBrowser(const CZorvaneFileBrowser&) = delete;
  CZorvaneFileBrowser& operator=(const CZorvaneFileBrowser&) = delete;

  /// An empty folder is the places list; "/" stays "/". A folder that does not exist leaves the
  /// browser Idle at once. Waits for a listing in progress to be cancelled first.
  void Populate(const char16_t* folder, const char16_t* filter) override;
  int32_t GetState() override;
  std::vector<SBrowserEntry>* GetEntries() override { return &m_entries; }
  /// Waits up to `timeoutMs` for a listing to end; true when one ended meanwhile (callers that
  /// block on a listing read GetState() after each wait).
  bool WaitForListing(double timeoutMs) { return m_worker->endedEvent.Wait(timeoutMs); }

  /// The mount table the places list reads (before the first Populate; tests).
  void SetMountTable(std::string path) { m_worker->mountTable = std::move(path); }

private:
  void ThreadProc();
  void RunListing();

  std::unique_ptr<SFileBrowserWorker> m_worker;
  std::vector<SBrowserEntry> m_entries;
};

/// True when the extension of `name` (from its last '.' after the last separator; the first unit is
/// never taken as the dot) folded is in `extensions`.
bool FileBrowser_MatchExtension(const std::set<std::u16string>& extensions, std::u16string_view name);
/// The listing order: Special, then Folder, then File; dot folders first; then folded text.
bool FileBrowser_CompareEntries(const SBrowserEntry& a, const SBrowserEntry& b);
/// Splits `filter` at ';' into folded extensions (empty parts dropped, long ones cut).
std::set<std::u16string> FileBrowser_ParseFilter(const char16_t* filter);
/// Removes trailing separators; "/" (however many) stays "/".
void FileBrowser_TrimFolder(std::u16string& folder);

// The list behind a browser row: an object that fills a vector of entries (on a worker of its
// own where that takes time) and says through its state when the entries may be read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum EBrowserState : int32_t
{
  kBrowser_Idle = 0,      ///< nothing asked yet, or the request failed: the entries are not to be read
  kBrowser_Requested = 1, ///< a request waits for the worker
  kBrowser_Listing = 2,
  kBrowser_Ready = 3,
  kBrowser_ReadyClose = 4, ///< ready, and the list asks to be closed as if the user went back
};

enum EBrowserEntryKind : int32_t
{
  kBrowserEntry_File = 0,
  kBrowserEntry_Folder = 1,
  kBrowserEntry_Special = 2, ///< a row the program adds: an action, a notice
};

/// Results of a selection callback: the list stays, closes, or is listed again.
inline constexpr int32_t kBrowserSel_Stay = 0;
inline constexpr int32_t kBrowserSel_Close = 1;
inline constexpr int32_t kBrowserSel_Refresh = 2;

/// One row.
struct SBrowserEntry
{
  std::u16string path;      ///< the full path, or the row's text for rows that are no files
  int32_t displayStart = 0; ///< first unit of `path` that is shown (the folder part is not)
  int32_t kind = kBrowserEntry_File;
  int32_t value = -1; ///< a number for the selection callback; -1 carries nothing
  float drawY = 0;    ///< where the row was last drawn (touch scrolling, taps)
  float gapAfter = 0; ///< extra space after the row, in row heights
  uint8_t unselectable = 0;
};

class CZorvaneBrowserInterface
{
public:
  virtual ~CZorvaneBrowserInterface() = default;
  /// Starts a listing of `folder` with `filter` (';'-joined extensions with their dots); either may
  /// be null. Lists of fixed things ignore both.
  virtual void Populate(const char16_t* folder, const char16_t* filter) = 0;
  /// An EBrowserState.
  virtual int32_t GetState() = 0;
  /// Read only while GetState() is kBrowser_Ready or kBrowser_ReadyClose.
  virtual std::vector<SBrowserEntry>* GetEntries() = 0;
  /// The strings key of a notice for a list that closes because it has nothing to show, so the
  /// user learns why the row did not open; null: none.
  virtual const char16_t* EmptyNoticeKey() const { return nullptr; }
};

/// `c` folded to lower case by the Unicode table (not the C library's locale).
char16_t Menu_FoldCase(char16_t c);
/// `text` folded unit by unit.
std::u16string Menu_FoldCase(std::u16string_view text);

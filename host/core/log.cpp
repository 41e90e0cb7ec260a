// The log. Messages are formatted on the caller's stack; the sinks are written under the log lock,
// which also guards opening the file, so the first messages of several threads open it once.
//
// Differences from a bare "open on first use": the open is locked (race-free from any thread), and
// when the program folder is not writable the file goes to the user data folder instead, which
// the log creates itself through the platform layer, and says so once.
#include "host/core/log.h"

#include "host/files/file_object.h"
#include "host/plugins/host_api.h"

#include "base/diag.h"
#include "base/format.h"
#include "base/lock_rank.h"
#include "base/utf.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace
{
constexpr const char* kPrefixes[3] = {"", "Warning: ", "Error: "};
constexpr const char* kColours[3] = {"\x1b[0;37m", "\x1b[1;33m", "\x1b[1;31m"};
// Messages kept while start-up has not yet read whether to log; later ones are only counted.
constexpr size_t kHeldMessages = 64;

struct SHeldMessage
{
  int32_t level;
  std::string text;
};

struct SLogState
{
  CRankedMutex lock{ELockRank::Log};
  std::atomic<bool> enabled{false};
  std::atomic<bool> fileWanted{false};
  std::atomic<LogConsoleSink> sink{nullptr};
  std::FILE* file = nullptr;
  std::u16string filePath;
  std::u16string primaryFolder;
  std::u16string fallbackFolder;
  bool fellBack = false;
  std::atomic<bool> holding{false};
  std::vector<SHeldMessage> held; ///< guarded by the lock
  uint32_t heldDropped = 0;       ///< guarded by the lock
};

SLogState& State()
{
  static SLogState s_state;
  return s_state;
}

int32_t ClampLevel(int32_t level)
{
  return std::clamp(level, 0, 2);
}

std::FILE* OpenIn(const std::u16string& folder, std::u16string& path)
{
  path = folder + Utf_ToUtf16(kLogFileName);
  std::string native;
  return File_ToNativePath(path, native) ? std::fopen(native.c_str(), "w") : nullptr;
}

std::u16string FallbackFolder(SLogState& s)
{
  {
    std::lock_guard guard(s.lock);
    if (!s.fallbackFolder.empty())
      return s.fallbackFolder;
  }
  std::string folder = Plat_GetDefaultUserDataFolder();
  if (folder.empty() || !Plat_CreateFolders(folder, 0700))
    return std::u16string();
  return Utf_ToUtf16(folder);
}

bool NeedsFile(const SLogState& s)
{
  return !s.file && s.enabled.load() && s.fileWanted.load();
}

// Opens the file in the program folder, or else in the user data folder. The fallback folder is
// computed and created with the lock released: the platform layer may log while it does that.
void EnsureOpen(SLogState& s)
{
  {
    std::lock_guard guard(s.lock);
    if (!NeedsFile(s))
      return;
    std::u16string primary = s.primaryFolder.empty() ? Host_InitExeDir() : s.primaryFolder;
    s.file = primary.empty() ? nullptr : OpenIn(primary, s.filePath);
    if (s.file)
      return;
  }
  std::u16string fallback = FallbackFolder(s);
  std::lock_guard guard(s.lock);
  if (!NeedsFile(s) || fallback.empty())
    return;
  s.file = OpenIn(fallback, s.filePath);
  if (!s.file)
  {
    s.filePath.clear();
    return;
  }
  if (!s.fellBack)
  {
    s.fellBack = true;
    std::fprintf(s.file, "%sThe program folder is not writable; the log is in the user data folder.\n", kPrefixes[1]);
  }
}

bool HasNoSink(SLogState& s)
{
  return !s.enabled.load(std::memory_order_relaxed) && !s.sink.load(std::memory_order_relaxed);
}

// Nothing to do for a message: no sink, and start-up is not keeping messages for later.
bool IsIgnored(SLogState& s)
{
  return HasNoSink(s) && !s.holding.load(std::memory_order_relaxed);
}

// The lock is held.
void WriteToSinks(SLogState& s, int32_t level, const char* text)
{
  if (LogConsoleSink sink = s.sink.load())
    sink(level, kPrefixes[level], text);
  if (s.file)
  {
    std::fputs(kPrefixes[level], s.file);
    std::fputs(text, s.file);
    std::fflush(s.file);
  }
}

// The lock is held.
void Hold(SLogState& s, int32_t level, const char* text)
{
  if (s.held.size() < kHeldMessages)
    s.held.push_back({level, text});
  else
    ++s.heldDropped;
}

// Writes the kept messages ahead of anything newer, once. The lock is held.
void WriteHeld(SLogState& s)
{
  if (s.held.empty() && s.heldDropped == 0)
    return;
  for (const SHeldMessage& m : s.held)
    WriteToSinks(s, m.level, m.text.c_str());
  if (s.heldDropped != 0)
  {
    char note[96];
    Fmt_Format(note, sizeof(note), "%u more early messages were not kept.\n", s.heldDropped);
    WriteToSinks(s, 1, note);
  }
  s.held.clear();
  s.heldDropped = 0;
}
bool IsEnabled()
{
  return State().enabled.load(std::memory_order_relaxed);
}

bool WantsMessages()
{
  return !IsIgnored(State());
}

void WriteMessage(int32_t level, const char* text)
{
  SLogState& s = State();
  if (IsIgnored(s) || !text)
    return;
  level = ClampLevel(level);
  if (HasNoSink(s))
  {
    std::lock_guard guard(s.lock);
    if (s.holding.load())
      Hold(s, level, text);
    return;
  }
  EnsureOpen(s);
  std::lock_guard guard(s.lock);
  WriteHeld(s);
  WriteToSinks(s, level, text);
}

constexpr SLogSink kFileSink{IsEnabled, WantsMessages, WriteMessage};

// Installed when the program starts, before start-up has read the command line, so the log's
// calls in base/ reach this file from the first message on, in the program and in a test alike.
[[maybe_unused]] const bool s_sinkInstalled = (Log_SetSink(&kFileSink), true);
} // namespace

void Log_SetEnabled(bool enabled, bool fileWanted)
{
  SLogState& s = State();
  std::lock_guard guard(s.lock);
  s.fileWanted.store(fileWanted);
  s.enabled.store(enabled);
}

void Log_SetConsoleSink(LogConsoleSink sink)
{
  State().sink.store(sink);
}

void Log_SetFolders(const std::u16string& primary, const std::u16string& fallback)
{
  SLogState& s = State();
  std::lock_guard guard(s.lock);
  s.primaryFolder = primary;
  s.fallbackFolder = fallback;
}

void Log_HoldEarlyMessages()
{
  State().holding.store(true);
}

void Log_ReleaseEarlyMessages()
{
  SLogState& s = State();
  s.holding.store(false);
  if (!HasNoSink(s))
    EnsureOpen(s);
  std::lock_guard guard(s.lock);
  if (!HasNoSink(s))
    WriteHeld(s);
  s.held.clear();
  s.heldDropped = 0;
}

void Log_OpenFile()
{
  EnsureOpen(State());
}

void Log_CloseFile()
{
  SLogState& s = State();
  std::lock_guard guard(s.lock);
  if (s.file)
    std::fclose(s.file);
  s.file = nullptr;
  s.filePath.clear();
  s.fileWanted.store(false);
}

std::u16string Log_GetFilePath()
{
  SLogState& s = State();
  std::lock_guard guard(s.lock);
  return s.filePath;
}

void Log_StdoutConsoleSink(int32_t level, const char* prefix, const char* text)
{
  char line[kLogMessageBytes];
  Fmt_Format(line, sizeof(line), "%s%s%s", kColours[ClampLevel(level)], prefix, text);
  std::fputs(line, stdout);
  std::fflush(stdout);
}

void Log_ConnectLibrarySinks()
{
  // base/ sends its conversion errors at level 2, the log's error level, so levels pass through.
  Base_SetDiagnosticSink([](int level, const char* text) { Log_Write(level, text); });
  Plat_SetLogSink([](int level, const char* text) { Log_Printf(level, "%s\n", text); });
}

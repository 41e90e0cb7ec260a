// The fake host's recorded state and its text conversions.
#include "testing/fake_host/fake_host_private.h"

#include "base/utf.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>

namespace
{

// Kept outside the mutex so that counting a call takes no lock.
std::array<std::atomic<uint32_t>, kHostApiFilledEntryCount> s_callCounts;
std::mutex s_mutex; // guards everything below
std::vector<SFakeHostLogLine> s_log;
std::u16string s_exeDir = u"./";
std::u16string s_userDataDir = u"./";
double s_timeMS = 0.0;
bool s_netplayActive = false;
// One buffer per index, so resizing one leaves pointers to the others valid.
std::map<uint32_t, std::vector<uint8_t>> s_frameBuffers;

} // namespace

void FakeHost_Count(int entry)
{
  // Numbers outside the filled range are ignored, which protects the array. Relaxed order is
  // enough because no other data is published through the counters.
  if (entry >= 0 && entry < kHostApiFilledEntryCount)
    s_callCounts[entry].fetch_add(1, std::memory_order_relaxed);
}

void FakeHost_AddLogLine(int32_t level, std::string format)
{
  std::lock_guard lock(s_mutex);
  s_log.push_back({level, std::move(format)});
}

void FakeHost_Reset()
{
  // The counters are cleared before the lock is taken, so the reset is not one atomic step; calls
  // made meanwhile may or may not be counted.
  for (auto& count : s_callCounts)
    count.store(0);
  std::lock_guard lock(s_mutex);
  s_log.clear();
  s_exeDir = u"./";
  s_userDataDir = u"./";
  s_timeMS = 0.0;
  s_netplayActive = false;
  // Frees the frame memory, so pointers handed out by entry 37 are dead after a reset.
  s_frameBuffers.clear();
}

uint32_t FakeHost_CallCount(int entry)
{
  if (entry < 0 || entry >= kHostApiFilledEntryCount)
    return 0;
  return s_callCounts[entry].load();
}

std::vector<SFakeHostLogLine> FakeHost_LogLines()
{
  std::lock_guard lock(s_mutex);
  // Returns a copy made under the lock, so the test can walk it while other threads go on logging.
  return s_log;
}

bool FakeHost_LogContains(std::string_view text)
{
  std::lock_guard lock(s_mutex);
  for (const SFakeHostLogLine& line : s_log)
  {
    // Searches the unexpanded format, so look for its fixed text, not for printed values. An empty
    // text matches as soon as one line exists.
    if (line.format.find(text) != std::string::npos)
      return true;
  }
  return false;
}

void FakeHost_SetExeDir(std::u16string dir)
{
  std::lock_guard lock(s_mutex);
  s_exeDir = std::move(dir);
}

void FakeHost_SetUserDataDir(std::u16string dir)
{
  std::lock_guard lock(s_mutex);
  s_userDataDir = std::move(dir);
}

void FakeHost_SetTimeMS(double ms)
{
  std::lock_guard lock(s_mutex);
  s_timeMS = ms;
}

void FakeHost_SetNetplayActive(bool active)
{
  std::lock_guard lock(s_mutex);
  s_netplayActive = active;
}

// The answers below hand out references to strings a test may replace; tests set them before
// driving a plug-in, never while one runs.
const std::u16string& FakeHost_ExeDir()
{
  // No lock is taken, because a reference would outlive it anyway.
  return s_exeDir;
}
const std::u16string& FakeHost_UserDataDir()
{
  return s_userDataDir;
}

double FakeHost_TimeMS()
{
  std::lock_guard lock(s_mutex);
  return s_timeMS;
}

bool FakeHost_NetplayActive()
{
  std::lock_guard lock(s_mutex);
  return s_netplayActive;
}

void* FakeHost_FrameBuffer(uint32_t index, size_t bytes)
{
  std::lock_guard lock(s_mutex);
  std::vector<uint8_t>& buffer = s_frameBuffers[index];
  // The first request for an index creates its buffer. Resizing keeps the bytes that still fit and
  // zeroes new ones; growth may move the data, so earlier pointers for this index must be dropped.
  buffer.resize(bytes);
  return buffer.data();
}

std::string FakeHost_PathToUtf8(const char16_t* path)
{
  std::string out;
  // The null test comes first because a view cannot be built from a null pointer.
  if (path == nullptr || !Utf_Utf16ToUtf8(std::u16string_view(path), out))
    return {};
  return out;
}

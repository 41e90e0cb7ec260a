// The fake host's recorded state and its text conversions.
#include "testing/fake_host/fake_host_private.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>

namespace
{

std::array<std::atomic<uint32_t>, kHostApiFilledEntryCount> s_callCounts;
std::mutex s_mutex; // guards everything below
std::vector<SFakeHostLogLine> s_log;
std::u16string s_exeDir = u"./";
std::u16string s_userDataDir = u"./";
double s_timeMS = 0.0;
bool s_netplayActive = false;
std::map<uint32_t, std::vector<uint8_t>> s_frameBuffers;

bool IsHighSurrogate(char16_t c)
{
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c)
{
  return c >= 0xDC00 && c <= 0xDFFF;
}

void AppendUtf8(std::string* out, uint32_t cp)
{
  if (cp < 0x80)
  {
    out->push_back(static_cast<char>(cp));
    return;
  }
  if (cp < 0x800)
  {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
  }
  else if (cp < 0x10000)
  {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  }
  else
  {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  }
  out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

// Decodes one UTF-8 sequence at in[*pos]; rejects overlong forms, surrogates and values above
// U+10FFFF.
bool DecodeUtf8(std::string_view in, size_t* pos, uint32_t* cp)
{
  const uint8_t lead = static_cast<uint8_t>(in[*pos]);
  int extra = 0;
  uint32_t value = 0;
  uint32_t minimum = 0;
  if (lead < 0x80)
    value = lead;
  else if ((lead & 0xE0) == 0xC0)
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  else if ((lead & 0xF0) == 0xE0)
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  else if ((lead & 0xF8) == 0xF0)
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  else
    return false;
  if (in.size() - *pos <= static_cast<size_t>(extra))
    return false;
  for (int i = 1; i <= extra; i++)
  {
    const uint8_t c = static_cast<uint8_t>(in[*pos + i]);
    if ((c & 0xC0) != 0x80)
      return false;
    value = (value << 6) | (c & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return false;
  *pos += extra + 1;
  *cp = value;
  return true;
}

} // namespace

void FakeHost_Count(int entry)
{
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
  for (auto& count : s_callCounts)
    count.store(0);
  std::lock_guard lock(s_mutex);
  s_log.clear();
  s_exeDir = u"./";
  s_userDataDir = u"./";
  s_timeMS = 0.0;
  s_netplayActive = false;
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
  return s_log;
}

bool FakeHost_LogContains(std::string_view text)
{
  std::lock_guard lock(s_mutex);
  for (const SFakeHostLogLine& line : s_log)
  {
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
  buffer.resize(bytes);
  return buffer.data();
}

bool FakeHost_Utf16ToUtf8(std::string* out, std::u16string_view in)
{
  out->clear();
  for (size_t i = 0; i < in.size(); i++)
  {
    uint32_t cp = in[i];
    if (IsHighSurrogate(in[i]))
    {
      if (i + 1 >= in.size() || !IsLowSurrogate(in[i + 1]))
        return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      i++;
    }
    else if (IsLowSurrogate(in[i]))
    {
      return false;
    }
    AppendUtf8(out, cp);
  }
  return true;
}

bool FakeHost_Utf8ToUtf16(std::u16string* out, std::string_view in)
{
  out->clear();
  size_t pos = 0;
  while (pos < in.size())
  {
    uint32_t cp = 0;
    if (!DecodeUtf8(in, &pos, &cp))
      return false;
    if (cp >= 0x10000)
    {
      out->push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
    else
    {
      out->push_back(static_cast<char16_t>(cp));
    }
  }
  return true;
}

std::string FakeHost_PathToUtf8(const char16_t* path)
{
  std::string out;
  if (path == nullptr || !FakeHost_Utf16ToUtf8(&out, std::u16string_view(path)))
    return {};
  return out;
}

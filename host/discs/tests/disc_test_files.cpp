/*
 * Supplies the disc tests with files held in memory, a capture of log text, and wrappers around
 * command-line tools. The static functions in CMemoryFiles' hooks get their object back through
 * the user pointer; Open records the path of the file it returns, and Size, ReadAt and PathOf look
 * it up by the file's address. CLogCapture directs the global log sink into one shared string, so
 * two captures must not overlap.
 */
#include "host/discs/tests/disc_test_files.h"

#include "base/log.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
std::mutex s_logMutex;
std::string s_logText;

// Serves both level checks of the sink, so neither of them filters anything out of the captured
// text.
bool LogEnabled()
{
  return true;
}

void LogWrite(int32_t, const char* text)
{
  std::lock_guard<std::mutex> lock(s_logMutex);
  s_logText += text;
}

const SLogSink s_sink = {LogEnabled, LogEnabled, LogWrite};
} // namespace

// The hooks store `this`, so they are tied to this object's address and must not outlive it.
CMemoryFiles::CMemoryFiles() : m_hooks{this, ReadAll, Open, Size, ReadAt, List, Resolve} {}

void CMemoryFiles::Add(const std::u16string& path, std::vector<uint8_t> bytes)
{
  m_files[path] = std::move(bytes);
}

void CMemoryFiles::AddText(const std::u16string& path, std::string_view text)
{
  Add(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The empty entry in m_files lets Open find the path, while Size reports the given number. Reads
// return 0 bytes, so a huge file can be claimed without its memory.
void CMemoryFiles::AddSized(const std::u16string& path, uint64_t size)
{
  m_files[path] = {};
  m_sizes[path] = size;
}

// Resolve looks links up by normalized path, so `path` must be given in that form. The target is
// returned as it is: a link to a link is not followed further.
void CMemoryFiles::AddLink(const std::u16string& path, const std::u16string& target)
{
  m_links[path] = target;
}

std::u16string CMemoryFiles::PathOf(const CZorvaneFile* file) const
{
  auto it = m_opened.find(file);
  return it == m_opened.end() ? std::u16string() : it->second;
}

// Looks the path up exactly as given; links and normalization apply in Open.
bool CMemoryFiles::ReadAll(void* user, std::u16string_view path, std::vector<uint8_t>& out)
{
  auto* self = static_cast<CMemoryFiles*>(user);
  auto it = self->m_files.find(std::u16string(path));
  if (it == self->m_files.end())
    return false;
  out = it->second;
  return true;
}

std::shared_ptr<CZorvaneFile> CMemoryFiles::Open(void* user, std::u16string_view path)
{
  auto* self = static_cast<CMemoryFiles*>(user);
  std::u16string resolved = Resolve(user, path);
  if (!self->m_files.count(resolved))
    return nullptr;
  auto file = std::make_shared<CZorvaneFile>();
  self->m_opened[file.get()] = resolved;
  // Keeps the file alive as long as this object, so its address cannot be reused for another file
  // while m_opened still maps it to this path.
  self->m_keep.push_back(file);
  return file;
}

uint64_t CMemoryFiles::Size(void* user, CZorvaneFile& file)
{
  auto* self = static_cast<CMemoryFiles*>(user);
  const std::u16string& path = self->m_opened.at(&file);
  auto sized = self->m_sizes.find(path);
  return sized != self->m_sizes.end() ? sized->second : self->m_files.at(path).size();
}

size_t CMemoryFiles::ReadAt(void* user, CZorvaneFile& file, uint64_t offset, void* dst, size_t n)
{
  auto* self = static_cast<CMemoryFiles*>(user);
  const std::vector<uint8_t>& bytes = self->m_files.at(self->m_opened.at(&file));
  // Must come before the subtraction below, which would wrap around for an offset past the end.
  // With 10 bytes, offset 8 and n = 4, the read returns 2.
  if (offset >= bytes.size())
    return 0;
  size_t count = std::min<uint64_t>(n, bytes.size() - offset);
  std::memcpy(dst, bytes.data() + offset, count);
  return count;
}

bool CMemoryFiles::List(void* user, std::u16string_view folder, std::vector<std::u16string>& names)
{
  auto* self = static_cast<CMemoryFiles*>(user);
  for (const auto& [path, bytes] : self->m_files)
  {
    // Matches the files directly in the folder, not those in deeper ones. Names are appended to
    // what the caller passed.
    if (File_GetPathDir(path) == folder)
      names.push_back(File_GetFileName(path));
  }
  return true;
}

std::u16string CMemoryFiles::Resolve(void* user, std::u16string_view path)
{
  auto* self = static_cast<CMemoryFiles*>(user);
  std::u16string normal = File_NormalizePath(path);
  auto it = self->m_links.find(normal);
  return it == self->m_links.end() ? normal : it->second;
}

CLogCapture::CLogCapture()
{
  std::lock_guard<std::mutex> lock(s_logMutex);
  s_logText.clear();
  Log_SetSink(&s_sink);
}

CLogCapture::~CLogCapture()
{
  Log_SetSink(nullptr);
}

std::string CLogCapture::Text() const
{
  std::lock_guard<std::mutex> lock(s_logMutex);
  return s_logText;
}

bool HaveTool(const std::string& name)
{
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns an empty string if the command cannot be started; its exit status is not reported.
std::string RunForOutput(const std::string& command)
{
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Rows like "  3: 00:02:23  000023 audio ..."; "170: ..." is the lead-out.
std::map<int, int> CdInfoTracks(const std::string& cuePath)
{
  const std::string text = RunForOutput("cd-info --no-header --no-device-info --no-disc-mode --no-analyze --quiet "
                                        "--cue-file '" + cuePath + "' 2>/dev/null");
  std::map<int, int> lsn;
  size_t at = 0;
  while (at < text.size())
  {
    // Without a final newline find returns npos, and the end of the text is used instead.
    const size_t end = std::min(text.find('\n', at), text.size());
    int number = 0, m = 0, s = 0, f = 0, sector = 0;
    // Only rows with all five numbers count, which skips headings. "  3: 00:02:23  000023 audio"
    // stores 23 under track 3; %d reads the zero-padded sector as decimal.
    if (std::sscanf(text.substr(at, end - at).c_str(), " %d: %d:%d:%d %d", &number, &m, &s, &f, &sector) == 5)
      lsn[number] = sector;
    at = end + 1;
  }
  return lsn;
}

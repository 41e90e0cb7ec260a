#include "host/discs/tests/disc_test_files.h"

#include "base/log.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"

#include <cstring>
#include <mutex>

namespace
{
std::mutex s_logMutex;
std::string s_logText;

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

CMemoryFiles::CMemoryFiles() : m_hooks{this, ReadAll, Open, Size, ReadAt, List, Resolve} {}

void CMemoryFiles::Add(const std::u16string& path, std::vector<uint8_t> bytes)
{
  m_files[path] = std::move(bytes);
}

void CMemoryFiles::AddText(const std::u16string& path, std::string_view text)
{
  Add(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void CMemoryFiles::AddSized(const std::u16string& path, uint64_t size)
{
  m_files[path] = {};
  m_sizes[path] = size;
}

void CMemoryFiles::AddLink(const std::u16string& path, const std::u16string& target)
{
  m_links[path] = target;
}

std::u16string CMemoryFiles::PathOf(const CZorvaneFile* file) const
{
  auto it = m_opened.find(file);
  return it == m_opened.end() ? std::u16string() : it->second;
}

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

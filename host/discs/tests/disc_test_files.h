// Files held in memory for the sheet readers, and a log sink that keeps what was logged.
#pragma once

#include "host/discs/disc_files.h"

#include <map>
#include <string_view>
#include <string>
#include <vector>

class CMemoryFiles
{
public:
  CMemoryFiles();
  void Add(const std::u16string& path, std::vector<uint8_t> bytes);
  void AddText(const std::u16string& path, std::string_view text);
  /// A file that reports `size` bytes and reads as zeros (large discs without the memory).
  void AddSized(const std::u16string& path, uint64_t size);
  /// Makes `path` a symbolic link to `target` (both resolved lexically otherwise).
  void AddLink(const std::u16string& path, const std::u16string& target);
  const SDiscFileHooks& Hooks() const { return m_hooks; }
  /// The path a file handed out by the hooks was opened under.
  std::u16string PathOf(const CZorvaneFile* file) const;

private:
  static bool ReadAll(void* user, std::u16string_view path, std::vector<uint8_t>& out);
  static std::shared_ptr<CZorvaneFile> Open(void* user, std::u16string_view path);
  static uint64_t Size(void* user, CZorvaneFile& file);
  static size_t ReadAt(void* user, CZorvaneFile& file, uint64_t offset, void* dst, size_t n);
  static bool List(void* user, std::u16string_view folder, std::vector<std::u16string>& names);
  static std::u16string Resolve(void* user, std::u16string_view path);

  std::map<std::u16string, std::vector<uint8_t>> m_files;
  std::map<std::u16string, std::u16string> m_links;
  std::map<std::u16string, uint64_t> m_sizes;
  std::map<const CZorvaneFile*, std::u16string> m_opened;
  std::vector<std::shared_ptr<CZorvaneFile>> m_keep;
  SDiscFileHooks m_hooks;
};

/// Collects log lines while it lives.
class CLogCapture
{
public:
  CLogCapture();
  ~CLogCapture();
  std::string Text() const;
};

/// True when the named outside tool is on the PATH.
bool HaveTool(const std::string& name);
/// What a shell command writes to its standard output.
std::string RunForOutput(const std::string& command);
/// cd-info's table of contents for a sheet: the LSN of each track by number, 170 for the lead-out.
std::map<int, int> CdInfoTracks(const std::string& cuePath);

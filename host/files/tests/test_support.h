// Helpers shared by the host core tests: a scratch folder per test and small file helpers.
#pragma once

#include "host/files/file_object.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

/// A fresh folder under the system's temporary folder, removed with its contents at the end.
class CScratchDir
{
public:
  CScratchDir();
  ~CScratchDir();
  const std::filesystem::path& Path() const { return m_path; }
  /// The folder as UTF-16 with a trailing '/'.
  std::u16string Folder() const;
  /// Writes bytes to a file below the folder (parents created).
  void Write(const std::string& relative, const std::vector<uint8_t>& bytes) const;
  void Write(const std::string& relative, const std::string& text) const;

private:
  std::filesystem::path m_path;
};

std::vector<uint8_t> ReadDiskFile(const std::filesystem::path& path);
std::vector<uint8_t> Bytes(const std::string& text);
std::u16string U16(const std::string& ascii);

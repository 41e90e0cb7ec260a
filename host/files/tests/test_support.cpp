/*
 * Gives each test its own scratch folder and converts between test literals, bytes and UTF-16
 * text. The conversions widen unit by unit, so text passed to them must be ASCII.
 */
#include "host/files/tests/test_support.h"

#include <atomic>
#include <fstream>
#include <random>

CScratchDir::CScratchDir()
{
  // The counter keeps folders of one process apart even if the random number repeats; the random
  // number separates processes.
  static std::atomic<uint32_t> s_counter{0};
  std::random_device random;
  m_path = std::filesystem::temp_directory_path() /
           ("zorv-hostcore-" + std::to_string(random()) + "-" + std::to_string(s_counter++));
  std::filesystem::create_directories(m_path);
}

CScratchDir::~CScratchDir()
{
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code error;
  std::filesystem::remove_all(m_path, error);
}

std::u16string CScratchDir::Folder() const
{
  return U16(m_path.string() + "/");
}

void CScratchDir::Write(const std::string& relative, const std::vector<uint8_t>& bytes) const
{
  std::filesystem::path path = m_path / relative;
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the file can be read back at
  // once.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void CScratchDir::Write(const std::string& relative, const std::string& text) const
{
  Write(relative, Bytes(text));
}

std::vector<uint8_t> ReadDiskFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Bytes(const std::string& text)
{
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::u16string U16(const std::string& ascii)
{
  return std::u16string(ascii.begin(), ascii.end());
}

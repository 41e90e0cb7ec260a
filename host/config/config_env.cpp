// Default services of the configuration: files through the C++ standard library (until start-up
// installs the host's file layer and log through Config_SetEnv), secrets through the platform's
// protected data, with the key file in the configuration's user data folder.
#include "host/config/config_env.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/utf.h"
#include "platform/protect.h"

namespace
{
SConfigEnv s_env = Config_StandardEnv();

void LogToStderr(int level, const char* text)
{
  const char* prefix = level == 2 ? "Error: " : level == 1 ? "Warning: " : "";
  std::fprintf(stderr, "%s%s", prefix, text);
}

bool ReadWholeFile(const std::u16string& path16, std::string& bytes)
{
  const std::string path = Utf_ToUtf8(path16);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kConfigMaxFileBytes)
    return false;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFileReplacing(const std::u16string& path16, std::string_view bytes)
{
  const std::string path = Utf_ToUtf8(path16);
  const std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f)
    return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool flushed = std::fflush(f) == 0;
  const bool closed = std::fclose(f) == 0;
  std::error_code ec;
  if (written && flushed && closed)
  {
    std::filesystem::rename(temp, path, ec);
    if (!ec)
      return true;
  }
  std::filesystem::remove(temp, ec);
  return false;
}

bool FileExists(const std::u16string& path)
{
  std::error_code ec;
  return std::filesystem::is_regular_file(Utf_ToUtf8(path), ec);
}
SPlatProtectScope ProtectScope()
{
  SPlatProtectScope scope;
  scope.keyFolder = Utf_ToUtf8(s_env.userDataDir);
  return scope;
}

bool ProtectWithUserKey(std::string_view plain, std::string& sealed)
{
  std::vector<uint8_t> blob;
  if (!Plat_ProtectData(plain.data(), plain.size(), &blob, ProtectScope()))
    return false;
  sealed.assign(blob.begin(), blob.end());
  return true;
}

bool UnprotectWithUserKey(std::string_view sealed, std::string& plain)
{
  std::vector<uint8_t> data;
  if (!Plat_UnprotectData(sealed.data(), sealed.size(), &data, ProtectScope()))
    return false;
  plain.assign(data.begin(), data.end());
  return true;
}
} // namespace

SConfigEnv Config_StandardEnv()
{
  SConfigEnv env;
  env.log = LogToStderr;
  env.readFile = ReadWholeFile;
  env.writeFile = WriteFileReplacing;
  env.fileExists = FileExists;
  env.protect = ProtectWithUserKey;
  env.unprotect = UnprotectWithUserKey;
  return env;
}

void Config_SetEnv(const SConfigEnv& env)
{
  s_env = env;
}

const SConfigEnv& Config_GetEnv()
{
  return s_env;
}

// Standard-library file and log services for the configuration, used until the host's file
// layer and log are installed through Config_SetEnv.
#include "host/config/config_env.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace
{
SConfigEnv s_env = Config_StandardEnv();

void LogToStderr(int level, const char* text)
{
  const char* prefix = level == 2 ? "Error: " : level == 1 ? "Warning: " : "";
  std::fprintf(stderr, "%s%s", prefix, text);
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFileReplacing(const std::string& path, std::string_view bytes)
{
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

bool FileExists(const std::string& path)
{
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}
} // namespace

SConfigEnv Config_StandardEnv()
{
  SConfigEnv env;
  env.log = LogToStderr;
  env.readFile = ReadWholeFile;
  env.writeFile = WriteFileReplacing;
  env.fileExists = FileExists;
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

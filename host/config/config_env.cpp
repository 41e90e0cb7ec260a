// Default services of the configuration: the host's file layer (mounted archives included, writes
// through a temporary file renamed over the old one), the host's log, and the platform's
// protected data with the key file in the configuration's user data folder.
#include "host/config/config_env.h"

#include <vector>

#include "base/utf.h"
#include "host/files/file_object.h"
#include "base/log.h"
#include "platform/protect.h"

namespace
{
SConfigEnv s_env = Config_StandardEnv();

bool ReadThroughFileLayer(const std::u16string& path, std::string& bytes)
{
  std::vector<uint8_t> data;
  uint64_t size = 0;
  if (!File_ReadAll(data, size, path, kConfigMaxFileBytes))
    return false;
  bytes.assign(data.begin(), data.end());
  return true;
}

bool WriteThroughFileLayer(const std::u16string& path, std::string_view bytes)
{
  return File_WriteAll(bytes.data(), bytes.size(), path) == bytes.size();
}

bool ExistsInFileLayer(const std::u16string& path)
{
  return File_Exists(path);
}

void LogThroughHostLog(int level, const char* text)
{
  Log_Write(level, text);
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
  env.log = LogThroughHostLog;
  env.readFile = ReadThroughFileLayer;
  env.writeFile = WriteThroughFileLayer;
  env.fileExists = ExistsInFileLayer;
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

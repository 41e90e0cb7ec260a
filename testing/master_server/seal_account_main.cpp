// zorv_seal_account: writes a master-service account into a user folder's configuration, the
// password sealed with that folder's key, so an end-to-end test can start the program logged in
// without typing. With --netplay it writes the netplay session password instead, sealed the same
// way, so a test can host or join a session with one. Test use only, never shipped.
//   zorv_seal_account --user-folder DIR --name NAME < password
//   zorv_seal_account --user-folder DIR --netplay < password
// The password is the first line of standard input (never an argument: arguments are visible to
// every user of the machine). Other settings already in the file are kept.
#include "base/utf.h"
#include "host/config/config.h"
#include "host/config/config_env.h"
#include "host/config/config_settings.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace
{
int Usage()
{
  std::fprintf(stderr, "usage: zorv_seal_account --user-folder DIR (--name NAME | --netplay) < password\n");
  return 2;
}

// Text of 1 to N-1 UTF-16 units into an N-unit setting; false when it is empty, too long or not
// UTF-8.
template <size_t N>
bool CopySetting(const std::string& utf8, char16_t (&field)[N])
{
  std::u16string text;
  if (utf8.empty() || !Utf_Utf8ToUtf16(utf8, text) || text.size() >= std::size(field))
    return false;
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy(text.begin(), text.end(), field);
  sodium_memzero(text.data(), text.size() * sizeof(char16_t));
  return true;
}
} // namespace

int main(int argc, char** argv)
{
  std::string folder;
  std::string name;
  bool netplay = false;
  for (int i = 1; i < argc; ++i)
  {
    if (std::strcmp(argv[i], "--netplay") == 0)
      netplay = true;
    else if (i + 1 < argc && std::strcmp(argv[i], "--user-folder") == 0)
      folder = argv[++i];
    else if (i + 1 < argc && std::strcmp(argv[i], "--name") == 0)
      name = argv[++i];
    else
      return Usage();
  }
  if (folder.empty() || name.empty() == !netplay)
    return Usage();
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r')
    password.pop_back();

  SConfigEnv env = Config_StandardEnv();
  env.log = [](int level, const char* text) {
    if (level > 0)
      std::fputs(text, stderr);
  };
  std::u16string folder16;
  if (!Utf_Utf8ToUtf16(folder, folder16))
    return Usage();
  env.userDataDir = folder16;
  Config_SetEnv(env);
  Config_LoadMainFile();
  CZorvaneConfig* config = Config_GetCurrent();
  if (!config)
  {
    std::fprintf(stderr, "zorv_seal_account: the configuration could not be loaded\n");
    return 1;
  }
  Config_LoadApply(*config, false);

  bool copied = false;
  if (netplay)
    copied = CopySetting(password, g_Settings.Network.Password);
  else
    copied = CopySetting(name, g_Settings.Network.ZorUserName) && CopySetting(password, g_Settings.Network.ZorUserPass);
  sodium_memzero(password.data(), password.size());
  if (!copied)
  {
    std::fprintf(stderr, netplay ? "zorv_seal_account: the password must be 1-127 characters of UTF-8\n"
                                 : "zorv_seal_account: the name and the password must be 1-31 characters of UTF-8\n");
    Config_Release();
    return 2;
  }
  const bool saved = Config_Save(*config);
  sodium_memzero(g_Settings.Network.ZorUserPass, sizeof(g_Settings.Network.ZorUserPass));
  sodium_memzero(g_Settings.Network.Password, sizeof(g_Settings.Network.Password));
  Config_Release();
  if (!saved)
  {
    std::fprintf(stderr, "zorv_seal_account: the configuration could not be written\n");
    return 1;
  }
  return 0;
}

// Loads, applies and saves a configuration file made of the fuzz input, as the main file and as
// a per-content file, with overrides against whatever keys it holds. Files live in memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/config/config.h"
#include "host/config/fuzz/bindings_fuzz_env.h"
#include "host/config/prefs.h"

namespace
{
std::string s_input;
std::string s_saved;

bool ReadInput(const std::u16string&, std::string& bytes)
{
  bytes = s_input;
  return true;
}

bool KeepOutput(const std::u16string&, std::string_view bytes)
{
  s_saved.assign(bytes);
  return true;
}

bool Exists(const std::u16string&)
{
  return true;
}

// Reversible stand-in: the fuzzer reaches both the sealed and the refused path.
bool Seal(std::string_view plain, std::string& sealed)
{
  sealed = "S" + std::string(plain);
  return true;
}

bool Unseal(std::string_view sealed, std::string& plain)
{
  if (sealed.empty() || sealed[0] != 'S')
    return false;
  plain.assign(sealed.substr(1));
  return true;
}

void StepEveryPreference()
{
  char16_t text[kPrefTextSize];
  for (const SPrefDef& def : Pref_GetBuiltinPrefs())
  {
    SSettingDesc desc;
    if (!Pref_InitBuiltinDesc(desc, def, g_Settings))
      continue;
    desc.next(&desc, 1);
    desc.text(text, &desc, 1, nullptr);
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const bool s_init = []
  {
    SConfigEnv env;
    env.readFile = ReadInput;
    env.writeFile = KeepOutput;
    env.fileExists = Exists;
    env.protect = Seal;
    env.unprotect = Unseal;
    env.userDataDir = u"/fuzz";
    Config_SetEnv(env);
    return true;
  }();
  (void)s_init;
  if (size == 0)
    return 0;
  const bool perContent = data[0] & 1;
  s_input.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  Config_GetDefaultSettings(g_Settings);
  FuzzBindings_Prepare();

  SConfigCommandLine cmd;
  cmd.overrides = {
      {"VSync", "1", "Video"}, {"ContentScale", "2.5", "Video"}, {"StringsPath", "x", ""}, {"Flag", "yes", ""}};
  Config_SetCommandLine(cmd);
  Config_LoadMainFile();
  if (perContent)
    Config_LoadFile(u"/fuzz/content.zorvcfg", true);
  CZorvaneConfig* config = Config_GetCurrent();
  Config_LoadApply(*config, true);
  const char16_t* text = nullptr;
  Config_GetString(&text, config->document.get(), "ScreenEffect", nullptr);
  StepEveryPreference();
  FuzzBindings_Exercise();
  Config_Save(*config);
  // What was saved must load again.
  s_input = s_saved;
  Config_LoadFile(u"/fuzz/again.zorvcfg", false);
  Config_Release();
  return 0;
}

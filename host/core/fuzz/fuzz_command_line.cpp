// The tokenizer over arbitrary UTF-16 text, then the option table on what it made through the
// channel for launch strings from outside (options that touch files are not on that channel).
#include "host/core/command_line.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::u16string text(size / 2, u'\0');
  std::memcpy(text.data(), data, text.size() * 2);
  Host_TokenizeCommandLine(text.c_str());
  for (const std::u16string& arg : Host_GetArgumentVector())
  {
    if (arg.size() > kCmdMaxArgUnits)
      __builtin_trap();
  }
  Host_ParseCommandLine(ECmdChannel::SteamLaunch);
  Host_ResetCommandLine();
  return 0;
}

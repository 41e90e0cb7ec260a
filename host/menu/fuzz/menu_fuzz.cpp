// Builds a menu from the fuzz input: with a first byte of 'D' the rest is a whole definition, any
// other first byte makes the rest the machine's fragment, spliced into the embedded definition.
// The tree is then walked with a few input steps and laid out without a video plug-in.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/config/config_settings.h"
#include "host/menu/menu.h"
#include "plugin_api/machine_api.h"

namespace
{
std::string s_fragment;

const char* Fragment(int32_t* size)
{
  *size = int32_t(s_fragment.size());
  return s_fragment.data();
}

const char* ShortName()
{
  return "KI";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  Config_GetDefaultSettings(g_Settings);
  SMachineApi machine{};
  machine.MachineApi_GetMenuText = Fragment;
  machine.MachineApi_GetShortName = ShortName;
  SMenuSource source;
  source.useHostMachine = false;
  source.machine = &machine;
  std::string definition;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] == 'D')
  {
    definition = rest;
    source.definition = &definition;
    s_fragment.clear();
  }
  else
  {
    s_fragment = rest;
  }
  CZorvaneMenu menu(nullptr, source);
  Menu_SelectInitialRow(menu);
  for (uint32_t bits : {0x10u, 0x2u, 0x10u, 0x1u, 0x8u, 0x20u, 0x4u, 0x40u})
  {
    Menu_HandleInput(menu, nullptr, bits, bits);
    Menu_RefreshVisibleNodes(menu, double(bits));
  }
  return 0;
}

// The window shell's part in opening the devices.
#include "host/plugins/device_hooks.h"

namespace
{
SDeviceHooks s_hooks;
} // namespace

void Plugin_SetDeviceHooks(const SDeviceHooks& hooks)
{
  s_hooks = hooks;
}

const SDeviceHooks& Plugin_GetDeviceHooks()
{
  return s_hooks;
}

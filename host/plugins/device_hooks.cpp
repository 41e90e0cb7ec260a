// The window shell's part in opening the devices.
#include "host/plugins/device_hooks.h"

SDeviceHooks g_DeviceHooks;

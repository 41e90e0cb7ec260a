// The two exports of Zorvane_Input_DirectInput_Multi.
#include "input_directinput/input_plugin.h"

// Reports the API version and, for a non-null record, stores the host pointer and fills in the
// slots.
ZORV_PLUGIN_EXPORT int32_t ZorvanePlugin_GetAPIVersion()
{
  return kZorvanePluginApiVersion;
}

ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi* host)
{
  if (!record)
    return false;
  InputPlugin_FillRecord(record, host);
  return true;
}

// The two exports of Zorvane_Other_MMDev_Multi.
#include "capture_mmdev/mmdev_plugin.h"

// Hands the host the plug-in's API version and its filled record; only a null record makes
// initialisation fail.
ZORV_PLUGIN_EXPORT int32_t ZorvanePlugin_GetAPIVersion()
{
  return kZorvanePluginApiVersion;
}

ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi* host)
{
  if (!record)
    return false;
  MMDevPlugin_FillRecord(record, host);
  return true;
}

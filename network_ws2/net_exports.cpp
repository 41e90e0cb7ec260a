// The two exports of Zorvane_Network_WS2_Multi.
#include "network_ws2/net_plugin.h"

ZORV_PLUGIN_EXPORT int32_t ZorvanePlugin_GetAPIVersion()
{
  return kZorvanePluginApiVersion;
}

ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi* host)
{
  // A null record is the one failure here; host is handed to NetworkPlugin_FillRecord as given,
  // null or not.
  if (!record)
    return false;
  NetworkPlugin_FillRecord(record, host);
  return true;
}

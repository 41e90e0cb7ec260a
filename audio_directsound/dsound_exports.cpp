// The two exports of Zorvane_Audio_DirectSound_Multi.
#include "audio_directsound/dsound_plugin.h"

// Reports the plug-in API version and, on init, fills the caller's record with the audio slots,
// refusing a null record.
ZORV_PLUGIN_EXPORT int32_t ZorvanePlugin_GetAPIVersion()
{
  return kZorvanePluginApiVersion;
}

ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi* host)
{
  if (!record)
    return false;
  DSoundPlugin_FillRecord(record, host);
  return true;
}

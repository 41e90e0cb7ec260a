// The recording video plug-in's exports and common slots.
#include "testing/fake_plugin_common.h"
#include "testing/fake_video/fake_video_private.h"

constexpr char kFakeVideoDescription[] = "Recording video component.";

ZORV_PLUGIN_EXPORT int32_t ZorvanePlugin_GetAPIVersion()
{
  return kZorvanePluginApiVersion;
}

ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi*)
{
  FakePlugin_InitCommon<kPluginTypeVideo, kFakeVideoDescription>(record);
  record->Plugin_GetExtensionAPI = FakePlugin_GetExtensionAPI<kFakeVideoControlName, &g_fakeVideoControl>;
  record->Plugin_OnUnload = FakeVideo_Unload;
  FakeVideo_FillSlots(record); // slot 3 too: the video plug-in logs it
  return true;
}

// Finding the capture table: the host's local stream for the local-audio disc, else the capture
// plug-in's, else the audio plug-in's. The capture plug-in is bound as an extension plug-in.
#include "host/plugins/extension_tables.h"

#include "host/plugins/plugin_loader.h"
#include "plugin_api/plugin_record.h"

namespace
{
constexpr char16_t kCapturePluginName[] = u"Zorvane_Other_MMDev_Multi";

struct SCaptureCache
{
  const SMMDevApi* table = nullptr;
  // Set only when the table came from the audio plug-in, so reopening that device drops no other
  // table.
  bool fromAudioPlugin = false;
  bool localAudioWanted = false;
  // Held while its table is cached, and kept even when asking for the table fails.
  std::shared_ptr<SLoadedPlugin> capturePlugin;
};
SCaptureCache s_capture;

const SMMDevApi* AskTable(const SZorvanePluginRecord& record)
{
  if (record.Plugin_GetExtensionAPI == nullptr)
    return nullptr;
  return static_cast<const SMMDevApi*>(record.Plugin_GetExtensionAPI(kMMDevApiName, nullptr));
}

// A failed load leaves the pointer null, so the next call tries again.
bool BindCapturePlugin()
{
  if (s_capture.capturePlugin)
    return true;
  CZorvanePluginLoader* loader = Plugin_GetLoader();
  if (loader == nullptr)
    return false;
  s_capture.capturePlugin = loader->LoadPlugin(kCapturePluginName, kPluginTypeExtension);
  return s_capture.capturePlugin != nullptr;
}
} // namespace

// Changes only the flag: a table already cached keeps being returned until it is forgotten.
void Host_SetLocalAudioWanted(bool wanted)
{
  s_capture.localAudioWanted = wanted;
}

void Host_ForgetCaptureTable(bool onlyFromAudioPlugin)
{
  if (onlyFromAudioPlugin && !s_capture.fromAudioPlugin)
    return;
  s_capture.table = nullptr;
  s_capture.fromAudioPlugin = false;
  // Released only on a full forget, after the table pointer taken from it is cleared.
  if (!onlyFromAudioPlugin)
    s_capture.capturePlugin.reset();
}

const SMMDevApi* Host_GetMMDevApi(bool cachedOnly)
{
  if (s_capture.table != nullptr || cachedOnly)
    return s_capture.table;
  if (s_capture.localAudioWanted)
    return s_capture.table = Host_GetLocalStreamApi();
  // Once the capture plug-in is bound and has the slot, its answer is final: a missing table or
  // failed init returns null without trying the audio plug-in.
  if (BindCapturePlugin() && s_capture.capturePlugin->record.Plugin_GetExtensionAPI != nullptr)
  {
    const SMMDevApi* table = AskTable(s_capture.capturePlugin->record);
    // Nothing is cached on failure, so the next uncached call asks and initialises again.
    if (table == nullptr || !table->MMDevApi_Init(nullptr))
      return nullptr;
    return s_capture.table = table;
  }
  // Reached only when the capture plug-in did not load or lacks the slot.
  const SZorvanePluginRecord* audio = Plugin_GetRecord(kPluginTypeAudio);
  const SMMDevApi* table = audio != nullptr ? AskTable(*audio) : nullptr;
  if (table == nullptr || !table->MMDevApi_Init(nullptr))
    return nullptr;
  s_capture.fromAudioPlugin = true;
  return s_capture.table = table;
}

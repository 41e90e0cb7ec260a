// The process's screen-effect object and the places that load and unload its effect: the video
// device opening and closing, a change of configuration, and a pick by the user.
#include "host/effects/screen_fx_host.h"

#include "base/log.h"
#include "host/config/config.h"
#include "host/config/config_settings.h"
#include "host/config/effect_options.h"
#include "host/files/file_object.h"
#include "host/plugins/plugin_choice.h"

#include <memory>

namespace
{
std::unique_ptr<SScreenFXHost> s_fx;

const char* const kDataTypeWords[] = {"uint32", "int32", "bool", "float", "float2",
                                      "float3", "float4", "float4x3", "float4x4"};

// The configuration's view of the loaded options; none while no effect with passes is loaded.
bool ListOptions(std::vector<SEffectOptionView>& out)
{
  if (!s_fx || s_fx->stack.passes.empty())
    return false;
  for (SScreenFXUserOption& option : s_fx->stack.options)
  {
    SEffectOptionView view;
    view.constant = option.constant;
    view.type = option.type >= 0 && option.type < 9 ? kDataTypeWords[option.type] : "";
    view.values = option.values ? option.values->data() : nullptr;
    out.push_back(view);
  }
  return true;
}

void LogFailed(const char16_t* name)
{
  Log_PrintfW(1, u"Failed to load selected screen effect: %ls\n", name != nullptr ? name : u"(null)");
}
} // namespace

SScreenFXHost* ScreenFX_CreateStack()
{
  ScreenFX_DestroyStack();
  s_fx = std::make_unique<SScreenFXHost>();
  ScreenFX_BuildVocabulary(s_fx->vocabulary);
  Config_SetEffectOptionsGetter(ListOptions);
  return s_fx.get();
}

void ScreenFX_DestroyStack()
{
  if (!s_fx)
    return;
  s_fx->vocabulary = SScreenFXVocabulary{};
  s_fx.reset();
  Config_SetEffectOptionsGetter(nullptr);
}

SScreenFXHost* ScreenFX_GetHost()
{
  return s_fx.get();
}

SScreenFXContext ScreenFX_CurrentContext()
{
  SScreenFXContext context;
  context.video = Plugin_GetVideoRecord();
  context.programDir = File_GetProgramDir();
  context.videoOpen = g_HostDevices.videoOpen;
  context.forceHdr = g_Settings.Video.ScreenEffectForceHDR == 1;
  return context;
}

bool ScreenFX_Load(SScreenFXHost& fx, const char16_t* name)
{
  return ScreenFX_LoadWith(fx, name, ScreenFX_CurrentContext());
}

bool ScreenFX_LoadSelected(const char16_t* name)
{
  if (!s_fx)
    return false;
  const bool loaded = ScreenFX_Load(*s_fx, name);
  // Without the front end there is nobody to notify, so the log says it.
  if (!loaded)
    LogFailed(name);
  return loaded;
}

void ScreenFX_OnVideoOpened()
{
  CZorvaneConfig* config = Config_GetCurrent();
  const char16_t* name = nullptr;
  if (config == nullptr || !Config_GetString(&name, config->document.get(), "ScreenEffect", nullptr))
    return;
  if (name[0] != u'\0' && s_fx && !ScreenFX_Load(*s_fx, name))
    LogFailed(name);
  Config_ReadScreenEffectOptions(*config);
}

void ScreenFX_OnVideoClosing()
{
  if (CZorvaneConfig* config = Config_GetCurrent())
    Config_WriteScreenEffectOptions(*config);
  if (s_fx)
    ScreenFX_Unload(*s_fx, Plugin_GetVideoRecord());
}

void ScreenFX_FollowConfiguration(CZorvaneConfig& config, const char16_t* name)
{
  if (name != nullptr && name[0] != u'\0')
  {
    if (s_fx && !ScreenFX_Load(*s_fx, name))
      LogFailed(name);
    Config_ReadScreenEffectOptions(config);
    return;
  }
  // An effect without passes counts as none: nothing to unload.
  if (s_fx && !s_fx->stack.passes.empty() && !ScreenFX_Load(*s_fx, nullptr))
    LogFailed(nullptr);
}

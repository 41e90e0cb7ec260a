// Per-content configuration: the host follows the content it runs. A ".zorvcfg" beside the content
// becomes the current configuration while that content runs and is written back when it is left;
// without one the main configuration is current.
// Calls into neighbours that do not exist yet (host audio's helper caches, the
// script VM) are marked "Not yet:" where they belong.
//
// Deliberate deviations:
//   - The VR lens name may not lead out of Data/Lenses/ (checked after resolving links); such a
//     name is logged and no lens is loaded. A lens file that reads short is not handed on.
//   - A restart request that the new settings raise is dropped for each of the two request words
//     (the plug-in reload level and the frame step's restart) that was clear on entry.
//   - Built-in content (a name that begins with '*') has no per-content configuration.
//   - A switch holds the runner's machine lock throughout: the settings and binding tables it
//     rewrites are read by the machine-input gathering inside every frame, on the producer.
//   - When new content fails to start, the configuration that was current before it comes back
//     (re-read from its file, which the switch had just written); the failed content's file is
//     not rewritten, since that content never ran.
//   - A script module beside the content is not loaded on sight: the user is asked first (see
//     FollowContentModule), and without a front end to ask it is not loaded.
#include "host/content/content_load.h"
#include "host/content/content_private.h"

#include "base/utf.h"
#include "host/audio/fft.h"
#include "host/config/config.h"
#include "host/run/run_script_vm.h"
#include "host/frontend/frontend.h"
#include "host/effects/screen_fx_host.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/plugins/extension_tables.h"
#include "host/plugins/host_api.h"
#include "host/plugins/host_state.h"
#include "host/run/frame_state.h"
#include "base/log.h"
#include "host/plugins/plugin_choice.h"
#include "host/shell/window_shell.h"
#include "host/run/host_runner.h"
#include "host/run/netplay_hooks.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr char16_t kContentConfigExtension[] = u".zorvcfg";

struct SDisplaySnapshot
{
  std::u16string display;
  int32_t width, height, bitDepth, frequency, mode;

  bool operator==(const SDisplaySnapshot&) const = default;
};

SDisplaySnapshot TakeDisplaySnapshot()
{
  const SVideoSettings& v = g_Settings.Video;
  return {std::u16string(v.Display, std::char_traits<char16_t>::length(v.Display)),
          v.DisplayWidth,
          v.DisplayHeight,
          v.DisplayBitDepth,
          v.DisplayFrequency,
          v.DisplayMode};
}

// Built-in content ("*VirtualCart_...", "*VirtualDisc_...") names no file, so nothing lies beside
// it; its name would otherwise be looked up in the working folder.
bool IsVirtualContent(std::u16string_view contentPath)
{
  return !contentPath.empty() && contentPath[0] == u'*';
}

bool IsPerContentCurrent()
{
  const CZorvaneConfig* config = Config_GetCurrent();
  return config != nullptr && config->perContent != 0;
}

void DropTransientState()
{
  Host_CancelContentRequests();
  g_FrameStep.fastForwardActive.store(false);
  g_FrameStep.rewindActive.store(false);
  Audio_ClearHelperCaches();
  Run_ResetFrameRing();
}

void ClearImageInputs()
{
  const SZorvanePluginRecord* video = Plugin_GetVideoRecord();
  if (video != nullptr && video->VideoPlugin_SetImageInputs != nullptr)
    video->VideoPlugin_SetImageInputs(nullptr, nullptr, false);
}

// A root-level string of the configuration, or null when absent, not a string or not valid UTF-8
// (that last one is reported).
const char16_t* ReadRootText(CZorvaneConfig& config, const char* key)
{
  const char16_t* text = nullptr;
  if (Config_GetString(&text, config.document.get(), key, nullptr))
    return text;
  const rapidjson::Value* root = config.document ? config.document->root : nullptr;
  const auto it = root != nullptr ? root->FindMember(key) : rapidjson::Value::ConstMemberIterator();
  if (root != nullptr && it != root->MemberEnd() && it->value.IsString())
    Utf_ReportUtf8ToUtf16Error();
  return nullptr;
}

// The screen effect follows "ScreenEffect"; its stored options are read when one is named.
void FollowScreenEffect(CZorvaneConfig& config)
{
  ScreenFX_FollowConfiguration(config, ReadRootText(config, "ScreenEffect"));
}

// While VR runs, the lens "VRLens" names (a file under Data/Lenses/) replaces the VR plug-in's.
// The name can come from a per-content file, so it may not lead out of that folder.
void FollowVRLens(const char16_t* contentPath)
{
  CZorvaneConfig* config = Config_GetCurrent();
  if (!Host_IsVRActive() || contentPath == nullptr || config == nullptr)
    return;
  const SVRApi* vr = Host_GetVRApi();
  if (vr == nullptr || vr->VRApi_SetLens == nullptr)
    return;
  vr->VRApi_SetLens(nullptr, 0);
  const char16_t* name = ReadRootText(*config, "VRLens");
  if (name == nullptr || *name == u'\0')
    return;
  std::u16string root = Host_MakeExePath(u"Data/Lenses");
  if (root.empty() || root.back() != u'/')
    root += u'/';
  std::u16string path = root;
  File_AppendPathComponent(path, name);
  if (!File_IsInsideRoot(path, root))
  {
    Log_PrintfW(1, u"VR lens path leaves the lenses folder: %ls\n", name);
    return;
  }
  CZorvaneFile file;
  if (!File_Exists(path) || !file.Open(path, CZorvaneFile::kModeRead))
    return;
  std::vector<uint8_t> lens(size_t(file.GetSize()));
  // A short read would hand the plug-in a lens with a tail of zeros: it is left out instead.
  if (lens.empty() || file.Read(lens.data(), lens.size()) != lens.size())
    return;
  vr->VRApi_SetLens(lens.data(), uint32_t(lens.size()));
}

// A per-content configuration never restarts plug-ins: requests it raised are dropped.
void DropNewRestartRequests(int32_t reloadOnEntry, int32_t restartOnEntry)
{
  bool dropped = false;
  if (reloadOnEntry == 0 && g_PluginReloadLevel.exchange(0) != 0)
    dropped = true;
  if (restartOnEntry == 0 && g_FrameStep.restartRequest.exchange(0) != 0)
    dropped = true;
  if (dropped)
    Log_Printf(1, "Config change tried to force a restart (likely due to a plugin requirement), but this is "
                  "unsupported. As a result, certain config settings may not be applied.\n");
}

// No frame runs, and so no machine input is gathered, while the lock is held.
std::unique_lock<CRankedRecursiveMutex> HoldFrames()
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  return runner != nullptr ? std::unique_lock(runner->MachineLock()) : std::unique_lock<CRankedRecursiveMutex>();
}

void ApplySwitchedConfig(const SDisplaySnapshot& before, int32_t reloadOnEntry, int32_t restartOnEntry)
{
  CZorvaneConfig* config = Config_GetCurrent();
  if (config == nullptr)
    return;
  Config_LoadApply(*config, true);
  if (!(TakeDisplaySnapshot() == before))
    Host_ApplyWindowMode();
  FollowScreenEffect(*config);
  DropNewRestartRequests(reloadOnEntry, restartOnEntry);
}

// A script module beside the content is code from outside: it runs only after the user says yes
// to the question, and the yes holds for that module file until the program ends. A yes loads the
// content again, so the module starts with it as it would have on the first load.
std::u16string s_agreedModule;
std::u16string s_askedModule;
std::u16string s_askedContent;

void ContentModuleQuestionText(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t)
{
  const char16_t* question = TextSys_GetString(frontEnd.m_textSystem, u"STR_SCRIPT_CONTENTVM_ASK", true);
  std::u16string text = std::u16string(question) + u"\n" + File_GetFileName(s_askedModule);
  text.resize(std::min(text.size(), kFrontEndTextUnits - 1));
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

bool ContentModuleQuestionAnswer(CZorvaneFrontEnd& frontEnd, uint32_t, uint32_t pressed, uint64_t)
{
  if ((pressed & kUIInput_Accept) != 0)
  {
    s_agreedModule = s_askedModule;
    Host_RequestContent(s_askedContent);
  }
  else if ((pressed & (kUIInput_Back | kUIInput_Escape)) != 0)
    Log_Printf(1, "The script module beside the content was not loaded: the user said no.\n");
  else
    return true;
  FrontEnd_CloseDialog(frontEnd);
  return true;
}

// True when the content's own module was loaded (the standard modules came with it). During a
// netplay session the scripts stay as they are: `netplayWarning` is set instead.
bool FollowContentModule(const char16_t* contentPath, bool& netplayWarning)
{
  const SRunScriptVm& scripts = Run_GetScriptVm();
  if (contentPath == nullptr || IsVirtualContent(contentPath) || scripts.vm == nullptr)
    return false;
  const std::u16string module = File_StripExtension(contentPath) + u".zorvcvm";
  if (!File_Exists(module))
    return false;
  if (Host_IsNetplaySettledActive())
  {
    netplayWarning = true;
    return false;
  }
  if (module == s_agreedModule && scripts.loadWithContentModule != nullptr)
  {
    scripts.loadWithContentModule(module.c_str());
    return true;
  }
  if (!g_FrontEnd)
  {
    Log_Printf(1, "A script module beside the content was not loaded: nobody could be asked.\n");
    return false;
  }
  s_askedModule = module;
  s_askedContent = contentPath;
  FrontEnd_OpenDialog(*g_FrontEnd, ContentModuleQuestionText, ContentModuleQuestionAnswer, 0,
                      kDialogMode_AcceptCancel);
  return false;
}

} // namespace

void Host_ApplyContentConfig(const char16_t* contentPath)
{
  const auto frames = HoldFrames();
  const int32_t reloadOnEntry = g_PluginReloadLevel.load();
  const int32_t restartOnEntry = g_FrameStep.restartRequest.load();
  DropTransientState();
  // The background and pad-overlay images beside the new content (none for no content).
  if (g_FrontEnd)
    FrontEnd_LoadContentImages(*g_FrontEnd, contentPath);
  ClearImageInputs();
  if (IsPerContentCurrent())
    Config_Save(*Config_GetCurrent());
  const SDisplaySnapshot before = TakeDisplaySnapshot();
  bool switched = false;
  if (contentPath != nullptr && !IsVirtualContent(contentPath))
  {
    const std::u16string path = File_StripExtension(contentPath) + kContentConfigExtension;
    if (File_Exists(path))
    {
      Config_LoadFile(path, true);
      switched = true;
    }
  }
  bool netplayWarning = false;
  const bool moduleLoaded = FollowContentModule(contentPath, netplayWarning);
  if (!switched && IsPerContentCurrent())
  {
    Config_LoadMainFile();
    switched = true;
  }
  // The standard modules load again when the configuration switched (its ScriptsEnabled may
  // differ) or a content module was loaded before.
  const SRunScriptVm& scripts = Run_GetScriptVm();
  if (!moduleLoaded && scripts.reloadModules != nullptr &&
      (switched || (scripts.hasContentModule != nullptr && scripts.hasContentModule(scripts.vm))))
  {
    if (Host_IsNetplaySettledActive())
      netplayWarning = true;
    else
      scripts.reloadModules();
  }
  if (switched)
    ApplySwitchedConfig(before, reloadOnEntry, restartOnEntry);
  // Once for the call, however many steps kept the scripts.
  if (netplayWarning && g_FrontEnd)
    FrontEnd_Notify(*g_FrontEnd, u"***(color=[1.0,1.0,0.0])*%ls***(color=default)*",
                    TextSys_GetString(g_FrontEnd->m_textSystem, u"STR_NET_VM_CONFIG_WARN", true));
  FollowVRLens(contentPath);
}

void Host_RestoreContentConfig(const std::u16string& perContentPath)
{
  const auto frames = HoldFrames();
  const int32_t reloadOnEntry = g_PluginReloadLevel.load();
  const int32_t restartOnEntry = g_FrameStep.restartRequest.load();
  const SDisplaySnapshot before = TakeDisplaySnapshot();
  if (!perContentPath.empty())
    Config_LoadFile(perContentPath, true);
  else if (IsPerContentCurrent())
    Config_LoadMainFile();
  else
    return;
  ApplySwitchedConfig(before, reloadOnEntry, restartOnEntry);
}

// Tearing the plug-in devices down and making them again, the machine plug-in's global
// initialisation, the user data folder and the strings.
#include "host/netplay/net_host.h"
#include "host/netplay/master_client.h"
#include "host/core/startup.h"

#include "base/utf.h"
#include "host/audio/fft.h"
#include "host/config/bindings.h"
#include "host/config/config.h"
#include "host/core/command_line.h"
#include "host/core/host_scripts.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/frontend/frontend.h"
#include "host/plugins/extension_tables.h"
#include "host/plugins/host_api.h"
#include "host/core/log.h"
#include "host/effects/screen_fx.h"
#include "host/plugins/plugin_choice.h"
#include "host/run/frame_state.h"
#include "host/run/host_watch_power.h"
#include "host/text/glyph_pages.h"
#include "platform/paths.h"
#include "platform/random.h"

#include <cstring>

namespace
{

constexpr char16_t kDefaultStringsFile[] = u"strings_en.txt";

void TearDown()
{
  // The tear-down ends netplay: a rejoin still waiting would start it again unasked.
  g_FrameStep.scheduledConnectTime.store(0.0);
  // A running session's sockets belong to the network plug-in about to go. Without one, a mode the
  // command line asked for waits for the first frame.
  if (sNetModeActive.load() != 0)
    Net_Shutdown();
  Host_OpenInputDevice(false);
  Host_OpenAudioDevice(false);
  // The glyph and front-end textures belong to the video device about to go.
  if (g_FrontEnd)
    FrontEnd_ReleaseTextures(*g_FrontEnd);
  if (g_Host.textSystem)
    TextSys_ReleaseGlyphPages(*g_Host.textSystem);
  Host_ResetVideoDevice(false);
  Host_SetPowerRequest(false);
  ScreenFX_DestroyStack();
  Plugin_InitNetwork(false, false);
  Host_ForgetCaptureTable(false);
  Host_ForgetSteamTable();
  Audio_ClearHelperCaches();
  Host_FreeFrameBuffers();
  FFT_Release();
  g_Host.protectAvailable = false;
  g_Host.randomAvailable = false;
  Host_Trace("devices torn down");
}

// The video plug-in while its device is open: glyph textures are made and destroyed only then.
const SZorvanePluginRecord* OpenVideoRecord()
{
  return g_HostDevices.videoOpen ? Plugin_GetVideoRecord() : nullptr;
}

std::u16string ChooseUserDataFolder()
{
  std::u16string folder;
  if (!g_CmdLine.localData)
    folder = Utf_ToUtf16(Plat_GetDefaultUserDataFolder());
  if (folder.empty())
    folder = File_NormalizePath(Host_MakeExePath(u"UserData/"));
  if (!folder.empty() && !File_IsSeparator(folder.back()))
    folder.push_back(u'/');
  return folder;
}

void ApplyInputFormat()
{
  const SZorvanePluginRecord* input = Plugin_GetRecord(kPluginTypeInput);
  int32_t format = (input != nullptr && input->InputPlugin_ConfigHook != nullptr)
                       ? input->InputPlugin_ConfigHook(Config_GetCurrent())
                       : 0;
  if (format == g_Settings.Input.InputPluginVer)
    return;
  g_Settings.Input.InputPluginVer = format;
  Log_Printf(0, "Format change across input plugins, resetting device mappings.\n");
  Bind_BuildAllDefaultBindings(input);
}

} // namespace

bool Host_ReinitPlugins(bool restart, bool loadConfig)
{
  // A login in progress holds a web request of the network plug-in about to go.
  Master_Stop();
  TearDown();
  if (!restart)
    return true;
  UserData_Init();
  if (loadConfig)
  {
    Config_LoadMainFile();
    Host_Trace("config loaded");
    if (!Host_InitMachinePlugin(true))
      return false;
  }
  Plugin_LoadDevicePlugins();
  Host_Trace("device plugins loaded");
  const SSteamApi* steam = Host_GetSteamApi();
  g_Host.steamMode = steam != nullptr;
  if (steam != nullptr)
    g_Host.holidayIndex = 0;
  if (steam != nullptr && loadConfig)
    Host_ParseSteamLaunchCommandLine(*steam);
  Host_ResetVideoDevice(true);
  if (g_Host.textSystem)
    TextSys_UploadGlyphPages(*g_Host.textSystem);
  if (g_FrontEnd)
    FrontEnd_CreateTextures(*g_FrontEnd);
  Host_OpenAudioDevice(true);
  Host_OpenInputDevice(true);
  Plugin_InitNetwork(true, false);
  if (loadConfig)
  {
    // The stored bindings are read over the defaults: without tables, every stored row would be
    // ignored and the devices would stay unbound.
    Bind_BuildAllDefaultBindings(g_HostDevices.inputOpen ? Plugin_GetRecord(kPluginTypeInput) : nullptr);
    CZorvaneConfig* config = Config_GetCurrent();
    if (config != nullptr)
      Config_LoadApply(*config, true);
  }
  ApplyInputFormat();
  Host_StartScripts();
  return true;
}

void Host_ParseSteamLaunchCommandLine(const SSteamApi& steam)
{
  if (steam.SteamApi_GetLaunchCommandLine == nullptr)
    return;
  char buffer[kSteamLaunchCommandLineBytes] = {};
  if (!steam.SteamApi_GetLaunchCommandLine(buffer, kSteamLaunchCommandLineBytes))
    return;
  const size_t length = strnlen(buffer, sizeof(buffer));
  if (length == sizeof(buffer))
  {
    // Without its NUL the text may have been cut anywhere: none of it is trusted.
    Log_Printf(1, "Steam launch command line is not terminated, ignored.\n");
    return;
  }
  if (length == 0)
    return;
  std::u16string text;
  if (!Utf_Utf8ToUtf16(std::string_view(buffer, length), text))
  {
    Utf_ReportUtf8ToUtf16Error();
    return;
  }
  Host_TokenizeCommandLine(text.c_str());
  Host_ParseCommandLine(ECmdChannel::SteamLaunch);
  Log_Printf(0, "Parsed Steam-driven command line.\n");
}

bool Host_InitMachinePlugin(bool init)
{
  const SMachineApi* machine = Host_GetMachineApi();
  if (g_Host.machineInitialised && machine != nullptr)
  {
    machine->MachineApi_GlobalShutdown();
    Host_Trace("machine shut down");
  }
  g_Host.machineInitialised = false;
  if (!init)
    return true;
  g_Host.machineInitialised = machine != nullptr && machine->MachineApi_GlobalInit();
  Host_Trace(g_Host.machineInitialised ? "machine initialised" : "machine failed");
  if (!g_Host.machineInitialised)
    Log_Printf(2, "The machine module failed to initialize. Check the log for any other errors and ensure that there "
                  "are no missing module dependencies on your machine.\n");
  return g_Host.machineInitialised;
}

void UserData_Init()
{
  // The random source and data protection are in the platform layer; both are always present.
  uint8_t probe = 0;
  g_Host.randomAvailable = Plat_GetRandomBytes(&probe, 1);
  g_Host.protectAvailable = true;
  const char* version = g_ZorvVersionSection.version;
  if (version[0] == 0)
    std::memcpy(g_Host.versionText, "<invalid>", 10);
  else
    std::memcpy(g_Host.versionText, version, sizeof(g_Host.versionText));
  std::u16string folder = ChooseUserDataFolder();
  Host_SetUserDataDir(folder);
  // A fresh machine has no data home yet: make the missing parents too, or nothing could be saved.
  if (!File_DirExists(folder) && !Plat_CreateFolders(Utf_ToUtf8(folder), 0700))
    Log_PrintfW(1, u"Failed to create user data directory: %ls\n", folder.c_str());
  SConfigEnv env = Config_GetEnv();
  env.log = [](int level, const char* text) { Log_Write(level, text); };
  env.userDataDir = folder;
  Config_SetEnv(env);
  Config_SetCommandLine(g_CmdLine.config);
  ScreenFX_CreateStack();
  Host_Trace("user data ready");
}

void Host_LoadStrings()
{
  SConfigDocument* doc = Config_GetCurrentDocument();
  const char16_t* setting = kDefaultStringsFile;
  if (!Config_GetString(&setting, doc, "StringsPath", kDefaultStringsFile))
    setting = kDefaultStringsFile;
  std::u16string name(setting);
  // Only a plain file name inside Strings/ is taken; anything else falls back to the default.
  if (!File_IsSingleName(name))
  {
    name = kDefaultStringsFile;
    Config_SetString(doc, "StringsPath", name);
  }
  const SMachineApi* machine = Host_GetMachineApi();
  const char16_t* prefix =
      machine != nullptr && machine->MachineApi_GetFilePrefix != nullptr ? machine->MachineApi_GetFilePrefix() : u"";
  std::u16string path = u"Strings/" + name;
  STextSysEnv env;
  env.getVideo = OpenVideoRecord;
  env.userDataFolder = Config_GetEnv().userDataDir;
  env.buttonAtlas = TextSys_BuiltInButtonAtlas();
  // The new text system is whole before the old one goes, so text is never missing in between.
  auto next = std::make_unique<CZorvaneTextSystem>(Host_GetExeDir(), path, prefix != nullptr ? prefix : u"", env);
  g_Host.textSystem = std::move(next);
  Host_Trace("strings loaded");
  if (g_Host.textSystem->HasMainText())
    return;
  Log_PrintfW(2, u"Failed to load strings: %ls\n", path.c_str());
  if (name == kDefaultStringsFile)
    return;
  Config_SetString(doc, "StringsPath", kDefaultStringsFile);
  Host_LoadStrings();
}

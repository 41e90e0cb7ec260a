// The program's script VM. The loading pass reads ScriptsEnabled and the machine plug-in's module;
// the configuration's ScriptSettings are applied after it, since values live in the file, not the VM.
#include "host/core/host_scripts.h"

#include "base/utf.h"
#include "host/config/config.h"
#include "host/config/config_settings.h"
#include "host/content/content_load.h"
#include "host/content/content_mount.h"
#include "host/content/script_state.h"
#include "host/frontend/frontend_script.h"
#include "host/frontend/frontend_script_vm.h"
#include "host/frontend/touch_overlay.h"
#include "host/netplay/net_script_record.h"
#include "host/netplay/net_scripts_reset.h"
#include "host/run/host_runner.h"
#include "host/run/run_script_vm.h"
#include "host/plugins/host_api.h"
#include "host/plugins/host_notice.h"
#include "host/plugins/host_state.h"
#include "host/plugins/host_trace.h"
#include "host/plugins/plugin_choice.h"
#include "host/shell/touch_input.h"
#include "host/text/text_system.h"
#include "host/script_host/script_build.h"
#include "host/script_host/script_host.h"
#include "host/script_host/script_load.h"
#include "host/script_host/vm_services.h"
#include "plugin_api/records.h"
#include "platform/open_beneath.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::unique_ptr<CZorvaneVM> s_vm;
SScriptStateVm s_stateRecord;
SRunScriptVm s_runRecord;
SFrontEndScriptVM s_frontEndRecord;
SNetScriptRecord s_netRecord;

bool MachineModule(std::vector<uint8_t>& image, std::u16string& name)
{
  const SMachineApi* machine = Host_GetMachineApi();
  if (machine == nullptr || machine->MachineApi_GetScriptRuntime == nullptr)
    return false;
  int32_t size = 0;
  const void* bytes = machine->MachineApi_GetScriptRuntime(&size);
  if (bytes == nullptr || size <= 0)
    return false;
  const auto* p = static_cast<const uint8_t*>(bytes);
  image.assign(p, p + size);
  if (machine->MachineApi_GetMachineName != nullptr && machine->MachineApi_GetMachineName() != nullptr)
    name = machine->MachineApi_GetMachineName();
  return true;
}

// Called by every VM reset without VM locks held: what the machine, the front end, netplay and
// the host keep on the scripts' behalf goes with them.
void OnScriptsReset()
{
  if (g_FrontEnd)
    FrontEnd_ClearScriptState(*g_FrontEnd);
  Net_OnScriptsReset();
}

/// "ROMPath" when it names a folder, else the program folder.
std::string RomFolder()
{
  const char16_t* rom = nullptr;
  if (Config_GetString(&rom, Config_GetCurrentDocument(), "ROMPath", nullptr) && rom != nullptr && rom[0] != 0)
  {
    const std::string folder = Plat_ResolvedFolder(Utf_ToUtf8(rom));
    if (!folder.empty())
      return folder;
  }
  return Utf_ToUtf8(Host_GetExeDir());
}

void LoadingPass(const std::vector<std::u16string>* extraPaths = nullptr)
{
  s_vm->userDataFolder = Utf_ToUtf8(Host_GetUserDataDir());
  s_vm->romFolder = RomFolder();
  SScriptLoadSources sources;
  sources.enabled = g_Settings.ScriptsEnabled;
  sources.getMachineModule = MachineModule;
  Script_LoadModules(s_vm.get(), sources, extraPaths);
  if (SConfigDocument* doc = Config_GetCurrentDocument())
    Config_ReadScriptSettings(*doc);
  Host_Trace("scripts loaded");
}

/// The machine's predefined script macros (machine API 19 and 20), as texts the request points into.
void MachineDefines(const SMachineApi* machine, std::vector<std::string>& texts, std::vector<SZorvCcDefine>& defines)
{
  if (machine == nullptr || machine->MachineApi_GetScriptDefineCount == nullptr || machine->MachineApi_GetScriptDefine == nullptr)
    return;
  const int32_t count = machine->MachineApi_GetScriptDefineCount();
  for (int32_t i = 0; i < count; ++i)
  {
    char name[256] = {}, value[256] = {};
    machine->MachineApi_GetScriptDefine(uint32_t(i), name, value);
    name[255] = value[255] = 0;
    texts.emplace_back(name);
    texts.emplace_back(value);
  }
  for (size_t i = 0; i + 1 < texts.size(); i += 2)
    defines.push_back(SZorvCcDefine{texts[i].c_str(), texts[i + 1].c_str()});
}

/// The developer build over the program's Scripts folder; notices go through the front end's sink.
void RebuildPass()
{
  SScriptBuildRequest request;
  request.scriptsFolder = s_vm->scriptsFolder;
  request.buildRuntime = g_CmdLine.rebuildScriptRuntime;
  const SMachineApi* machine = Host_GetMachineApi();
  std::vector<std::string> defineTexts;
  MachineDefines(machine, defineTexts, request.machineDefines);
  if (g_CmdLine.devMode && g_CmdLine.checkScriptRuntime)
  {
    request.developmentFolder = s_vm->scriptsFolder + u"../../Bin/Scripts/";
    // The machine's own module is rebuilt from its source beside the runtime and replaces the
    // one the plug-in was built with until the plug-in is loaded again.
    if (machine != nullptr && machine->MachineApi_GetMachineName != nullptr && machine->MachineApi_GetMachineName() != nullptr &&
        machine->MachineApi_SetScriptRuntime != nullptr)
    {
      request.machineName = machine->MachineApi_GetMachineName();
      request.setMachineModule = [machine](const uint8_t* image, uint32_t size)
      { machine->MachineApi_SetScriptRuntime(image, size); };
      if (const char16_t* program = Host_GetExeDir(); program != nullptr && program[0] != 0)
        request.embeddingFolder = std::u16string(program) + u"../Zorvane/Plugins/PluginEmbedded/";
    }
  }
  request.notify = [](std::u16string_view text) { Host_PostNotice(u"%ls", std::u16string(text).c_str()); };
  if (g_Host.textSystem)
  {
    const char16_t* text = TextSys_GetString(g_Host.textSystem.get(), u"STR_SCRIPT_BUILDERR0", false);
    if (text != nullptr && text[0] != 0)
      request.buildErrorText = text;
  }
  Script_RebuildAll(request);
}

} // namespace

void Host_StartScripts()
{
  if (!s_vm)
  {
    s_vm = std::make_unique<CZorvaneVM>();
    s_vm->devMode = g_CmdLine.devMode;
    s_vm->mainThread = std::this_thread::get_id();
    s_vm->onScriptsReset = OnScriptsReset;
    Script_SetVm(s_vm.get());
    SConfigHooks hooks = Config_GetHooks();
    Script_FillConfigHooks(hooks);
    Config_SetHooks(hooks);
    // Installed once, before any content runs.
    Script_FillStateRecord(s_stateRecord, s_vm.get());
    Host_SetScriptStateVm(&s_stateRecord);
    Script_FillRunRecord(s_runRecord, s_vm.get());
    // A content switch reloads the modules for the configuration it switched to: the content
    // keeps running and the settings come from that configuration.
    s_runRecord.reloadModules = [] { LoadingPass(); };
    s_runRecord.rebuildModules = Host_RebuildScripts;
    s_runRecord.loadWithContentModule = [](const char16_t* path)
    {
      const std::vector<std::u16string> extra{path};
      LoadingPass(&extra);
    };
    Run_SetScriptVm(&s_runRecord);
    Script_FillFrontEndRecord(s_frontEndRecord, s_vm.get());
    // The touch controls scripts add, for the touch-layout editor's control list.
    s_frontEndRecord.touchControlCount = [](void* vm)
    { return uint32_t(VMHost_TouchElementCount(static_cast<const CZorvaneVM*>(vm))); };
    s_frontEndRecord.touchControlName = [](void* vm, uint32_t index, std::u16string* out)
    {
      std::vector<SInputBinding> bindings;
      return VMHost_GetTouchElement(static_cast<const CZorvaneVM*>(vm), index, *out, bindings);
    };
    s_frontEndRecord.touchControlsShown = [](void* vm)
    { return uint32_t(VMHost_TouchElementsAdded(static_cast<const CZorvaneVM*>(vm))); };
    s_frontEndRecord.touchControlLabel = [](void* vm, uint32_t index, std::u16string* out)
    { return VMHost_TouchElementLabelShown(static_cast<const CZorvaneVM*>(vm), index, *out); };
    FrontEnd_SetScriptVM(&s_frontEndRecord);
    // Service 168 adds the bindings of the script touch elements the overlay sees touched.
    VMHost_SetTouchElementTouchedQuery([](size_t index)
    { return g_FrontEnd && FrontEnd_ScriptTouchElementTouched(*g_FrontEnd, Host_GetTouchInput(), index); });
    Script_FillNetplayRecord(s_netRecord, s_vm.get());
    s_netRecord.reload = [] { LoadingPass(); };
    Net_SetScriptRecord(&s_netRecord);
    SZorvaneHostApi entries{};
    Script_FillHostCallEntries(entries);
    Host_SetScriptEntries(entries);
  }
  s_vm->video = g_HostDevices.videoOpen ? Plugin_GetVideoRecord() : nullptr;
  if (s_vm->devMode)
    RebuildPass();
  LoadingPass();
}

void Host_RebuildScripts()
{
  Host_CapturePendingContent(true);
  if (g_Settings.DevMode.ScriptsPreserveState != 1)
    Host_DropPendingState();
  if (s_vm)
  {
    // The settings' values live in the file: saved first, they come back after the loading pass.
    if (CZorvaneConfig* config = Config_GetCurrent())
      Config_Save(*config);
    VM_UnloadAll(s_vm.get());
    RebuildPass();
    LoadingPass();
  }
  Host_ApplyPendingContent();
}

void Host_ReloadScripts()
{
  if (!s_vm)
    return;
  if (Host_HasContent())
    Game_PowerOff();
  if (SConfigDocument* doc = Config_GetCurrentDocument())
    Config_WriteScriptSettings(*doc);
  LoadingPass();
}

void Host_ReleaseScripts()
{
  if (!s_vm)
    return;
  Host_SetScriptStateVm(nullptr);
  Run_SetScriptVm(nullptr);
  FrontEnd_SetScriptVM(nullptr);
  VMHost_SetTouchElementTouchedQuery(nullptr);
  Net_SetScriptRecord(nullptr);
  VM_UnloadAll(s_vm.get());
  Script_SetVm(nullptr);
  s_vm.reset();
  Host_Trace("scripts released");
}

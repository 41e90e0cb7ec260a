// Mounting content and powering it off, and paths in the user data folder. Calls into neighbours
// that do not exist yet (the front end, the script host, netplay) are marked "Not yet:".
//
// Deliberate deviation: a joined path is never cut to a fixed length (a cut path names another
// file).
#include "host/content/content_mount.h"

#include "base/utf.h"
#include "host/config/config.h"
#include "host/run/run_script_vm.h"
#include "host/content/content_load.h"
#include "host/files/file_path.h"
#include "host/plugins/host_api.h"
#include "host/run/host_runner.h"
#include "host/plugins/plugin_choice.h"

namespace
{
constexpr std::u16string_view kVirtualDiscPrefix = u"*VirtualDisc_";

bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix)
{
  return text.size() >= prefix.size() && Utf_CompareNoCaseAscii(text.substr(0, prefix.size()), prefix) == 0;
}

bool IsDiscPath(std::u16string_view path)
{
  if (StartsWithIgnoringCase(path, kVirtualDiscPrefix))
    return true;
  const std::u16string extension(path.substr(File_FindExtension(path)));
  const SMachineApi* api = Host_GetMachineApi();
  if (api == nullptr)
    return false;
  return (api->MachineApi_IsDiscExtension != nullptr && api->MachineApi_IsDiscExtension(extension.c_str())) ||
         (api->MachineApi_IsImageExtension != nullptr && api->MachineApi_IsImageExtension(extension.c_str()));
}

} // namespace

bool Game_Mount(const char16_t* path)
{
  if (path == nullptr)
    return Host_LoadContent(nullptr, nullptr);
  const bool disc = IsDiscPath(path);
  if (!(disc ? Host_LoadContent(nullptr, path) : Host_LoadContent(path, nullptr)))
    return false;
  if (CZorvaneConfig* config = Config_GetCurrent(); config != nullptr && config->document)
  {
    Config_SetString(config->document.get(), "SetCart", disc ? u"" : path);
    Config_SetString(config->document.get(), "SetDisc", disc ? path : u"");
  }
  return true;
}

void Game_PowerOff()
{
  // Not yet: the front end closes a script-defined menu here.
  CZorvaneEmuRunner* runner = Host_GetRunner();
  if (runner == nullptr)
    return;
  // The scripts hear that the machine's content goes (machine reset).
  if (CZorvaneMachineBase* machine = runner->GetMachine(); machine != nullptr && machine->IsContentLoaded())
    Run_DispatchScriptEvent(2, machine, 0);
  Host_ApplyContentConfig(nullptr);
  Host_ReleaseBiosImages();
  runner->LoadContent(nullptr, 0, nullptr, nullptr);
  if (g_ContentAnnounceHook != nullptr)
    g_ContentAnnounceHook();
}

std::u16string UserData_PathJoin(std::u16string_view fileName)
{
  return File_JoinPath(Host_GetUserDataDir(), fileName);
}

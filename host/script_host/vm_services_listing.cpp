// Folder listings for scripts and their content request: the ROM folder's content files (198),
// a folder beneath ScriptData (328), and a ROM-folder file to load as the next content (199).
//
// The listings go through the host's folder browser, in its order: folders first, then files, each
// group by folded name. The main thread waits for the browser at most 4 s. Links are listed as
// files and never followed, and a folder whose real place lies outside its root lists nothing.
#include "host/script_host/script_folder_listing.h"
#include "host/script_host/vm_object.h"
#include "host/script_host/vm_script_paths.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"
#include "host/script_host/vm_view.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/files/file_object.h"
#include "host/plugins/plugin_choice.h"
#include "host/run/frame_state.h"
#include "plugin_api/machine_api.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace
{

struct SListed
{
  bool folder;
  std::string path; ///< full path, UTF-8
  size_t nameStart; ///< where the file name begins in `path`
};

// The entries of `folder` (UTF-8, ending in '/') that lies beneath `root`, in the folder browser's
// order and as UTF-8. Nothing when the folder cannot be listed, resolves outside the root (a link
// on the way), or the browser did not finish in time; entries outside the root are left out.
std::vector<SListed> ListFolder(const std::string& root, const std::string& folder, const char16_t* filter)
{
  std::vector<SListed> out;
  std::error_code ec;
  const std::string realRoot = fs::canonical(fs::path(root), ec).string();
  const std::string realFolder = ec ? std::string() : fs::canonical(fs::path(folder), ec).string();
  if (ec || (realFolder != realRoot && realFolder.rfind(realRoot + "/", 0) != 0))
    return out;
  const auto entries = Script_ListFolder(Utf_ToUtf16(folder), filter, kScriptListingWait);
  if (!entries)
    return out;
  for (const SBrowserEntry& entry : *entries)
  {
    if (entry.kind != kBrowserEntry_File && entry.kind != kBrowserEntry_Folder)
      continue;
    std::string path;
    if (!Utf_Utf16ToUtf8(entry.path, path) || path.size() <= root.size() || path.compare(0, root.size(), root) != 0)
      continue;
    const size_t slash = path.rfind('/');
    out.push_back(SListed{entry.kind == kBrowserEntry_Folder, path, slash == std::string::npos ? 0 : slash + 1});
  }
  return out;
}

struct SListArgs
{
  uint32_t words[3];
  int32_t bufferSize;
  int32_t maxCount;
};

// P's words and the {buffer size, maximum count} pair at a; false for a null P or a 0.
bool ReadListArgs(SVMCpuState* s, uint8_t* p, int32_t a, uint32_t pWords, SListArgs& out)
{
  if (p == nullptr || a == 0 || !VMView_Read(s, VMView_AddressOf(s, p), out.words, pWords * 4))
    return false;
  int32_t pair[2];
  if (!VMView_Read(s, uint32_t(a), pair, sizeof(pair)))
    return false;
  out.bufferSize = pair[0];
  out.maxCount = pair[1];
  return out.bufferSize > 0 && out.maxCount > 0;
}

// Writes `text` and its NUL at offset `at` of the string buffer when it fits the buffer.
bool PutText(SVMCpuState* s, const SListArgs& args, uint32_t at, const std::string& text)
{
  if (uint64_t(at) + text.size() + 1 > uint64_t(args.bufferSize))
    return false;
  return VMView_Write(s, args.words[0] + at, text.c_str(), uint32_t(text.size() + 1));
}

int32_t ListRomFiles(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  SListArgs args;
  if (!VMHost_OnMainThread(vm) || vm->romFolder.empty() || !ReadListArgs(s, p, a, 2, args))
    return 0;
  const SMachineApi* machine = Host_GetMachineApi();
  const char16_t* filter =
      machine != nullptr && machine->MachineApi_GetImageFilter != nullptr ? machine->MachineApi_GetImageFilter() : nullptr;
  const auto root = VMHost_MapScriptPath(vm, EVMScriptRoot::Rom, "", false);
  if (!root)
    return 0;
  int32_t written = 0;
  uint32_t offset = 0;
  for (const SListed& e : ListFolder(root->root, root->root, filter))
  {
    if (e.folder)
      continue;
    if (written >= args.maxCount)
      break;
    const std::string name = e.path.substr(e.nameStart);
    if (!PutText(s, args, offset, name) || !VMView_Put<uint32_t>(s, args.words[1] + uint32_t(written) * 4, offset))
      break;
    offset += uint32_t(name.size() + 1);
    ++written;
  }
  return written;
}

int32_t ListUserFiles(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  SListArgs args;
  if (!VMHost_OnMainThread(vm) || !ReadListArgs(s, p, a, 3, args))
    return 0;
  const std::string name = std::string(VMHost_String(s, args.words[2]).value_or(""));
  const auto mapped = VMHost_MapScriptPath(vm, EVMScriptRoot::ScriptData, name, false);
  if (!mapped)
  {
    Log_Printf(2, "No script user path for '%s'\n", VMHost_EscapeLogText(name, 256).c_str());
    return 0;
  }
  std::string folder = mapped->root + mapped->relative;
  if (folder.back() != '/')
    folder += '/';
  int32_t written = 0;
  uint32_t offset = 0;
  for (const SListed& e : ListFolder(mapped->root, folder, nullptr))
  {
    if (written >= args.maxCount)
      break;
    const uint32_t record[4] = {e.folder ? 1u : 0u, offset, offset + uint32_t(mapped->root.size()),
                                offset + uint32_t(e.nameStart)};
    if (!PutText(s, args, offset, e.path) || !VMView_Write(s, args.words[1] + uint32_t(written) * 16, record, 16))
      break;
    offset += uint32_t(e.path.size() + 1);
    ++written;
  }
  return written;
}

// 199: only a file that opens for reading beneath the ROM folder becomes the next content; the
// frame step mounts it.
int32_t RequestContentLoad(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  const auto name = VMHost_PString(s, p);
  if (!VMHost_OnMainThread(vm) || !name || vm->romFolder.empty())
    return 0;
  const auto mapped = VMHost_MapScriptPath(vm, EVMScriptRoot::Rom, *name, false);
  if (!mapped || mapped->relative.empty() || !VMHost_OpenBeneathRoot(vm, EVMScriptRoot::Rom, *mapped, false))
    return 0;
  Host_RequestContent(Utf_ToUtf16(mapped->root + mapped->relative));
  return 1;
}

} // namespace

void VMHost_FillListingServices(VMHostServiceFn* table)
{
  table[198] = ListRomFiles;
  table[328] = ListUserFiles;
  table[199] = RequestContentLoad;
}

// The loading pass. Nothing here logs: the name lists say what loaded and what did not.
#include "host/script_host/script_load.h"
#include "host/script_host/vm_module_image.h"
#include "host/script_host/vm_script_paths.h"
#include "host/script_host/vm_services.h"

#include "base/utf.h"
#include "host/files/file_object.h"

#include <algorithm>

namespace
{

/// "a/b" made of single names: no empty element, no "." or "..", no NUL.
bool IsSingleNames(const std::u16string& name)
{
  if (name.empty() || name.find(u'\0') != std::u16string::npos)
    return false;
  size_t start = 0;
  while (true)
  {
    const size_t slash = name.find(u'/', start);
    // The last element has no slash, so the count is npos minus start, which substr cuts to what
    // is left. "a/b" gives "a" (start 0, slash 1), then "b" (start 2); "a/" ends with an empty
    // part and is refused.
    const std::u16string_view part = std::u16string_view(name).substr(start, slash - start);
    if (part.empty() || part == u"." || part == u"..")
      return false;
    if (slash == std::u16string::npos)
      return true;
    start = slash + 1;
  }
}

bool LoadBytes(CZorvaneVM* vm, const std::vector<uint8_t>& bytes, const std::u16string& name)
{
  // The loader takes a 32-bit size, so a larger buffer must be refused before the cast below would
  // shorten it.
  if (bytes.empty() || bytes.size() > 0xFFFFFFFFu)
    return false;
  return VMModule_Load(vm, nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()), name, true);
}

// Takes the name by value because the separators are rewritten: the caller still lists the name as
// it was spelled in the settings.
bool LoadEnabled(CZorvaneVM* vm, std::u16string name)
{
  // Must come before the check, which splits at '/' only: "a\..\b" would otherwise pass as one
  // single name.
  std::replace(name.begin(), name.end(), u'\\', u'/');
  if (!IsSingleNames(name))
    return false;
  SVMMappedPath path;
  path.root = Utf_ToUtf8(vm->scriptsFolder);
  if (path.root.empty())
    return false;
  if (path.root.back() != '/')
    path.root.push_back('/');
  path.relative = Utf_ToUtf8(name) + ".zorvcvm";
  std::unique_ptr<CZorvaneFile> file = VMHost_OpenBeneathRoot(vm, EVMScriptRoot::Scripts, path, false);
  const uint64_t size = file ? file->GetSize() : 0;
  // A file that did not open counts as size 0, so this one test covers missing, empty and
  // oversized files before the buffer is allocated.
  if (size == 0 || size > kVMContainerMaxImage)
    return false;
  std::vector<uint8_t> bytes(size);
  if (file->Read(bytes.data(), bytes.size()) != bytes.size())
    return false;
  return LoadBytes(vm, bytes, name);
}

std::u16string FileNameOf(const std::u16string& path)
{
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool Script_LoadModuleFile(CZorvaneVM* vm, const std::u16string& path)
{
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  if (!File_ReadAll(bytes, size, path, kVMContainerMaxImage))
    return false;
  return LoadBytes(vm, bytes, path);
}

void Script_LoadModules(CZorvaneVM* vm, const SScriptLoadSources& sources, const std::vector<std::u16string>* extraPaths)
{
  VM_UnloadAll(vm);
  const bool anyExtra = extraPaths != nullptr && !extraPaths->empty();
  // The old modules are already gone here, so an empty selection leaves the VM unloaded. The
  // machine module is not loaded on its own.
  if (sources.enabled.empty() && !anyExtra)
    return;
  std::vector<uint8_t> image;
  std::u16string machineName;
  // The machine module goes in ahead of the scripts. Its result is dropped, and it enters neither
  // name list here.
  if (sources.getMachineModule != nullptr && sources.getMachineModule(image, machineName) && !image.empty() &&
      image.size() <= 0xFFFFFFFFu)
    VMModule_Load(vm, nullptr, image.data(), static_cast<uint32_t>(image.size()), machineName, false);
  if (anyExtra)
  {
    for (const std::u16string& path : *extraPaths)
      (Script_LoadModuleFile(vm, path) ? vm->loadedNames : vm->failedNames).push_back(FileNameOf(path));
    // Set once extra paths were given, even if each of them failed to load.
    vm->perContentModule = 1;
  }
  std::vector<std::u16string> names = sources.enabled;
  // Sorting a copy makes the load order independent of the order in which the scripts were
  // enabled.
  std::sort(names.begin(), names.end());
  for (const std::u16string& name : names)
    (LoadEnabled(vm, name) ? vm->loadedNames : vm->failedNames).push_back(name);
}

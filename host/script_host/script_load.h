// The loading pass: the machine's own module, the content's module and the modules named in
// ScriptsEnabled, in that order, into an emptied VM.
#pragma once

#include "host/script_host/vm_object.h"

#include <string>
#include <vector>

/// Where the loading pass finds what it loads; the running program fills it from the
/// configuration and the machine plug-in, tests with their own.
struct SScriptLoadSources
{
  std::vector<std::u16string> enabled; ///< ScriptsEnabled: names below Scripts, no extension
  /// The machine plug-in's module as a plain image, with the machine's name; false: none.
  bool (*getMachineModule)(std::vector<uint8_t>& image, std::u16string& name) = nullptr;
};

/// Reads a whole module file (mounted archives included) and loads it as a container.
bool Script_LoadModuleFile(CZorvaneVM* vm, const std::u16string& path);
/// Empties the VM, then loads (unless there is neither an enabled name nor an extra path) the
/// machine's module, each extra path (a content's module: the per-content flag is set) and the
/// enabled names sorted by UTF-16 code units. An enabled name must be made of single names ('\'
/// counts as '/'), and its file opens strictly beneath the Scripts folder; refused and failed
/// names go to the failed list.
void Script_LoadModules(CZorvaneVM* vm, const SScriptLoadSources& sources, const std::vector<std::u16string>* extraPaths);

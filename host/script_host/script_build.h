// The developer build of scripts: every marked C source below the Scripts folder becomes a
// .zorvcvm container beside it, and the script runtime object is rebuilt on request.
#pragma once

#include "host/script_compiler/zorv_cc.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// The compiler's two entry points the build calls; tests install doubles.
struct SScriptCompiler
{
  int (*compileScript)(const char16_t* source, const char16_t* baseFolder, const char16_t* output, char** argv,
                       int argc) = ZorvCC_CompileScript;
  int (*buildRuntime)(const char* baseFolder, const char* output, char** argv, void* unused,
                      const SZorvCcDefine* defines, int count) = ZorvCC_BuildRuntime;
};

/// Installs the compiler the build calls (the defaults above until then).
void Script_SetCompiler(const SScriptCompiler& compiler);

struct SScriptBuildRequest
{
  std::u16string scriptsFolder; ///< with its trailing '/'
  bool buildRuntime = false;    ///< rebuild include/zorvcrt.a from zorvcrt.c
  /// The development tree's Scripts folder, with its trailing '/' (empty: no runtime sync).
  std::u16string developmentFolder;
  std::vector<SZorvCcDefine> machineDefines;
  /// The machine whose module source Scripts/include/<name>.c is built (empty: no machine step).
  std::u16string machineName;
  /// Receives the machine module's plain image after a successful build.
  std::function<void(const uint8_t* image, uint32_t size)> setMachineModule;
  /// Where a built machine module is also written when the folder exists, with its trailing '/'.
  std::u16string embeddingFolder;
  /// Shown to the user (null: nothing is shown).
  std::function<void(std::u16string_view)> notify;
  std::u16string buildErrorText = u"Script build failed:";
};

/// One ".c" file found below the Scripts folder.
struct SScriptSource
{
  std::u16string path;     ///< full path
  std::u16string relative; ///< below the Scripts folder
};

/// The ".c" files below `scriptsFolder` and its folders, listed through the folder browser (links
/// are not followed), sorted by path; false when a folder cannot be listed or the whole scan does
/// not end within kScriptScanLimitMs.
bool Script_ScanSources(const std::u16string& scriptsFolder, std::vector<SScriptSource>* out);

/// The text starts (after white space) with the module marker, and the next line (after white
/// space, blank lines included) with the second marker.
bool Script_HasModuleMarkers(std::string_view text);

/// When `developmentFolder` and its include folder exist and the runtime files there differ from
/// the Scripts folder's (headers, object, source; a missing or unreadable one differs) or the
/// Scripts folder is missing: copies the headers and the source into the Scripts folder, logging
/// each copy and each failure, and returns true (the runtime must be rebuilt).
bool Script_SyncRuntimeCopies(const std::u16string& scriptsFolder, const std::u16string& developmentFolder);

/// The build pass. With a machine name, the machine's module source is built first and handed
/// over as a plain image (no file of it stays beside the source). Each marked source's old module
/// is deleted before its compile, so a failed compile leaves none.
void Script_RebuildAll(const SScriptBuildRequest& request);

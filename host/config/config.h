// The configuration document and file: one JSON file ("HarrowquillConfig.zorvcfg" in the user
// data folder, or a per-content file beside content), loaded into a RapidJSON document, moved
// to and from the settings records, and written back pretty-printed with 4-space indentation.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "host/config/config_env.h"
#include "host/config/config_settings.h"
#include "plugin_api/machine_api.h"

/// Name of the main configuration file.
inline constexpr char16_t kConfigFileName[] = u"HarrowquillConfig.zorvcfg";

/// The JSON document of one configuration file. `root` is the object "ZorvaneConfig".
struct SConfigDocument
{
  rapidjson::Document doc;
  rapidjson::Value* root = nullptr;
  std::array<std::u16string, 256> buffers; ///< Ring used by Config_GetString.
  uint8_t ringIndex = 0;
};

/// One configuration: its document and where it is saved.
class CZorvaneConfig
{
public:
  std::unique_ptr<SConfigDocument> document;
  std::u16string path;    ///< UTF-16, '/' separators.
  uint8_t perContent = 0; ///< 1 for a file beside content: host-only keys are neither read nor written.
};

/// One command-line override: key, value and section (may be empty), UTF-8.
struct SConfigOverride
{
  std::string key;
  std::string value;
  std::string section;
};

/// The configuration options of the command line.
struct SConfigCommandLine
{
  std::u16string cfgPath;                 ///< "-cfgpath"/"-cfgpathabs" text; empty when not given.
  bool cfgPathAbsolute = false;           ///< "-cfgpathabs" was the last of the two.
  std::vector<SConfigOverride> overrides; ///< "-setcfgprop"/"-setcfgpropcat" in order.
};

/// A setting of a loaded script module. Kind 3 is never stored.
struct SConfigScriptSetting
{
  const char* name;
  int32_t kind;
  int32_t* value;
};

/// Links to the subsystems whose data the configuration stores. Every pointer may be null.
struct SConfigHooks
{
  /// Machine plug-in short name ("KI") and its settings; false without a machine plug-in.
  bool (*getMachineSettings)(const char** shortName, std::span<SMachineSetting>* settings) = nullptr;
  /// Settings of the loaded script modules.
  std::span<SConfigScriptSetting> (*getScriptSettings)() = nullptr;
  /// Binding arrays of one "Device%i" object (full loads only).
  void (*readDeviceBindings)(const rapidjson::Value& device, int index) = nullptr;
  void (*writeDeviceBindings)(SConfigDocument& doc, rapidjson::Value& device, int index) = nullptr;
  /// Moves binding slots first..last of every device to start at dest (layout migration).
  void (*moveInputBindings)(int first, int last, int dest) = nullptr;
  /// Touch layouts inside "Input" (only while "TouchOverlay" is 1).
  void (*readTouchLayouts)(const rapidjson::Value& input) = nullptr;
  void (*writeTouchLayouts)(SConfigDocument& doc, rapidjson::Value& input) = nullptr;
  /// "ScreenEffectOptions" at every save.
  void (*writeScreenEffectOptions)(CZorvaneConfig& config) = nullptr;
};

/// Installs the hooks (copied). Main thread.
void Config_SetHooks(const SConfigHooks& hooks);
const SConfigHooks& Config_GetHooks();

/// Hands over the command line's configuration options (replacing earlier ones). The overrides
/// are applied and discarded by the next Config_LoadMainFile.
void Config_SetCommandLine(const SConfigCommandLine& cmd);

/// The current configuration, or null before the first load.
CZorvaneConfig* Config_GetCurrent();
/// The current configuration's document, or null before the first load.
SConfigDocument* Config_GetCurrentDocument();

/// Loads the main file (command-line path, default-file copy, overrides). Main thread.
void Config_LoadMainFile();

/// Loads `path` as the new current configuration and reads its sections (no bindings, machine
/// or script settings). A file that does not parse is kept once as "<path>.bad".
void Config_LoadFile(const std::u16string& path, bool perContent);

/// Applies a loaded document to the settings; with fullLoad also machine settings, script
/// settings and bindings, then the binding-layout migration.
void Config_LoadApply(CZorvaneConfig& config, bool fullLoad);

/// Writes the settings into the document and the document to the file (temporary file, then
/// rename). False when the file could not be written; the old file is then unchanged.
bool Config_Save(CZorvaneConfig& config);

/// Destroys the current configuration (shut-down, tests).
void Config_Release();

void Config_CreateDocument(CZorvaneConfig& config);
void Config_DestroyDocument(CZorvaneConfig& config);

/// Root-level string `key` as UTF-16 in one of 256 ring buffers (valid for the next 255 calls).
/// Absent with a default: stores the default and returns it. False when absent without default,
/// not a string, not valid UTF-8, or without a document.
bool Config_GetString(const char16_t** out, SConfigDocument* doc, const char* key, const char16_t* def);

/// Sets root-level string `key` (set or add). Text that is not valid UTF-16 stores "".
void Config_SetString(SConfigDocument* doc, const char* key, std::u16string_view text);

/// Replaces the value of `key` in `object` (keeping its place) or appends it. Returns the value.
rapidjson::Value& Config_SetMember(SConfigDocument& doc, rapidjson::Value& object, const char* key,
                                   rapidjson::Value&& value);

/// Set or add `key` in object `section` of the root when that is an object, else in the root.
void Config_SetStringIn(SConfigDocument* doc, const char* key, const char* text, const char* section);
void Config_SetIntIn(SConfigDocument* doc, const char* key, int64_t value, const char* section);
void Config_SetBoolIn(SConfigDocument* doc, const char* key, bool value, const char* section);

/// Removes "ScreenEffectOptions" from the document when present (a new effect starts from its
/// defaults).
void Config_RemoveScreenEffectOptions(CZorvaneConfig& config);

/// Section walks (config_sections.cpp): document to records and records to document.
void Config_ReadSections(CZorvaneConfig& config, bool fullLoad);
void Config_WriteSections(CZorvaneConfig& config);
/// "ScriptSettings" only; entries of modules that are not loaded are kept.
void Config_ReadScriptSettings(SConfigDocument& doc);
void Config_WriteScriptSettings(SConfigDocument& doc);
/// The machine plug-in's object inside "System".
void Config_WriteMachineSettings(SConfigDocument& doc, rapidjson::Value& system);

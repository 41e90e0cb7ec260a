// The two walks that move every setting at once: document to records (Config_ReadSections)
// and records to document (Config_WriteSections), in the fixed section order, driven by the key
// table.
//
// Deliberate changes from the original behaviour:
// - A per-content file (perContent 1) never sets or writes section "Network" (network and
//   master-server keys, both passwords) nor "ScriptsEnabled", whatever the load flag.
// - "ScriptSettings" keeps the entries of modules that are not loaded, unchanged.
// - "RecentFiles" is read as its newest 50 entries (the list's own limit), so a damaged file with
//   a huge list costs no more than a normal one.
// - A member of an unexpected JSON kind leaves its setting as it is (machine toggles included:
//   only true and false are read).
#include <cmath>
#include <cstring>
#include <limits>

#include "base/format.h"
#include "host/config/config_private.h"
#include "host/config/config_values.h"
#include "host/media/host_util.h"

using rapidjson::Value;

// Moves settings between the in-memory record g_Settings and a JSON document. Each table row names
// a section, a kind and a byte offset; FieldOf turns the offset into an address, and ReadKey or
// WriteKey picks the conversion from the kind. Whatever the table cannot describe (machine
// toggles, bindings, touch layouts, script values) goes through the installed hooks. Reading
// overlays the file on the values already held, while writing rebuilds whole section objects.
// g_Settings takes its defaults from the table during static initialization, so the table must be
// usable by then.
SZorvaneSettings g_Settings = []
{
  SZorvaneSettings s;
  Config_GetDefaultSettings(s);
  return s;
}();

namespace
{
// A member that is missing and one that is not an object both give null, so a damaged section is
// skipped just like an absent one. `parent` must itself be an object, as RapidJSON's FindMember
// requires.
const Value* FindObject(const Value& parent, const char* name)
{
  auto it = parent.FindMember(name);
  return it != parent.MemberEnd() && it->value.IsObject() ? &it->value : nullptr;
}

void ReadKey(const Value& object, const SConfigKey& key, unsigned char* field)
{
  switch (key.kind)
  {
  case EConfigKind::Int:
  {
    auto* v = reinterpret_cast<int32_t*>(field);
    // The clamp runs on whatever the field holds after the read, so a value kept from before is
    // brought into range as well.
    Config_ReadInt(object, key.name, v);
    *v = Config_ClampInt(key, *v);
    break;
  }
  case EConfigKind::OnOff: Config_ReadBool01(object, key.name, reinterpret_cast<int32_t*>(field)); break;
  case EConfigKind::Float:
  {
    auto* v = reinterpret_cast<float*>(field);
    Config_ReadFloat(object, key.name, v);
    *v = Config_ClampFloat(key, *v);
    break;
  }
  case EConfigKind::Text:
    Config_ReadWideString(object, key.name, reinterpret_cast<char16_t*>(field), key.textWidth);
    break;
  case EConfigKind::Password:
    Config_ReadProtectedPassword(object, key.name, reinterpret_cast<char16_t*>(field), key.textWidth);
    break;
  // The field keeps its current value across a load, since the file has no key for it.
  case EConfigKind::MemoryOnly: break;
  }
}

void WriteKey(SConfigDocument& doc, Value& object, const SConfigKey& key, const unsigned char* field)
{
  // Three views of the same address; only the one that fits key.kind may be dereferenced.
  const auto* i = reinterpret_cast<const int32_t*>(field);
  const auto* f = reinterpret_cast<const float*>(field);
  const auto* text = reinterpret_cast<const char16_t*>(field);
  // Limits for Int rows only. Float rows convert key.min and key.max again below, because a limit
  // such as 0.5 would become 0 here.
  const auto min = static_cast<int32_t>(key.min);
  const auto max = static_cast<int32_t>(key.max);
  switch (key.kind)
  {
  case EConfigKind::Int:
    if (key.clamp == EConfigClamp::Signed)
      Config_WriteIntClamped(doc, i, min, max, key.name, object);
    else if (key.clamp == EConfigClamp::Unsigned)
      Config_WriteUIntClamped(doc, i, min, max, key.name, object);
    else
      Config_WriteInt(doc, i, key.name, object);
    break;
  case EConfigKind::OnOff: Config_WriteBool01(doc, i, key.name, object); break;
  case EConfigKind::Float:
    if (key.clamp == EConfigClamp::None)
      Config_WriteFloat(doc, f, key.name, object);
    else
      Config_WriteFloatClamped(doc, f, static_cast<float>(key.min), static_cast<float>(key.max), key.name, object);
    break;
  case EConfigKind::Text: Config_WriteWideString(doc, Config_FixedText(text, key.textWidth), key.name, object); break;
  case EConfigKind::Password:
    Config_WriteProtectedPassword(doc, Config_FixedText(text, key.textWidth), key.name, object);
    break;
  case EConfigKind::MemoryOnly: break;
  }
}

// Config_KeyField gives the address for device 0, and each further device lies one
// SDeviceInputSettings later, so device 2 is two records on. For a key outside the Device section
// `device` must be 0, or the address falls outside its field.
unsigned char* FieldOf(const SConfigKey& key, int device)
{
  return static_cast<unsigned char*>(Config_KeyField(g_Settings, key)) + device * sizeof(SDeviceInputSettings);
}

void ReadSectionKeys(const Value& object, EConfigSection section, bool fullLoad, int device = 0)
{
  for (const SConfigKey& key : Config_GetKeyTable())
  {
    // On a partial load the full-load rows are passed over and keep their values in memory.
    if (key.section == section && (fullLoad || !(key.flags & kKeyFullLoadOnly)))
      ReadKey(object, key, FieldOf(key, device));
  }
}

// Writes the keys of `section`; with `fullLoadOnly` only the full-load keys, else the others.
// `after` is called after each key (the touch layouts follow "HapticFeedback").
template<typename After>
void WriteSectionKeys(SConfigDocument& doc, Value& object, EConfigSection section, bool fullLoadOnly, int device,
                      After after)
{
  for (const SConfigKey& key : Config_GetKeyTable())
  {
    // The flag has to equal `fullLoadOnly`: a flagged row is skipped when it is false and written
    // when it is true. Two calls, one with each value, therefore write every row of a section
    // once.
    if (key.section != section || ((key.flags & kKeyFullLoadOnly) != 0) != fullLoadOnly)
      continue;
    WriteKey(doc, object, key, FieldOf(key, device));
    // Runs once the key is in the object, so members the callback adds come after it.
    after(key);
  }
}

// Passes false for `fullLoadOnly`, so a row flagged kKeyFullLoadOnly is not stored through this
// overload. Such a row needs a second pass with true, as WriteInputSection makes for Input.
void WriteSectionKeys(SConfigDocument& doc, Value& object, EConfigSection section, int device = 0)
{
  WriteSectionKeys(doc, object, section, false, device, [](const SConfigKey&) {});
}

std::string DeviceObjectName(int index)
{
  // Sixteen bytes hold "Device", up to nine digits and the terminator.
  char name[16];
  Fmt_Format(name, sizeof(name), "Device%i", index);
  return name;
}

// Copies the low bytes of a JSON integer into a machine setting of `size` bytes.
bool ReadMachineInteger(const Value& v, void* value, size_t size)
{
  // With size 4, the value 4294967297 (2^32 + 1) is stored as 1 on a little-endian machine, and -1
  // stays -1 because its low bytes are all ones. The unsigned branch is reached only by values
  // above the int64 maximum. A non-integer leaves the setting untouched.
  uint64_t bits = 0;
  if (v.IsInt64())
    bits = static_cast<uint64_t>(v.GetInt64());
  else if (v.IsUint64())
    bits = v.GetUint64();
  else
    return false;
  std::memcpy(value, &bits, size);
  return true;
}

void ReadMachineSetting(const Value& object, const SMachineSetting& s)
{
  auto it = object.FindMember(s.name);
  if (it == object.MemberEnd() || !s.current)
    return;
  const Value& v = it->value;
  // The type code fixes how many bytes `current` must point to: 8 for type 2, 4 for types 3 and 4,
  // 1 for type 5. Config_WriteMachineSettings uses the same mapping, so change both together.
  switch (s.type)
  {
  case 2: ReadMachineInteger(v, s.current, 8); break;
  case 3: ReadMachineInteger(v, s.current, 4); break;
  case 4: Config_ReadFloat(object, s.name, static_cast<float*>(s.current)); break;
  case 5: Config_ReadJsonBool(object, s.name, static_cast<uint8_t*>(s.current)); break;
  default: break;
  }
}

void ReadMachineSettings(const Value& system)
{
  const char* shortName = nullptr;
  std::span<SMachineSetting> settings;
  const auto& hooks = Config_GetHooks();
  if (!hooks.getMachineSettings || !hooks.getMachineSettings(&shortName, &settings) || !shortName)
    return;
  if (const Value* object = FindObject(system, shortName))
  {
    for (const SMachineSetting& s : settings)
    {
      if (s.name)
        ReadMachineSetting(*object, s);
    }
  }
}

void ReadInputSection(const Value& input, bool fullLoad)
{
  const SConfigHooks& hooks = Config_GetHooks();
  ReadSectionKeys(input, EConfigSection::Input, fullLoad);
  // Comes after the Input keys so that the test sees TouchOverlay as they left it.
  if (g_Settings.Input.TouchOverlay == 1 && hooks.readTouchLayouts)
    hooks.readTouchLayouts(input);
  for (int i = 0; i < kConfigDeviceCount; ++i)
  {
    const Value* device = FindObject(input, DeviceObjectName(i).c_str());
    // A missing device object does not end the loop; that device keeps its settings and the later
    // ones are still read.
    if (!device)
      continue;
    ReadSectionKeys(*device, EConfigSection::Device, fullLoad, i);
    if (fullLoad && hooks.readDeviceBindings)
      hooks.readDeviceBindings(*device, i);
  }
}

// Script setting names are stored without blanks and quotes.
std::string CleanScriptSettingName(const char* name)
{
  std::string clean;
  for (const char* p = name; *p; ++p)
  {
    // For example, "Max 'Speed'" becomes "MaxSpeed". Reading and writing both use this form, so
    // they agree on the member name; two names that differ only in these characters share one
    // member.
    if (!std::strchr("\t\n\r '\"", *p))
      clean += *p;
  }
  return clean;
}

// Starts the section empty, so old members survive only if they are written again. Use the
// returned reference before adding another member to `parent`, because RapidJSON may then move the
// parent's members.
Value& ReplaceWithObject(SConfigDocument& doc, Value& parent, const char* name)
{
  return Config_SetMember(doc, parent, name, Value(rapidjson::kObjectType));
}

void WriteInputSection(SConfigDocument& doc, Value& root)
{
  const SConfigHooks& hooks = Config_GetHooks();
  Value& input = ReplaceWithObject(doc, root, "Input");
  // `input` stays valid throughout, since only its own members grow here, not those of root.
  WriteSectionKeys(doc, input, EConfigSection::Input, false, 0,
                   [&](const SConfigKey& key)
                   {
                     // The row is matched by its exact name, so renaming "HapticFeedback" in the
                     // table would stop the touch layouts from being written.
                     if (std::strcmp(key.name, "HapticFeedback") == 0 && g_Settings.Input.TouchOverlay == 1 &&
                         hooks.writeTouchLayouts)
                       hooks.writeTouchLayouts(doc, input);
                   });
  for (int i = 0; i < kConfigDeviceCount; ++i)
  {
    Value& device = ReplaceWithObject(doc, input, DeviceObjectName(i).c_str());
    WriteSectionKeys(doc, device, EConfigSection::Device, i);
    if (hooks.writeDeviceBindings)
      hooks.writeDeviceBindings(doc, device, i);
  }
  // The full-load keys of Input go last, after all the device objects.
  WriteSectionKeys(doc, input, EConfigSection::Input, true, 0, [](const SConfigKey&) {});
}
} // namespace

void Config_ReadSections(CZorvaneConfig& config, bool fullLoad)
{
  if (!config.document || !config.document->root)
    return;
  SConfigDocument& doc = *config.document;
  const Value& root = *doc.root;
  // Stays 0 while the sections are being read and is set to 1 at the end, which also overrides
  // anything read into it. The early return above leaves it alone.
  g_Settings.Video.DispVer = 0;
  if (const Value* system = FindObject(root, "System"))
  {
    ReadSectionKeys(*system, EConfigSection::System, fullLoad);
    if (fullLoad)
      ReadMachineSettings(*system);
  }
  if (const Value* video = FindObject(root, "Video"))
    ReadSectionKeys(*video, EConfigSection::Video, fullLoad);
  if (const Value* audio = FindObject(root, "Audio"))
    ReadSectionKeys(*audio, EConfigSection::Audio, fullLoad);
  // InputVer is forced to 2 only when a full load finds no Input object; a partial load without
  // one changes nothing in Input.
  if (const Value* input = FindObject(root, "Input"))
    ReadInputSection(*input, fullLoad);
  else if (fullLoad)
    g_Settings.Input.InputVer = 2;
  const Value* network = FindObject(root, "Network");
  if (network && !config.perContent)
    ReadSectionKeys(*network, EConfigSection::Network, fullLoad);
  if (const Value* devMode = FindObject(root, "DevMode"))
    ReadSectionKeys(*devMode, EConfigSection::DevMode, fullLoad);
  // RecentFiles belongs to the main file too, so a per-content load leaves the list in memory as
  // it is.
  if (!config.perContent)
  {
    Config_ReadStringList(root, "RecentFiles", g_Settings.RecentFiles, kRecentFilesMax);
    Config_ReadStringList(root, "ScriptsEnabled", g_Settings.ScriptsEnabled);
  }
  if (fullLoad)
    Config_ReadScriptSettings(doc);
  g_Settings.Video.DispVer = 1;
}

// The document and its root must exist, as both are dereferenced at once. For a per-content file,
// a Network object already in the document is neither updated nor removed.
void Config_WriteSections(CZorvaneConfig& config)
{
  SConfigDocument& doc = *config.document;
  Value& root = *doc.root;
  WriteSectionKeys(doc, ReplaceWithObject(doc, root, "System"), EConfigSection::System);
  WriteSectionKeys(doc, ReplaceWithObject(doc, root, "Video"), EConfigSection::Video);
  WriteSectionKeys(doc, ReplaceWithObject(doc, root, "Audio"), EConfigSection::Audio);
  WriteInputSection(doc, root);
  if (!config.perContent)
    WriteSectionKeys(doc, ReplaceWithObject(doc, root, "Network"), EConfigSection::Network);
  WriteSectionKeys(doc, ReplaceWithObject(doc, root, "DevMode"), EConfigSection::DevMode);
  if (!config.perContent)
  {
    Config_WriteStringList(doc, g_Settings.RecentFiles, "RecentFiles", root);
    Config_WriteStringList(doc, g_Settings.ScriptsEnabled, "ScriptsEnabled", root);
  }
  // System is looked up afresh because the members added to root since it was written may have
  // moved it. It must come after System is rebuilt, which would otherwise discard the machine
  // object.
  Config_WriteMachineSettings(doc, root["System"]);
  Config_WriteScriptSettings(doc);
}

void Config_WriteMachineSettings(SConfigDocument& doc, Value& system)
{
  const char* shortName = nullptr;
  std::span<SMachineSetting> settings;
  const auto& hooks = Config_GetHooks();
  if (!hooks.getMachineSettings || !hooks.getMachineSettings(&shortName, &settings) || !shortName)
    return;
  // Reached only when the hook supplies a machine name.
  Value& object = ReplaceWithObject(doc, system, shortName);
  for (const SMachineSetting& s : settings)
  {
    if (!s.name || !s.current)
      continue;
    switch (s.type)
    {
    // A value read from above the int64 range is written as the negative number with the same
    // bits: 18446744073709551615 comes back as -1 and reads again to the same eight bytes.
    case 2: Config_SetMember(doc, object, s.name, Value(*static_cast<const int64_t*>(s.current))); break;
    case 3: Config_WriteInt(doc, static_cast<const int32_t*>(s.current), s.name, object); break;
    case 4: Config_WriteFloat(doc, static_cast<const float*>(s.current), s.name, object); break;
    case 5: Config_WriteJsonBool(doc, static_cast<const uint8_t*>(s.current), s.name, object); break;
    default: break;
    }
  }
}

void Config_ReadScriptSettings(SConfigDocument& doc)
{
  const auto& hooks = Config_GetHooks();
  const Value* object = doc.root ? FindObject(*doc.root, "ScriptSettings") : nullptr;
  if (!object || !hooks.getScriptSettings)
    return;
  for (const SConfigScriptSetting& s : hooks.getScriptSettings())
  {
    // Script values are stored without a clamp here. Entries of kind 3 are left out in both
    // directions.
    if (s.kind != 3 && s.name && s.value)
      Config_ReadInt(*object, CleanScriptSettingName(s.name).c_str(), s.value);
  }
}

void Config_WriteScriptSettings(SConfigDocument& doc)
{
  if (!doc.root)
    return;
  // Members of modules that are not loaded stay as they were read; loaded ones are updated
  // in place.
  Value* object = nullptr;
  auto it = doc.root->FindMember("ScriptSettings");
  if (it != doc.root->MemberEnd() && it->value.IsObject())
    object = &it->value;
  else
    object = &ReplaceWithObject(doc, *doc.root, "ScriptSettings");
  const auto& hooks = Config_GetHooks();
  // Checked after the object is found or created, so the document has a ScriptSettings object even
  // with no hook installed.
  if (!hooks.getScriptSettings)
    return;
  for (const SConfigScriptSetting& s : hooks.getScriptSettings())
  {
    if (s.kind != 3 && s.name && s.value)
      Config_WriteInt(doc, s.value, CleanScriptSettingName(s.name).c_str(), *object);
  }
}

void Config_GetDefaultSettings(SZorvaneSettings& out)
{
  // Zeroing first gives a known value to fields that have no table row. The records are cleared
  // one by one because the two lists are not plain memory and need clear().
  std::memset(&out.System, 0, sizeof(out.System));
  std::memset(&out.Video, 0, sizeof(out.Video));
  std::memset(&out.Audio, 0, sizeof(out.Audio));
  std::memset(&out.Input, 0, sizeof(out.Input));
  std::memset(&out.Network, 0, sizeof(out.Network));
  std::memset(&out.DevMode, 0, sizeof(out.DevMode));
  out.RecentFiles.clear();
  out.ScriptsEnabled.clear();
  for (const SConfigKey& key : Config_GetKeyTable())
  {
    // Device rows are applied once per device, the others once.
    const int devices = key.section == EConfigSection::Device ? kConfigDeviceCount : 1;
    for (int d = 0; d < devices; ++d)
    {
      unsigned char* field = static_cast<unsigned char*>(Config_KeyField(out, key)) + d * sizeof(SDeviceInputSettings);
      // The last branch covers Int, OnOff and MemoryOnly, so settings that never reach the file
      // still get their default.
      if (key.kind == EConfigKind::Float)
        *reinterpret_cast<float*>(field) = static_cast<float>(key.def);
      else if (key.kind == EConfigKind::Text || key.kind == EConfigKind::Password)
        Config_CopyFixed(reinterpret_cast<char16_t*>(field), key.textWidth, key.defText ? key.defText : u"");
      else
        *reinterpret_cast<int32_t*>(field) = static_cast<int32_t>(key.def);
    }
  }
  // Has to follow the memset, which leaves this field at 0.
  for (SDeviceInputSettings& device : out.Input.Devices)
    device.Reserved = -1;
}

void Pref_InitNetworkDefaults(SNetworkSettings& out)
{
  // Builds a full set of defaults and copies out one record, leaving g_Settings untouched.
  SZorvaneSettings defaults;
  Config_GetDefaultSettings(defaults);
  out = defaults.Network;
}

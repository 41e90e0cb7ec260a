// The configuration document: creating, loading, saving, root-level strings and members.
//
// Deliberate changes from the original behaviour:
// - Saving writes a temporary file and renames it over the old one; a failed write keeps the
//   old file, returns false and is logged.
// - A file that does not parse, or has no "ZorvaneConfig" object, is kept once as "<path>.bad"
//   before the defaults can be saved over it.
// - A leading UTF-8 byte-order mark is skipped.
// - Members whose name or text is not valid UTF-8 are dropped when the file is read, each with a
//   warning, and a serialised text that is not UTF-8 is not saved: the file is always UTF-8 JSON.
// - Documents nested deeper than kMaxDepth are refused like a parse error, so that no later walk
//   over an outside file can exhaust the stack.
// - A per-content document never holds host-only root keys (plug-in names, "BootROM", "CDBIOS",
//   "ROMPath", "StringsPath", "Network", "ScriptsEnabled", "RecentFiles"): they are dropped when
//   it loads, the current ones are carried over so lookups still see the user's own values, and
//   they are left out when it is saved.
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "host/config/config_private.h"

using rapidjson::Value;

namespace
{
constexpr int kMaxDepth = 64;

std::unique_ptr<CZorvaneConfig> s_current;
SConfigHooks s_hooks;

constexpr const char* kHostOnlyRootKeys[] = {
    "VideoPlugin", "AudioPlugin", "InputPlugin", "NetworkPlugin", "VRPlugin",       "MachinePlugin", "BootROM",
    "CDBIOS",      "ROMPath",     "StringsPath", "Network",       "ScriptsEnabled", "RecentFiles",
};

bool IsHostOnlyRootKey(std::string_view name)
{
  for (const char* key : kHostOnlyRootKeys)
  {
    if (name == key)
      return true;
  }
  return false;
}

bool DepthWithin(const Value& v, int depth)
{
  if (depth > kMaxDepth)
    return false;
  if (v.IsObject())
  {
    for (const auto& m : v.GetObject())
    {
      if (!DepthWithin(m.value, depth + 1))
        return false;
    }
  }
  else if (v.IsArray())
  {
    for (const Value& e : v.GetArray())
    {
      if (!DepthWithin(e, depth + 1))
        return false;
    }
  }
  return true;
}

// Text that is not valid UTF-8 would be written back as it is and leave a saved file that is no
// longer JSON. Such members go when the file is read: a setting then keeps its default (as with a
// value of the wrong kind), an unknown member or list element is lost. Warnings stop after
// kMaxTextWarnings, so a file full of them cannot flood the log; the rest are counted.
constexpr int kMaxTextWarnings = 64;

struct STextCheck
{
  rapidjson::Document::AllocatorType& alloc;
  int dropped = 0;
};

std::string_view TextOf(const Value& v)
{
  return std::string_view(v.GetString(), v.GetStringLength());
}

bool IsBadText(const Value& v)
{
  return v.IsString() && !Utf_IsValidUtf8(TextOf(v));
}

void WarnDropped(STextCheck& check, const char* what, const std::string& where)
{
  if (check.dropped++ < kMaxTextWarnings)
    Config_Log(1, "%s %s is not valid UTF-8 and was dropped from the configuration.\n", what, where.c_str());
}

std::string PathOf(const std::string& parent, std::string_view name)
{
  return parent.empty() ? std::string(name) : parent + "/" + std::string(name);
}

void DropInvalidText(Value& value, const std::string& where, STextCheck& check);

// Rebuilt only when something goes, by moving the kept members: erasing one at a time would cost
// the square of the member count.
void DropInvalidMembers(Value& object, const std::string& where, STextCheck& check)
{
  bool clean = true;
  for (const auto& m : object.GetObject())
    clean = clean && Utf_IsValidUtf8(TextOf(m.name)) && !IsBadText(m.value);
  if (!clean)
  {
    Value kept(rapidjson::kObjectType);
    for (auto& m : object.GetObject())
    {
      if (!Utf_IsValidUtf8(TextOf(m.name)))
        WarnDropped(check, "The name of a member of", where.empty() ? "the file" : where);
      else if (IsBadText(m.value))
        WarnDropped(check, "The value", PathOf(where, TextOf(m.name)));
      else
        kept.AddMember(m.name, m.value, check.alloc);
    }
    object = kept;
  }
  for (auto& m : object.GetObject())
    DropInvalidText(m.value, PathOf(where, TextOf(m.name)), check);
}

void DropInvalidElements(Value& array, const std::string& where, STextCheck& check)
{
  bool clean = true;
  for (const Value& e : array.GetArray())
    clean = clean && !IsBadText(e);
  if (!clean)
  {
    Value kept(rapidjson::kArrayType);
    for (Value& e : array.GetArray())
    {
      if (IsBadText(e))
        WarnDropped(check, "An element of", where);
      else
        kept.PushBack(e, check.alloc);
    }
    array = kept;
  }
  for (Value& e : array.GetArray())
    DropInvalidText(e, where, check);
}

// The depth was checked when the file was parsed, so the recursion is bounded.
void DropInvalidText(Value& value, const std::string& where, STextCheck& check)
{
  if (value.IsObject())
    DropInvalidMembers(value, where, check);
  else if (value.IsArray())
    DropInvalidElements(value, where, check);
}

void DropInvalidText(rapidjson::Document& doc)
{
  STextCheck check{doc.GetAllocator()};
  DropInvalidText(doc, "", check);
  if (check.dropped > kMaxTextWarnings)
    Config_Log(1, "%i more configuration members that were not valid UTF-8 were dropped.\n",
               check.dropped - kMaxTextWarnings);
}

void KeepUnreadableFile(const std::u16string& path, const std::string& bytes)
{
  const SConfigEnv& env = Config_GetEnv();
  const std::u16string bad = path + u".bad";
  if (env.writeFile && env.writeFile(bad, bytes))
    Config_Log(1, "The unreadable configuration was kept as %s\n", Utf_ToUtf8(bad).c_str());
}

// Parses `bytes` into `doc`; false (with the message logged) when it is not a configuration.
// The iterative parser keeps deep nesting off the stack.
bool ParseConfig(const std::string& bytes, rapidjson::Document& doc)
{
  // Editors on other systems may put a UTF-8 byte-order mark in front of the text.
  const size_t skip = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  doc.Parse<rapidjson::kParseIterativeFlag>(bytes.c_str() + skip, bytes.size() - skip);
  if (doc.HasParseError())
  {
    Config_Log(2, "Error parsing config: Error %i at offset %i\n", static_cast<int>(doc.GetParseError()),
               static_cast<int>(doc.GetErrorOffset()));
    return false;
  }
  if (!DepthWithin(doc, 0) || !doc.IsObject())
  {
    Config_Log(2, "Invalid configuration file.\n");
    return false;
  }
  auto it = doc.FindMember("ZorvaneConfig");
  if (it == doc.MemberEnd() || !it->value.IsObject())
  {
    Config_Log(2, "Invalid configuration file.\n");
    return false;
  }
  return true;
}

void ReadDocument(CZorvaneConfig& config)
{
  const SConfigEnv& env = Config_GetEnv();
  std::string bytes;
  if (!env.readFile || !env.readFile(config.path, bytes))
  {
    if (env.fileExists && env.fileExists(config.path))
      Config_Log(2, "The configuration file %s could not be read.\n", Utf_ToUtf8(config.path).c_str());
    return;
  }
  if (bytes.empty())
    return;
  rapidjson::Document parsed;
  if (!ParseConfig(bytes, parsed))
  {
    KeepUnreadableFile(config.path, bytes);
    return;
  }
  DropInvalidText(parsed);
  config.document->doc.Swap(parsed);
  config.document->root = &config.document->doc["ZorvaneConfig"];
}

// Drops host-only members from a per-content document, then carries over the root strings
// the current configuration holds for them.
void ConfineContentDocument(SConfigDocument& doc, const CZorvaneConfig* previous)
{
  for (const char* key : kHostOnlyRootKeys)
  {
    // Erase (not remove) keeps the order of the other members; a key may appear twice.
    for (auto it = doc.root->FindMember(key); it != doc.root->MemberEnd(); it = doc.root->FindMember(key))
      doc.root->EraseMember(it);
  }
  if (!previous || !previous->document || !previous->document->root)
    return;
  for (const auto& m : previous->document->root->GetObject())
  {
    const std::string_view name(m.name.GetString(), m.name.GetStringLength());
    if (m.value.IsString() && IsHostOnlyRootKey(name))
      doc.root->AddMember(Value(m.name, doc.doc.GetAllocator()), Value(m.value, doc.doc.GetAllocator()),
                          doc.doc.GetAllocator());
  }
}

Value* ResolveTarget(SConfigDocument& doc, const char* section)
{
  if (section && *section)
  {
    auto it = doc.root->FindMember(section);
    if (it != doc.root->MemberEnd() && it->value.IsObject())
      return &it->value;
  }
  return doc.root;
}

} // namespace

void Config_SetHooks(const SConfigHooks& hooks)
{
  s_hooks = hooks;
}

const SConfigHooks& Config_GetHooks()
{
  return s_hooks;
}

CZorvaneConfig* Config_GetCurrent()
{
  return s_current.get();
}

SConfigDocument* Config_GetCurrentDocument()
{
  return s_current != nullptr ? s_current->document.get() : nullptr;
}

void Config_Release()
{
  if (s_current)
    Config_DestroyDocument(*s_current);
  s_current.reset();
}

void Config_CreateDocument(CZorvaneConfig& config)
{
  if (config.document)
    return;
  auto doc = std::make_unique<SConfigDocument>();
  doc->doc.SetObject();
  doc->doc.AddMember("ZorvaneConfig", Value(rapidjson::kObjectType), doc->doc.GetAllocator());
  doc->root = &doc->doc["ZorvaneConfig"];
  config.document = std::move(doc);
}

void Config_DestroyDocument(CZorvaneConfig& config)
{
  config.document.reset();
}

void Config_RemoveScreenEffectOptions(CZorvaneConfig& config)
{
  if (!config.document || !config.document->root)
    return;
  rapidjson::Value& root = *config.document->root;
  for (auto it = root.FindMember("ScreenEffectOptions"); it != root.MemberEnd();
       it = root.FindMember("ScreenEffectOptions"))
    root.EraseMember(it);
}

void Config_LoadFile(const std::u16string& path, bool perContent)
{
  auto config = std::make_unique<CZorvaneConfig>();
  config->path = path;
  config->perContent = perContent ? 1 : 0;
  Config_CreateDocument(*config);
  ReadDocument(*config);
  if (perContent)
    ConfineContentDocument(*config->document, s_current.get());
  Config_Release();
  s_current = std::move(config);
  Config_ReadSections(*s_current, false);
}

void Config_LoadApply(CZorvaneConfig& config, bool fullLoad)
{
  if (!config.document || !config.document->root)
    return;
  SInputSettings& input = g_Settings.Input;
  if (fullLoad)
    input.InputVer = 0;
  Config_ReadSections(config, fullLoad);
  if (!fullLoad || input.InputVer == 2)
    return;
  if (s_hooks.moveInputBindings)
  {
    if (input.InputVer == 0)
      s_hooks.moveInputBindings(43, 47, 44);
    if (input.InputVer == 0 || input.InputVer == 1)
      s_hooks.moveInputBindings(39, 48, 40);
  }
  input.InputVer = 2;
}

namespace
{
// Writes the document; host-only members of a per-content file are left out.
bool SerialiseDocument(const CZorvaneConfig& config, rapidjson::StringBuffer& out)
{
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
  writer.SetIndent(' ', 4);
  const rapidjson::Document& doc = config.document->doc;
  bool ok = writer.StartObject();
  for (const auto& m : doc.GetObject())
  {
    ok = ok && writer.Key(m.name.GetString(), m.name.GetStringLength());
    if (config.perContent && &m.value == config.document->root)
    {
      ok = ok && writer.StartObject();
      for (const auto& r : m.value.GetObject())
      {
        if (IsHostOnlyRootKey(std::string_view(r.name.GetString(), r.name.GetStringLength())))
          continue;
        ok = ok && writer.Key(r.name.GetString(), r.name.GetStringLength()) && r.value.Accept(writer);
      }
      ok = ok && writer.EndObject();
    }
    else
      ok = ok && m.value.Accept(writer);
  }
  // Text set after the file was read (an override, a plug-in's name) is checked here as well:
  // a file that is not UTF-8 is never written.
  return ok && writer.EndObject() && Utf_IsValidUtf8(std::string_view(out.GetString(), out.GetSize()));
}
} // namespace

bool Config_Save(CZorvaneConfig& config)
{
  Config_CreateDocument(config);
  if (config.document->root)
    Config_WriteSections(config);
  if (s_hooks.writeScreenEffectOptions)
    s_hooks.writeScreenEffectOptions(config);
  rapidjson::StringBuffer text;
  const SConfigEnv& env = Config_GetEnv();
  if (!SerialiseDocument(config, text) || !env.writeFile ||
      !env.writeFile(config.path, std::string_view(text.GetString(), text.GetSize())))
  {
    Config_Log(2, "Failed to save the configuration to %s\n", Utf_ToUtf8(config.path).c_str());
    return false;
  }
  return true;
}

bool Config_GetString(const char16_t** out, SConfigDocument* doc, const char* key, const char16_t* def)
{
  if (!doc || !doc->root)
    return false;
  auto it = doc->root->FindMember(key);
  if (it == doc->root->MemberEnd())
  {
    if (!def)
      return false;
    Config_SetString(doc, key, def);
    it = doc->root->FindMember(key);
  }
  if (!it->value.IsString())
    return false;
  std::u16string& buffer = doc->buffers[doc->ringIndex++];
  if (!Utf_Utf8ToUtf16(std::string_view(it->value.GetString(), it->value.GetStringLength()), buffer))
  {
    Config_Log(2, "%s\n", kUtf8ToUtf16ErrorText);
    return false;
  }
  *out = buffer.c_str();
  return true;
}

void Config_SetString(SConfigDocument* doc, const char* key, std::u16string_view text)
{
  if (!doc || !doc->root)
    return;
  std::string utf8;
  if (!Utf_Utf16ToUtf8(text, utf8))
  {
    Config_Log(2, "%s\n", kUtf16ToUtf8ErrorText);
    utf8.clear();
  }
  Config_SetStringIn(doc, key, utf8.c_str(), nullptr);
}

Value& Config_SetMember(SConfigDocument& doc, Value& object, const char* key, Value&& value)
{
  auto it = object.FindMember(key);
  if (it != object.MemberEnd())
  {
    it->value = std::move(value);
    return it->value;
  }
  object.AddMember(Value(key, doc.doc.GetAllocator()), std::move(value), doc.doc.GetAllocator());
  return (object.MemberEnd() - 1)->value;
}

void Config_SetStringIn(SConfigDocument* doc, const char* key, const char* text, const char* section)
{
  if (!doc || !doc->root)
    return;
  Config_SetMember(*doc, *ResolveTarget(*doc, section), key, Value(text, doc->doc.GetAllocator()));
}

void Config_SetIntIn(SConfigDocument* doc, const char* key, int64_t value, const char* section)
{
  if (!doc || !doc->root)
    return;
  Config_SetMember(*doc, *ResolveTarget(*doc, section), key, Value(value));
}

void Config_SetBoolIn(SConfigDocument* doc, const char* key, bool value, const char* section)
{
  if (!doc || !doc->root)
    return;
  Config_SetMember(*doc, *ResolveTarget(*doc, section), key, Value(value));
}

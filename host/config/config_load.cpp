// Loading the main configuration file: the command-line path, the first-use copy of the default
// file and the command-line overrides of single keys.
//
// Deliberate changes from the original behaviour: an override value that is not a number where
// a number is stored (or a number too large for a float) is refused with a message instead of
// storing 0 or infinity; so is text that is not valid UTF-8.
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "host/config/config_private.h"
#include "host/files/file_path.h"

using rapidjson::Value;

namespace
{
SConfigCommandLine s_pending;

std::u16string JoinUserData(const std::u16string& name)
{
  return File_JoinPath(Config_GetEnv().userDataDir, name);
}

// Appends ".zorvcfg" unless the last path component already ends in it (any case).
std::u16string WithConfigExtension(std::u16string path)
{
  const size_t slash = path.find_last_of(u"/\\");
  const size_t dot = path.find_last_of(u'.');
  std::u16string ext;
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
    ext = path.substr(dot);
  for (char16_t& c : ext)
  {
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c - u'A' + u'a');
  }
  if (ext != u".zorvcfg")
    path += u".zorvcfg";
  return path;
}

// A new configuration path starts as a copy of the default file.
void CopyDefaultFile(const std::u16string& from, const std::u16string& to)
{
  const SConfigEnv& env = Config_GetEnv();
  std::string bytes;
  if (!env.fileExists || !env.readFile || !env.writeFile || env.fileExists(to) || !env.readFile(from, bytes))
    return;
  if (!env.writeFile(to, bytes))
    Config_Log(2, "Failed to copy the configuration to %s\n", Utf_ToUtf8(to).c_str());
}

bool ParseInt64(const std::string& text, int64_t& value)
{
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != 0 || errno == ERANGE)
    return false;
  value = v;
  return true;
}

bool ParseFloat(const std::string& text, float& value)
{
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  if (text.empty() || *end != 0 || !std::isfinite(v))
    return false;
  value = v;
  return true;
}

bool IsTrueText(const std::string& text)
{
  static constexpr const char* kTrue[] = {"true", "yes", "1", "on", "enabled"};
  for (const char* t : kTrue)
  {
    if (Utf_CompareNoCaseAscii(std::string_view(text), std::string_view(t)) == 0)
      return true;
  }
  return false;
}

void ApplyOverride(SConfigDocument& doc, const SConfigOverride& o)
{
  Value* target = doc.root;
  auto section = doc.root->FindMember(o.section.c_str());
  if (!o.section.empty() && section != doc.root->MemberEnd() && section->value.IsObject())
    target = &section->value;
  auto it = target->FindMember(o.key.c_str());
  if (it == target->MemberEnd() || !(it->value.IsBool() || it->value.IsNumber() || it->value.IsString()))
  {
    Config_Log(2, "Invalid config property (or bad category) specified: %s\n", o.key.c_str());
    return;
  }
  float f = 0;
  int64_t i = 0;
  if (it->value.IsBool())
    Config_SetBoolIn(&doc, o.key.c_str(), IsTrueText(o.value), o.section.c_str());
  else if (it->value.IsDouble() && ParseFloat(o.value, f))
    it->value.SetDouble(f);
  else if (!it->value.IsDouble() && it->value.IsNumber() && ParseInt64(o.value, i))
    Config_SetIntIn(&doc, o.key.c_str(), i, o.section.c_str());
  else if (it->value.IsString() && Utf_IsValidUtf8(o.value))
    Config_SetStringIn(&doc, o.key.c_str(), o.value.c_str(), o.section.c_str());
  else if (it->value.IsString())
    Config_Log(2, "Invalid value for config property %s: the text is not valid UTF-8\n", o.key.c_str());
  else
    Config_Log(2, "Invalid value for config property %s: %s\n", o.key.c_str(), o.value.c_str());
}
} // namespace

void Config_SetCommandLine(const SConfigCommandLine& cmd)
{
  s_pending = cmd;
}

void Config_LoadMainFile()
{
  const std::u16string defaultPath = JoinUserData(kConfigFileName);
  std::u16string path = defaultPath;
  if (!s_pending.cfgPath.empty())
  {
    path = WithConfigExtension(s_pending.cfgPathAbsolute ? s_pending.cfgPath : JoinUserData(s_pending.cfgPath));
    CopyDefaultFile(defaultPath, path);
  }
  Config_LoadFile(path, false);
  CZorvaneConfig* config = Config_GetCurrent();
  for (const SConfigOverride& o : s_pending.overrides)
    ApplyOverride(*config->document, o);
  s_pending.overrides.clear();
}

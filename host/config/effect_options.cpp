// "ScreenEffectOptions": the changed user options of the loaded screen effect.
//
// Deliberate change: a "float" option whose current value is not finite is not stored (JSON has
// no form for it, and writing one would make the whole file unreadable).
#include "host/config/effect_options.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>

using rapidjson::Value;

namespace
{
EffectOptionsGetter s_getter = nullptr;

constexpr double kFloatMax = 3.4028234e38;

enum class EOptionKind : uint8_t
{
  UInt32,
  Int32,
  Bool,
  Float,
  Other,
};

EOptionKind KindOf(std::string_view type)
{
  if (type == "uint32")
    return EOptionKind::UInt32;
  if (type == "int32")
    return EOptionKind::Int32;
  if (type == "bool")
    return EOptionKind::Bool;
  if (type == "float")
    return EOptionKind::Float;
  return EOptionKind::Other;
}

size_t WidthOf(EOptionKind kind)
{
  return kind == EOptionKind::Bool ? 1 : kind == EOptionKind::Other ? 0 : 4;
}

bool GetOptions(std::vector<SEffectOptionView>& out)
{
  out.clear();
  return s_getter && s_getter(out);
}

// Sets the current value when the stored value has the option's JSON kind.
void ApplyValue(const SEffectOptionView& option, const Value& v)
{
  uint8_t* current = option.values;
  switch (KindOf(option.type))
  {
  case EOptionKind::UInt32:
    if (v.IsUint())
    {
      const uint32_t u = v.GetUint();
      std::memcpy(current, &u, 4);
    }
    break;
  case EOptionKind::Int32:
    if (v.IsInt())
    {
      const int32_t i = v.GetInt();
      std::memcpy(current, &i, 4);
    }
    break;
  case EOptionKind::Bool:
    if (v.IsBool())
      current[0] = v.IsTrue() ? 1 : 0;
    break;
  case EOptionKind::Float:
    // Only numbers written with a fraction or exponent: an integer in the file is not a float.
    if (v.IsDouble() && std::fabs(v.GetDouble()) <= kFloatMax)
    {
      const float f = static_cast<float>(v.GetDouble());
      std::memcpy(current, &f, 4);
    }
    break;
  case EOptionKind::Other: break;
  }
}

// The stored form of an option's current value; false when it is not stored.
bool StoredValue(const SEffectOptionView& option, Value& out)
{
  const uint8_t* current = option.values;
  switch (KindOf(option.type))
  {
  case EOptionKind::UInt32:
  {
    uint32_t u;
    std::memcpy(&u, current, 4);
    out.SetUint(u);
    return true;
  }
  case EOptionKind::Int32:
  {
    int32_t i;
    std::memcpy(&i, current, 4);
    out.SetInt(i);
    return true;
  }
  case EOptionKind::Bool: out.SetBool(current[0] != 0); return true;
  case EOptionKind::Float:
  {
    float f;
    std::memcpy(&f, current, 4);
    out.SetDouble(static_cast<double>(f));
    return std::isfinite(f);
  }
  case EOptionKind::Other: return false;
  }
  return false;
}
} // namespace

void Config_SetEffectOptionsGetter(EffectOptionsGetter getter)
{
  s_getter = getter;
}

void Config_ReadScreenEffectOptions(CZorvaneConfig& config)
{
  if (!config.document || !config.document->root)
    return;
  const Value& root = *config.document->root;
  const auto stored = root.FindMember("ScreenEffectOptions");
  if (stored == root.MemberEnd() || !stored->value.IsArray() || stored->value.Empty())
    return;
  std::vector<SEffectOptionView> options;
  if (!GetOptions(options))
    return;
  // Where two options share a name, the later one takes the value.
  std::map<std::string, size_t, std::less<>> byName;
  for (size_t i = 0; i < options.size(); i++)
  {
    if (!options[i].constant.empty())
      byName[std::string(options[i].constant)] = i;
  }
  for (const Value& entry : stored->value.GetArray())
  {
    if (!entry.IsObject())
      continue;
    const auto name = entry.FindMember("Name");
    const auto value = entry.FindMember("Value");
    if (name == entry.MemberEnd() || value == entry.MemberEnd() || !name->value.IsString())
      continue;
    const auto it = byName.find(std::string_view(name->value.GetString(), name->value.GetStringLength()));
    if (it != byName.end() && options[it->second].values)
      ApplyValue(options[it->second], value->value);
  }
}

void Config_WriteScreenEffectOptions(CZorvaneConfig& config)
{
  if (!config.document || !config.document->root)
    return;
  Config_RemoveScreenEffectOptions(config);
  SConfigDocument& doc = *config.document;
  auto& alloc = doc.doc.GetAllocator();
  doc.root->AddMember("ScreenEffectOptions", Value(rapidjson::kArrayType), alloc);
  Value& list = (doc.root->MemberEnd() - 1)->value;
  std::vector<SEffectOptionView> options;
  if (!GetOptions(options))
    return;
  for (const SEffectOptionView& option : options)
  {
    const size_t width = WidthOf(KindOf(option.type));
    if (!option.values || width == 0 || std::memcmp(option.values, option.values + width, width) == 0)
      continue;
    Value v;
    if (!StoredValue(option, v))
      continue;
    Value entry(rapidjson::kObjectType);
    entry.AddMember(
        "Name", Value(option.constant.data(), static_cast<rapidjson::SizeType>(option.constant.size()), alloc), alloc);
    entry.AddMember("Value", v, alloc);
    list.PushBack(entry, alloc);
  }
}

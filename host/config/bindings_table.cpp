// Binding tables: comparison of bindings, their storage as "Bindings"/"Triggers" in each
// "Device%i" object, the row moves of the layout migration and the binding editor's queries.
//
// Deliberate choices where the stored form is incomplete or malformed:
// - A pair object with "B_KB" but without an integer "B_ID" or a numeric "B_AH" leaves the base
//   unset (likewise the modifier); an element of another JSON kind than expected is skipped.
// - A move that does not fit a table's rows leaves that table alone.
// - A stored value beyond the float range ("B_AH": 1e39) reads as infinity; it is saved as 0 so
//   the configuration can still be written.
#include <cstring>

#include "host/config/bindings.h"
#include "host/config/config_values.h"
#include "host/config/effect_options.h"
#include "host/config/touch_layout.h"

using rapidjson::Value;

std::array<SDeviceBindTable, kBindDeviceCount> g_BindTables;

namespace
{
SBindEnv s_env;

uint64_t GuidHalf(const SGuid& guid, int half)
{
  uint64_t v;
  std::memcpy(&v, guid.bytes + half * 8, sizeof(v));
  return v;
}

bool GuidIsZero(const SGuid& guid)
{
  return GuidHalf(guid, 0) == 0 && GuidHalf(guid, 1) == 0;
}

// The stored form of one binding: "<p>_KB", "<p>_ID", "<p>_AH" and, with a GUID, "<p>_DevID".
struct SBindingKeys
{
  const char* kb;
  const char* id;
  const char* ah;
  const char* devId;
};
constexpr SBindingKeys kBaseKeys{"B_KB", "B_ID", "B_AH", "B_DevID"};
constexpr SBindingKeys kModifierKeys{"M_KB", "M_ID", "M_AH", "M_DevID"};

void WriteBinding(SConfigDocument& doc, const SInputBinding& b, const SBindingKeys& keys, Value& object)
{
  auto& alloc = doc.doc.GetAllocator();
  object.AddMember(Value(keys.kb, alloc), Value(b.isKey != 0), alloc);
  object.AddMember(Value(keys.id, alloc), Value(b.code), alloc);
  // A value read from a number beyond the float range is not finite: stored as 0, as JSON has no
  // form for it and writing one would fail the whole save.
  Config_WriteFloat(doc, &b.value, keys.ah, object);
  if (!GuidIsZero(b.instance))
    Config_WriteGuidHex(doc, b.instance.bytes, keys.devId, object);
}

// Reads one binding when "<p>_KB" is there; a binding missing its code or value stays unset.
void ReadBinding(const Value& object, const SBindingKeys& keys, SInputBinding& out)
{
  const auto kb = object.FindMember(keys.kb);
  const auto id = object.FindMember(keys.id);
  const auto ah = object.FindMember(keys.ah);
  if (kb == object.MemberEnd() || id == object.MemberEnd() || ah == object.MemberEnd() || !id->value.IsInt() ||
      !ah->value.IsNumber())
    return;
  out.isKey = kb->value.IsTrue() ? 1 : 0;
  out.code = id->value.GetInt();
  out.value = static_cast<float>(ah->value.GetDouble());
  Config_ReadGuidHex(object, keys.devId, out.instance.bytes);
  // The pointer flag is not stored: codes above the controller hats are pointer inputs.
  out.isPointer = out.code > 137 ? 1 : 0;
}

SBindingPair ReadPair(const Value& object)
{
  SBindingPair pair{Bind_Unset(), {}, Bind_Unset()};
  ReadBinding(object, kBaseKeys, pair.base);
  ReadBinding(object, kModifierKeys, pair.modifier);
  return pair;
}

void ReadRow(const Value& element, SEmuInputBinds& row)
{
  if (!element.IsObject())
    return;
  const auto triggers = element.FindMember("Triggers");
  if (triggers == element.MemberEnd() || !triggers->value.IsArray())
    return;
  row.pairs.clear();
  for (const Value& t : triggers->value.GetArray())
  {
    if (t.IsObject())
      row.pairs.push_back(ReadPair(t));
  }
}

bool RowHasPair(const SEmuInputBinds& row, const SInputBinding& binding, bool useModifier)
{
  for (const SBindingPair& p : row.pairs)
  {
    if (Bind_Equal(useModifier ? p.modifier : p.base, binding))
      return true;
  }
  return false;
}

bool MoveRows(SDeviceBindTable& table, int32_t first, int32_t last, int32_t dest)
{
  const int32_t rows = static_cast<int32_t>(table.inputs.size());
  const int32_t count = last - first + 1;
  if (first < 0 || count <= 0 || dest < 0 || last >= rows || dest + count > rows)
    return false;
  std::vector<std::vector<SBindingPair>> moved;
  for (int32_t i = first; i <= last; i++)
    moved.push_back(table.inputs[i].pairs);
  for (int32_t i = 0; i < count; i++)
    table.inputs[dest + i].pairs = std::move(moved[i]);
  for (int32_t i = first; i < dest; i++)
    table.inputs[i].pairs.clear();
  return true;
}

void HookReadBindings(const Value& device, int index)
{
  if (index >= 0 && index < kBindDeviceCount)
    Config_ReadDeviceBindings(g_BindTables[index], device, index);
}

void HookWriteBindings(SConfigDocument& doc, Value& device, int index)
{
  if (index >= 0 && index < kBindDeviceCount)
    Config_WriteDeviceBindings(doc, g_BindTables[index], device);
}
} // namespace

void Bind_SetEnv(const SBindEnv& env)
{
  s_env = env;
}

const SBindEnv& Bind_GetEnv()
{
  return s_env;
}

SInputBinding Bind_Unset()
{
  SInputBinding b{};
  b.code = kInputCodeNone;
  return b;
}

bool Bind_Equal(const SInputBinding& a, const SInputBinding& b)
{
  return a.isKey == b.isKey && a.isPointer == b.isPointer &&
         std::memcmp(a.instance.bytes, b.instance.bytes, sizeof(a.instance.bytes)) == 0 && a.code == b.code &&
         a.value == b.value;
}

void Bind_AssignPairToInput(SEmuInputBinds& input, const SInputBinding& base, const SInputBinding& modifier)
{
  for (SBindingPair& pair : input.pairs)
  {
    const bool sameSource =
        (base.isKey && pair.base.isKey) ||
        std::memcmp(pair.base.instance.bytes, base.instance.bytes, sizeof(base.instance.bytes)) == 0;
    if (sameSource)
    {
      pair.base = base;
      pair.modifier = modifier;
      return;
    }
  }
  constexpr size_t kMaxPairs = 4;
  if (input.pairs.size() >= kMaxPairs)
    input.pairs.pop_back();
  SBindingPair& added = input.pairs.emplace_back();
  added.base = base;
  added.modifier = modifier;
}

bool Bind_LessBinding(const SInputBinding& a, const SInputBinding& b)
{
  for (int half = 0; half < 2; half++)
  {
    const uint64_t x = GuidHalf(a.instance, half), y = GuidHalf(b.instance, half);
    if (x != y)
      return x < y;
  }
  if (a.code != b.code)
    return a.code < b.code;
  if (a.isKey != b.isKey)
    return a.isKey < b.isKey;
  if (a.isPointer != b.isPointer)
    return a.isPointer < b.isPointer;
  return a.value < b.value;
}

bool Bind_IsRequiredRow(int32_t device, int32_t row)
{
  if (device != 0)
    return false;
  return (row >= 0 && row <= 8 && row != 4) || row == 37;
}

void Config_WriteDeviceBindings(SConfigDocument& doc, const SDeviceBindTable& table, Value& device)
{
  auto& alloc = doc.doc.GetAllocator();
  Value rows(rapidjson::kArrayType);
  for (const SEmuInputBinds& row : table.inputs)
  {
    Value triggers(rapidjson::kArrayType);
    for (const SBindingPair& p : row.pairs)
    {
      Value pair(rapidjson::kObjectType);
      if (Bind_IsSet(p.base))
        WriteBinding(doc, p.base, kBaseKeys, pair);
      if (Bind_IsSet(p.modifier))
        WriteBinding(doc, p.modifier, kModifierKeys, pair);
      triggers.PushBack(pair, alloc);
    }
    Value object(rapidjson::kObjectType);
    object.AddMember("Triggers", triggers, alloc);
    rows.PushBack(object, alloc);
  }
  Config_SetMember(doc, device, "Bindings", std::move(rows));
}

void Config_ReadDeviceBindings(SDeviceBindTable& table, const Value& device, int32_t deviceIndex)
{
  if (!device.IsObject())
    return;
  const auto bindings = device.FindMember("Bindings");
  if (bindings == device.MemberEnd())
    return;
  // An array saved by a machine with more inputs is ignored: the device keeps what it had.
  const Value& rows = bindings->value;
  if (rows.IsArray() && rows.Size() <= table.inputs.size())
  {
    for (rapidjson::SizeType i = 0; i < rows.Size(); i++)
      ReadRow(rows[i], table.inputs[i]);
  }
  Bind_ResolveConflicts(nullptr, deviceIndex);
  Bind_RebuildLookup(table);
}

void Bind_MoveInputBindings(int32_t first, int32_t last, int32_t dest)
{
  for (int32_t d = 0; d < kBindDeviceCount; d++)
  {
    if (!MoveRows(g_BindTables[d], first, last, dest))
      continue;
    Bind_ResolveConflicts(nullptr, d);
    Bind_RebuildLookup(g_BindTables[d]);
  }
}

int32_t Bind_FindInputByBinding(const SInputBinding& binding, int32_t device, bool useModifier)
{
  if (device < 0 || device >= kBindDeviceCount)
    return -1;
  const auto& inputs = g_BindTables[device].inputs;
  for (size_t i = 0; i < inputs.size(); i++)
  {
    if (RowHasPair(inputs[i], binding, useModifier))
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t Bind_FindMarkedInputByPair(const SInputBinding& base, const SInputBinding& modifier, int32_t device)
{
  if (device != 0)
    return -1;
  const auto& inputs = g_BindTables[0].inputs;
  for (size_t i = 0; i < inputs.size(); i++)
  {
    if (!Bind_IsRequiredRow(0, static_cast<int32_t>(i)))
      continue;
    for (const SBindingPair& p : inputs[i].pairs)
    {
      if (Bind_Equal(p.base, base) && Bind_Equal(p.modifier, modifier))
        return static_cast<int32_t>(i);
    }
  }
  return -1;
}

void Bind_FillConfigHooks(SConfigHooks& hooks)
{
  hooks.readDeviceBindings = HookReadBindings;
  hooks.writeDeviceBindings = HookWriteBindings;
  hooks.moveInputBindings = Bind_MoveInputBindings;
  hooks.readTouchLayouts = Config_ReadTouchLayouts;
  hooks.writeTouchLayouts = Config_WriteTouchLayouts;
  hooks.writeScreenEffectOptions = Config_WriteScreenEffectOptions;
}

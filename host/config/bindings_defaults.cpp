// Default bindings from the machine's input map and the host's menu rows, automatic assignment
// of new controllers, conflict repair and the lookup data of the per-frame evaluation.
//
// Deliberate changes from the original behaviour:
// - A required row whose defaults give it no bound pair (no default key and no controller) is
//   rebuilt at most once per resolver call; the original restarted its scan for ever.
// - Machine rows never get a modifier: the map's sixth field is reserved. Only the host's rows
//   37, 38 and 43 and automatically assigned rows combine a modifier.
#include <algorithm>
#include <cstring>
#include <map>

#include "host/config/bindings.h"
#include "host/config/config_private.h"

namespace
{
struct SHostRow
{
  uint32_t menuMask;
  uint32_t defaultKey;
  uint32_t controllerElement;
  uint32_t modifierElement;
};

// One entry per row. Rows 0..36 take masks and keys from the machine's map; their element
// pairs serve automatic assignment only.
constexpr SHostRow kHostRows[kBindRowCount] = {
    {0, 0, 3, 0},   {0, 0, 1, 0},    {0, 0, 2, 0},    {0, 0, 11, 0},   {0, 0, 12, 0},   {0, 0, 9, 0},   {0, 0, 10, 0},
    {0, 0, 7, 0},   {0, 0, 8, 0},    {0, 0, 15, 13},  {0, 0, 3, 13},   {0, 0, 4, 13},   {0, 0, 2, 13},  {0, 0, 6, 0},
    {0, 0, 4, 0},   {0, 0, 5, 0},    {0, 0, 6, 13},   {0, 0, 1, 13},   {0, 0, 5, 13},   {0, 0, 16, 0},  {0, 0, 15, 0},
    {0, 0, 18, 0},  {0, 0, 17, 0},   {0, 0, 20, 0},   {0, 0, 19, 0},   {0, 0, 22, 0},   {0, 0, 21, 0},  {0, 0, 24, 0},
    {0, 0, 23, 0},  {0, 0, 0, 0},    {0, 0, 0, 0},    {0, 0, 0, 0},    {0, 0, 0, 0},    {0, 0, 0, 0},   {0, 0, 0, 0},
    {0, 0, 0, 0},   {0, 0, 0, 0},    {1, 51, 12, 14}, {2, 53, 4, 14},  {4096, 0, 0, 0}, {4, 0, 0, 0},   {8, 0, 0, 0},
    {16, 0, 0, 0},  {32, 0, 16, 14}, {8192, 0, 0, 0}, {2048, 5, 0, 0}, {64, 0, 0, 0},   {128, 0, 0, 0}, {256, 0, 0, 0},
    {512, 0, 0, 0}, {1024, 0, 0, 0},
};

bool HasDefaultSlots(const SZorvanePluginRecord* input)
{
  return input && input->InputPlugin_GetControllerCount && input->InputPlugin_GetDefaultKey &&
         input->InputPlugin_GetStandardBinding;
}

// The machine's map for a device; all zero without a machine.
std::array<SMachineInputDesc, kMachineInputMapRows> FetchInputMap(int32_t device)
{
  std::array<SMachineInputDesc, kMachineInputMapRows> map{};
  const SBindEnv& env = Bind_GetEnv();
  if (env.getInputMap && !env.getInputMap(map.data(), device))
    map = {};
  return map;
}

bool RowHasBoundPair(const SEmuInputBinds& row)
{
  for (const SBindingPair& p : row.pairs)
  {
    if (Bind_IsSet(p.base))
      return true;
  }
  return false;
}

bool PairsConflict(const SBindingPair& p, const SBindingPair& r, bool bothRequired)
{
  if (Bind_IsSet(p.base) && Bind_Equal(r.modifier, p.base))
    return true;
  if (Bind_IsSet(p.modifier) && Bind_Equal(r.base, p.modifier))
    return true;
  return bothRequired && Bind_IsSet(p.base) && Bind_Equal(r.base, p.base) && Bind_Equal(r.modifier, p.modifier);
}

// The first later row k that conflicts with row j, or -1.
int32_t FindConflict(const SDeviceBindTable& table, int32_t device, int32_t j)
{
  const int32_t rows = static_cast<int32_t>(table.inputs.size());
  for (const SBindingPair& p : table.inputs[j].pairs)
  {
    for (int32_t k = j + 1; k < rows; k++)
    {
      const bool bothRequired = Bind_IsRequiredRow(device, j) && Bind_IsRequiredRow(device, k);
      for (const SBindingPair& r : table.inputs[k].pairs)
      {
        if (PairsConflict(p, r, bothRequired))
          return k;
      }
    }
  }
  return -1;
}

// An automatic assignment needs a device whose bindings are keyboard or pointer only, with few
// pairs per row. 1 for a candidate, 0 for none, -1 when the controller is already bound here.
int32_t AssignCandidate(const SDeviceBindTable& table, const SGuid& guid)
{
  if (table.inputs.empty())
    return 0;
  int32_t candidate = 1;
  for (const SEmuInputBinds& row : table.inputs)
  {
    if (row.pairs.size() > 3)
      candidate = 0;
    for (const SBindingPair& p : row.pairs)
    {
      for (const SInputBinding* b : {&p.base, &p.modifier})
      {
        if (!Bind_IsSet(*b))
          continue;
        if (std::memcmp(b->instance.bytes, guid.bytes, sizeof(guid.bytes)) == 0)
          return -1;
        if (!b->isKey && !b->isPointer)
          candidate = 0;
      }
    }
  }
  return candidate;
}
} // namespace

void Bind_AddDefaultPairs(SDeviceBindTable& table, SEmuInputBinds& entry, const SZorvanePluginRecord* input,
                          int32_t device, uint32_t defaultKey, uint32_t controllerElement, uint32_t modifierElement)
{
  if (!HasDefaultSlots(input))
    return;
  if (device == 0 && defaultKey != 0)
  {
    const int32_t code = input->InputPlugin_GetDefaultKey(static_cast<int32_t>(defaultKey));
    SInputBinding key = Bind_Unset();
    key.isKey = 1;
    key.code = code;
    key.value = 0.0f;
    // A key index the plug-in does not know gives code -1: the pair then has no base, which
    // the conflict resolver treats as an unbound row.
    entry.pairs.push_back({key, {}, Bind_Unset()});
  }
  if (device < 0 || device >= input->InputPlugin_GetControllerCount() || controllerElement == 0)
    return;
  SInputBinding base = Bind_Unset();
  if (!input->InputPlugin_GetStandardBinding(&base, controllerElement, static_cast<uint32_t>(device)))
    return;
  if (modifierElement == 0)
  {
    entry.pairs.push_back({base, {}, Bind_Unset()});
    return;
  }
  SInputBinding modifier = Bind_Unset();
  if (!input->InputPlugin_GetStandardBinding(&modifier, modifierElement, static_cast<uint32_t>(device)))
    return;
  entry.pairs.push_back({base, {}, modifier});
  table.physical.push_back({0, modifier, {}});
}

void Bind_AddMenuInput(SDeviceBindTable& table, const SZorvanePluginRecord* input, int32_t device, uint32_t buttonMask,
                       uint32_t systemMask, uint32_t defaultKey, uint32_t controllerElement, uint32_t modifierElement,
                       uint32_t menuMask)
{
  SEmuInputBinds row;
  row.buttonMask = buttonMask;
  row.systemMask = systemMask;
  row.menuMask = menuMask;
  if (input)
    Bind_AddDefaultPairs(table, row, input, device, defaultKey, controllerElement, modifierElement);
  table.inputs.push_back(std::move(row));
}

void Bind_BuildDefaultBindings(const SZorvanePluginRecord* input, int32_t device)
{
  if (device < 0 || device >= kBindDeviceCount)
    return;
  SDeviceBindTable& table = g_BindTables[device];
  table.inputs.clear();
  table.physical.clear();
  table.inputs.reserve(kBindRowCount);
  const auto map = FetchInputMap(device);
  for (const SMachineInputDesc& e : map)
    Bind_AddMenuInput(table, input, device, e.buttonMask, e.systemMask, e.defaultKey, e.defaultControllerElement, 0, 0);
  for (int32_t r = kBindMachineRows; r < kBindRowCount; r++)
  {
    const SHostRow& h = kHostRows[r];
    if (device == 0)
      Bind_AddMenuInput(table, input, device, 0, 0, h.defaultKey, h.controllerElement, h.modifierElement, h.menuMask);
    else
      Bind_AddMenuInput(table, input, device, 0, 0, 0, 0, 0, h.menuMask);
  }
  Bind_BuildLookup(table);
}

void Bind_BuildAllDefaultBindings(const SZorvanePluginRecord* input)
{
  if (!HasDefaultSlots(input))
    input = nullptr;
  for (int32_t d = 0; d < kBindDeviceCount; d++)
    Bind_BuildDefaultBindings(input, d);
}

void Bind_BuildInputDefaults(SDeviceBindTable& table, SEmuInputBinds& entry, const SZorvanePluginRecord* input,
                             int32_t device, int32_t row)
{
  if (row < 0 || row >= kBindRowCount)
    return;
  entry.menuMask = device == 0 ? kHostRows[row].menuMask : 0;
  entry.pairs.clear();
  uint32_t key = 0, element = 0, modifier = 0;
  if (row < kBindMachineRows)
  {
    const SMachineInputDesc e = FetchInputMap(device)[row];
    entry.buttonMask = e.buttonMask;
    entry.systemMask = e.systemMask;
    key = e.defaultKey;
    element = e.defaultControllerElement;
  }
  else
  {
    entry.buttonMask = 0;
    entry.systemMask = 0;
    if (device == 0)
    {
      key = kHostRows[row].defaultKey;
      element = kHostRows[row].controllerElement;
      modifier = kHostRows[row].modifierElement;
    }
  }
  Bind_AddDefaultPairs(table, entry, input, device, key, element, modifier);
}

int32_t Bind_AutoAssignController(int32_t controller, const SGuid& guid, const SZorvanePluginRecord* input)
{
  // Without the slots nothing could be bound: report no assignment rather than an empty one.
  if (!HasDefaultSlots(input))
    return -1;
  int32_t chosen = -1;
  for (int32_t d = 0; d < kBindDeviceCount; d++)
  {
    const int32_t c = AssignCandidate(g_BindTables[d], guid);
    if (c < 0)
      return -1;
    if (c > 0 && chosen < 0)
      chosen = d;
  }
  if (chosen < 0)
    return -1;
  SDeviceBindTable& table = g_BindTables[chosen];
  const int32_t rows = std::min<int32_t>(static_cast<int32_t>(table.inputs.size()), kBindRowCount);
  for (int32_t k = 0; k < rows; k++)
  {
    // Only the first controller takes the menu rows as well.
    if (controller != 0 && k >= kBindMachineRows)
      continue;
    const SHostRow& h = kHostRows[k];
    if (h.controllerElement != 0)
      Bind_AddDefaultPairs(table, table.inputs[k], input, controller, 0, h.controllerElement, h.modifierElement);
  }
  Bind_BuildLookup(table);
  return chosen;
}

bool Bind_ResolveConflicts(std::set<int32_t>* changedRows, int32_t device)
{
  const SZorvanePluginRecord* input = Bind_GetEnv().getInputPlugin ? Bind_GetEnv().getInputPlugin() : nullptr;
  if (!input || g_Settings.Input.AutoConflictResDisabled == 1 || device < 0 || device >= kBindDeviceCount)
    return false;
  SDeviceBindTable& table = g_BindTables[device];
  const int32_t rows = static_cast<int32_t>(table.inputs.size());
  std::vector<bool> refilled(rows, false);
  bool changed = false;
  int32_t passes = 0;
  for (int32_t j = 0; j < rows;)
  {
    // A row whose own defaults leave it unbound is refilled once only, so the scan always ends.
    if (Bind_IsRequiredRow(device, j) && !RowHasBoundPair(table.inputs[j]) && !refilled[j])
    {
      refilled[j] = true;
      Bind_BuildInputDefaults(table, table.inputs[j], input, device, j);
      changed = true;
      j = 0;
      continue;
    }
    const int32_t k = FindConflict(table, device, j);
    if (k < 0)
    {
      j++;
      continue;
    }
    if (changedRows)
      changedRows->insert({j, k});
    Bind_BuildInputDefaults(table, table.inputs[j], input, device, j);
    Bind_BuildInputDefaults(table, table.inputs[k], input, device, k);
    changed = true;
    if (++passes > kBindConflictPassLimit)
    {
      g_Settings.Input.AutoConflictResDisabled = 1;
      Config_Log(1, "Input conflict resolution failure. The controller database is producing conflicting default "
                    "inputs.\n");
      return true;
    }
    j = 0;
  }
  return changed;
}

void Bind_RebuildLookup(SDeviceBindTable& table)
{
  table.physical.clear();
  for (const SEmuInputBinds& row : table.inputs)
  {
    for (const SBindingPair& p : row.pairs)
    {
      if (Bind_IsSet(p.modifier))
        table.physical.push_back({0, p.modifier, {}});
    }
  }
  Bind_BuildLookup(table);
}

void Bind_BuildLookup(SDeviceBindTable& table)
{
  std::map<SInputBinding, size_t, SBindingLess> index;
  std::vector<SPhysicalBinding> kept;
  for (const SPhysicalBinding& e : table.physical)
  {
    if (index.emplace(e.binding, kept.size()).second)
      kept.push_back({e.active, e.binding, {}});
  }
  table.physical = std::move(kept);
  for (SEmuInputBinds& row : table.inputs)
  {
    for (SBindingPair& p : row.pairs)
    {
      p.combinedWith.clear();
      if (!Bind_IsSet(p.base) || !Bind_IsSet(p.modifier))
        continue;
      const auto it = index.find(p.modifier);
      if (it != index.end())
        table.physical[it->second].combinedBases.insert(p.base);
      else
        p.modifier = Bind_Unset();
    }
  }
  for (SEmuInputBinds& row : table.inputs)
  {
    for (SBindingPair& p : row.pairs)
    {
      for (size_t i = 0; i < table.physical.size(); i++)
      {
        if (table.physical[i].combinedBases.count(p.base))
          p.combinedWith.push_back(static_cast<int32_t>(i));
      }
    }
  }
}

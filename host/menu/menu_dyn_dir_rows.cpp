// What the generated rows do: step and show an effect option, a script setting or a script's
// menu item, run a script's action, and put a provider's values back to their defaults.
#include "host/menu/menu_dyn_dir.h"

#include "base/format.h"
#include "host/effects/screen_fx.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_script_vm.h"
#include "host/menu/menu_triggers.h"
#include "host/plugins/effect_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The VM's records and the effect buffers carry floats as 32-bit patterns. Copying the bytes
// reinterprets them without changing a bit: 0x3F800000 becomes 1.0.
float AsFloat(uint32_t bits)
{
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

uint32_t FloatBits(float f)
{
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// One step with wrap-around: past the maximum to the minimum and below the minimum to the
// maximum. In 64 bits, so no step near the ends of a 32-bit range overflows.
int64_t StepWrapped(int64_t v, int64_t step, int64_t lo, int64_t hi, bool up)
{
  // A step that overshoots goes straight to the other end and doesn't stop at the limit first.
  // With a range of 0 to 10 and a step of 3, 9 goes up to 12 and becomes 0, and 0 goes down to -3
  // and becomes 10.
  v = up ? v + step : v - step;
  if (v > hi)
    return lo;
  if (v < lo)
    return hi;
  return v;
}

// The same rule for floats. A NaN fails both comparisons and is returned as it is.
float StepWrapped(float v, float step, float lo, float hi, bool up)
{
  v = up ? v + step : v - step;
  if (v > hi)
    return lo;
  if (v < lo)
    return hi;
  return v;
}

void CopyOut(char16_t* out, const std::u16string& text)
{
  // The caller's buffer holds kPrefTextSize units. Longer text is cut one short of that to leave
  // room for the terminator.
  const size_t n = std::min(text.size(), size_t(kPrefTextSize - 1));
  std::memcpy(out, text.data(), n * sizeof(char16_t));
  out[n] = 0;
}

// --- Effect options ---

// A bool option's slots are one byte wide, the other scalar types' four.
uint32_t OptionSize(const SMenuFXOptionRow& o)
{
  return o.type == 2 ? 1u : 4u;
}

// A slot outside the buffer reads as 0. Starting from 0 also clears the upper three bytes for a
// bool, of which only one byte is copied.
uint32_t OptionWord(const SMenuFXOptionRow& o, uint32_t offset)
{
  uint32_t v = 0;
  const uint32_t size = OptionSize(o);
  if (o.values && o.values->size() >= size_t(offset) + size)
    std::memcpy(&v, o.values->data() + offset, size);
  return v;
}

void StepOption(const SSettingDesc* desc, bool up)
{
  auto* o = desc ? static_cast<SMenuFXOptionRow*>(desc->value) : nullptr;
  // Checks the slot that is written at the end. The other slots are only read, and OptionWord
  // checks each of those itself.
  if (o == nullptr || !o->values || o->values->size() < size_t(o->currentOffset) + OptionSize(*o))
    return;
  const uint32_t cur = OptionWord(*o, o->currentOffset), step = OptionWord(*o, o->stepOffset);
  const uint32_t lo = OptionWord(*o, o->minOffset), hi = OptionWord(*o, o->maxOffset);
  uint32_t next = cur;
  switch (o->type)
  {
  case 0: // unsigned: compared without sign
    // Widening from uint32_t keeps large values positive, so 4294967295 counts as the top of the
    // range and not as -1.
    next = uint32_t(StepWrapped(int64_t(cur), int64_t(step), int64_t(lo), int64_t(hi), up));
    break;
  case 1:
    // The cast to int32_t comes before the widening so that the sign is kept: 0xFFFFFFFF steps as
    // -1.
    next = uint32_t(int32_t(StepWrapped(int64_t(int32_t(cur)), int64_t(int32_t(step)), int64_t(int32_t(lo)),
                                        int64_t(int32_t(hi)), up)));
    break;
  case 2:
    // A bool flips in either direction, and its limits and step are not used.
    next = cur != 0 ? 0 : 1;
    break;
  case 3:
    next = FloatBits(StepWrapped(AsFloat(cur), AsFloat(step), AsFloat(lo), AsFloat(hi), up));
    break;
  default:
    return;
  }
  // Little-endian: the low byte first, so a bool's one byte is its value.
  std::memcpy(o->values->data() + o->currentOffset, &next, OptionSize(*o));
}

// --- Script settings ---

// The setting a row stands for, as it is now; false when the VM has none at that place or the
// one there now has another name (the scripts were reloaded). Settings lock held by the caller.
bool CurrentSetting(const SFrontEndScriptVM& vm, const SMenuScriptSettingRow& row, SFrontEndVMSetting& out)
{
  return vm.getSetting != nullptr && vm.getSetting(vm.vm, row.index, &out) && out.name == row.name;
}

void StepSetting(const SSettingDesc* desc, bool up)
{
  auto* row = desc ? static_cast<SMenuScriptSettingRow*>(desc->value) : nullptr;
  const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
  if (row == nullptr || vm.setSettingValue == nullptr)
    return;
  // Held until the function returns, so the value read, stepped and written back is one and the
  // same setting.
  CFrontEndVMLock lock(vm, &SFrontEndScriptVM::settingsLock);
  SFrontEndVMSetting s;
  if (!CurrentSetting(vm, *row, s))
    return;
  int32_t next = s.value;
  switch (s.kind)
  {
  case kMenuScriptSetting_Switch:
    next = s.value != 0 ? 0 : 1;
    break;
  case kMenuScriptSetting_Integer:
    next = int32_t(StepWrapped(int64_t(s.value), int64_t(s.step), int64_t(s.minimum), int64_t(s.maximum), up));
    break;
  // The record's integer fields hold float bit patterns for this kind, so they are reinterpreted,
  // not converted, on the way in and out.
  case kMenuScriptSetting_Float:
    next = int32_t(FloatBits(StepWrapped(AsFloat(uint32_t(s.value)), AsFloat(uint32_t(s.step)),
                                         AsFloat(uint32_t(s.minimum)), AsFloat(uint32_t(s.maximum)), up)));
    break;
  // An action, or an unknown kind, has no value to step and nothing is written.
  default:
    return;
  }
  // The row itself keeps no value. The text and slider functions ask the VM again, so they pick up
  // the new one.
  vm.setSettingValue(vm.vm, row->index, next);
}

// --- Script menu items ---

SMenuVMMemory Memory(const SFrontEndScriptVM& vm)
{
  // Stays as default-constructed when the VM offers no memory. The base and size are fetched anew
  // for each use, under the run lock, and not kept in the row.
  SMenuVMMemory mem;
  uint32_t size = 0;
  uint8_t* base = vm.memory ? vm.memory(vm.vm, &size) : nullptr;
  if (base != nullptr)
    mem = {base, size};
  return mem;
}

void StepItem(const SSettingDesc* desc, bool up)
{
  auto* row = desc ? static_cast<SMenuUserItemRow*>(desc->value) : nullptr;
  if (row == nullptr)
    return;
  const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
  // Covers the read, the step and the write, so the script can't run in between and have its own
  // change overwritten.
  CFrontEndVMLock lock(vm, &SFrontEndScriptVM::runLock);
  uint32_t size = 0;
  uint8_t* base = vm.memory ? vm.memory(vm.vm, &size) : nullptr;
  // The value lives in VM memory, where the script reads it; the item is read again first, as
  // the script may have changed it (or its limits) since the menu was filled.
  TZorvaneUserMenuItem item;
  if (base == nullptr || !UserMenuItem_Read({base, size}, row->address, item))
    return;
  UserMenuItem_Step(item, up);
  const uint32_t v = item.value;
  const uint32_t at = row->address + 16; // inside: the whole record was just read
  // Writes only the value field, low byte first, and leaves the rest of the record as the script
  // has it. 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i)
    base[at + uint32_t(i)] = uint8_t(v >> (8 * i));
  // Refreshes the whole copy, so a function, argument or limit the script has changed since the
  // fill is taken over as well.
  row->item = item;
}

// A trigger function isn't told which row it was run from, so the record is found through the
// menu's current node. The handler's function is returned with it so that the caller can tell
// which type the record has before casting it. The record is set only on success.
MenuTriggerFn CurrentRowAction(CZorvaneFrontEnd& frontEnd, const void** record)
{
  auto* menu = static_cast<CZorvaneMenu*>(frontEnd.m_menu);
  if (menu == nullptr || menu->currentNode < 0 || size_t(menu->currentNode) >= menu->nodes.size())
    return nullptr;
  const SMenuNode& node = menu->nodes[size_t(menu->currentNode)];
  if (node.itemType != kMenuItem_Trigger)
    return nullptr;
  // The reset rows use the plain trigger handler, which has no record, so the cast gives null for
  // them.
  auto* handler = dynamic_cast<CZorvaneUserScriptMenuTriggerHandler*>(node.handler.get());
  if (handler == nullptr || handler->m_record == nullptr)
    return nullptr;
  *record = handler->m_record;
  return handler->m_function;
}

void CallUnderRunLock(uint32_t function, int32_t argument)
{
  const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
  // Function 0 stands for no action. The check comes before the lock so that nothing is locked for
  // it.
  if (function == 0 || vm.call == nullptr)
    return;
  CFrontEndVMLock lock(vm, &SFrontEndScriptVM::runLock);
  const int32_t args[1] = {argument};
  // The last argument is the size of the arguments in bytes, here 4 for the single int32_t.
  vm.call(vm.vm, function, args, sizeof(args));
}
} // namespace

// Direction is the only difference between the two step functions; StepOption does the checks and
// the wrapping.
void FXOpt_StepUp(const SSettingDesc* desc, int)
{
  StepOption(desc, true);
}

void FXOpt_StepDown(const SSettingDesc* desc, int)
{
  StepOption(desc, false);
}

void FXOpt_ValueText(char16_t* out, const SSettingDesc* desc, int, const SPrefStrings*)
{
  // Set first so that each early return leaves a valid empty string. The buffer must hold
  // kPrefTextSize units.
  out[0] = 0;
  auto* o = desc ? static_cast<const SMenuFXOptionRow*>(desc->value) : nullptr;
  if (o == nullptr)
    return;
  const uint32_t v = OptionWord(*o, o->currentOffset);
  switch (o->type)
  {
  case 0:
    Fmt_FormatW(out, kPrefTextSize, u"%u", unsigned(v));
    break;
  case 1:
    Fmt_FormatW(out, kPrefTextSize, u"%i", int(int32_t(v)));
    break;
  case 2:
    Fmt_FormatW(out, kPrefTextSize, u"%ls", v != 0 ? u"true" : u"false");
    break;
  case 3:
    // Two decimals are shown, so 0.5 reads "0.50". The stored value keeps its full precision.
    Fmt_FormatW(out, kPrefTextSize, u"%.02f", double(AsFloat(v)));
    break;
  default:
    break;
  }
}

void ScriptSetting_StepUp(const SSettingDesc* desc, int)
{
  StepSetting(desc, true);
}

void ScriptSetting_StepDown(const SSettingDesc* desc, int)
{
  StepSetting(desc, false);
}

void ScriptSetting_ValueText(char16_t* out, const SSettingDesc* desc, int, const SPrefStrings*)
{
  out[0] = 0;
  auto* row = desc ? static_cast<const SMenuScriptSettingRow*>(desc->value) : nullptr;
  const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
  if (row == nullptr)
    return;
  SFrontEndVMSetting s;
  {
    // Needed only while the setting is copied into s; the formatting below works on that copy. If
    // the setting has gone, the text stays empty.
    CFrontEndVMLock lock(vm, &SFrontEndScriptVM::settingsLock);
    if (!CurrentSetting(vm, *row, s))
      return;
  }
  switch (s.kind)
  {
  case kMenuScriptSetting_Switch:
    Fmt_FormatW(out, kPrefTextSize, u"%ls", s.value != 0 ? u"true" : u"false");
    break;
  case kMenuScriptSetting_Integer:
    Fmt_FormatW(out, kPrefTextSize, u"%i", int(s.value));
    break;
  case kMenuScriptSetting_Float:
    Fmt_FormatW(out, kPrefTextSize, u"%.02f", double(AsFloat(uint32_t(s.value))));
    break;
  default:
    break;
  }
}

// Fills the integer limits or the float limits, depending on the kind. An action returns before
// the slider functions are set, so it is never offered as a slider.
void ScriptSetting_DescribeRange(SSettingDesc& desc, const SFrontEndVMSetting& setting)
{
  switch (setting.kind)
  {
  case kMenuScriptSetting_Switch:
    // A switch becomes a slider with two positions, and the VM's own limits are ignored.
    desc.intMin = 0, desc.intMax = 1, desc.intStep = 1;
    break;
  case kMenuScriptSetting_Integer:
    desc.intMin = setting.minimum, desc.intMax = setting.maximum, desc.intStep = setting.step;
    break;
  case kMenuScriptSetting_Float:
    desc.floatMin = AsFloat(uint32_t(setting.minimum));
    desc.floatMax = AsFloat(uint32_t(setting.maximum));
    desc.floatStep = AsFloat(uint32_t(setting.step));
    break;
  default:
    return;
  }
  desc.load = ScriptSetting_Load;
  desc.store = ScriptSetting_Store;
}

double ScriptSetting_Load(const SSettingDesc* desc)
{
  auto* row = desc ? static_cast<const SMenuScriptSettingRow*>(desc->value) : nullptr;
  const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
  // A missing row, and below it a setting that has gone or changed its name, both read as 0.
  if (row == nullptr)
    return 0.0;
  CFrontEndVMLock lock(vm, &SFrontEndScriptVM::settingsLock);
  SFrontEndVMSetting s;
  if (!CurrentSetting(vm, *row, s))
    return 0.0;
  // A double holds each 32-bit integer exactly, so a value loaded and stored again within its
  // limits comes back unchanged.
  return s.kind == kMenuScriptSetting_Float ? double(AsFloat(uint32_t(s.value))) : double(s.value);
}

void ScriptSetting_Store(const SSettingDesc* desc, double value)
{
  auto* row = desc ? static_cast<const SMenuScriptSettingRow*>(desc->value) : nullptr;
  const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
  // NaN and the infinities are turned away here, because converting them to an integer further
  // down would be undefined.
  if (row == nullptr || vm.setSettingValue == nullptr || !std::isfinite(value))
    return;
  CFrontEndVMLock lock(vm, &SFrontEndScriptVM::settingsLock);
  SFrontEndVMSetting s;
  if (!CurrentSetting(vm, *row, s))
    return;
  int32_t next = 0;
  switch (s.kind)
  {
  case kMenuScriptSetting_Switch:
    // The slider's halfway point decides: 0.5 gives 1 and 0.49 gives 0.
    next = value >= 0.5 ? 1 : 0;
    break;
  case kMenuScriptSetting_Integer:
    // Rounds first and clamps after, so the cast stays within 32 bits: with limits 0 and 10, 7.6
    // gives 8 and 12 gives 10. std::clamp needs ordered limits, so a maximum below the minimum is
    // raised to it and the minimum is stored.
    next = int32_t(std::clamp(std::round(value), double(s.minimum), double(std::max(s.minimum, s.maximum))));
    break;
  case kMenuScriptSetting_Float:
  {
    const float lo = AsFloat(uint32_t(s.minimum)), hi = AsFloat(uint32_t(s.maximum));
    // Limits that are reversed or NaN fail the comparison, and the value is then stored unclamped,
    // as std::clamp must not be called with them.
    next = int32_t(FloatBits(lo <= hi ? std::clamp(float(value), lo, hi) : float(value)));
    break;
  }
  default:
    return;
  }
  vm.setSettingValue(vm.vm, row->index, next);
}

void UserMenuItem_StepUp(const SSettingDesc* desc, int)
{
  StepItem(desc, true);
}

void UserMenuItem_StepDown(const SSettingDesc* desc, int)
{
  StepItem(desc, false);
}

void UserMenuItem_ValueText(char16_t* out, const SSettingDesc* desc, int, const SPrefStrings* strings)
{
  out[0] = 0;
  auto* row = desc ? static_cast<const SMenuUserItemRow*>(desc->value) : nullptr;
  if (row == nullptr)
    return;
  const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
  std::u16string text;
  {
    // Covers the text as well as the item, since both are read from VM memory. The localisation
    // below works on the copy, outside the lock.
    CFrontEndVMLock lock(vm, &SFrontEndScriptVM::runLock);
    const SMenuVMMemory mem = Memory(vm);
    TZorvaneUserMenuItem item;
    // The item is read afresh, not taken from the row's copy, so a value the script has changed
    // shows at once.
    if (!UserMenuItem_Read(mem, row->address, item))
      return;
    text = UserMenuItem_ValueText(mem, item);
  }
  // Only a label can start with "!": a localisation key, shown as the key when it has no text.
  if (!text.empty() && text[0] == u'!')
  {
    text.erase(0, 1);
    const char16_t* found = strings && strings->getString ? strings->getString(strings->user, text.c_str()) : nullptr;
    if (found != nullptr)
      text = found;
  }
  CopyOut(out, text);
}

void UserMenuItem_RunAction(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  const void* record = nullptr;
  // Comparing with its own address proves that the current row was made by SetUserScriptItems, and
  // so that the record is an SMenuUserItemRow. Without this the cast below could misread a
  // setting's record.
  if (CurrentRowAction(frontEnd, &record) != UserMenuItem_RunAction)
    return;
  const auto& row = *static_cast<const SMenuUserItemRow*>(record);
  const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
  // A function address from before a reset of the scripts names no function any more.
  if (vm.generation && vm.generation(vm.vm) != row.generation)
    return;
  // Uses the row's copy, as read at the fill or at the last step, and not the item as it now
  // stands in VM memory.
  CallUnderRunLock(row.item.function, row.item.argument);
}

void ScriptSetting_RunAction(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  const void* record = nullptr;
  // The same proof as for menu items: only a row with this function holds an
  // SMenuScriptSettingRow.
  if (CurrentRowAction(frontEnd, &record) != ScriptSetting_RunAction)
    return;
  const auto& row = *static_cast<const SMenuScriptSettingRow*>(record);
  const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
  SFrontEndVMSetting s;
  {
    // Read as the setting is now (the lock is left before the call: the run lock ranks first).
    CFrontEndVMLock lock(vm, &SFrontEndScriptVM::settingsLock);
    // The kind is tested again because a reload may have put a setting of the same name but
    // another kind in this place, whose default value is no function.
    if (!CurrentSetting(vm, row, s) || s.kind != kMenuScriptSetting_Action)
      return;
  }
  // For an action, the record's default value field carries the function address and its minimum
  // field the argument.
  CallUnderRunLock(uint32_t(s.defaultValue), s.minimum);
}

void FXOpts_ResetAll(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem*)
{
  SScreenFXHost* fx = ScreenFX_GetHost();
  if (fx == nullptr || fx->stack.passes.empty())
    return;
  // Goes through the effect's own options and not the generated rows, so options that got no row
  // are reset as well.
  for (SScreenFXUserOption& option : fx->stack.options)
  {
    if (!option.values || option.type < 0)
      continue;
    const uint32_t size = Host_EffectDataTypeSize(option.type);
    // Only the two slots used by the copy have to fit. With the current value at 0, the default at
    // 4 and a size of 4, the buffer needs 8 bytes.
    const size_t need = std::max(option.currentOffset, option.defaultOffset) + size_t(size);
    if (size == 0 || option.values->size() < need)
      continue;
    // Both slots lie in the same buffer and could overlap, which memcpy doesn't allow.
    std::memmove(option.values->data() + option.currentOffset, option.values->data() + option.defaultOffset, size);
  }
  FrontEnd_Notify(frontEnd, u"%ls", Menu_Text(frontEnd, u"STR_SETTING_FXOPTS_RESNOTIF"));
}

void ScriptSettings_ResetAll(CZorvaneFrontEnd&, CZorvaneTextSystem*)
{
  const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
  if (vm.resetSettings == nullptr)
    return;
  // The rows need no refilling afterwards, since their text is read from the VM each time it is
  // asked for.
  CFrontEndVMLock lock(vm, &SFrontEndScriptVM::settingsLock);
  vm.resetSettings(vm.vm);
}

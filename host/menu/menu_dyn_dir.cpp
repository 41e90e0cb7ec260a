// The dynamic directory handler: filling its reserved nodes from the loaded screen effect, the
// script settings or a script's own menu items, and emptying them again.
#include "host/menu/menu_dyn_dir.h"

#include "base/utf.h"
#include "host/effects/screen_fx.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_script.h"
#include "host/frontend/frontend_script_vm.h"
#include "host/plugins/effect_values.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <cmath>

namespace
{
// A failed conversion drops whatever was converted so far and gives an empty string, which AddRow
// turns into a row with null text.
std::u16string FromUtf8(const std::string& text)
{
  std::u16string wide;
  if (!Utf_Utf8ToUtf16(text, wide))
    wide.clear();
  return wide;
}

// A script's number for a layout: anything not finite would spoil the whole menu's layout.
float Finite(float v)
{
  return std::isfinite(v) ? v : 0.0f;
}

// The effect options a row can step: the four scalar types (a bool is one byte, the others
// four), with all five value slots present.
bool Steppable(const SScreenFXUserOption& option)
{
  // The step and text functions of an effect row switch on these four types alone, so an option of
  // another type gets no row.
  if (option.type < 0 || option.type > 3 || !option.values)
    return false;
  const uint32_t size = Host_EffectDataTypeSize(option.type);
  // The slots may lie in any order, so the furthest one decides how long the buffer must be. A
  // float with slots at 0, 4, 8, 12 and 16 has its last at 16 and needs 20 bytes.
  const uint32_t last = std::max({option.currentOffset, option.defaultOffset, option.minOffset, option.maxOffset,
                                  option.stepOffset});
  return size != 0 && option.values->size() >= size_t(last) + size;
}
} // namespace

std::u16string Menu_LocaliseScriptText(CZorvaneTextSystem* textSystem, std::u16string text)
{
  if (text.empty() || text[0] != u'!')
    return text;
  // "!ABC" is looked up as "ABC". The result is the function's own copy, so callers need not care
  // how long the text system's pointer lasts.
  std::u16string key = text.substr(1);
  const char16_t* found = textSystem ? TextSys_GetString(textSystem, key.c_str(), true) : nullptr;
  return found ? std::u16string(found) : key;
}

CZorvaneMenuDynDirHandler* Menu_UserScriptDirectory(CZorvaneMenu& menu)
{
  if (menu.userScriptNode < 0 || size_t(menu.userScriptNode) >= menu.nodes.size())
    return nullptr;
  // A node without a handler, or with one of another class, gives null from the cast. The provider
  // test then rejects directories that are filled from effect options or settings.
  auto* dir = dynamic_cast<CZorvaneMenuDynDirHandler*>(menu.nodes[size_t(menu.userScriptNode)].handler.get());
  return dir && dir->m_provider == kMenuProvider_UserScript ? dir : nullptr;
}

CZorvaneMenuDynDirHandler::~CZorvaneMenuDynDirHandler() = default;

bool CZorvaneMenuDynDirHandler::HandleInput(CZorvaneFrontEnd* frontEnd, SMenuNode& node, uint32_t, uint32_t pressed)
{
  if (m_provider == kMenuProvider_UserScript)
  {
    // The script's rows are only ever left upward: reaching the directory row ends the menu.
    if (frontEnd != nullptr)
      FrontEnd_CloseScriptMenu(*frontEnd);
    return true;
  }
  // Filling on each accept makes the rows reflect the options or settings present at that moment.
  // It must happen before the return, since the menu can only enter rows that exist.
  if (pressed & kUIInput_Accept)
    Populate(frontEnd, node);
  return false;
}

// Adds nothing to the draw list. The draw pass is used to notice that the user has left the
// directory, and then the rows are released.
void CZorvaneMenuDynDirHandler::DrawActiveView(CMenuDrawList&, SMenuDrawContext& ctx)
{
  if (m_rowCount == 0 || m_nodeIndex < 0 || size_t(m_nodeIndex) >= m_menu->nodes.size())
    return;
  SMenuNode& node = m_menu->nodes[size_t(m_nodeIndex)];
  if (!node.onPath)
    ClearRows(ctx.frontEnd, node);
}

const char16_t* CZorvaneMenuDynDirHandler::Keep(std::u16string text)
{
  // Each string has its own heap object because nodes hold bare pointers to the characters.
  // Strings stored directly in the vector could move when it grows, and short ones would take
  // their characters with them. The pointers hold until ClearRows empties the list.
  m_texts.push_back(std::make_shared<std::u16string>(std::move(text)));
  return m_texts.back()->c_str();
}

// Works on a node that already exists: with m_firstReserved at 40, row 2 is node 42. Callers keep
// i within the reserved block by capping their counts with m_maxChildren.
SMenuNode& CZorvaneMenuDynDirHandler::AddRow(SMenuNode& node, int32_t i, int32_t itemType, std::u16string label,
                                             float offsetX, float offsetY)
{
  SMenuNode& row = m_menu->nodes[size_t(m_firstReserved + i)];
  row.text = label.empty() ? nullptr : Keep(std::move(label));
  row.itemType = itemType;
  row.offsetX = offsetX;
  row.offsetY = offsetY;
  row.valueSpacing = node.valueSpacing;
  row.inheritedContextIndex = node.contextIndex;
  // Read before the push, the size is the position the new child is about to take: 0 for the first
  // row.
  node.childPositions[row.index] = int32_t(node.children.size());
  node.children.push_back(uint32_t(row.index));
  // Tracks the highest node used plus one, which is how far ClearRows has to go.
  m_rowCount = std::max(m_rowCount, i + 1);
  return row;
}

void CZorvaneMenuDynDirHandler::ClearRows(CZorvaneFrontEnd*, SMenuNode& node)
{
  for (int32_t i = 0; i < m_rowCount; ++i)
  {
    SMenuNode& row = m_menu->nodes[size_t(m_firstReserved + i)];
    // Index, parent and depth are the node's fixed place in the tree. They are carried over the
    // reset so that the node can be filled again.
    const int32_t index = row.index, parent = row.parent;
    const uint32_t depth = row.depth;
    // Assigning a fresh node also lets go of the row's handler and its text pointers. This comes
    // before m_texts is emptied, so no row is left pointing at freed text.
    row = SMenuNode{};
    row.index = index;
    row.parent = parent;
    row.depth = depth;
  }
  m_rowCount = 0;
  node.children.clear();
  node.childPositions.clear();
  node.rememberedChild = -1;
  m_texts.clear();
}

SSettingDesc& CZorvaneMenuDynDirHandler::Describe(const std::string& name, PrefStepFn up, PrefStepFn down,
                                                  PrefTextFn text, void* record)
{
  SSettingDesc& desc = m_prefs[name];
  // An entry of the same name may already hold a range and slider functions from another record,
  // so it is reset before being filled. A std::map keeps its entries in place as others are added,
  // so the returned reference stays good.
  desc = SSettingDesc{};
  desc.next = up;
  desc.previous = down;
  desc.text = text;
  desc.value = record;
  return desc;
}

int32_t CZorvaneMenuDynDirHandler::Populate(CZorvaneFrontEnd* frontEnd, SMenuNode& node)
{
  // The old rows go first whatever follows, so a directory whose provider has nothing to offer
  // ends up empty instead of showing stale rows.
  ClearRows(frontEnd, node);
  if (m_firstReserved < 0)
    return 0;
  if (m_provider == kMenuProvider_ScreenFXOpts)
    return PopulateEffectOptions(node);
  if (m_provider == kMenuProvider_ScriptSettings)
    return PopulateScriptSettings(node);
  return 0;
}

// Takes two nodes after the provider's rows, which is why both providers stop at m_maxChildren -
// 2. With 32 reserved nodes there are at most 30 rows, the spacer is row 30 and the reset trigger
// row 31.
void CZorvaneMenuDynDirHandler::AddSpacerAndReset(SMenuNode& node, int32_t rows, MenuTriggerFn reset)
{
  AddRow(node, rows, kMenuItem_Spacer, u"", kDynRowOffsetX, 0.0f);
  const char16_t* label = m_menu->textSystem ? TextSys_GetString(m_menu->textSystem, u"STR_RESETALL", true) : nullptr;
  SMenuNode& row = AddRow(node, rows + 1, kMenuItem_Trigger, label ? label : u"STR_RESETALL", kDynRowOffsetX, 0.0f);
  auto handler = std::make_shared<CZorvaneMenuTriggerHandler>(*m_menu, nullptr);
  handler->m_function = reset;
  handler->m_textSystem = m_menu->textSystem;
  row.handler = std::move(handler);
}

// Works in passes: collect the records, describe them, then make the rows. Descriptors point into
// m_fxOptions, so they can't be made while it is still growing.
int32_t CZorvaneMenuDynDirHandler::PopulateEffectOptions(SMenuNode& node)
{
  // Descriptors are dropped before the records they point to.
  m_prefs.clear();
  m_fxOptions.clear();
  const SScreenFXHost* fx = ScreenFX_GetHost();
  if (fx == nullptr || fx->stack.passes.empty())
    return 0;
  // Options that can't be stepped use up no row, and those beyond the cap are left out.
  for (const SScreenFXUserOption& option : fx->stack.options)
    if (Steppable(option) && int32_t(m_fxOptions.size()) < m_maxChildren - 2)
    {
      SMenuFXOptionRow& row = m_fxOptions.emplace_back();
      row.name = option.constant;
      row.label = option.description.empty() ? option.constant : option.description;
      row.type = option.type;
      // The buffer is shared, not copied, so a step on the row changes the option's own value.
      row.values = option.values;
      row.currentOffset = option.currentOffset;
      row.defaultOffset = option.defaultOffset;
      row.minOffset = option.minOffset;
      row.maxOffset = option.maxOffset;
      row.stepOffset = option.stepOffset;
    }
  // With nothing to step there is no reset row either.
  if (m_fxOptions.empty())
    return 0;
  for (SMenuFXOptionRow& option : m_fxOptions)
    Describe(option.name, FXOpt_StepUp, FXOpt_StepDown, FXOpt_ValueText, &option);
  const int32_t rows = int32_t(m_fxOptions.size());
  for (int32_t j = 0; j < rows; ++j)
  {
    const SMenuFXOptionRow& option = m_fxOptions[size_t(j)];
    SMenuNode& row = AddRow(node, j, kMenuItem_UserPref, FromUtf8(option.label), kDynRowOffsetX, 0.0f);
    row.handler = std::make_shared<CZorvaneMenuUserPrefHandler>(m_prefs, option.name.c_str());
  }
  AddSpacerAndReset(node, rows, FXOpts_ResetAll);
  // Counts the spacer and the reset row too: five options give 7.
  return m_rowCount;
}

int32_t CZorvaneMenuDynDirHandler::PopulateScriptSettings(SMenuNode& node)
{
  m_prefs.clear();
  m_settings.clear();
  const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
  if (vm.settingCount == nullptr || vm.getSetting == nullptr)
    return 0;
  // Held over the count and the reads so that both describe the same list. There is no return
  // before the release below.
  if (vm.settingsLock)
    vm.settingsLock(vm.vm, true);
  const uint32_t count = vm.settingCount(vm.vm);
  const uint32_t rows = std::min(uint32_t(m_maxChildren - 2), count);
  m_settings.reserve(rows);
  // Runs parallel to m_settings, entry for entry, so the ranges can be set from copies once the
  // lock is released.
  std::vector<SFrontEndVMSetting> limits;
  limits.reserve(rows);
  SFrontEndVMSetting setting;
  // The first failed read ends the list, so fewer rows than planned may be made. Row j is
  // therefore setting j of the VM's list.
  for (uint32_t j = 0; j < rows && vm.getSetting(vm.vm, j, &setting); ++j)
  {
    SMenuScriptSettingRow& row = m_settings.emplace_back();
    row.index = j;
    row.name = setting.name;
    row.label = setting.displayName.empty() ? setting.name : setting.displayName;
    // Settings of different modules or groups may share a name: each row steps its own setting.
    row.key = std::to_string(j) + ":" + setting.name;
    row.kind = setting.kind;
    limits.push_back(setting);
  }
  if (vm.settingsLock)
    vm.settingsLock(vm.vm, false);
  for (size_t j = 0; j < m_settings.size(); ++j)
  {
    SMenuScriptSettingRow& s = m_settings[j];
    // An action has no value to step or show. It gets no descriptor and becomes a trigger row
    // below.
    if (s.kind == kMenuScriptSetting_Action)
      continue;
    SSettingDesc& desc = Describe(s.key, ScriptSetting_StepUp, ScriptSetting_StepDown, ScriptSetting_ValueText, &s);
    ScriptSetting_DescribeRange(desc, limits[j]);
  }
  const int32_t made = int32_t(m_settings.size());
  for (int32_t j = 0; j < made; ++j)
  {
    SMenuScriptSettingRow& s = m_settings[size_t(j)];
    if (s.kind == kMenuScriptSetting_Action)
    {
      SMenuNode& row = AddRow(node, j, kMenuItem_Trigger, FromUtf8(s.label), kDynRowOffsetX, 0.0f);
      row.handler = std::make_shared<CZorvaneUserScriptMenuTriggerHandler>(*m_menu, ScriptSetting_RunAction, &s);
    }
    else
    {
      SMenuNode& row = AddRow(node, j, kMenuItem_UserPref, FromUtf8(s.label), kDynRowOffsetX, 0.0f);
      row.handler = std::make_shared<CZorvaneMenuUserPrefHandler>(m_prefs, s.key.c_str());
    }
  }
  // Added even when there are no settings, in which case the directory holds two rows.
  AddSpacerAndReset(node, made, ScriptSettings_ResetAll);
  return m_rowCount;
}

int32_t CZorvaneMenuDynDirHandler::SetUserScriptItems(CZorvaneFrontEnd* frontEnd, SMenuNode& node,
                                                      const SMenuVMMemory& mem, uint32_t items, int32_t count)
{
  // Comes before the checks, so a call with a count of 0 just empties the directory.
  ClearRows(frontEnd, node);
  m_prefs.clear();
  m_items.clear();
  if (m_firstReserved < 0 || count <= 0)
    return 0;
  const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
  const uint64_t generation = vm.generation ? vm.generation(vm.vm) : 0;
  // Script menus get no spacer or reset row, so they may use the whole reserved block.
  const int32_t wanted = std::min(count, m_maxChildren);
  m_items.reserve(size_t(wanted));
  for (int32_t i = 0; i < wanted; ++i)
  {
    // Computed in 64 bits so that a large start address can't wrap round to low memory: with items
    // at 0xFFFFFFF0 the second one lies past the 32-bit range and is skipped.
    const uint64_t at = uint64_t(items) + uint64_t(i) * kUserMenuItemBytes;
    SMenuUserItemRow row;
    // An item outside memory is left out; the ones after it still count.
    if (at > UINT32_MAX || !UserMenuItem_Read(mem, uint32_t(at), row.item))
      continue;
    row.address = uint32_t(at);
    row.generation = generation;
    m_items.push_back(row);
  }
  // Value items by name: items of one name share a descriptor, which acts for the last of them.
  std::vector<std::string> keys(m_items.size());
  // Runs after m_items is complete, since each descriptor keeps the address of its row. The key is
  // the name as the script wrote it, before any localisation.
  for (size_t i = 0; i < m_items.size(); ++i)
  {
    SMenuUserItemRow& row = m_items[i];
    if (row.item.kind != kUserMenuItem_Value)
      continue;
    if (!Utf_Utf16ToUtf8(UserMenuItem_ReadText(mem, row.item.name), keys[i]))
      keys[i].clear();
    Describe(keys[i], UserMenuItem_StepUp, UserMenuItem_StepDown, UserMenuItem_ValueText, &row);
  }
  for (size_t i = 0; i < m_items.size(); ++i)
  {
    SMenuUserItemRow& r = m_items[i];
    const TZorvaneUserMenuItem& item = r.item;
    // An item of any other kind keeps type 0 and gets no handler, but still takes a row with its
    // label.
    int32_t type = 0;
    if (item.kind == kUserMenuItem_Action)
      type = kMenuItem_Trigger;
    else if (item.kind == kUserMenuItem_Value)
      type = kMenuItem_UserPref;
    else if (item.kind == kUserMenuItem_Spacer)
      type = kMenuItem_Spacer;
    std::u16string label = Menu_LocaliseScriptText(m_menu->textSystem, UserMenuItem_ReadText(mem, item.name));
    // Numbered by place in m_items, not in the script's array, so skipped items leave no gaps
    // among the rows.
    SMenuNode& row = AddRow(node, int32_t(i), type, std::move(label), Finite(item.offsetX), Finite(item.offsetY));
    row.additionalHeight = Finite(item.additionalHeight);
    if (type == kMenuItem_Trigger)
      row.handler = std::make_shared<CZorvaneUserScriptMenuTriggerHandler>(*m_menu, UserMenuItem_RunAction, &r);
    else if (type == kMenuItem_UserPref)
      row.handler = std::make_shared<CZorvaneMenuUserPrefHandler>(m_prefs, keys[i].c_str());
    // Address 0 means that the item has no description.
    if (item.description != 0)
    {
      std::u16string text = Menu_LocaliseScriptText(m_menu->textSystem, UserMenuItem_ReadText(mem, item.description));
      if (!text.empty())
        row.description = Keep(std::move(text));
    }
  }
  return m_rowCount;
}

// Dynamic directories: rows made at run time from the loaded screen effect's options, the script
// modules' settings, or a menu a script builds itself. Each directory keeps a block of nodes
// reserved when the menu is built and fills it when entered; the rows, their texts and their
// descriptors live here until the directory is left or filled again. Main thread only.
#pragma once

#include "host/menu/menu_handlers.h"
#include "host/menu/menu_user_items.h"

#include <memory>
#include <string>
#include <vector>

struct SFrontEndVMSetting;
struct SScreenFXUserOption;

inline constexpr int32_t kMenuProvider_ScreenFXOpts = 0;
inline constexpr int32_t kMenuProvider_ScriptSettings = 1;
inline constexpr int32_t kMenuProvider_UserScript = 2;

/// Rows of the effect options and script settings sit this far right of their directory.
inline constexpr float kDynRowOffsetX = 200.0f;

/// A screen-effect option a generated row steps. It shares the option's value buffer, so a row
/// left over from an effect that has since been unloaded still points at live memory.
struct SMenuFXOptionRow
{
  std::string name;  ///< the option's constant: the descriptor's key
  std::string label; ///< the row's text (UTF-8)
  int32_t type = 0; ///< 0 unsigned, 1 signed, 2 bool, 3 float
  std::shared_ptr<std::vector<uint8_t>> values;
  uint32_t currentOffset = 0, defaultOffset = 0, minOffset = 0, maxOffset = 0, stepOffset = 0;
};

/// A script setting a generated row shows: its place in the VM's list and its name, which is
/// checked again before each use (the scripts may have been reloaded since).
struct SMenuScriptSettingRow
{
  uint32_t index = 0;
  std::string name;
  std::string label; ///< the display name (the name when the VM gives none)
  std::string key;   ///< the row's own key among the directory's descriptors
  int32_t kind = 0;
};

/// Sets the range a script setting's descriptor offers the touch slider (from `setting`, which
/// holds the VM's limits) and its slider functions.
void ScriptSetting_DescribeRange(SSettingDesc& desc, const SFrontEndVMSetting& setting);

/// Kinds of a script setting as the VM record gives them.
inline constexpr int32_t kMenuScriptSetting_Switch = 0;
inline constexpr int32_t kMenuScriptSetting_Integer = 1;
inline constexpr int32_t kMenuScriptSetting_Float = 2;
inline constexpr int32_t kMenuScriptSetting_Action = 3;

/// A script menu item: where it lies in VM memory and the copy read when the menu was filled.
/// Values are read and stepped in VM memory, where the script sees them.
struct SMenuUserItemRow
{
  uint32_t address = 0;
  TZorvaneUserMenuItem item;
  /// The VM generation the item was read in: after a reset of the scripts its function address
  /// names nothing and is not called.
  uint64_t generation = 0;
};

class CZorvaneMenuDynDirHandler : public CZorvaneMenuHandlerBase
{
public:
  CZorvaneMenuDynDirHandler(CZorvaneMenu& menu, int32_t nodeIndex, int32_t maxChildren)
    : m_menu(&menu), m_nodeIndex(nodeIndex), m_maxChildren(maxChildren)
  {
  }
  ~CZorvaneMenuDynDirHandler() override;

  /// Script menus: any input on the directory row itself (the user backed out of the script's
  /// rows) closes the script menu. Others: accept fills the rows and lets the menu enter them.
  bool HandleInput(CZorvaneFrontEnd* frontEnd, SMenuNode& node, uint32_t held, uint32_t pressed) override;
  /// Releases the rows once the directory is no longer on the path to the current row.
  void DrawActiveView(CMenuDrawList& rows, SMenuDrawContext& ctx) override;

  /// Fills the rows of the effect options or the script settings (script menus are filled only
  /// by SetUserScriptItems); the number of rows made.
  int32_t Populate(CZorvaneFrontEnd* frontEnd, SMenuNode& node);
  /// Fills the rows from `count` script menu items at VM address `items` in `mem` (items
  /// outside memory are skipped); the number of rows made. The caller holds the VM's run lock.
  int32_t SetUserScriptItems(CZorvaneFrontEnd* frontEnd, SMenuNode& node, const SMenuVMMemory& mem, uint32_t items,
                             int32_t count);
  /// Puts every generated row back to an empty reserved node and empties the directory.
  void ClearRows(CZorvaneFrontEnd* frontEnd, SMenuNode& node);
  /// Number of generated rows in the directory now.
  int32_t RowCount() const { return m_rowCount; }

  CZorvaneMenu* m_menu;
  int32_t m_nodeIndex;
  int32_t m_maxChildren;
  int32_t m_firstReserved = -1; ///< first reserved node index
  /// Where the rows come from: kMenuProvider_*, or -1 for none or an unknown name.
  int32_t m_provider = -1;

private:
  /// The reserved node `i` made a row of `itemType` with `label` and added to the directory.
  SMenuNode& AddRow(SMenuNode& node, int32_t i, int32_t itemType, std::u16string label, float offsetX, float offsetY);
  const char16_t* Keep(std::u16string text);
  /// The own map's descriptor of `name`, made anew (a later row of the same name takes it over).
  SSettingDesc& Describe(const std::string& name, PrefStepFn up, PrefStepFn down, PrefTextFn text, void* record);
  int32_t PopulateEffectOptions(SMenuNode& node);
  int32_t PopulateScriptSettings(SMenuNode& node);
  void AddSpacerAndReset(SMenuNode& node, int32_t rows, MenuTriggerFn reset);

  int32_t m_rowCount = 0;
  std::vector<std::shared_ptr<std::u16string>> m_texts;
  std::map<std::string, SSettingDesc, std::less<>> m_prefs;
  // The records the rows' descriptors and triggers point into; each filled once per fill, so
  // their addresses hold while the rows exist.
  std::vector<SMenuFXOptionRow> m_fxOptions;
  std::vector<SMenuScriptSettingRow> m_settings;
  std::vector<SMenuUserItemRow> m_items;
};

/// A trigger row made from script data: it keeps the record it acts for.
class CZorvaneUserScriptMenuTriggerHandler : public CZorvaneMenuTriggerHandler
{
public:
  CZorvaneUserScriptMenuTriggerHandler(const CZorvaneMenu& menu, MenuTriggerFn function, const void* record)
    : CZorvaneMenuTriggerHandler(menu, nullptr), m_record(record)
  {
    m_function = function;
    m_textSystem = menu.textSystem;
  }
  const void* m_record; ///< SMenuUserItemRow or SMenuScriptSettingRow, owned by the directory
};

// The generated rows' descriptor functions; a descriptor's value points at its row record.
void FXOpt_StepUp(const SSettingDesc* desc, int contextIndex);
void FXOpt_StepDown(const SSettingDesc* desc, int contextIndex);
void FXOpt_ValueText(char16_t* out, const SSettingDesc* desc, int contextIndex, const SPrefStrings* strings);
void ScriptSetting_StepUp(const SSettingDesc* desc, int contextIndex);
void ScriptSetting_StepDown(const SSettingDesc* desc, int contextIndex);
void ScriptSetting_ValueText(char16_t* out, const SSettingDesc* desc, int contextIndex, const SPrefStrings* strings);
/// The touch slider's reading and writing of a script setting, under the VM's settings lock (a
/// write marks the settings digest stale).
double ScriptSetting_Load(const SSettingDesc* desc);
void ScriptSetting_Store(const SSettingDesc* desc, double value);
void UserMenuItem_StepUp(const SSettingDesc* desc, int contextIndex);
void UserMenuItem_StepDown(const SSettingDesc* desc, int contextIndex);
void UserMenuItem_ValueText(char16_t* out, const SSettingDesc* desc, int contextIndex, const SPrefStrings* strings);

/// The trigger functions: the current row's record's action, under the VM's run lock.
void UserMenuItem_RunAction(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void ScriptSetting_RunAction(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
/// The two reset rows: every effect option to its default (with a notice), every script setting
/// to its default.
void FXOpts_ResetAll(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void ScriptSettings_ResetAll(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);

/// A script text as shown: a "!" key is looked up (falling back to the key), else as written.
std::u16string Menu_LocaliseScriptText(CZorvaneTextSystem* textSystem, std::u16string text);
/// The handler of the script menu's directory (the UserScriptNode), or null.
CZorvaneMenuDynDirHandler* Menu_UserScriptDirectory(CZorvaneMenu& menu);

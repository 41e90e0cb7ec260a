// The row handlers: what follows a row's label (description, value text), its input while it is
// the current row, taps, and the view a handler may draw in place of the menu.
#pragma once

#include "host/menu/menu.h"

#include <cstdint>
#include <vector>

class CZorvaneMenuHandlerBase
{
public:
  virtual ~CZorvaneMenuHandlerBase() = default;
  /// True while the handler shows a view of its own (other rows fade to 0.4).
  virtual bool IsActive() { return false; }
  /// Adds the rows after the label (row `labelRow`, -1 for none) and advances the pen.
  virtual void DrawDetail(int32_t labelRow, float& x, float& y, CMenuDrawList& rows,
                          SMenuDrawContext& ctx);
  virtual void DrawActiveView(CMenuDrawList& rows, SMenuDrawContext& ctx) { (void)rows, (void)ctx; }
  /// The current row's input; true when consumed.
  virtual bool HandleInput(CZorvaneFrontEnd* frontEnd, SMenuNode& node, uint32_t held, uint32_t pressed)
  {
    (void)frontEnd, (void)node, (void)held, (void)pressed;
    return false;
  }
  virtual bool HandleTap(uint32_t& bits, CZorvaneFrontEnd& frontEnd, SMenuNode& node, int32_t value)
  {
    (void)bits, (void)frontEnd, (void)node, (void)value;
    return false;
  }
  virtual bool IsEditorOpen() { return false; }
  virtual bool GetTouchFlags(uint32_t& flags)
  {
    (void)flags;
    return false;
  }

  double m_lastCurrentTime = 0.0;   ///< UI clock of the last frame the row was current
  double m_highlightStart = 0.0;    ///< 0: no fade running
  float m_descriptionAlpha = 0.0f;
};

/// Directories, and for now the item types whose own handlers come later (browsers, text entry,
/// binding and touch-layout editors): the base behaviour.
class CZorvaneMenuDirectoryHandler : public CZorvaneMenuHandlerBase
{
};

class CZorvaneMenuTriggerHandler : public CZorvaneMenuHandlerBase
{
public:
  /// Looks `name` up (null: no name); an unknown name is logged and keeps no function.
  CZorvaneMenuTriggerHandler(const CZorvaneMenu& menu, const char* name);
  bool HandleInput(CZorvaneFrontEnd* frontEnd, SMenuNode& node, uint32_t held, uint32_t pressed) override;
  MenuTriggerFn m_function = nullptr;
  CZorvaneTextSystem* m_textSystem = nullptr;
};

class CZorvaneMenuUserPrefHandler : public CZorvaneMenuHandlerBase
{
public:
  /// Looks `name` up in `prefs` (null: none); an unknown name is logged.
  CZorvaneMenuUserPrefHandler(std::map<std::string, SSettingDesc, std::less<>>& prefs, const char* name);
  void DrawDetail(int32_t labelRow, float& x, float& y, CMenuDrawList& rows,
                  SMenuDrawContext& ctx) override;
  bool HandleInput(CZorvaneFrontEnd* frontEnd, SMenuNode& node, uint32_t held, uint32_t pressed) override;
  const SSettingDesc* m_desc = nullptr;
};

/// The value text of `desc` for a row with context index `contextIndex`, through the text system.
void Menu_FormatPrefValue(char16_t* out, const SSettingDesc& desc, int32_t contextIndex,
                          CZorvaneTextSystem* textSystem);

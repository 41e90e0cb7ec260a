// Text-entry rows: a text setting shown after the label, edited through the front end's keyboard
// prompt when the row is accepted. Passwords are never put on screen: their rows say only whether
// one is set, and their prompts open empty. Main thread.
#pragma once

#include "host/frontend/frontend.h"
#include "host/menu/menu_handlers.h"

class CZorvaneTextSystem;
class CZorvaneFrontEnd;

/// Opens the prompt for one setting; `apply` becomes the prompt's completion function.
using MenuTextOpenFn = void (*)(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem, FrontEndPromptDoneFn apply);
/// The wide text shown after the label (a setting's value or a localised word).
using MenuTextValueFn = const char16_t* (*)(CZorvaneTextSystem* textSystem);

class CZorvaneMenuTextEntryHandler : public CZorvaneMenuHandlerBase
{
public:
  /// Looks `textType` up (null: none); an unknown name is logged and keeps no functions.
  CZorvaneMenuTextEntryHandler(CZorvaneTextSystem* textSystem, const char* textType);
  void DrawDetail(int32_t labelRow, float& x, float& y, CMenuDrawList& rows, SMenuDrawContext& ctx) override;
  bool HandleInput(CZorvaneFrontEnd* frontEnd, SMenuNode& node, uint32_t held, uint32_t pressed) override;

  MenuTextOpenFn m_open = nullptr;
  FrontEndPromptDoneFn m_apply = nullptr;
  MenuTextValueFn m_valueText = nullptr;
  CZorvaneTextSystem* m_textSystem = nullptr;
};

/// The empty value text of a row without a known text type.
const char16_t* TextEntry_GetEmptyText(CZorvaneTextSystem* textSystem);

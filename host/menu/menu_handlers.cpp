// The base handler's description fade, the trigger and user-preference handlers.
#include "host/menu/menu_handlers.h"

#include "base/format.h"
#include "base/log.h"
#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_dyn_dir.h"
#include "host/menu/menu_services.h"
#include "host/text/text_layout.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <memory>

namespace
{
// Draws what follows a row's label and handles input on that row. The base handler fades the
// description in while its row is current and out afterwards, keeping the fade times in its own
// fields between frames. The trigger handler calls a function looked up by name when accept is
// pressed. The preference handler draws the base description first, then the setting's value, and
// steps that value on left or right; both lookups happen in the constructors, and a failed one
// leaves a null pointer that later calls test.
const char16_t* LookupNoFallback(void* user, const char16_t* key)
{
  return TextSys_GetString(static_cast<CZorvaneTextSystem*>(user), key, false);
}

double FrontEndClock(const SMenuDrawContext& ctx)
{
  return ctx.frontEnd ? ctx.frontEnd->m_uiClock.load() : 0.0;
}

// The arguments are a left marker, the value and a right marker. A marker is either empty or the
// green colour code, which tints the arrow behind it while that direction is held.
constexpr const char16_t* kValueArrowsFormat =
  u"%ls<***(color=default)* ***(color=[1.0,1.0,0.0])*%ls***(color=default)* %ls>***(color=default)*";
constexpr const char16_t* kGreenMarker = u"***(color=[0.0,1.0,0.0])*";
} // namespace

void Menu_FormatPrefValue(char16_t* out, const SSettingDesc& desc, int32_t contextIndex, CZorvaneTextSystem* textSystem)
{
  // Terminated first, so a setting without a text function yields an empty string and not old
  // buffer content.
  out[0] = 0;
  if (desc.text == nullptr)
    return;
  SPrefStrings strings;
  strings.user = textSystem;
  strings.getString = LookupNoFallback;
  desc.text(out, &desc, contextIndex, textSystem ? &strings : nullptr);
}

void CZorvaneMenuHandlerBase::DrawDetail(int32_t labelRow, float& x, float& y, CMenuDrawList& rows,
                                         SMenuDrawContext& ctx)
{
  const double now = FrontEndClock(ctx);
  SMenuNode& node = *ctx.node;
  float alpha = 0.0f;
  if (node.index == ctx.currentNode && !ctx.handlerActive)
  {
    m_lastCurrentTime = now;
    // Set only when no fade is running. A row that becomes current again during its fade-out keeps
    // the earlier start time.
    if (m_highlightStart <= 0.0)
      m_highlightStart = now;
    // Rises linearly over 300 units of the UI clock: 150 after the start gives 0.5, and from 300
    // on it stays at 1.
    alpha = float(std::min((now - m_highlightStart) / 300.0, 1.0));
  }
  else if (m_highlightStart != 0.0)
  {
    // Falls from the last frame in which the row was current: 75 units later alpha is 0.75. At
    // zero the start time is reset, so the next visit fades in anew.
    alpha = 1.0f - float(std::min((now - m_lastCurrentTime) / 300.0, 1.0));
    if (alpha <= 0.0f)
    {
      alpha = 0.0f;
      m_highlightStart = 0.0;
    }
  }
  m_descriptionAlpha = alpha;
  if (node.description == nullptr || alpha <= 0.0f)
    return;
  // Alpha is a factor of the size as well, so the text grows while it fades in. With visibility,
  // item scale and alpha at 1 it is 0.25 in landscape and 0.5 in portrait.
  const float scale = std::min(1.75f, node.visibility) * ctx.itemScale * (ctx.portrait ? 0.5f : 0.25f) * alpha;
  // The pen stands at the column's start, but a row may sit at an offset from it (a directory's
  // "OffsetChildren"): the description goes where the label is, not over the column beside it.
  const float left = labelRow >= 0 ? rows[size_t(labelRow)].x : x;
  if (g_Settings.Input.TouchUI == 1)
  {
    // With touch UI no row is added here. The description with the largest scale is left in the
    // context, so during a cross-fade the more visible one wins.
    if (scale > ctx.descriptionScale)
    {
      ctx.description = node.description;
      ctx.descriptionX = left + (labelRow >= 0 ? rows[size_t(labelRow)].width : 0.0f);
      ctx.descriptionY = y;
      ctx.descriptionScale = scale;
    }
    return;
  }
  float wrap = ctx.uiWidth;
  // Landscape gives up 200 units before the limits apply: 800 by 600 wraps at 600, and at a UI
  // scale of 2 that becomes 300. A width of 1280 is held at 700.
  if (ctx.uiHeight <= ctx.uiWidth)
    wrap -= 200.0f;
  wrap = std::clamp(wrap, 200.0f, 700.0f) / (ctx.uiScale > 0 ? ctx.uiScale : 1.0f);
  const int32_t row = Menu_AddTextItem(ctx.frontEnd, rows, ctx.textSystem, node.description, &node, 0, -1, false, left,
                                       y, scale, node.visibility, wrap, true);
  if (row < 0)
    return;
  rows[size_t(row)].dimmed = 1;
  if (labelRow >= 0)
    rows[size_t(row)].alpha = rows[size_t(labelRow)].alpha * alpha;
  const float lineHeight = ctx.textSystem ? TextSys_GetLineHeight(*ctx.textSystem) : 0.0f;
  // The pen advance is scaled too, so the rows below move gradually as the description grows or
  // shrinks.
  y += (lineHeight * 0.5f + ctx.gap4) * scale + rows[size_t(row)].height;
}

CZorvaneMenuTriggerHandler::CZorvaneMenuTriggerHandler(const CZorvaneMenu& menu, const char* name)
{
  if (name == nullptr)
    return;
  auto it = menu.triggers.find(std::string_view(name));
  // An unknown name leaves the function null, and HandleInput then ignores the accept press.
  if (it == menu.triggers.end())
    Log_Printf(2, "Unknown TriggerName: %s\n", name);
  else
    m_function = it->second;
}

bool CZorvaneMenuTriggerHandler::HandleInput(CZorvaneFrontEnd* frontEnd, SMenuNode&, uint32_t, uint32_t pressed)
{
  if (m_function != nullptr && (pressed & kUIInput_Accept) && frontEnd != nullptr)
    m_function(*frontEnd, m_textSystem);
  return false;
}

CZorvaneMenuUserPrefHandler::CZorvaneMenuUserPrefHandler(std::map<std::string, SSettingDesc, std::less<>>& prefs,
                                                         const char* name)
{
  if (name == nullptr)
    return;
  // The handler keeps a pointer into the map, so the map must outlive it. Adding other settings
  // does not move existing std::map elements.
  auto it = prefs.find(std::string_view(name));
  if (it == prefs.end())
    Log_Printf(2, "Unknown PrefName: %s\n", name);
  else
    m_desc = &it->second;
}

void CZorvaneMenuUserPrefHandler::DrawDetail(int32_t labelRow, float& x, float& y, CMenuDrawList& rows,
                                             SMenuDrawContext& ctx)
{
  // The base call comes before the early return, so a row without a known setting still shows its
  // description.
  CZorvaneMenuHandlerBase::DrawDetail(labelRow, x, y, rows, ctx);
  if (labelRow < 0 || m_desc == nullptr)
    return;
  SMenuNode& node = *ctx.node;
  // One buffer per handler kind, reused every frame: no allocation while drawing.
  static char16_t value[kPrefTextSize];
  static char16_t shown[kPrefTextSize];
  Menu_FormatPrefValue(value, *m_desc, node.inheritedContextIndex, ctx.textSystem);
  if (node.index == ctx.currentNode)
  {
    const char16_t* left = (ctx.heldBits & kUIInput_Left) ? kGreenMarker : u"";
    const char16_t* right = (ctx.heldBits & kUIInput_Right) ? kGreenMarker : u"";
    Fmt_FormatW(shown, kPrefTextSize, kValueArrowsFormat, left, value, right);
  }
  else
  {
    Fmt_FormatW(shown, kPrefTextSize, u"%ls", value);
  }
  // Portrait raises the spacing to at least 300: a node's 200 becomes 300, while 400 stays.
  const float spacing = ctx.portrait ? std::max(node.valueSpacing, 300.0f) : node.valueSpacing;
  const int32_t valueRow = Menu_DrawValueText(labelRow, rows, ctx, shown, spacing);
  if (g_Settings.Input.TouchUI == 1 && node.index == ctx.currentNode && ctx.frontEnd != nullptr)
  {
    // When no value row was added, the position falls back to the label row. The item is placed
    // one scaled line height below it.
    const SMenuDrawItem& at = rows[size_t(valueRow >= 0 ? valueRow : labelRow)];
    const float lineHeight = ctx.textSystem ? TextSys_GetLineHeight(*ctx.textSystem) : 0.0f;
    FrontEnd_SetDescriptionItem(*ctx.frontEnd, m_desc, node.inheritedContextIndex, uint64_t(node.index), at.x,
                                at.y + at.scale * lineHeight);
  }
}

bool CZorvaneMenuUserPrefHandler::HandleInput(CZorvaneFrontEnd*, SMenuNode& node, uint32_t held, uint32_t pressed)
{
  if (m_desc == nullptr)
    return false;
  PrefStepFn step = nullptr;
  // Left is tested first, so it wins when both directions are pressed in one frame.
  if (pressed & kUIInput_Left)
    step = m_desc->previous;
  else if (pressed & kUIInput_Right)
    step = m_desc->next;
  else
    return false;
  if (step == nullptr)
    return false;
  const SMenuServices& services = Menu_GetServices();
  // A stepped value may be a script setting: the script host's settings lock covers the step.
  // A script menu item's value lives in VM memory and is stepped under the run lock, which ranks
  // before the settings lock, so it is stepped outside it.
  const bool settingsLock = m_desc->next != UserMenuItem_StepUp;
  if (settingsLock)
    services.scriptSettingsLock(true);
  // One press steps five times while the fast-step bit is held, all under a single hold of the
  // lock.
  const int32_t steps = (held & kUIInput_FastStep) ? 5 : 1;
  for (int32_t i = 0; i < steps; ++i)
    step(m_desc, node.inheritedContextIndex);
  // Uses the same condition as the locking above, so lock and unlock stay paired.
  if (settingsLock)
    services.scriptSettingsLock(false);
  return true;
}

// The touch-layout editor: the input settings' "touch layout" row. Accepted, it shows the touch
// controls' overlay over the whole screen and eight rows that pick a control and one of its
// hotspots (by the arrows or by touching it), place them by touch, change their scale and angle,
// or put the current orientation's layout back to its defaults. Edits apply to the live layout of
// the current orientation at once; the configuration stores them when it is saved. Main thread.
#pragma once

#include "host/config/prefs.h"
#include "host/config/touch_layout.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_handlers.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t kTouchEditorRows = 8;
/// The standard controls; scripts may add up to four more after them.
inline constexpr int32_t kTouchEditorStandardControls = 19;
inline constexpr int32_t kTouchEditorMaxScriptControls = 4;
inline constexpr float kTouchEditorMinScale = 0.1f, kTouchEditorMaxScale = 4.0f;
inline constexpr float kTouchEditorMaxAngle = 359.0f;

class CZorvaneMenuTouchLayoutHandler : public CZorvaneMenuHandlerBase
{
public:
  explicit CZorvaneMenuTouchLayoutHandler(CZorvaneMenu& menu) : m_menu(&menu) {}
  bool IsActive() override { return m_open; }
  bool IsEditorOpen() override { return m_open; }
  void DrawActiveView(CMenuDrawList& rows, SMenuDrawContext& ctx) override;
  bool HandleInput(CZorvaneFrontEnd* frontEnd, SMenuNode& node, uint32_t held, uint32_t pressed) override;
  bool HandleTap(uint32_t& bits, CZorvaneFrontEnd& frontEnd, SMenuNode& node, int32_t value) override;
  bool GetTouchFlags(uint32_t& flags) override;

  /// The value rows 4 to 6 edit in the current orientation's layout: the angle (row 6), or scale
  /// x / y of the selected hotspot or else of the control; null for other rows.
  float* GetValuePointer(CZorvaneFrontEnd& frontEnd, int32_t row);
  /// Leaves free transform and the editor (row 0) and ends the front end's touch modes.
  void Close(CZorvaneFrontEnd& frontEnd);
  /// Takes the names of the controls scripts added from the script VM (under its run lock); a
  /// selection past the controls in use goes back to control 0.
  void RefreshScriptControls();
  /// The controls the rows step over: the standard ones and those scripts added.
  int32_t ControlCount() const { return kTouchEditorStandardControls + int32_t(m_scriptControls.size()); }

  CZorvaneMenu* m_menu;
  bool m_open = false;
  bool m_freeTransform = false;
  bool m_rotate = false;
  int32_t m_row = 0;
  int32_t m_control = 0;
  int32_t m_hotspot = -1;
  uint32_t m_touchFlags = 0;
  std::array<float, kTouchEditorRows> m_rowY{};
  SSettingDesc m_valueDesc{};
  std::vector<std::u16string> m_scriptControls; ///< names as the scripts gave them
};

/// The layout the editor shows and edits: portrait when the front end is, else landscape.
STouchLayout& TouchLayout_Current(const CZorvaneFrontEnd& frontEnd);
void TouchLayout_ResetPromptText(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t user);
bool TouchLayout_ResetExecute(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed, uint64_t user);
/// The editor's full-screen draw item: the overlay with the editor's selection.
void TouchLayout_DrawOverlayItem(CZorvaneFrontEnd& frontEnd, const SMenuDrawItem& item, float cameraX, float cameraY,
                                 const SZorvanePluginRecord* video);
/// Row 0's name of `control`: a standard control's localised name, or the name a script gave its
/// control as FrontEnd_ResolveControlName shows it; empty past the controls in use.
std::u16string TouchLayout_ControlName(const CZorvaneMenuTouchLayoutHandler& handler, CZorvaneFrontEnd& frontEnd,
                                       int32_t control);
/// Moves hotspot `hotspot` of `element` so its centre lies under the point (x, y); a divisor
/// (scale x orientation factor x touch scale) that is 0 or not finite leaves it where it was.
void TouchLayout_PlaceHotspot(STouchElement& element, int32_t hotspot, float x, float y, float orientationFactor,
                              float touchScale);

// The binding editor: the last row of every input device directory. Accepted, it takes the menu
// over and lists every emulated input of the machine with its physical bindings; the user adds,
// replaces, clears, removes and resets bindings, binds the machine's main inputs in one guided
// sequence, or puts the whole device back to its defaults. A binding is captured by asking the
// input plug-in what is pressed now. Main thread; the binding tables and the input plug-in's scan
// and naming calls are used under the device lock.
#pragma once

#include "host/config/bindings.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_handlers.h"
#include "host/menu/menu_touch.h"

#include <array>
#include <cstdint>
#include <vector>

/// Rows before the first input row: bind-all and reset-all.
inline constexpr int32_t kBindsFirstInputRow = 2;
/// An input keeps at most this many pairs.
inline constexpr size_t kBindsMaxPairs = 4;
/// Capture hints: a binding held this long (ms) is named so the user lets go of it.
inline constexpr double kBindsReleaseHintMs = 2000.0;
inline constexpr double kBindsReleaseAnyMs = 6000.0;
/// Capture prompts offer no button: they answer to what is pressed.
inline constexpr uint32_t kBindsPromptMode = 0;

struct SCapturedPair
{
  SInputBinding base;
  SInputBinding modifier;
};

class CZorvaneMenuBindsMenuHandler : public CZorvaneMenuHandlerBase
{
public:
  CZorvaneMenuBindsMenuHandler(CZorvaneMenu& menu, int32_t nodeIndex);
  bool IsActive() override { return m_open; }
  void DrawActiveView(CMenuDrawList& rows, SMenuDrawContext& ctx) override;
  bool HandleInput(CZorvaneFrontEnd* frontEnd, SMenuNode& node, uint32_t held, uint32_t pressed) override;
  /// While open every tap belongs to the panel.
  bool HandleTap(uint32_t&, CZorvaneFrontEnd&, SMenuNode&, int32_t) override { return m_open; }

  /// The device this editor edits (its directory's context index, 0..15; 0 without one).
  int32_t Device() const;
  /// Input rows of the device: 46 on device 0 (51 in developer mode), 38 on the others.
  int32_t InputRowCount() const;
  int32_t RowCount() const { return kBindsFirstInputRow + InputRowCount(); }
  /// The bind-order position of an input row, or -1 for a header row.
  int32_t PositionOfRow(int32_t row) const;
  /// The row that shows bind-order position `position` on this device, or -1.
  int32_t RowOfPosition(int32_t position) const;
  /// The emulated input shown on `row`; negative for a header row or no input.
  int32_t ElementOfRow(int32_t row) const;
  /// The binding record of `element` on this device, or null.
  SEmuInputBinds* InputOf(int32_t element) const;
  /// 3 + 2 x pairs on an input row, 1 on a header row.
  int32_t ColumnCount(int32_t row) const;

  CZorvaneMenu* m_menu;
  int32_t m_nodeIndex;
  int32_t m_row = kBindsFirstInputRow;
  int32_t m_column = 0;
  bool m_open = false;
  float m_openFactor = 0.4f;

  // The running capture or bind-all sequence.
  int32_t m_captureDevice = 0;
  int32_t m_capturePosition = 0;
  int32_t m_capturePair = 0;
  bool m_captureModifier = false;
  bool m_armed = false;
  bool m_combo = false;
  std::vector<SCapturedPair> m_captured;
  SInputBinding m_candidateBase = Bind_Unset();
  SInputBinding m_candidateModifier = Bind_Unset();
  double m_captureTime = 0.0;
  SInputBinding m_release = Bind_Unset();

  // The panel's last drawing.
  float m_listTop = 0.0f;
  float m_panelHeight = 0.0f; ///< from the first row's top to the last row's bottom
  std::vector<SDrawChar> m_glyphs;
  std::vector<float> m_rowPositions;
  std::vector<SMenuTouchRowState> m_touchCells;
  /// The text of the last message dialog (the dialog keeps pointing at it).
  std::array<char16_t, kFrontEndTextUnits> m_message{};
};

/// The pair the running capture edits, or null when it no longer exists.
SBindingPair* BindsMenu_GetEditedPair(CZorvaneMenuBindsMenuHandler& handler);

// The dialogs the editor opens; their user value is the handler (the device for reset-all).
void BindsMenu_CapturePromptText(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t user);
bool BindsMenu_CaptureExecute(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed, uint64_t user);
void BindsMenu_BindAllPromptText(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t user);
bool BindsMenu_BindAllExecute(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed, uint64_t user);
void BindsMenu_ResetAllConfirmText(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t user);
bool BindsMenu_ResetAllConfirmExecute(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed, uint64_t user);

/// Starts capturing pair `pair` of the input at `position` (its modifier when `modifier`); a combo
/// capture takes a base and a modifier pressed together. Nothing when the pair does not exist.
void BindsMenu_StartCapture(CZorvaneMenuBindsMenuHandler& handler, CZorvaneFrontEnd& frontEnd, int32_t position,
                            int32_t pair, bool modifier, bool combo);
/// The panel's custom draw: every row, its cells and the lines under the input rows.
void BindsMenu_DrawPanel(CZorvaneFrontEnd& frontEnd, const SMenuDrawItem& item, float cameraX, float cameraY,
                         const SZorvanePluginRecord* video);
/// The input plug-in the editor uses, or null (then the editor does nothing).
const SZorvanePluginRecord* BindsMenu_InputPlugin();

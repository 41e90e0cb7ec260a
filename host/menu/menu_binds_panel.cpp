// The binding editor's panel: the camera follows the current row, the panel fades with the
// editor, and every frame lays out the rows (bind-all, reset-all, then each input with its
// buttons and the two lines of every pair), taps on cells, and the line under each input row.
#include "host/menu/menu_binds_editor.h"

#include "base/format.h"
#include "host/config/config_settings.h"
#include "host/menu/menu_triggers.h"
#include "host/plugins/device_lock.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>

namespace
{
// Each frame works in two steps: DrawActiveView moves the fade on, points the camera at the
// current row and queues one draw item, and BindsMenu_DrawPanel, called back through that item,
// lays out and draws the rows. Results also flow back: the drawing stores row tops, list top and
// total height in the handler, and the next DrawActiveView uses them for the camera and the item's
// size. Touches are followed in the same pass with the same rectangles as the text, so a tap
// changes the handler's row and column and may inject an accept for the input code.
constexpr float kRowHeight = 24.0f;  ///< an input row's label line, at text scale 1
constexpr float kLineHeight = 16.0f; ///< one binding line
constexpr float kLabelWidth = 150.0f;
constexpr float kButtonWidth = 56.0f;
constexpr float kCellWidth = 120.0f;
constexpr float kUnderlineLength = 500.0f;
constexpr float kPanelOffsetX = 320.0f;
/// The camera puts the panel's left edge this far left of the menu's anchor.
constexpr float kPanelFocusX = 180.0f;
/// Text is placed on its baseline: this much of a line lies above it.
constexpr float kAscent = 0.8f;
constexpr float kLabelScale = 0.7f, kButtonScale = 0.55f, kBindingScale = 0.5f;
/// Controller codes of the axes.
constexpr int32_t kFirstAxisCode = 128;
constexpr int32_t kLastAxisCode = 133;

// State the helpers share during one drawing pass. It is built anew for each pass, so `cell`
// starts at 0 and a cell keeps its number from frame to frame while the rows and pairs stay the
// same.
struct SPanelPen
{
  CZorvaneMenuBindsMenuHandler* h;
  CZorvaneFrontEnd* fe;
  CZorvaneTextSystem* text;
  float alpha;
  float scale;
  int32_t cell = 0; ///< next touch cell
};

/// Text whose line starts at `top`, `height` high.
void Text(SPanelPen& pen, const char16_t* text, float x, float top, float height, float scale, bool yellow)
{
  const float colour[4] = {1.0f, 1.0f, yellow ? 0.0f : 1.0f, pen.alpha};
  Menu_AppendTextGlyphs(pen.h->m_glyphs, pen.text, text, colour, x, top + kAscent * height, scale, 1.0f, 0.0f, 0.0f);
}

/// Follows touches over one cell; true when it was tapped. `touched` tells whether a touch is on it.
bool TrackCell(SPanelPen& pen, float x, float y, float w, float h, bool& touched)
{
  // The cell number advances on every call. Cells must be passed in the same order each frame,
  // those scrolled off screen included, or a touch in progress could be matched with another
  // cell's state.
  const int32_t index = Menu_TrackRowTouch(*pen.fe, pen.h->m_touchCells, pen.cell++, x, y, w, h);
  touched = false;
  if (index < 0)
    return false;
  SMenuTouchRowState& state = pen.h->m_touchCells[size_t(index)];
  touched = state.touched != 0;
  return state.tapped != 0;
}

/// A tap makes the cell current; on a cell that already was (or with AcceptOnTap) it also accepts.
void TapCell(SPanelPen& pen, int32_t row, int32_t column)
{
  CZorvaneMenuBindsMenuHandler& h = *pen.h;
  // Compared before the row and column are overwritten; afterwards it would hold for every tap and
  // the first one would already accept.
  const bool wasCurrent = h.m_row == row && h.m_column == column;
  h.m_row = row;
  h.m_column = column;
  if (wasCurrent || g_Settings.Input.AcceptOnTap == 1)
    pen.fe->m_inputInjected |= kUIInput_Accept;
}

const char16_t* KindWord(CZorvaneFrontEnd& fe, const SInputBinding& b)
{
  // Keys are told apart first, so a key code that falls between 128 and 133 is not taken for an
  // axis.
  if (b.isKey)
    return Menu_Text(fe, u"STR_KEYBOARD");
  if (b.code >= kFirstAxisCode && b.code <= kLastAxisCode)
    return Menu_Text(fe, u"STR_ANALOG");
  return Menu_Text(fe, u"STR_BUTTON");
}

/// One binding line: a kind word and the plug-in's name, or "(None)". Under the device lock.
void BindingLine(char16_t* out, size_t size, CZorvaneFrontEnd& fe, const SZorvanePluginRecord& input,
                 const SInputBinding& b, const char16_t* kind)
{
  char16_t name[kFrontEndTextUnits];
  // An unset binding, a plug-in without the naming call and a failed call all end in the "(None)"
  // line, which leaves `kind` out.
  if (Bind_IsSet(b) && input.InputPlugin_GetBindingName != nullptr && input.InputPlugin_GetBindingName(name, &b))
  {
    // Ends the name inside the buffer even if the plug-in filled it completely, since the
    // formatting below reads up to the zero.
    name[kFrontEndTextUnits - 1] = 0;
    Fmt_FormatW(out, size, u"***(scale=0.75)*%ls***(scale=1.25)* %ls", kind, name);
  }
  else
    Fmt_FormatW(out, size, u"***(scale=0.65)*(%ls)***(scale=1.0)*", Menu_Text(fe, u"STR_NONE"));
}

void Underline(const SZorvanePluginRecord* video, float x, float y, bool current, float scale, float alpha, double clock)
{
  if (video == nullptr || video->VideoPlugin_DrawPolyline == nullptr)
    return;
  const float points[2][3] = {{x, y, 0.0f}, {x + kUnderlineLength * scale, y, 0.0f}};
  if (current)
  {
    // The green swings between 0.70 and 1.0; one full swing takes about 1257 units of the clock (2
    // pi / 0.005).
    const float pulse = 0.85f + 0.15f * float(std::sin(clock * 0.005));
    const float colour[4] = {0.0f, pulse, 0.0f, alpha};
    video->VideoPlugin_DrawPolyline(points, 2, colour, colour, 3.0f * scale, 3.0f * scale, 1.0f, 0.0f);
  }
  else
  {
    const float colour[4] = {0.72f, 0.72f, 0.72f, alpha};
    video->VideoPlugin_DrawPolyline(points, 2, colour, colour, 2.0f * scale, 2.0f * scale, 1.0f, 0.0f);
  }
}

float TextScale(CZorvaneMenuBindsMenuHandler& h, const CZorvaneFrontEnd& fe)
{
  float scale = (fe.m_portrait ? 0.5f : 1.0f) * g_Settings.Video.UIScale;
  if (g_Settings.Input.TouchUI == 1)
  {
    // The input with the most pairs sets one scale for the whole panel, because more pairs need
    // more width. In portrait with a UI scale of 1, a touch panel with single pairs gets 0.5 x
    // 1.75 = 0.875; from three pairs on nothing is enlarged.
    size_t most = 0;
    for (const SEmuInputBinds& input : g_BindTables[size_t(h.Device())].inputs)
      most = std::max(most, input.pairs.size());
    scale *= most < 2 ? 1.75f : most == 2 ? 1.25f : 1.0f;
  }
  return scale;
}
} // namespace

void CZorvaneMenuBindsMenuHandler::DrawActiveView(CMenuDrawList& rows, SMenuDrawContext& ctx)
{
  const SMenuNode* node = ctx.node;
  if (node == nullptr)
    return;
  if (m_open)
  {
    if (ctx.currentNode == m_nodeIndex)
    {
      ctx.focusRequest = 1;
      ctx.focusY = node->positionY;
      // Stored row tops include the camera offset; subtracting m_listTop leaves the row's distance
      // from the panel's top. With the list top at -300, the row at -60 and the node at 100, the
      // focus is 340. Before the first drawing the vector is empty and the node's own Y stays.
      if (m_row >= 0 && size_t(m_row) < m_rowPositions.size())
        ctx.focusY = m_rowPositions[size_t(m_row)] - m_listTop + node->positionY;
      ctx.focusX = node->positionX + kPanelOffsetX + kPanelFocusX;
    }
    else
    {
      // The menu has moved to another node, so the editor closes itself and its row and column
      // return to their starting values.
      m_open = false;
      m_row = kBindsFirstInputRow;
      m_column = 0;
    }
  }
  const float target = m_open ? 1.0f : 0.4f;
  if (std::abs(target - m_openFactor) >= 0.001f)
  {
    // Capped at 1 so that a long frame lands on the target instead of overshooting. With a
    // frameDelta of 16 and an itemRate of 1 the rate is 0.16: opening goes from 0.4 to 0.496, then
    // to about 0.577.
    const float rate = std::min(1.0f, std::min(1.0f, float(ctx.frameDelta / 100.0)) * ctx.itemRate);
    m_openFactor += (target - m_openFactor) * rate;
  }
  SMenuDrawItem& item = rows.emplace_back();
  item.x = node->positionX + kPanelOffsetX;
  item.y = node->positionY;
  // The whole panel counts for the frame's culling, not only its top, which scrolls off screen.
  item.width = kLabelWidth + 3.0f * kButtonWidth + float(kBindsMaxPairs) * kCellWidth;
  // Measured by the last drawing; 0 until there has been one.
  item.height = m_panelHeight;
  // The closed factor 0.4 gives -0.2, clamped to 0, so a closed panel is invisible; 0.75 gives
  // half opacity and 1 gives full.
  item.alpha = std::clamp((m_openFactor - 0.5f) * 2.0f, 0.0f, 1.0f);
  item.nodeIndex = m_nodeIndex;
  item.depth = node->depth;
  // A plain pointer: the handler must stay alive until the item has been drawn.
  item.user = this;
  item.customDraw = BindsMenu_DrawPanel;
}

void BindsMenu_DrawPanel(CZorvaneFrontEnd& fe, const SMenuDrawItem& item, float cameraX, float cameraY,
                         const SZorvanePluginRecord* video)
{
  const SZorvanePluginRecord* input = BindsMenu_InputPlugin();
  // An invisible panel is not laid out either: no cell follows touches, and the stored row
  // positions and height keep their last values.
  if (item.alpha <= 0.0f || input == nullptr || item.user == nullptr)
    return;
  auto& h = *static_cast<CZorvaneMenuBindsMenuHandler*>(item.user);
  SPanelPen pen{&h, &fe, fe.m_textSystem, item.alpha, TextScale(h, fe)};
  const float H = pen.scale;
  h.m_glyphs.clear();
  h.m_rowPositions.clear();
  const float x = item.x + cameraX;
  float y = item.y + cameraY;
  h.m_listTop = y;
  const float visibleBottom = fe.m_uiHeight > 0.0f ? fe.m_uiHeight : 1.0e9f;
  const int32_t rows = h.RowCount();
  char16_t key[32];
  char16_t line[kFrontEndTextUnits];
  for (int32_t row = 0; row < rows; ++row)
  {
    // Pushed for header rows and hidden rows too, so the index into m_rowPositions is the row
    // number.
    h.m_rowPositions.push_back(y);
    const bool currentRow = row == h.m_row;
    if (row < kBindsFirstInputRow)
    {
      const float height = kRowHeight * 1.5f * H;
      bool touched = false;
      if (TrackCell(pen, x, y, kLabelWidth * 1.5f * H, height, touched))
        TapCell(pen, row, 0);
      if (y + height >= 0.0f && y <= visibleBottom)
        Text(pen, Menu_Text(fe, row == 0 ? u"STR_SETALL" : u"STR_RESETALL"), x, y, height, kLabelScale * 1.5f * H,
             currentRow || touched);
      y += height;
      continue;
    }
    const int32_t element = h.ElementOfRow(row);
    const SEmuInputBinds* binds = h.InputOf(element);
    const size_t pairs = binds ? binds->pairs.size() : 0;
    // Pairs stand side by side, so their number does not change the height: without pairs max(24,
    // 4) = 24, with one or more max(24, 36) = 36, times the scale.
    const float height = std::max(kRowHeight, kLineHeight * 2.0f * (pairs > 0 ? 1.0f : 0.0f) + 4.0f) * H;
    const bool shown = y + height >= 0.0f && y <= visibleBottom;
    bool touched = false;
    // The label selects the row without going through TapCell: column 0 is the add button, and a
    // tap on the name must not press it.
    if (TrackCell(pen, x, y, kLabelWidth * H, kRowHeight * H, touched))
    {
      h.m_row = row;
      h.m_column = 0;
    }
    Fmt_FormatW(key, std::size(key), u"STR_EMUBUTTON%i", int(element));
    if (shown)
      Text(pen, Menu_Text(fe, key), x, y, kRowHeight * H, kLabelScale * H, currentRow || touched);
    static constexpr const char16_t* kButtons[3] = {u"STR_ADD", u"STR_REMOVE", u"STR_MENU_RESET"};
    float cx = x + kLabelWidth * H;
    for (int32_t b = 0; b < 3; ++b)
    {
      if (TrackCell(pen, cx, y, kButtonWidth * H, kRowHeight * H, touched))
        TapCell(pen, row, b);
      if (shown)
        Text(pen, Menu_Text(fe, kButtons[b]), cx, y, kRowHeight * H, kButtonScale * H,
             (currentRow && h.m_column == b) || touched);
      cx += kButtonWidth * H;
    }
    {
      // Taken per row, around the binding reads and the naming call. The loop reads the pair count
      // again under the lock; the earlier `pairs` serves the row height.
      std::lock_guard lock(Host_GetDeviceLock());
      for (size_t k = 0; binds != nullptr && k < binds->pairs.size(); ++k)
      {
        const SBindingPair& pair = binds->pairs[k];
        for (int32_t half = 0; half < 2; ++half)
        {
          // Columns 0 to 2 are the buttons, then two per pair: the modifier of the second pair is
          // 3 + 2 x 1 + 1 = 6. This must agree with ColumnCount.
          const int32_t column = 3 + 2 * int32_t(k) + half;
          const float ly = y + kLineHeight * H * float(half);
          if (TrackCell(pen, cx, ly, kCellWidth * H, kLineHeight * H, touched))
            TapCell(pen, row, column);
          // Skipped after the touch tracking, not before it, so hidden cells still use up their
          // numbers.
          if (!shown)
            continue;
          const SInputBinding& b = half == 0 ? pair.base : pair.modifier;
          BindingLine(line, std::size(line), fe, *input, b, half == 0 ? KindWord(fe, b) : Menu_Text(fe, u"STR_HOLD"));
          Text(pen, line, cx, ly, kLineHeight * H, kBindingScale * H, (currentRow && h.m_column == column) || touched);
        }
        cx += kCellWidth * H;
      }
    }
    // Lines go to the video plug-in at once, while the text is gathered and sent as one list after
    // the loop.
    if (shown)
      Underline(video, x, y + height - 2.0f * H, currentRow, H, item.alpha, fe.m_uiClock.load());
    y += height;
  }
  // Both values contain the camera offset, so the difference does not change with scrolling.
  h.m_panelHeight = y - h.m_listTop;
  if (!h.m_glyphs.empty() && video != nullptr && video->VideoPlugin_DrawSpriteList != nullptr)
    video->VideoPlugin_DrawSpriteList(h.m_glyphs.data(), uint32_t(h.m_glyphs.size()));
}

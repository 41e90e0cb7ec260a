// One frame of the menu: visibility animation, the column layout, the handlers' detail rows,
// the smoothed camera that keeps the selected row in place, and the drawing through the text
// system and the video plug-in.
#include "host/menu/menu.h"
#include "host/menu/menu_content_info.h"

#include "base/format.h"
#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_handlers.h"
#include "host/menu/menu_touch.h"
#include "host/menu/menu_invite_link.h"
#include "host/menu/menu_services.h"
#include "host/plugins/extension_tables.h"
#include "host/plugins/host_clipboard.h"
#include "host/plugins/host_state.h"
#include "host/text/text_layout.h"
#include "host/text/text_markup.h"
#include "host/frontend/frontend_controls.h"
#include "host/frontend/ui_draw.h"
#include "host/text/text_system.h"
#include "plugin_api/plugin_record.h"

#include <algorithm>
#include <cmath>

namespace
{
// Rates are the share of the remaining distance covered per kTimeBase of frame time: at 0.75 a
// frameDelta of 20 closes 15 percent of the gap.
constexpr float kRateShown = 0.75f;
constexpr float kRateHiding = 1.5f;
// Lies under 0.5, where Menu_FadeAlpha reaches zero, so a row resting here is fully transparent,
// yet it grows from a visible fraction of its size when it returns.
constexpr float kHidden = 0.4f;
// Shared by the row fade and the camera: a remaining difference smaller than this is set to the
// target, which ends an approach that would otherwise only creep closer.
constexpr float kSnap = 0.001f;
constexpr double kTimeBase = 100.0;
// Kept squared so that it can be compared with a squared distance; a camera move of 1920 units or
// more is made in one jump.
constexpr float kCameraSnapSquared = 1920.0f * 1920.0f;
constexpr float kCullMargin = 64.0f;
constexpr float kAnchorX = 200.0f, kAnchorY = 150.0f;

bool SameSide(const CZorvaneMenu& menu, int32_t a, int32_t b)
{
  return Menu_InQuickMenuRange(menu, a) == Menu_InQuickMenuRange(menu, b);
}

// The target visibility and rate of one node this frame.
void TargetOf(CZorvaneMenu& menu, const SMenuNode& node, const SMenuDrawContext& ctx, bool closing, float& target,
              float& rate)
{
  const SMenuNode* current = menu.currentNode >= 0 ? &menu.nodes[size_t(menu.currentNode)] : nullptr;
  const bool touchUI = g_Settings.Input.TouchUI == 1;
  rate = kRateShown;
  // Rows deeper than the selection belong to columns that have been left, so they go at twice the
  // rate at which rows appear.
  if (closing || (current != nullptr && node.depth > current->depth))
  {
    target = kHidden;
    rate = kRateHiding;
    return;
  }
  if (!Menu_IsItemEnabled(menu, node))
  {
    target = kHidden;
    // A negative rate is a signal, not a speed: Animate copies the target straight away, and
    // Menu_UpdateDraw gives the handler kRateShown in its place.
    rate = -1.0f; // at once
    return;
  }
  // The target is zero here, not kHidden: once the scale gets there, Menu_UpdateDraw adds no label
  // and gives the row no extent, so the other side stops taking up room in the layout.
  if (!SameSide(menu, node.index, menu.currentNode))
  {
    target = 0.0f;
    return;
  }
  if (node.onPath)
  {
    // Ancestors of the selection keep the path scale. The selected row gets the larger current
    // scale, except for file browser and preference rows, on portrait screens and with touch
    // input.
    target = ctx.pathScale;
    if (node.index == menu.currentNode)
    {
      const bool valueRow = node.itemType == kMenuItem_FileBrowser || node.itemType == kMenuItem_UserPref;
      target = (valueRow || ctx.portrait || touchUI) ? ctx.pathScale : ctx.currentScale;
    }
    return;
  }
  // Siblings of the path rows stay at normal size, and a row without a parent counts as one of
  // them. While the selected row's handler is active they fall through to the hidden target below.
  const bool parentOnPath = node.parent < 0 || menu.nodes[size_t(node.parent)].onPath;
  if (parentOnPath && !ctx.handlerActive)
  {
    target = 1.0f;
    return;
  }
  target = kHidden;
  rate = kRateHiding;
}

void Animate(SMenuNode& node, float target, float rate, double frameDelta)
{
  if (rate < 0.0f)
  {
    node.visibility = target;
    return;
  }
  const float d = target - node.visibility;
  if (std::abs(d) < kSnap)
    node.visibility = target;
  else
    node.visibility += d * std::min(1.0f, rate * float(std::min(1.0, frameDelta / kTimeBase)));
}

// Hands the collected glyphs to the plug-in in one call. The batch is emptied even when nothing
// could be drawn, or the glyphs would pile up from frame to frame.
void Flush(CZorvaneMenu& menu, const SZorvanePluginRecord* video)
{
  if (!menu.glyphBatch.empty() && video != nullptr && video->VideoPlugin_DrawSpriteList != nullptr)
    video->VideoPlugin_DrawSpriteList(menu.glyphBatch.data(), uint32_t(menu.glyphBatch.size()));
  menu.glyphBatch.clear();
}

// Touch layouts: a selected label too long for the screen slides left and back (pausing at both
// ends) once the camera has settled. Returns the shift factor 0..1 of this frame.
float ScrollOverlongLabel(CZorvaneMenu& menu, const SMenuDrawContext& ctx, float targetX, float targetY,
                          double frameDelta)
{
  const float dx = targetX - menu.cameraX, dy = targetY - menu.cameraY;
  // The limit is 8 units, squared. It only holds back a slide that has not begun: once marqueeTime
  // is above zero, camera movement no longer stops it.
  if (menu.currentNode < 0 || (dx * dx + dy * dy > 64.0f && menu.marqueeTime <= 0.0))
    return 0.0f;
  int32_t first = -1;
  float right = -1.0e30f;
  for (size_t i = 0; i < menu.drawList.size(); ++i)
  {
    const SMenuDrawItem& item = menu.drawList[i];
    if (item.nodeIndex != menu.currentNode)
      continue;
    if (first < 0)
      first = int32_t(i);
    right = std::max(right, item.x + item.width);
  }
  if (first < 0)
    return 0.0f;
  const int32_t rowId = menu.drawList[size_t(first)].rowValue;
  // A slide is identified by node, position in the sorted list and row value. If one of them
  // changes, another label is selected and the slide begins again at its left end.
  if (menu.marqueeNode != menu.currentNode || menu.marqueeRow != first || menu.marqueeRowId != rowId)
  {
    menu.marqueeNode = menu.currentNode;
    menu.marqueeRow = first;
    menu.marqueeRowId = rowId;
    menu.marqueeTime = 0.0;
  }
  // How far the row's rightmost item ends beyond a point 8 units inside the screen, at the
  // camera's present position.
  const float overshoot = right + menu.cameraX - (ctx.uiWidth - 8.0f);
  if (overshoot <= 0.0f)
    return 0.0f;
  // The sine is stretched to 1.5 and cut at 1, and the cut parts are the pauses. Time 0 gives -1
  // and factor 0, about 785 gives 0 and factor 0.5, about 1571 gives 1 and factor 1; a full cycle
  // takes about 3142.
  const float wave = std::clamp(1.5f * std::sin(0.002f * float(menu.marqueeTime) - 1.5707963f), -1.0f, 1.0f);
  const float factor = 0.5f + 0.5f * wave;
  for (SMenuDrawItem& item : menu.drawList)
  {
    if (item.nodeIndex != menu.currentNode)
      continue;
    // Box and text origin move together: DrawItems culls by x but places the glyphs by textX.
    item.x -= overshoot * factor;
    item.textX -= overshoot * factor;
  }
  menu.marqueeTime += frameDelta;
  return factor;
}

// Keyboard layouts: the selected row is drawn large, so a long value beside it ("Borderless
// window") could run past the right edge, where the user cannot read what they are changing.
// The row's line (its label and the values beside it) then shrinks about the label's corner, as
// if drawn at a smaller scale, until it ends 8 units inside the screen, but never below the size
// of an unselected row. Measured against the camera's target, not its position, so the size does
// not pulse while the camera glides. The description below keeps its size and place.
// A row's own view (an open list, the binding editor) has items of its own and is left alone.
void FitSelectedRow(CZorvaneMenu& menu, const SMenuDrawContext& ctx, float targetX)
{
  if (menu.currentNode < 0 || ctx.uiWidth <= 0.0f || ctx.handlerActive)
    return;
  // Text only: a handler's panel item (drawn by its callback) is no part of the line.
  auto isText = [&](const SMenuDrawItem& item) {
    return item.nodeIndex == menu.currentNode && item.layer == 2 && !item.text.empty() && item.customDraw == nullptr;
  };
  // The primary text item is the label; values added by Menu_AddTextItem without storeSize are
  // marked secondary. The loop runs to the end, so the last match is the one used.
  const SMenuDrawItem* label = nullptr;
  for (const SMenuDrawItem& item : menu.drawList)
    if (isText(item) && !item.secondary)
      label = &item;
  if (label == nullptr || label->scale <= 0.0f)
    return;
  // Copied out because the loop below rewrites the label item too, while every other item must
  // still be measured from the label's original corner.
  const float labelX = label->x, labelY = label->y, labelScale = label->scale;
  auto onLine = [&](const SMenuDrawItem& item) {
    // The exact comparison of floats works because Menu_DrawValueText passes the label's y on
    // unchanged; an item placed on another line differs and is left out.
    return isText(item) && !item.dimmed && item.y == labelY && item.x >= labelX;
  };
  float right = labelX;
  for (const SMenuDrawItem& item : menu.drawList)
    if (onLine(item))
      right = std::max(right, item.x + item.width);
  // The right limit in menu coordinates, as the items do not contain the camera offset yet. A
  // width of 1280 and a targetX of -100 give 1372.
  const float limit = ctx.uiWidth - 8.0f - targetX;
  // The second test also keeps the division below from having a zero width as its divisor.
  if (right <= limit || right <= labelX)
    return;
  // An unselected row has scale uiScale, so a label at twice that may shrink to 0.5. The min keeps
  // the lower bound of the clamp from passing 1 while the label is still smaller than a normal
  // row.
  const float smallest = std::min(1.0f, ctx.uiScale / labelScale);
  // With the label at 200, the line ending at 1400 and the limit at 1100, the factor is 900 / 1200
  // = 0.75. A limit left of the label gives a negative quotient, which the clamp raises to the
  // smallest size.
  const float f = std::clamp((limit - labelX) / (right - labelX), smallest, 1.0f);
  for (SMenuDrawItem& item : menu.drawList)
  {
    if (!onLine(item))
      continue;
    item.x = labelX + (item.x - labelX) * f;
    item.textX = labelX + (item.textX - labelX) * f;
    item.y = labelY + (item.y - labelY) * f;
    item.textY = labelY + (item.textY - labelY) * f;
    item.width *= f;
    item.height *= f;
    item.scale *= f;
  }
}

// Expects drawList sorted by layer. Text is only collected here and sent out when the layer
// changes, so a later layer is painted over the text of an earlier one with few plug-in calls.
void DrawItems(CZorvaneMenu& menu, const SZorvanePluginRecord* video, CZorvaneTextSystem* textSystem,
               CZorvaneFrontEnd& frontEnd, const SMenuDrawContext& ctx, float shift)
{
  const uint32_t currentDepth = menu.currentNode >= 0 ? menu.nodes[size_t(menu.currentNode)].depth : 0;
  int32_t layer = -1;
  for (const SMenuDrawItem& item : menu.drawList)
  {
    const float ox = item.screenFixed ? 0.0f : menu.cameraX;
    const float oy = item.screenFixed ? 0.0f : menu.cameraY;
    const float x = item.x + ox, y = item.y + oy;
    // Tested in screen coordinates after the camera offset. An item outside the margin is skipped
    // whole, including its customDraw callback.
    if (x + item.width < -kCullMargin || y + item.height < -kCullMargin || x > ctx.uiWidth + kCullMargin ||
        y > ctx.uiHeight + kCullMargin)
      continue;
    if (item.layer != layer)
    {
      Flush(menu, video);
      layer = item.layer;
    }
    // A highlighted item loses its blue and turns yellow, which wins over the grey of a dimmed
    // one; alpha is kept in both cases.
    float colour[4] = {1, 1, 1, item.alpha};
    if (item.highlighted)
      colour[2] = 0.0f;
    else if (item.dimmed)
      colour[0] = colour[1] = colour[2] = 0.75f;
    const bool touchUI = g_Settings.Input.TouchUI == 1;
    bool touchColour = touchUI && Menu_ApplyTouchColour(menu, frontEnd, item, colour);
    // While the selected label slides, the columns it slides over give way.
    if (shift > 0.0f && item.depth < currentDepth)
    {
      // Alpha is scaled as well as the colours, so at full shift the columns to the left are drawn
      // at half strength in all four components.
      for (float& c : colour)
        c *= 1.0f - 0.5f * shift;
      touchColour = touchColour || touchUI;
    }
    if (item.layer == 2 && !item.text.empty() && item.alpha > 0.0f && textSystem != nullptr)
    {
      // A pressed or greyed row tints its markup colours too, so a coloured word does not stand
      // out of the row that holds it.
      Menu_AppendTextGlyphs(menu.glyphBatch, textSystem, item.text.c_str(), colour, item.textX + ox, item.textY + oy,
                            item.scale, 1.0f, 0.0f, item.wrapWidth, touchColour ? kTextLayoutFlag_TintMarkup : 0);
    }
    else if (item.layer == 3 && video != nullptr && video->VideoPlugin_DrawQuad != nullptr &&
             (item.image[3] > 0.0f || item.image[7] > 0.0f))
    {
      // Only the fourth component takes the item's alpha, so the picture fades with its row and
      // keeps its tint.
      const float tint[4] = {item.image[4], item.image[5], item.image[6], item.image[7] * item.alpha};
      video->VideoPlugin_DrawQuad(reinterpret_cast<const SGfxTextureHandle*>(item.texture), tint, nullptr, x, y,
                                  item.width, item.height);
    }
    // Called at once, ahead of the text of this layer that is still waiting in the batch.
    if (item.customDraw != nullptr)
      item.customDraw(frontEnd, item, ox, oy, video);
  }
  // The loop flushes only on a change of layer, so the text of the last layer is still pending
  // here.
  Flush(menu, video);
}

void DrawDescriptionPanel(CZorvaneMenu& menu, const SZorvanePluginRecord* video, CZorvaneTextSystem* textSystem,
                          const CZorvaneFrontEnd& frontEnd, const SMenuDrawContext& ctx)
{
  if (ctx.descriptionScale <= 0.0f || ctx.description.empty() || textSystem == nullptr)
    return;
  const bool touchUI = g_Settings.Input.TouchUI == 1;
  // The text grows with descriptionScale up to a fixed cap, which is higher for touch and lower on
  // portrait screens.
  float scale = std::min(2.0f * ctx.descriptionScale, touchUI ? 1.5f : 0.9f);
  if (ctx.portrait)
    scale = std::min(ctx.descriptionScale, 0.75f);
  const float wrap = ctx.uiWidth * (ctx.portrait ? 0.75f : 0.6f);
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  if (TextSys_MeasureText(*textSystem, &minX, &minY, &maxX, &maxY, ctx.description.c_str(), false, scale, 1.0f, 0.0f,
                          wrap) == 0)
    return;
  const float boxW = maxX - minX + 16.0f, boxH = maxY - minY + 16.0f;
  // Follows the camera with its row, but is pushed left when its box would end less than 8 units
  // from the right edge.
  const float x = std::min(menu.cameraX + ctx.descriptionX, ctx.uiWidth - 8.0f - boxW);
  float y = menu.cameraY + ctx.descriptionY;
  // The panel moves below the value slider as the slider fades in.
  const STouchMenuButton& slider = frontEnd.m_touchMenuButtons[9];
  if (touchUI && frontEnd.m_description.desc)
  {
    const float below = menu.cameraY + frontEnd.m_description.y + slider.size[1] + 6.0f * g_Settings.Video.UIScale;
    // Blends between the two places by the slider's own fade: shown 0 leaves the panel where it
    // was, 0.5 puts it halfway and 1 puts it fully below the slider.
    y += (below - y) * slider.shown;
  }
  const float uiScale = g_Settings.Video.UIScale > 0 ? g_Settings.Video.UIScale : 1.0f;
  // Opaque from half the configured UI scale upwards and gone at a quarter of it: with uiScale 1,
  // a descriptionScale of 0.5 gives 1, 0.375 gives 0.5 and 0.25 gives 0. Portrait screens reach
  // each step at half those values.
  float a = 2.0f * ctx.descriptionScale / uiScale * (ctx.portrait ? 2.0f : 1.0f);
  a = a >= 1.0f ? 1.0f : std::clamp((a - 0.5f) * 2.0f, 0.0f, 1.0f);
  const float fill[4] = {0, 0, 0, 0.8f * a};
  const float line[4] = {0.35f, 0.35f, 0.35f, 0.75f * a};
  Menu_DrawOutlinedRect(video, fill, line, x, y, boxW, boxH, 1.0f);
  const float white[4] = {1, 1, 1, a};
  // The measured minimum is subtracted so that the visible text, not its layout origin, starts 8
  // units inside the frame.
  Menu_AppendTextGlyphs(menu.glyphBatch, textSystem, ctx.description.c_str(), white, x + 8.0f - minX, y + 8.0f - minY,
                        scale, 1.0f, 0.0f, wrap);
  // DrawItems has made its last flush by now, so this text needs its own, after the box it has to
  // cover.
  Flush(menu, video);
}

void FileInfoJob(uint64_t argument)
{
  Menu_FileInfoJob(*reinterpret_cast<SMenuContentInfo*>(uintptr_t(argument)));
}

// The ready block's picture becomes the front end's information texture once; a picture the
// plug-in refuses leaves none (asked again next frame).
void MakePreviewTexture(const SMenuContentInfo& info, const SZorvanePluginRecord* video, CZorvaneFrontEnd& frontEnd)
{
  // Called on every frame the panel is shown; the texture test in front is what makes the upload
  // happen only once per picture.
  if (frontEnd.m_infoImageTexture != nullptr || !info.image || info.imageWidth <= 0 || info.imageHeight <= 0 ||
      video == nullptr || video->VideoPlugin_CreateTexture == nullptr)
    return;
  SGfxTextureHandle* texture = nullptr;
  if (!video->VideoPlugin_CreateTexture(&texture, info.image.get(), kTextureTypeRGBA8, uint32_t(info.imageWidth),
                                        uint32_t(info.imageHeight), 1, kTextureFlagClampToEdge) ||
      texture == nullptr)
    return;
  // Texture and sizes are stored together and only after success, so DrawPreview does not meet a
  // texture with the sizes of another picture.
  frontEnd.m_infoImageTexture = texture;
  frontEnd.m_infoImageWidth = info.imageWidth;
  frontEnd.m_infoImageHeight = info.imageHeight;
}

// The picture fitted into its box (smaller on portrait screens), in a framed panel right-aligned
// under the text box whose bottom is at `top`.
void DrawPreview(const SZorvanePluginRecord* video, const CZorvaneFrontEnd& frontEnd, const SMenuDrawContext& ctx,
                 float right, float top, float alpha)
{
  if (frontEnd.m_infoImageTexture == nullptr || frontEnd.m_infoImageWidth <= 0 || frontEnd.m_infoImageHeight <= 0 ||
      video == nullptr || video->VideoPlugin_DrawQuad == nullptr)
    return;
  const float box = ctx.portrait ? 128.0f : 256.0f;
  // The smaller ratio keeps the proportions: 640x480 in a box of 256 gives 0.4 and 256x192. Small
  // pictures are enlarged too, 64x64 becoming 256x256.
  const float fit = std::min(box / float(frontEnd.m_infoImageWidth), box / float(frontEnd.m_infoImageHeight));
  const float w = float(frontEnd.m_infoImageWidth) * fit, h = float(frontEnd.m_infoImageHeight) * fit;
  const float panelW = w + 16.0f, panelH = h + 16.0f;
  const float x = right - panelW, y = top + 4.0f;
  const float fill[4] = {0, 0, 0, 0.75f * alpha};
  const float line[4] = {0.35f, 0.35f, 0.35f, 0.5f * alpha};
  Menu_DrawOutlinedRect(video, fill, line, x, y, panelW, panelH, 1.0f);
  const float white[4] = {1, 1, 1, alpha};
  video->VideoPlugin_DrawQuad(frontEnd.m_infoImageTexture, white, white, x + 8.0f, y + 8.0f, w, h);
}
} // namespace

// Works across frames. A changed path queues a job and returns, the following frames return until
// the worker has set ready, and from then on the text is formatted, measured and drawn anew each
// frame.
void Menu_DrawContentInfo(CZorvaneMenu& menu, const SZorvanePluginRecord* video, CZorvaneTextSystem* textSystem,
                          const SMenuDrawContext& ctx)
{
  if (!menu.contentInfo)
    menu.contentInfo = std::make_shared<SMenuContentInfo>();
  SMenuContentInfo& info = *menu.contentInfo;
  if (ctx.infoPath != info.path)
  {
    // The picture belongs to the file that was highlighted: it goes at once, even while the worker
    // is still busy and the new request has to wait.
    if (ctx.frontEnd != nullptr)
      FrontEnd_ReleaseInfoImage(*ctx.frontEnd);
    // The block is rewritten only while the worker is idle: it has one writer at a time.
    if (!Menu_IsWorkerIdle(menu))
      return;
    // Cleared before the job is queued, so the coming frames cannot show the previous file's
    // details under the new path. Relaxed order is enough because the worker is idle at this
    // point.
    info.ready.store(0, std::memory_order_relaxed);
    info.path = ctx.infoPath;
    // If the job was not accepted, the emptied path differs from the wanted one again, so the next
    // frame repeats the request.
    if (!Menu_QueueJob(menu, FileInfoJob, uint64_t(uintptr_t(&info))))
      info.path.clear();
    return;
  }
  // The acquire load keeps the reads of the block below from being done before ready has been seen
  // set.
  if (info.ready.load(std::memory_order_acquire) == 0 || textSystem == nullptr)
    return;
  if (ctx.frontEnd != nullptr)
    MakePreviewTexture(info, video, *ctx.frontEnd);
  const std::u16string text = Menu_FormatContentInfo(info, textSystem);
  if (ctx.frontEnd != nullptr)
  {
    CZorvaneFrontEnd& frontEnd = *ctx.frontEnd;
    // Bits that are held now but were not in the previous frame. Testing C here and Ctrl in the
    // held bits copies once per key press, not once per frame.
    const uint32_t newly = frontEnd.m_inputHeld & ~frontEnd.m_inputPrev;
    if ((frontEnd.m_inputHeld & kUIInput_Ctrl) && (newly & kUIInput_C) &&
        Host_SetClipboardText(Menu_FormatContentInfo(info, textSystem, true)))
      FrontEnd_Notify(frontEnd, u"%ls", TextSys_GetString(textSystem, u"STR_COPYINFONOTICE", true));
  }
  // The fallback to 1 also protects the division by configured in the alpha below.
  const float configured = g_Settings.Video.UIScale > 0 ? g_Settings.Video.UIScale : 1.0f;
  const float scale = ctx.portrait ? configured * 0.5f : configured;
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  if (TextSys_MeasureText(*textSystem, &minX, &minY, &maxX, &maxY, text.c_str(), false, scale, 1.0f, 0.0f, 0.0f) == 0)
    return;
  const float boxW = maxX - minX + 16.0f, boxH = maxY - minY + 16.0f;
  const float x = ctx.uiWidth - 8.0f - boxW, y = 8.0f;
  // The panel fades with the menu: opaque at the configured scale, half at three quarters of it
  // and gone at half. On portrait screens the doubling keeps it opaque down to half the scale.
  float a = (ctx.portrait ? 2.0f : 1.0f) * ctx.uiScale / configured;
  a = a >= 1.0f ? 1.0f : std::clamp((a - 0.5f) * 2.0f, 0.0f, 1.0f);
  const float fill[4] = {0, 0, 0, 0.75f * a};
  const float line[4] = {0.35f, 0.35f, 0.35f, 0.5f * a};
  Menu_DrawOutlinedRect(video, fill, line, x, y, boxW, boxH, 1.0f);
  const float white[4] = {1, 1, 1, a};
  Menu_AppendTextGlyphs(menu.glyphBatch, textSystem, text.c_str(), white, x + 8.0f - minX, y + 8.0f - minY, scale,
                        1.0f, 0.0f, 0.0f);
  Flush(menu, video);
  if (ctx.frontEnd != nullptr)
    DrawPreview(video, *ctx.frontEnd, ctx, x + boxW, y + boxH, a);
}

// Reuses items left from earlier frames: m_count is the number in use, m_items the storage, which
// grows only when all are taken. The returned reference is good only until the next call, which
// may move the storage.
SMenuDrawItem& CMenuDrawList::emplace_back()
{
  if (m_count == m_items.size())
    m_items.emplace_back();
  SMenuDrawItem& item = m_items[m_count++];
  // The string is taken out before the item is reset and put back afterwards, so its buffer
  // survives and rows of similar length need no new allocation each frame.
  std::u16string text = std::move(item.text);
  text.clear();
  item = SMenuDrawItem{};
  item.text = std::move(text);
  return item;
}

// Tells whether the scroll has reached the next row and, if so, leaves only the remainder. From
// 100 to 70 with velocity 50 the scroll points at 50, so 20 remains. Position minus velocity is 50
// before and after, so the camera target does not jump when the selection moves. Assumes
// nextPosition lies on the side being scrolled towards: the smaller value for a positive velocity.
bool Menu_StepTouchScroll(CZorvaneMenu& menu, float currentPosition, float nextPosition)
{
  const float s = menu.scrollVelocity;
  if (g_Settings.Input.TouchUI != 1 || s == 0.0f)
    return false;
  const float a = currentPosition - s;
  if ((s > 0.0f && nextPosition >= a) || (s < 0.0f && nextPosition <= a))
  {
    const float distance = std::abs(nextPosition - a);
    menu.scrollVelocity = s > 0.0f ? distance : -distance;
    return true;
  }
  return false;
}

// Maps visibility to alpha: 0.5 and below give 0, 0.75 gives 0.5, and 1 or more, as enlarged path
// rows have, gives 1.
float Menu_FadeAlpha(float v)
{
  return v >= 1.0f ? 1.0f : std::clamp((v - 0.5f) * 2.0f, 0.0f, 1.0f);
}

// Depth comes first because the layout in Menu_UpdateDraw places a child from its parent's
// position and the widest label of the parent's depth, and both must be final by then.
bool Menu_CompareDrawOrder(const SMenuNode* a, const SMenuNode* b)
{
  if (a->depth != b->depth)
    return a->depth < b->depth;
  return a->index < b->index;
}

// The layer leads because DrawItems flushes at each change of layer. Items of one node in one
// layer compare equal, and std::sort does not promise their order.
bool Menu_CompareDrawItems(const SMenuDrawItem& a, const SMenuDrawItem& b)
{
  if (a.layer != b.layer)
    return a.layer < b.layer;
  if (a.depth != b.depth)
    return a.depth < b.depth;
  return a.nodeIndex < b.nodeIndex;
}

void Menu_AppendTextGlyphs(std::vector<SDrawChar>& glyphs, CZorvaneTextSystem* textSystem, const char16_t* text,
                           const float* colour, float x, float y, float scale, float advanceFactor, float extraAdvance,
                           float wrapWidth, int32_t layoutFlags)
{
  if (textSystem == nullptr)
    return;
  uint32_t count = 0;
  const SDrawChar* chars =
    TextSys_LayoutText(*textSystem, &count, text, colour, layoutFlags, kTextAlignLeft, x, y, scale, advanceFactor, extraAdvance,
                       wrapWidth);
  // The glyphs are appended, not drawn; they reach the screen with the caller's next Flush.
  if (chars != nullptr && count > 0)
    glyphs.insert(glyphs.end(), chars, chars + count);
}

void Menu_DrawOutlinedRect(const SZorvanePluginRecord* video, const float* fill, const float* line, float x, float y,
                           float width, float height, float lineWidth)
{
  UI_DrawFramedRect(video, fill, line, nullptr, x, y, width, height, lineWidth);
}

// Returns the index of the new item, or -1 with nothing added when the text is empty, there is no
// text system or the measuring fails. The index holds only until the list is sorted.
int32_t Menu_AddTextItem(CZorvaneFrontEnd* frontEnd, CMenuDrawList& rows, CZorvaneTextSystem* textSystem,
                         const char16_t* text, SMenuNode* node, uint32_t touchFlags, int32_t rowValue, bool storeSize,
                         float x, float y, float scale, float fade, float wrapWidth, bool alignTopLeft)
{
  if (text == nullptr || *text == 0 || textSystem == nullptr)
    return -1;
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  if (TextSys_MeasureText(*textSystem, &minX, &minY, &maxX, &maxY, text, false, scale, 1.0f, 0.0f, wrapWidth) == 0)
    return -1;
  SMenuDrawItem& item = rows.emplace_back();
  item.x = x;
  item.y = y;
  // With alignTopLeft the visible corner of the text lands on x, y: for a measured minY of 3 and y
  // 150 the layout starts at 147. Otherwise x, y is the layout origin itself.
  item.textX = alignTopLeft ? x - minX : x;
  item.textY = alignTopLeft ? y - minY : y;
  item.width = maxX - minX;
  item.height = maxY - minY;
  item.scale = scale;
  item.alpha = Menu_FadeAlpha(fade);
  item.wrapWidth = wrapWidth;
  item.layer = 2;
  if (node != nullptr)
  {
    item.depth = node->depth;
    item.nodeIndex = node->index;
  }
  item.rowValue = 0;
  item.text.assign(text);
  item.touchRegion = -1;
  // Only the label writes its size to the node, where it sets the column width. Everything else is
  // marked secondary, which is how FitSelectedRow tells values from the label.
  if (storeSize && node != nullptr)
  {
    node->extentW = item.width;
    node->extentH = item.height;
  }
  else
  {
    item.secondary = 1;
  }
  if (g_Settings.Input.TouchUI == 1 && frontEnd != nullptr && node != nullptr)
  {
    uint32_t flags = touchFlags;
    CZorvaneMenu* menu = static_cast<CZorvaneMenu*>(frontEnd->m_menu);
    if (node->parent >= 0 && menu != nullptr)
    {
      // Rows directly under the root or the quick menu directory get a different flag from deeper
      // ones; a row without a parent keeps just the caller's flags.
      flags |= (node->parent == menu->rootNode || node->parent == menu->quickMenuDir) ? 0x10u : 0x4u;
      if (node->itemType == kMenuItem_UserPref)
        flags |= 0x8u;
      else if (rowValue < 0)
        flags |= 0x2u;
    }
    item.touchRegion = Menu_AddRowTouchRegion(*frontEnd, menu, *node, item, flags, rowValue);
  }
  return int32_t(rows.size()) - 1;
}

// Puts a value beside its label at the label's scale. A labelRow of -1, as for a row that drew no
// label, is accepted and adds nothing.
int32_t Menu_DrawValueText(int32_t labelRow, CMenuDrawList& rows, SMenuDrawContext& ctx,
                           const char16_t* text, float valueSpacing)
{
  if (labelRow < 0)
    return -1;
  // Copied out: adding the value item may move the list's storage.
  const float labelX = rows[size_t(labelRow)].x, labelY = rows[size_t(labelRow)].y;
  const float labelWidth = rows[size_t(labelRow)].width, labelScale = rows[size_t(labelRow)].scale;
  const float labelAlpha = rows[size_t(labelRow)].alpha;
  float factor = ctx.uiScale / 1.25f;
  if (ctx.portrait)
    factor *= 0.75f;
  const float column = labelX + factor * valueSpacing;
  // Values line up in a column unless the label is too long. At uiScale 1.25 with spacing 400 the
  // column is 400 right of the label's start, but a label 500 wide moves its value to 520.
  const float x = std::max(column, labelX + labelWidth + 20.0f);
  const int32_t row = Menu_AddTextItem(ctx.frontEnd, rows, ctx.textSystem, text, ctx.node, 0, -1, false, x, labelY,
                                       labelScale, ctx.node ? ctx.node->visibility : 1.0f, 0.0f, true);
  // Takes the label's alpha in place of the one computed from the node, so both parts of the line
  // fade as one.
  if (row >= 0)
    rows[size_t(row)].alpha = labelAlpha;
  return row;
}

// Lays out all rows in menu coordinates first, then sorts, moves the camera, adjusts the selected
// row and draws. The camera needs the selected row's position, and the adjustments need the
// camera, so this order has to stay.
void Menu_UpdateDraw(CZorvaneMenu& menu, const SZorvanePluginRecord* video, CZorvaneTextSystem* textSystem,
                     CZorvaneFrontEnd& frontEnd, uint32_t flags, float originX, float originY, float uiScale,
                     double frameTime, double frameDelta, float fade)
{
  if (menu.visibleNodes.empty())
    return;
  std::sort(menu.visibleNodes.begin(), menu.visibleNodes.end(), Menu_CompareDrawOrder);
  menu.drawList.clear();

  const bool touchUI = g_Settings.Input.TouchUI == 1;
  SMenuDrawContext ctx;
  // This and the entries of visibleNodes are plain pointers to nodes, so the nodes must not move
  // while the frame is being built.
  SMenuNode* current = menu.currentNode >= 0 ? &menu.nodes[size_t(menu.currentNode)] : nullptr;
  // Has to be known before the loop, since TargetOf hides the neighbouring rows while the handler
  // is active.
  if (current != nullptr && current->handler)
    ctx.handlerActive = current->handler->IsActive() ? 1 : 0;
  ctx.textSystem = textSystem;
  ctx.frontEnd = &frontEnd;
  ctx.frameDelta = frameDelta;
  ctx.pathScale = touchUI ? 1.1f : 1.75f;
  ctx.currentScale = touchUI ? 1.25f : 2.0f;
  ctx.gap4 = 4.0f * uiScale;
  ctx.gap16 = 16.0f * uiScale;
  ctx.uiScale = uiScale;
  ctx.currentNode = menu.currentNode;
  ctx.scrollVelocity = menu.scrollVelocity;
  ctx.portrait = frontEnd.m_portrait ? 1 : 0;
  ctx.heldBits = frontEnd.m_inputHeld;
  if (video != nullptr && video->VideoPlugin_GetUISize != nullptr)
    video->VideoPlugin_GetUISize(&ctx.uiWidth, &ctx.uiHeight);
  const bool closing = (flags & kUIFlag_MenuClosing) != 0;
  const float lineHeight = textSystem ? TextSys_GetLineHeight(*textSystem) : 0.0f;

  float penX = originX, penY = originY;
  float maxWidth[kMenuMaxDepth] = {};
  // -1 already means a node without a parent, so -2 marks that no node has been placed yet.
  int32_t previousParent = -2;
  int32_t currentLabel = -1;
  bool currentFound = false;
  for (SMenuNode* node : menu.visibleNodes)
  {
    // A change of parent starts a new column, level with the parent and right of the widest label
    // at the parent's depth. A parent at 200, a widest label of 300 and uiScale 1 put it at 516.
    if (previousParent != -2 && node->parent != previousParent && node->parent >= 0)
    {
      const SMenuNode& parent = menu.nodes[size_t(node->parent)];
      const float columnWidth = parent.depth < kMenuMaxDepth ? maxWidth[parent.depth] : 0.0f;
      penX = parent.positionX + columnWidth + 16.0f * uiScale;
      penY = parent.positionY;
    }
    previousParent = node->parent;
    float target = kHidden, rate = kRateShown;
    TargetOf(menu, *node, ctx, closing, target, rate);
    Animate(*node, target, rate, frameDelta);
    const float itemScale = node->visibility * uiScale;
    const float savedX = penX;
    node->positionX = penX + node->offsetX;
    node->positionY = penY + node->offsetY;
    // An offsetY moves the rows that follow as well, while offsetX moves only this one, because
    // penX is restored at the end of the pass.
    penY = node->positionY;

    int32_t label = -1;
    if (node->text == nullptr)
    {
      node->extentW = node->extentH = 1.0f;
    }
    else if (itemScale <= 0.0f)
    {
      node->extentW = node->extentH = 0.0f;
    }
    else
    {
      const char16_t* text = node->text;
      // One buffer can serve all rows because Menu_AddTextItem copies the text into its item
      // before the next row is formatted.
      static char16_t numbered[kPrefTextSize];
      if (node->contextIndex >= 0)
      {
        // The index counts from 0 but is shown from 1: a row "Pad" with index 0 reads "Pad 1".
        Fmt_FormatW(numbered, kPrefTextSize, u"%ls %i", node->text, int(int64_t(node->contextIndex) + 1));
        text = numbered;
      }
      label = Menu_AddTextItem(&frontEnd, menu.drawList, textSystem, text, node, uint32_t(node->rowFlags) | 0x40u, -1,
                               true, node->positionX, node->positionY, itemScale, node->visibility, 0.0f, true);
      if (label >= 0)
        node->lastDrawnTime = frameTime;
    }
    if (node->depth < kMenuMaxDepth)
      maxWidth[node->depth] = std::max(maxWidth[node->depth], node->extentW);
    // Steps by the font's line height, not the measured one, so the spacing does not depend on
    // which letters a label has. Scale 2, line height 40 and uiScale 1 give 64.
    if (label >= 0)
      penY += menu.drawList[size_t(label)].scale * lineHeight * 0.75f + 4.0f * uiScale;
    else
      penY += node->extentH + 4.0f * uiScale;
    // Scaled like the row itself, so the extra room opens and closes with the row's animation.
    penY += node->additionalHeight * itemScale;

    if (node->handler)
    {
      ctx.itemScale = itemScale;
      ctx.itemRate = rate < 0.0f ? kRateShown : rate;
      ctx.node = node;
      // Called even when no label was drawn, with label -1. The context is shared by all rows, so
      // the three fields above must be set again for each.
      node->handler->DrawDetail(label, penX, penY, menu.drawList, ctx);
      node->handler->DrawActiveView(menu.drawList, ctx);
    }
    if (node == current && label >= 0 && !currentFound)
    {
      currentFound = true;
      currentLabel = label;
    }
    penX = savedX;
  }
  // From here the row indices gathered in the loop no longer match the list; currentLabel is used
  // below only to tell that a label exists.
  std::sort(menu.drawList.begin(), menu.drawList.end(), Menu_CompareDrawItems);

  // Camera target: keep the selected label at the anchor.
  float anchorX = kAnchorX, anchorY = touchUI ? 210.0f : kAnchorY;
  if (ctx.portrait)
    anchorX = 20.0f;
  // The offsets are added to the default anchor and replace the touch and portrait values chosen
  // above.
  if (g_CmdLine.menuPlacementGiven)
  {
    anchorX = g_CmdLine.menuNodeX + kAnchorX;
    anchorY = g_CmdLine.menuNodeY + kAnchorY;
  }
  float targetX = originX, targetY = originY;
  // A focus request overrides the selected label, and with neither of them the camera goes to the
  // given origin.
  if (ctx.focusRequest)
  {
    targetX = anchorX - ctx.focusX;
    targetY = anchorY - ctx.focusY;
  }
  else if (currentLabel >= 0 && current != nullptr)
  {
    // Camera plus position must equal the anchor: a row at 516 on depth 1 needs -316 to appear at
    // 200. From depth 2 on the anchor is at three quarters, 150.
    targetX = (current->depth >= 2 ? anchorX * 0.75f : anchorX) - current->positionX;
    targetY = anchorY - current->positionY;
  }
  if (touchUI)
  {
    targetX += menu.dragDeltaX;
    // Takes the stronger of scroll and drag, not their sum. The drag is then zeroed, so each
    // movement is applied in one frame only.
    targetY += std::abs(menu.scrollVelocity) > std::abs(menu.dragDeltaY) ? menu.scrollVelocity : menu.dragDeltaY;
    menu.lastDragX = menu.dragDeltaX;
    menu.dragDeltaX = menu.dragDeltaY = 0;
  }
  const float dx = targetX - menu.cameraX, dy = targetY - menu.cameraY, dz = -menu.cameraZ;
  const float distance2 = dx * dx + dy * dy + dz * dz;
  if (distance2 >= kCameraSnapSquared || std::sqrt(distance2) < kSnap)
  {
    menu.cameraX = targetX;
    menu.cameraY = targetY;
    menu.cameraZ = 0;
  }
  else
  {
    // Covers a share of the distance: 10 percent at a frameDelta of 20 and at most half in one
    // frame, however long it was.
    const float f = std::min(1.0f, 0.5f * float(std::min(1.0, frameDelta / kTimeBase)));
    menu.cameraX += dx * f;
    menu.cameraY += dy * f;
    menu.cameraZ += dz * f;
  }

  // Must follow the camera step, because the overshoot is measured at the camera's new position,
  // and precede DrawItems, which draws the shifted items.
  const float shift = touchUI ? ScrollOverlongLabel(menu, ctx, targetX, targetY, frameDelta) : 0.0f;
  if (!touchUI)
    FitSelectedRow(menu, ctx, targetX);
  const bool buttonsTookTouch = touchUI && Menu_TrackTouches(menu, frontEnd, ctx);
  DrawItems(menu, video, textSystem, frontEnd, ctx, shift);
  if (touchUI)
    FrontEnd_DrawTouchMenuButtons(frontEnd, video, textSystem, Menu_TouchButtonFrame(menu, ctx), fade);
  DrawDescriptionPanel(menu, video, textSystem, frontEnd, ctx);
  // With a path set, Menu_DrawContentInfo answers Ctrl+C and the invite link is not considered at
  // all in that frame.
  if (!ctx.infoPath.empty())
    Menu_DrawContentInfo(menu, video, textSystem, ctx);
  else if (g_Host.steamMode && Menu_GetServices().netIsActive())
    Menu_CopyInviteLink(frontEnd, Host_GetSteamApi());
  // Runs after this frame's drag has been used and zeroed, so movement it adds counts from the
  // next frame.
  if (touchUI)
    Menu_IntegrateTouchDrag(menu, frontEnd, buttonsTookTouch);
}

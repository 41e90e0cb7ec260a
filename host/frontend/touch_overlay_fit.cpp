// The default placement of the touch overlay's standard elements for the screen's size and
// orientation.
//
// On a portrait screen wider than the reference the layout is compressed by c: the elements move
// towards the topmost one and shrink by c, the layout keeps its distance from the bottom, and the
// face buttons and each number row keep their order with the gaps between neighbours scaled by c.
#include "host/frontend/touch_overlay.h"

#include "host/config/config_settings.h"
#include "host/config/touch_layout.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// Computes where the standard overlay elements sit by default and decides when a layout must be
// computed again. A fit turns the offset settings, which are fractions of the screen, into units,
// places elements 0 to 22 for one orientation, and stamps the layout with the offsets and aspect
// it used. The keep-fitted step first resets a layout whose elements have left the screen, then
// compares those stamps with the present values and refits on a difference. Positions are corners
// of the unscaled box, while hotspot offsets run from its centre with y upwards.
constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;

void Place(STouchElement& e, float x, float y)
{
  e.position[0] = x;
  e.position[1] = y;
  e.position[2] = 0.0f;
}

void SetHotspot(STouchElement& e, int32_t k, float ox, float oy, float w, float h)
{
  STouchHotspot& spot = e.hotspots[k];
  spot.position[0] = ox;
  spot.position[1] = oy;
  spot.position[2] = 0.0f;
  spot.size[0] = w;
  spot.size[1] = h;
  spot.size[2] = 0.0f;
}

void SetSize(STouchElement& e, float w, float h)
{
  e.size[0] = w;
  e.size[1] = h;
  e.size[2] = 0.0f;
}

// Sizes and hotspots of the standard elements at unit `u`.
void SetCommonSizes(STouchLayout& layout, float u)
{
  // The pad's hotspots go left, up, right, down, the same order as the direction masks. The left
  // one spans -47.5 to -17.5 units, inside the pad's half width of 50.
  STouchElement& pad = layout.elements[0];
  SetSize(pad, 100.0f * u, 100.0f * u);
  SetHotspot(pad, 0, -32.5f * u, 0.0f, 30.0f * u, 60.0f * u);
  SetHotspot(pad, 1, 0.0f, 32.5f * u, 60.0f * u, 30.0f * u);
  SetHotspot(pad, 2, 32.5f * u, 0.0f, 30.0f * u, 60.0f * u);
  SetHotspot(pad, 3, 0.0f, -32.5f * u, 60.0f * u, 30.0f * u);
  for (int i = 1; i <= 3; ++i)
  {
    SetSize(layout.elements[i], 60.0f * u, 60.0f * u);
    SetHotspot(layout.elements[i], 0, 0.0f, 0.0f, 36.0f * u, 36.0f * u);
  }
  for (int i = 4; i <= 22; ++i)
  {
    SetSize(layout.elements[i], 60.0f * u, 60.0f * u);
    // The menu element's hotspot is doubled to 72 by 28.8 units, which is wider than its own
    // 60-unit box.
    const float grow = i == kOverlayMenuElement ? 2.0f : 1.0f;
    SetHotspot(layout.elements[i], 0, 0.0f, 0.0f, 36.0f * u * grow, 14.4f * u * grow);
  }
}

void FitLandscape(STouchLayout& layout, float W, float H, float ox, float oy)
{
  STouchElement* e = layout.elements;
  Place(e[0], ox + 23.0f, H - 280.0f - oy);
  // Each face button is 68 units further left and 68 further down than the one before, a diagonal
  // that the 315 degree angle follows.
  const float x1 = W - ox - 137.0f, y1 = H - 320.0f - oy;
  for (int i = 0; i < 3; ++i)
  {
    Place(e[1 + i], x1 - 68.0f * float(i), y1 + 68.0f * float(i));
    e[1 + i].angle = 315.0f;
  }
  // Without a vertical offset the corner buttons keep 10 units from the top; with one they move in
  // by half of it.
  const float y4 = oy / 2.0f + (oy > 0.0f ? 0.0f : 10.0f);
  Place(e[4], W - ox - 120.0f, y4);
  Place(e[5], W - ox - 120.0f, y4 + 40.0f);
  for (int k = 0; k < 6; ++k)
  {
    // Columns are 90 units apart but boxes are drawn 120 wide at scale 1, so moving left by half
    // the 30-unit excess centres the row. At W = 640 the boxes run from 35 to 605, leaving 35 on
    // both sides.
    const float x = (W - 540.0f) / 2.0f - 15.0f + 90.0f * float(k);
    Place(e[6 + k], x, oy - 25.0f);
    Place(e[12 + k], x, H - oy - 95.0f);
  }
  Place(e[18], ox, y4);
  Place(e[19], ox, y4 + 50.0f);
  Place(e[20], ox + 90.0f, y4 + 50.0f);
  Place(e[21], ox, y4 + 90.0f);
  Place(e[22], ox + 90.0f, y4 + 90.0f);
  SetCommonSizes(layout, 1.0f);
  // Landscape elements are drawn at twice their size about the centre, so half a size is added to
  // keep the placed point as the drawn box's corner. A 60-unit button placed at x = 35 is stored
  // at 65, has its centre at 95 and is drawn from 35 to 155 at scale 1. The sizes must be set
  // before this loop.
  for (int i = 0; i <= 22; ++i)
    for (int a = 0; a < 3; ++a)
      e[i].position[a] += e[i].size[a] / 2.0f;
}

// Scales the gap of element `index` from `anchor` by c, in x (the y gaps shrink with the
// compression towards the top).
void Respace(STouchElement* e, int32_t anchor, int32_t index, float originalGapX, float c)
{
  e[index].position[0] = e[anchor].position[0] + originalGapX * c;
}

void CompressWidePortrait(STouchLayout& layout, float c)
{
  STouchElement* e = layout.elements;
  // Both extremes are taken before anything moves: the top is the fixed point of the compression,
  // the lowest bottom edge is what the final shift restores.
  float top = e[0].position[1], lowestBottom = 0.0f;
  float gapX[23] = {};
  for (int i = 0; i <= 22; ++i)
  {
    top = std::min(top, e[i].position[1]);
    lowestBottom = std::max(lowestBottom, e[i].position[1] + e[i].size[1]);
  }
  // The gaps must be read now, because the next loop changes the x positions.
  for (int i = 1; i <= 22; ++i)
    gapX[i] = e[i].position[0] - e[i - 1].position[0];
  float newLowest = 0.0f;
  for (int i = 0; i <= 22; ++i)
  {
    STouchElement& el = e[i];
    const float oldW = el.size[0];
    // With the top at 100 and c = 0.64, an element at 300 moves to 228.
    el.position[1] = top + (el.position[1] - top) * c;
    el.size[0] *= c;
    el.size[1] *= c;
    for (STouchHotspot& spot : el.hotspots)
      for (int a = 0; a < 2; ++a)
      {
        spot.position[a] *= c;
        spot.size[a] *= c;
      }
    // Half of the lost width is added to x so the element shrinks about its own centre line; y
    // needs no such step, as its corner has already been moved towards the top.
    el.position[0] += (oldW - el.size[0]) / 2.0f;
    newLowest = std::max(newLowest, el.position[1] + el.size[1]);
  }
  // Everything moves down by the same amount, which puts the lowest edge back where it was.
  const float shift = lowestBottom - newLowest;
  for (int i = 0; i <= 22; ++i)
    e[i].position[1] += shift;
  // The face buttons follow button 1; each number row follows its first button.
  Respace(e, 1, 2, gapX[2], c);
  // Button 3 is measured from button 2, so button 2 has to be in its final place first. The
  // columns below depend on their order in the same way.
  Respace(e, 2, 3, gapX[3], c);
  for (int row = 0; row < 4; ++row)
    for (int col = 1; col < 3; ++col)
    {
      const int32_t index = 6 + row * 3 + col;
      Respace(e, index - 1, index, gapX[index], c);
    }
}

void FitPortrait(STouchLayout& layout, float W, float H, float ox, float oy)
{
  STouchElement* e = layout.elements;
  const float aspect = H > 0.0f ? W / H : 0.0f;
  // Units grow with the aspect and equal 1 at the reference. A height of zero gives r = 0 and so
  // zero sizes, which drawing and the fit check both skip.
  const float r = aspect / kOverlayPortraitAspect;
  const float y0 = H - oy - 270.0f * r;
  Place(e[0], (ox + 15.0f) * r - 4.0f * r, y0);
  const float x1 = W - (ox + 23.0f) * r - 40.0f * r - 4.0f;
  // The steps are the two parts of a 48-unit stride at 30 degrees, since 24 is 48 times sin 30, so
  // neighbours stay 48 * r apart along the line of their 330 degree angle.
  const float stepX = 48.0f * r * std::cos(330.0f * kDegrees), stepY = 24.0f * r;
  for (int i = 0; i < 3; ++i)
  {
    Place(e[1 + i], x1 - stepX * float(i), y0 + stepY * float(i));
    e[1 + i].angle = 330.0f;
  }
  const float col0 = W - 180.0f * r - ox - 10.0f;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 3; ++col)
      Place(e[6 + row * 3 + col], col0 + 60.0f * r * float(col), y0 + (100.0f + 36.0f * float(row)) * r);
  Place(e[4], ox + 10.0f, H - oy - 144.0f * r);
  Place(e[5], ox + 10.0f, H - oy - 108.0f * r);
  Place(e[18], ox + 10.0f, y0 + 208.0f * r);
  // Elements 19 to 22 run from right to left: 19 stands over the grid's third column, 21 over its
  // first, and 22 one column further left.
  for (int k = 0; k < 4; ++k)
    Place(e[19 + k], col0 + 120.0f * r - 60.0f * r * float(k), y0 - 45.0f * r);
  if (r < 0.999f)
  {
    // On a screen narrower than the reference the shrunken controls are raised. At r = 0.8 the pad
    // and face buttons go up by 54 units and the number grid by 27, while the other elements stay.
    const float lift = (1.0f - r) * 270.0f;
    for (int i = 0; i <= 3; ++i)
      e[i].position[1] -= lift;
    for (int i = 6; i <= 17; ++i)
      e[i].position[1] -= lift / 2.0f;
  }
  SetCommonSizes(layout, r);
  if (aspect > kOverlayPortraitAspect)
  {
    // Sizes already carry r, so the square leaves them at 1 / r: for r = 1.25, c is 0.64 and the
    // 100-unit pad becomes 125 and then 80.
    const float c = (kOverlayPortraitAspect / aspect) * (kOverlayPortraitAspect / aspect);
    CompressWidePortrait(layout, c);
  }
}
} // namespace

void FrontEnd_FitTouchLayout(STouchLayout& layout, float width, float height, bool portrait)
{
  const float offsetH = g_Settings.Input.TOLOffsetH, offsetV = g_Settings.Input.TOLOffsetV;
  layout.version = 1;
  // These stamps let FrontEnd_KeepTouchLayoutFitted tell that the offsets or the aspect have
  // changed since this fit.
  layout.offsetHStored = offsetH;
  layout.offsetVStored = offsetV;
  layout.aspectStored = height != 0.0f ? width / height : 0.0f;
  const float ox = offsetH * width, oy = offsetV * height;
  if (portrait)
    FitPortrait(layout, width, height, ox, oy);
  else
    FitLandscape(layout, width, height, ox, oy);
  layout.hasDefaultPos = 1;
}

void FrontEnd_FitTouchLayout(CZorvaneFrontEnd&, const SZorvanePluginRecord* video, STouchLayout& layout, bool portrait)
{
  // Used as the screen size when the plugin offers no size call.
  float w = 640.0f, h = 480.0f;
  if (video && video->VideoPlugin_GetUISize)
    video->VideoPlugin_GetUISize(&w, &h);
  FrontEnd_FitTouchLayout(layout, w, h, portrait);
}

namespace
{
bool Inside(float x, float y, float W, float H)
{
  // Keeps an element placed exactly on the edge from failing through rounding.
  constexpr float kSlack = 0.1f;
  return x >= -kSlack && x <= W + kSlack && y >= -kSlack && y <= H + kSlack;
}

bool LayoutFits(const STouchLayout& layout, float W, float H, bool portrait)
{
  // The same factor as in drawing, so the hotspots are tested where they appear.
  const float f = portrait ? 1.0f : 2.0f, s = g_Settings.Input.TOLScale;
  for (int i = 0; i < kTouchElementCount; ++i)
  {
    const STouchElement& e = layout.elements[i];
    // A script slot no script added is not shown, so where it sits does not matter.
    if (e.size[0] == 0.0f || e.size[1] == 0.0f || !FrontEnd_OverlayElementInUse(i))
      continue;
    // Only the centre has to be on screen; up to half of an element may hang over the edge.
    const float cx = e.position[0] + e.size[0] / 2.0f, cy = e.position[1] + e.size[1] / 2.0f;
    if (!Inside(cx, cy, W, H))
      return false;
    // The menu element is held to a stricter rule: the centre of each of its hotspots must be on
    // screen too.
    if (i != kOverlayMenuElement)
      continue;
    const float a = e.angle * kDegrees, ca = std::cos(a), sa = std::sin(a);
    for (int k = 0; k < std::clamp(e.hotspotCount, 0, kTouchMaxHotspots); ++k)
    {
      const float ox = e.hotspots[k].position[0] * e.scale[0] * f * s;
      // The sign changes because hotspot y points up and screen y points down.
      const float oy = -e.hotspots[k].position[1] * e.scale[1] * f * s;
      if (!Inside(cx + ox * ca - oy * sa, cy + ox * sa + oy * ca, W, H))
        return false;
    }
  }
  return true;
}
} // namespace

void FrontEnd_KeepTouchLayoutFitted(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, bool checkFit)
{
  float W = 640.0f, H = 480.0f;
  if (video && video->VideoPlugin_GetUISize)
    video->VideoPlugin_GetUISize(&W, &H);
  STouchLayout& layout = FrontEnd_CurrentTouchLayout(frontEnd);
  if (checkFit && layout.hasDefaultPos && !LayoutFits(layout, W, H, frontEnd.m_portrait))
  {
    FrontEnd_Notify(frontEnd, u"%ls", TextSys_GetString(frontEnd.m_textSystem, u"STR_TOUCHLAY_NOTIFYRESET2", true));
    static STouchLayout s_fresh;
    s_fresh = STouchLayout{};
    Pref_ResetTouchLayout(s_fresh);
    Host_CopyTouchLayout(layout, s_fresh);
    // The offsets serve both orientations, so the other layout, if it was fitted with different
    // ones, is refitted when it next becomes current.
    g_Settings.Input.TOLOffsetH = g_Settings.Input.TOLOffsetV = 0.0f;
  }
  const float aspect = H != 0.0f ? W / H : 0.0f;
  // Exact comparison works for the offsets because the stamps are plain copies of the settings.
  // The aspect gets a tolerance, and a resize that keeps the ratio does not cause a refit by
  // itself.
  if (!layout.hasDefaultPos || layout.version != 1 || layout.offsetHStored != g_Settings.Input.TOLOffsetH ||
      layout.offsetVStored != g_Settings.Input.TOLOffsetV || std::fabs(layout.aspectStored - aspect) > 0.001f)
    FrontEnd_FitTouchLayout(layout, W, H, frontEnd.m_portrait);
}

STouchLayout& FrontEnd_CurrentTouchLayout(const CZorvaneFrontEnd& frontEnd)
{
  // The layouts are globals rather than part of the front end, which is why a const front end
  // yields a reference that can be changed.
  return frontEnd.m_portrait ? g_TouchLayouts.portrait : g_TouchLayouts.landscape;
}

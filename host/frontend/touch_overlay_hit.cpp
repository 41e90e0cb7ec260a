// Hit-testing the touch overlay.
#include "host/frontend/touch_overlay.h"

#include "host/config/config_settings.h"
#include "host/config/touch_layout.h"
#include "host/frontend/frontend_script_vm.h"
#include "host/shell/touch_input.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace
{
// Tests touch circles against the rotated hotspot rectangles of the overlay elements. Each element
// yields a bit mask with bit k set when the circle reaches hotspot k; the whole-overlay test
// writes one mask per element and counts the set bits. Rectangles are derived on demand from the
// current layout, the orientation and the tolerance setting. A layout without default positions
// has to be fitted first, which needs the video record.
constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;

// The touch is moved into the element's unrotated frame, clamped to the rectangle to find its
// nearest point, and the squared distance to that point is compared with r squared. With hx 10, hy
// 5 and a touch at (13, 9) from the rectangle's centre, the nearest point is (10, 5) and the
// squared distance 9 + 16 = 25, so r = 5 just reaches it.
bool CircleReachesHotspot(const SOverlayHotspotRect& rect, float ex, float ey, float x, float y, float r)
{
  // The element's rotation is undone about its centre; the rect's centre is already in its frame.
  const float a = rect.angle * kDegrees;
  const float dx = x - ex, dy = y - ey;
  // This is the inverse turn: at 90 degrees a touch at dx 0, dy 10 becomes lx 10, ly 0.
  const float lx = dx * std::cos(a) + dy * std::sin(a), ly = -dx * std::sin(a) + dy * std::cos(a);
  const float px = lx - (rect.cx - ex), py = ly - (rect.cy - ey);
  const float nx = std::clamp(px, -rect.hx, rect.hx), ny = std::clamp(py, -rect.hy, rect.hy);
  return (px - nx) * (px - nx) + (py - ny) * (py - ny) <= r * r;
}

bool ElementPresent(const STouchElement& e)
{
  return e.size[0] != 0.0f && e.size[1] != 0.0f;
}

uint32_t ElementMask(const STouchLayout& layout, int32_t index, bool portrait, float x, float y, float r)
{
  const STouchElement& e = layout.elements[index];
  if (!ElementPresent(e))
    return 0;
  const float ex = e.position[0] + e.size[0] / 2.0f, ey = e.position[1] + e.size[1] / 2.0f;
  uint32_t mask = 0;
  // The clamp bounds the loop and the shift below whatever count the layout holds; a negative
  // count gives an empty mask.
  const int32_t count = std::clamp(e.hotspotCount, 0, kTouchMaxHotspots);
  for (int32_t k = 0; k < count; ++k)
    if (CircleReachesHotspot(FrontEnd_OverlayHotspotRect(layout, index, k, portrait), ex, ey, x, y, r))
      mask |= 1u << k;
  return mask;
}

// False means the layout still lacks positions and could not be fitted for want of a video record,
// so callers must not hit-test it.
bool LayoutReady(CZorvaneFrontEnd& frontEnd, STouchLayout& layout)
{
  if (layout.hasDefaultPos)
    return true;
  const SZorvanePluginRecord* video = frontEnd.m_videoRecord;
  if (!video)
    return false;
  FrontEnd_FitTouchLayout(frontEnd, video, layout, frontEnd.m_portrait);
  return true;
}

} // namespace

SOverlayHotspotRect FrontEnd_OverlayHotspotRect(const STouchLayout& layout, int32_t index, int32_t k, bool portrait)
{
  const STouchElement& e = layout.elements[index];
  const STouchHotspot& spot = e.hotspots[k];
  // Landscape doubles hotspot offsets and extents but not the element's own position and size. A
  // hotspot 20 wide with all scales at 1 gets a half-width of 10 in portrait and 20 in landscape.
  const float f = portrait ? 1.0f : 2.0f, tol = g_Settings.Input.TOLScale;
  const float sx = e.scale[0] * f * tol, sy = e.scale[1] * f * tol;
  const float cx = e.position[0] + e.size[0] / 2.0f, cy = e.position[1] + e.size[1] / 2.0f;
  // Hotspot offsets point up; UI y grows downwards.
  return {cx + spot.position[0] * sx, cy - spot.position[1] * sy, spot.scale[0] * spot.size[0] * sx / 2.0f,
          spot.scale[1] * spot.size[1] * sy / 2.0f, e.angle};
}

bool FrontEnd_OverlayElementInUse(int32_t index)
{
  if (index < kOverlayFirstUserElement)
    return true;
  const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
  // With a script count of 2, only the first two user elements are in use; without the callback
  // none are.
  return vm.touchControlsShown != nullptr && index - kOverlayFirstUserElement < int32_t(vm.touchControlsShown(vm.vm));
}

int32_t FrontEnd_HitTestTouchOverlay(CZorvaneFrontEnd& frontEnd, uint32_t* masks, float x, float y, float r)
{
  STouchLayout& layout = FrontEnd_CurrentTouchLayout(frontEnd);
  // This return leaves masks unwritten, so a caller that reads them regardless of the result must
  // clear them first.
  if (!LayoutReady(frontEnd, layout))
    return 0;
  const bool menuShown = FrontEnd_IsMenuShown(frontEnd);
  int32_t hits = 0;
  for (int32_t i = 0; i < kOverlayElementCount; ++i)
  {
    // The index test guards the shift: elements from 64 on have no hidden bit. Hidden elements
    // still take hits while the menu is shown.
    const bool hidden = i < 64 && (frontEnd.m_overlayHidden >> i) & 1u;
    masks[i] = (hidden && !menuShown) || !FrontEnd_OverlayElementInUse(i)
                   ? 0u
                   : ElementMask(layout, i, frontEnd.m_portrait, x, y, r);
    hits += std::popcount(masks[i]);
  }
  return hits;
}

bool FrontEnd_ScriptTouchElementTouched(CZorvaneFrontEnd& frontEnd, const CTouchInput& touch, size_t index)
{
  // The overlay is drawn only then; under the menu a touch belongs to the menu's rows.
  if (g_Settings.Input.TouchUI != 1 || FrontEnd_IsMenuShown(frontEnd) ||
      index >= size_t(kOverlayElementCount - kOverlayFirstUserElement))
    return false;
  const size_t element = size_t(kOverlayFirstUserElement) + index;
  for (uint32_t i = 0; i < touch.PointCount(); ++i)
  {
    const STouchPoint& p = touch.Point(i);
    uint32_t masks[kOverlayElementCount] = {};
    if (FrontEnd_HitTestTouchOverlay(frontEnd, masks, p.x, p.y, p.radius) > 0 && masks[element] != 0)
      return true;
  }
  return false;
}

bool FrontEnd_PrepareTouchLayout(CZorvaneFrontEnd& frontEnd)
{
  return LayoutReady(frontEnd, FrontEnd_CurrentTouchLayout(frontEnd));
}

// The layout is used as it stands and never fitted here, so FrontEnd_PrepareTouchLayout has to
// succeed first.
bool FrontEnd_HitsTouchMenuElement(const CZorvaneFrontEnd& frontEnd, float x, float y, float r)
{
  return ElementMask(FrontEnd_CurrentTouchLayout(frontEnd), kOverlayMenuElement, frontEnd.m_portrait, x, y, r) != 0;
}

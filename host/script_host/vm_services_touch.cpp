// Touch points and the touch overlay for scripts: the host's touch table (253-255), the overlay's
// hit test (256) and the overlay elements a script hides (257).
//
// While the on-screen menu shows every service answers its failure value and changes nothing:
// touches then belong to the menu. The touch table and the front end are main-thread data read
// without a lock, so off the main thread the services answer the same way.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/frontend/touch_overlay.h"
#include "host/shell/touch_input.h"

#include <algorithm>
#include <cstring>

namespace
{

// The element the overlay needs to open the menu; a script can never hide it.
constexpr uint64_t kUnhideableElements = uint64_t(1) << kOverlayMenuElement;
constexpr uint32_t kTouchRecordBytes = 48;

// True when the touch services may answer: on the main thread with the menu closed.
bool TouchReadable(SVMCpuState* s)
{
  if (!VMHost_OnMainThread(VMHost_Vm(s)))
    return false;
  return !g_FrontEnd || !FrontEnd_IsMenuShown(*g_FrontEnd);
}

int32_t GetTouchCount(SVMCpuState* s, uint8_t*, int32_t, int32_t)
{
  if (!TouchReadable(s) || g_Settings.Input.TouchUI != 1)
    return 0;
  return int32_t(Host_GetTouchInput().PointCount());
}

// 254: an index past the last point still answers 1, with the zeroed record.
int32_t GetTouchPoint(SVMCpuState* s, uint8_t* p, int32_t index, int32_t)
{
  if (p == nullptr)
    return 0;
  const uint32_t at = VMView_AddressOf(s, p);
  if (!VMView_Fill(s, at, 0, kTouchRecordBytes) || !TouchReadable(s))
    return 0;
  const CTouchInput& touch = Host_GetTouchInput();
  if (index < 0 || uint32_t(index) >= touch.PointCount())
    return 1;
  const STouchPoint& point = touch.Point(uint32_t(index));
  uint8_t record[kTouchRecordBytes] = {};
  const float f[6] = {point.x, point.y, point.startX, point.startY, point.radius, point.radius};
  std::memcpy(record, &point.id, 8);
  std::memcpy(record + 8, f, sizeof(f));
  VMView_Write(s, at, record, sizeof(record));
  return 1;
}

int32_t FindTouchById(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto id = p != nullptr ? VMView_GetU64(s, VMView_AddressOf(s, p)) : std::nullopt;
  if (!id || !TouchReadable(s))
    return -1;
  const CTouchInput& touch = Host_GetTouchInput();
  for (uint32_t i = 0; i < touch.PointCount(); ++i)
    if (touch.Point(i).id == *id)
      return int32_t(i);
  return -1;
}

// 256: bit i of the mask for each of the overlay's first 31 elements that the circle hits.
int32_t HitTestTouchOverlay(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  if (p == nullptr)
    return 0;
  const uint32_t out = VMView_AddressOf(s, p);
  if (!VMView_PutU64(s, out, 0) || !TouchReadable(s) || !g_FrontEnd)
    return 0;
  float point[2], radii[2];
  if (!VMView_Read(s, uint32_t(a), point, sizeof(point)) || !VMView_Read(s, uint32_t(b), radii, sizeof(radii)))
    return 0;
  uint32_t masks[kOverlayElementCount] = {};
  FrontEnd_HitTestTouchOverlay(*g_FrontEnd, masks, point[0], point[1], std::max(radii[0], radii[1]));
  uint64_t mask = 0;
  for (int32_t i = 0; i < kOverlayElementCount; ++i)
    if (masks[i] != 0)
      mask |= uint64_t(1) << i;
  VMView_PutU64(s, out, mask);
  return 0;
}

int32_t HideTouchElements(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto mask = p != nullptr ? VMView_GetU64(s, VMView_AddressOf(s, p)) : std::nullopt;
  if (mask && TouchReadable(s) && g_FrontEnd)
    g_FrontEnd->m_overlayHidden = *mask & ~kUnhideableElements;
  return 0;
}

} // namespace

void VMHost_ShowAllTouchElements()
{
  if (g_FrontEnd)
    g_FrontEnd->m_overlayHidden = 0;
}

void VMHost_FillTouchServices(VMHostServiceFn* table)
{
  table[253] = GetTouchCount;
  table[254] = GetTouchPoint;
  table[255] = FindTouchById;
  table[256] = HitTestTouchOverlay;
  table[257] = HideTouchElements;
}

// Polygon drawing, 316: the fill by ear clipping through the front end's triangle drawing, then
// the outline through the video plug-in's polyline.
//
// Deliberate deviations:
// - Above 2,048 points there is no fill (ear clipping costs O(n^3) in a count the script
//   chooses); the outline is still drawn.
// - A stride below 3 floats (other than 0, which means 3) or points that leave VM memory draw
//   nothing.
#include "host/script_host/vm_polygon.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include "base/log.h"
#include "host/frontend/frontend_script.h"
#include "plugin_api/plugin_record.h"

#include <cstring>

namespace
{

constexpr int32_t kMaxFillPoints = 2048;

void Fill(CZorvaneFrontEnd& frontEnd, const float* points, uint32_t count, uint32_t stride, const float* colour)
{
  std::vector<SVMPoint2> polygon(count);
  for (uint32_t i = 0; i < count; ++i)
    polygon[i] = {double(points[size_t(i) * stride]), double(points[size_t(i) * stride + 1])};
  const std::vector<VMTriangle> triangles = VMPolygon_Triangulate(std::move(polygon));
  if (triangles.empty())
    return;
  std::vector<float> vertices;
  vertices.reserve(triangles.size() * 9);
  for (const VMTriangle& t : triangles)
    for (int v = 2; v >= 0; --v) // C, B, A
      vertices.insert(vertices.end(), {float(t[v].x), float(t[v].y), 0.0f});
  FrontEnd_DrawTriangles(frontEnd, uint32_t(triangles.size()), vertices.data(), colour);
}

void Outline(const SZorvanePluginRecord* video, const float* points, uint32_t count, uint32_t stride, float width,
             const float* colour)
{
  std::vector<float> ends;
  ends.reserve(size_t(count) * 6);
  for (uint32_t i = 0; i < count; ++i)
  {
    const float* a = points + size_t(i) * stride;
    const float* b = points + size_t((i + 1) % count) * stride;
    ends.insert(ends.end(), {a[0], a[1], a[2], b[0], b[1], b[2]});
  }
  const auto* pairs = reinterpret_cast<const float(*)[3]>(ends.data());
  if (width > 1.0f)
  {
    for (uint32_t i = 0; i < count; ++i)
      video->VideoPlugin_DrawPolyline(pairs + 2 * size_t(i), 2, colour, colour, width, width, 1.0f, 0.0f);
  }
  else
  {
    video->VideoPlugin_DrawPolyline(pairs, 2 * count, colour, colour, width, width, 1.0f, 0.0f);
  }
}

int32_t DrawPolygon(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  uint32_t w[9];
  if (!VMHost_InUiContext(vm) || p == nullptr || !VMView_Read(s, VMView_AddressOf(s, p), w, sizeof(w)) || !g_FrontEnd)
    return 0;
  const int32_t count = static_cast<int32_t>(w[1]);
  const int32_t strideWord = static_cast<int32_t>(w[8]);
  const uint32_t stride = strideWord == 0 ? 3u : uint32_t(strideWord);
  if (count <= 0 || strideWord < 0 || stride < 3)
    return 0;
  const uint8_t* bytes = VMView_ArraySpan(s, w[0], (uint64_t(count - 1) * stride + 3) * 4);
  if (bytes == nullptr)
    return 0;
  // The points are copied: the fill and outline read them several times and VM memory need not
  // be aligned for floats.
  std::vector<float> points((size_t(count) - 1) * stride + 3);
  std::memcpy(points.data(), bytes, points.size() * 4);
  float width;
  std::memcpy(&width, &w[2], 4);
  const uint8_t* fill = w[3] != 0 ? VMView_ArraySpan(s, w[3], 16) : nullptr;
  const uint8_t* line = w[6] != 0 ? VMView_ArraySpan(s, w[6], 16) : nullptr;
  float fillColour[4], lineColour[4];
  if (fill != nullptr)
    std::memcpy(fillColour, fill, 16);
  if (line != nullptr)
    std::memcpy(lineColour, line, 16);
  if (count >= 3 && count <= kMaxFillPoints)
    Fill(*g_FrontEnd, points.data(), uint32_t(count), stride, fill != nullptr ? fillColour : nullptr);
  const SZorvanePluginRecord* video = vm->video;
  if (width > 0.0f && line != nullptr && video != nullptr && video->VideoPlugin_DrawPolyline != nullptr)
    Outline(video, points.data(), uint32_t(count), stride, width, lineColour);
  return 0;
}

} // namespace

void VMHost_FillPolygonServices(VMHostServiceFn* table)
{
  table[316] = DrawPolygon;
}

// Script triangles. More triangles than 16-bit indices can address in one draw are split over
// several draws rather than wrapping the indices onto the wrong vertices.
#include "host/frontend/frontend_script.h"

#include <algorithm>
#include <vector>

// Hands script triangles to the video plug-in in chunks, scaling x and y from UI units on the way.
// Indices, colours and the all-zero uv array are filled once and shared by the chunks, so only
// positions are rewritten per draw.
void FrontEnd_DrawTriangles(CZorvaneFrontEnd& frontEnd, uint32_t count, const float* vertices, const float* colour)
{
  const SZorvanePluginRecord* video = frontEnd.m_videoRecord;
  if (!video || !video->VideoPlugin_DrawTriangles || !vertices || count == 0)
    return;
  float sx = 1.0f, sy = 1.0f;
  if (video->VideoPlugin_GetUIScale)
    video->VideoPlugin_GetUIScale(&sx, &sy);
  static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float* rgba = colour ? colour : kWhite;
  // One chunk is at most 21845 triangles, so the highest index is 65534. A count of 50000 gives
  // draws of 21845, 21845 and 6310.
  const uint32_t chunk = std::min(count, kScriptTrianglesPerDraw);
  std::vector<float> positions(size_t(chunk) * 9), uv(size_t(chunk) * 6, 0.0f), colours(size_t(chunk) * 12);
  std::vector<uint16_t> indices(size_t(chunk) * 3);
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = uint16_t(i);
  for (size_t v = 0; v < size_t(chunk) * 3; ++v)
    std::copy(rgba, rgba + 4, colours.begin() + ptrdiff_t(v * 4));
  for (uint32_t first = 0; first < count; first += chunk)
  {
    const uint32_t n = std::min(chunk, count - first);
    const float* in = vertices + size_t(first) * 9;
    for (size_t v = 0; v < size_t(n) * 3; ++v)
    {
      positions[v * 3 + 0] = in[v * 3 + 0] * sx;
      positions[v * 3 + 1] = in[v * 3 + 1] * sy;
      // Depth is passed through unscaled, as the UI scale covers x and y only.
      positions[v * 3 + 2] = in[v * 3 + 2];
    }
    video->VideoPlugin_DrawTriangles(nullptr, n, indices.data(), n * 3, positions.data(), uv.data(), colours.data());
  }
}

// The painter behind the button atlas. Curves are flattened into short lines; coverage is the share
// of 16 samples inside, which keeps edges smooth at the atlas's own size and under the mips.
#include "tools/button_atlas/button_atlas_paint.h"

#include "platform/font.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr int32_t kSamples = 4;
constexpr int32_t kCurveSteps = 12;

struct SPoint
{
  float x, y;
};

// Flattens one glyph's path (pixels, y up, relative to its pen) into edges moved by (dx, dy) with y
// turned downwards.
void AddPathEdges(const std::vector<SPlatPathStep>& path, float dx, float dy, std::vector<SAtlasEdge>& edges)
{
  SPoint start{0, 0};
  SPoint pen{0, 0};
  auto to = [&](SPoint p)
  {
    edges.push_back({dx + pen.x, dy - pen.y, dx + p.x, dy - p.y});
    pen = p;
  };
  for (const SPlatPathStep& step : path)
  {
    switch (step.op)
    {
    case SPlatPathStep::kMove:
      // Closes the contour that ends here. AtlasPaint_InsideEdges() needs closed outlines: a gap
      // would put the winding count off for the samples at its height.
      if (pen.x != start.x || pen.y != start.y)
        to(start);
      start = pen = {step.x[0], step.y[0]};
      break;
    case SPlatPathStep::kLine: to({step.x[0], step.y[0]}); break;
    case SPlatPathStep::kQuad:
    {
      // A copy, because to() moves the pen while the curve still needs its first point. At i = 12,
      // t is 1 and u is 0, which lands on the end point itself.
      const SPoint p0 = pen;
      for (int32_t i = 1; i <= kCurveSteps; ++i)
      {
        const float t = float(i) / kCurveSteps;
        const float u = 1.0f - t;
        to({u * u * p0.x + 2 * u * t * step.x[0] + t * t * step.x[1],
            u * u * p0.y + 2 * u * t * step.y[0] + t * t * step.y[1]});
      }
      break;
    }
    case SPlatPathStep::kCubic:
    {
      const SPoint p0 = pen;
      for (int32_t i = 1; i <= kCurveSteps; ++i)
      {
        const float t = float(i) / kCurveSteps;
        const float u = 1.0f - t;
        to({u * u * u * p0.x + 3 * u * u * t * step.x[0] + 3 * u * t * t * step.x[1] + t * t * t * step.x[2],
            u * u * u * p0.y + 3 * u * u * t * step.y[0] + 3 * u * t * t * step.y[1] + t * t * t * step.y[2]});
      }
      break;
    }
    }
  }
  if (pen.x != start.x || pen.y != start.y)
    to(start);
}

uint8_t ToByte(float v)
{
  return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

} // namespace

CAtlasCanvas::CAtlasCanvas(int32_t width, int32_t height)
    : m_width(width), m_height(height), m_texels(size_t(width) * size_t(height) * 4, 0.0f)
{
}

void CAtlasCanvas::Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const std::function<bool(float, float)>& inside,
                        SAtlasColour colour)
{
  // Clipping keeps the texel index in range, so callers may pass boxes that reach past the canvas;
  // an empty box paints nothing.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, m_width);
  y1 = std::min(y1, m_height);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x)
    {
      int32_t hits = 0;
      for (int32_t sy = 0; sy < kSamples; ++sy)
        for (int32_t sx = 0; sx < kSamples; ++sx)
          hits += inside(float(x) + (float(sx) + 0.5f) / kSamples, float(y) + (float(sy) + 0.5f) / kSamples);
      if (hits == 0)
        continue;
      // Source-over for premultiplied colour. An opaque colour with 8 of 16 hits gives a = 0.5;
      // over a clear texel alpha becomes 0.5, and a second such fill makes it 0.5 + 0.5 * 0.5 =
      // 0.75.
      const float a = colour.a * float(hits) / float(kSamples * kSamples);
      float* t = &m_texels[(size_t(y) * size_t(m_width) + size_t(x)) * 4];
      t[0] = colour.r * a + t[0] * (1.0f - a);
      t[1] = colour.g * a + t[1] * (1.0f - a);
      t[2] = colour.b * a + t[2] * (1.0f - a);
      t[3] = a + t[3] * (1.0f - a);
    }
}

bool AtlasPaint_InsideEdges(const std::vector<SAtlasEdge>& edges, float x, float y)
{
  int32_t winding = 0;
  for (const SAtlasEdge& e : edges)
  {
    // Skips edges that do not cross the sample's horizontal line. The half-open test keeps a
    // corner where two edges meet from counting twice, and it drops horizontal edges.
    if ((e.y0 <= y) == (e.y1 <= y))
      continue;
    // The sign tells the point's side of the edge without a division. Edges to the right count, +1
    // going down the canvas and -1 going up, so a hole drawn in the opposite direction brings the
    // sum back to 0.
    const float cross = (e.x1 - e.x0) * (y - e.y0) - (x - e.x0) * (e.y1 - e.y0);
    if (e.y1 > e.y0)
      winding += cross > 0 ? 1 : 0;
    else
      winding -= cross < 0 ? 1 : 0;
  }
  return winding != 0;
}

std::vector<SAtlasEdge> AtlasPaint_TextEdges(SPlatFont* font, const std::u16string& text, float cx, float cy)
{
  std::vector<SPlatGlyphOutline> glyphs(text.size());
  int32_t width = 0;
  int32_t top = 0;
  int32_t bottom = 0;
  for (size_t i = 0; i < text.size(); ++i)
  {
    if (!Plat_GetGlyphOutline(font, text[i], glyphs[i]))
      return {};
    // The last glyph counts to the right end of its black box instead of its full advance, so
    // trailing space does not shift the text.
    width += i + 1 < text.size() ? glyphs[i].cellIncrement : glyphs[i].originX + glyphs[i].blackBoxWidth;
    top = std::max(top, glyphs[i].originY);
    bottom = std::min(bottom, glyphs[i].originY - glyphs[i].blackBoxHeight);
  }
  std::vector<SAtlasEdge> edges;
  // Needs at least one character. With originX 2 and a single box 40 wide, width is 42 and the pen
  // starts at cx - 22, so the box runs from cx - 20 to cx + 20.
  float penX = cx - float(width - glyphs[0].originX) / 2.0f - float(glyphs[0].originX);
  const float baseline = cy + float(top + bottom) / 2.0f;
  for (const SPlatGlyphOutline& g : glyphs)
  {
    AddPathEdges(g.path, penX, baseline, edges);
    penX += float(g.cellIncrement);
  }
  return edges;
}

std::vector<uint8_t> AtlasPaint_MipChain(const CAtlasCanvas& canvas, uint32_t& levels)
{
  std::vector<uint8_t> out;
  std::vector<float> level = canvas.Texels();
  int32_t w = canvas.Width();
  int32_t h = canvas.Height();
  levels = 0;
  for (;;)
  {
    // Bytes come from the level's unrounded floats, so rounding does not build up from level to
    // level. Dividing by alpha undoes the premultiplying; a clear texel gets black.
    for (size_t i = 0; i < level.size(); i += 4)
    {
      const float a = level[i + 3];
      for (int32_t c = 0; c < 3; ++c)
        out.push_back(a > 0.0f ? ToByte(level[i + size_t(c)] / a) : 0);
      out.push_back(ToByte(a));
    }
    ++levels;
    if (w == 1 && h == 1)
      return out;
    const int32_t nw = std::max(w / 2, 1);
    const int32_t nh = std::max(h / 2, 1);
    std::vector<float> next(size_t(nw) * size_t(nh) * 4, 0.0f);
    for (int32_t y = 0; y < nh; ++y)
      for (int32_t x = 0; x < nw; ++x)
        for (int32_t c = 0; c < 4; ++c)
        {
          float sum = 0.0f;
          for (int32_t sy = 0; sy < 2; ++sy)
            for (int32_t sx = 0; sx < 2; ++sx)
            {
              // Once a side is down to 1, both samples along it read the same texel, so dividing
              // by 4 still gives the average.
              const int32_t px = std::min(x * 2 + sx, w - 1);
              const int32_t py = std::min(y * 2 + sy, h - 1);
              sum += level[(size_t(py) * size_t(w) + size_t(px)) * 4 + size_t(c)];
            }
          // Averaging premultiplied values keeps clear texels from darkening edges: one opaque red
          // with three clear ones gives 0.25 red and 0.25 alpha, stored as full red with alpha 64.
          next[(size_t(y) * size_t(nw) + size_t(x)) * 4 + size_t(c)] = sum / 4.0f;
        }
    level = std::move(next);
    w = nw;
    h = nh;
  }
}

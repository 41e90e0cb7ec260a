// A small anti-aliased painter for the button atlas: filled shapes given as inside tests, sampled
// 4 x 4 per pixel and blended over a premultiplied RGBA canvas.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SPlatFont;

/// Straight-alpha colour, channels 0..1.
struct SAtlasColour
{
  float r, g, b, a;
};

/// One straight edge of a filled outline, in canvas pixels (y down).
struct SAtlasEdge
{
  float x0, y0, x1, y1;
};

/// A premultiplied RGBA canvas.
class CAtlasCanvas
{
public:
  CAtlasCanvas(int32_t width, int32_t height);

  /// Blends `colour` over the pixels of [x0, x1) x [y0, y1) by the share of samples `inside` accepts.
  void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const std::function<bool(float, float)>& inside,
            SAtlasColour colour);

  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  /// Premultiplied texels, four floats each, rows top first.
  const std::vector<float>& Texels() const { return m_texels; }

private:
  int32_t m_width;
  int32_t m_height;
  std::vector<float> m_texels;
};

/// True when (x, y) is inside the outline by the non-zero winding rule.
bool AtlasPaint_InsideEdges(const std::vector<SAtlasEdge>& edges, float x, float y);

/// Edges of `text` in `font`, its black boxes run together and centred on (cx, cy). Empty when a
/// glyph does not load.
std::vector<SAtlasEdge> AtlasPaint_TextEdges(SPlatFont* font, const std::u16string& text, float cx, float cy);

/// Every mip level of the canvas as straight-alpha RGBA8, largest first: box sums of the
/// premultiplied texels, halving down to 1 x 1.
std::vector<uint8_t> AtlasPaint_MipChain(const CAtlasCanvas& canvas, uint32_t& levels);

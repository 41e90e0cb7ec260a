// Triangle batches and the shadow image steps.
#include "host/frontend/ui_batch.h"

#include "host/media/math_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Gathers quads into indexed triangle lists and builds a blurred shadow image from the alpha of
// three pictures. For the shadow, alpha becomes floats, is shrunk into tiles on one canvas,
// widened by a maximum filter and then blurred repeatedly. Widening and blurring are both split
// into a row pass and a column pass, which costs far less than visiting a full square around each
// texel.
struct STap
{
  float offset;
  float weight;
};
// The weights add up to 1 within float precision, so flat areas keep their value. Most offsets
// fall between two texels, which lets one tap blend both.
constexpr STap kBlurTaps[13] = {
    {-11.071428f, 0.0000033112f}, {-9.142858f, 0.00017935444f}, {-7.214286f, 0.0033001218f},
    {-5.285714f, 0.027226005f},   {-3.357143f, 0.11495424f},    {-1.4285715f, 0.26648483f},
    {0.0f, 0.17570429f},          {1.4285715f, 0.26648483f},    {3.357143f, 0.11495424f},
    {5.285714f, 0.027226005f},    {7.214286f, 0.0033001218f},   {9.142858f, 0.00017935444f},
    {11.071428f, 0.0000033112f},
};
constexpr int N = kUIShadowSide;
// This is 4 * 16383, so whole quads fill it exactly and the highest index, 65531, fits in 16 bits.
constexpr size_t kMaxBatchVertices = 65532;

// One texel along a line of `src` (stride between texels), at fractional position p.
float Sample(const float* line, int stride, float p)
{
  // Clamping comes before the truncation, so taps beyond an edge repeat the edge texel. Position
  // 2.25 blends 0.75 of texel 2 with 0.25 of texel 3.
  p = std::clamp(p, 0.0f, float(N - 1));
  const int i = int(p);
  const float f = p - float(i);
  if (f == 0.0f)
    return line[i * stride];
  return line[i * stride] * (1.0f - f) + line[std::min(i + 1, N - 1) * stride] * f;
}

// Here a picks the line and b the position along it. dst and src must not overlap, because later
// texels still read neighbours of those already written.
void Blur(float* dst, const float* src, bool rows)
{
  for (int a = 0; a < N; ++a)
    for (int b = 0; b < N; ++b)
    {
      const float* line = rows ? src + a * N : src + a;
      const int stride = rows ? 1 : N;
      float sum = 0.0f;
      for (const STap& tap : kBlurTaps)
        sum += tap.weight * Sample(line, stride, float(b) + tap.offset);
      (rows ? dst[a * N + b] : dst[b * N + a]) = sum;
    }
}

void DilatePass(float* image, int32_t r, bool rows)
{
  // Reading from a copy keeps the growth to r texels; in place, a raised texel would pass its
  // value on along the whole line.
  std::vector<float> copy(image, image + N * N);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x)
    {
      float m = copy[size_t(y * N + x)];
      for (int d = -r; d <= r; ++d)
      {
        const int xx = rows ? std::clamp(x + d, 0, N - 1) : x, yy = rows ? y : std::clamp(y + d, 0, N - 1);
        m = std::max(m, copy[size_t(yy * N + xx)]);
      }
      image[y * N + x] = m;
    }
}
} // namespace

void UI_FreeBatch(SUIBatch& batch)
{
  batch = SUIBatch{};
}

void UI_AddBatchQuad(SUIBatch& batch, const float* c, const float* u, const float* v, const float* colour,
                     const float* texRect)
{
  const size_t n = batch.positions.size();
  if (n + 4 > kMaxBatchVertices)
    return;
  const float sign[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  for (const auto& s : sign)
    batch.positions.push_back({c[0] + s[0] * u[0] + s[1] * v[0], c[1] + s[0] * u[1] + s[1] * v[1],
                               c[2] + s[0] * u[2] + s[1] * v[2]});
  const float whole[4] = {0, 0, 1, 1};
  const float* t = texRect ? texRect : whole;
  batch.texCoords.push_back({t[0], t[1]});
  batch.texCoords.push_back({t[2], t[1]});
  batch.texCoords.push_back({t[2], t[3]});
  batch.texCoords.push_back({t[0], t[3]});
  for (int i = 0; i < 4; ++i)
    batch.colours.push_back({colour[0], colour[1], colour[2], colour[3]});
  const auto i = uint16_t(n);
  // Both triangles share the diagonal from corner 0 to corner 2. A second quad starts at vertex 4
  // and gives (4, 5, 6) and (4, 6, 7).
  batch.indices.push_back({i, uint16_t(i + 1), uint16_t(i + 2)});
  batch.indices.push_back({i, uint16_t(i + 2), uint16_t(i + 3)});
}

void UI_ImageAlphaToFloat(float* out, const uint8_t* rgba, uint32_t pixelCount)
{
  for (uint32_t i = 0; i < pixelCount; ++i)
    out[i] = float(rgba[size_t(i) * 4 + 3]) / 255.0f;
}

void UI_DilateFloat256(float* image, int32_t radius)
{
  if (radius <= 0)
    return;
  // The two passes together take the maximum over a square of 2 * radius + 1 texels a side, so
  // corners grow square, not round.
  DilatePass(image, radius, true);
  DilatePass(image, radius, false);
}

void UI_BlurRows256(float* dst, const float* src)
{
  Blur(dst, src, true);
}

void UI_BlurColumns256(float* dst, const float* src)
{
  Blur(dst, src, false);
}

void UI_BuildShadowCanvas(float* canvas, const uint8_t* const* images, const uint32_t* widths,
                          const uint32_t* heights, int32_t border, int32_t passes)
{
  std::fill(canvas, canvas + N * N, 0.0f);
  // Tiles are 64 wide with 16 between them and at both sides: 16 + 64 + 16 = 96, and 176 + 64
  // leaves 16 of 256. Dilation and blur spread into these gaps.
  const int corners[3] = {16, 96, 176};
  std::vector<float> alpha;
  float small[64 * 64];
  for (int k = 0; k < 3; ++k)
  {
    const size_t count = size_t(widths[k]) * heights[k];
    // A missing or empty image leaves its tile at zero and the others keep their places.
    if (!images[k] || count == 0)
      continue;
    alpha.resize(count);
    UI_ImageAlphaToFloat(alpha.data(), images[k], uint32_t(count));
    Host_ShrinkFloatImage64(small, alpha.data(), widths[k], heights[k]);
    for (int y = 0; y < 64; ++y)
      std::memcpy(&canvas[(16 + y) * N + corners[k]], &small[y * 64], 64 * sizeof(float));
  }
  UI_DilateFloat256(canvas, border);
  std::vector<float> work(size_t(N) * N);
  for (int p = 0; p < passes; ++p)
  {
    // Each round ends back in canvas, so the result is there for any number of passes, including
    // none.
    UI_BlurRows256(work.data(), canvas);
    UI_BlurColumns256(canvas, work.data());
  }
}

// Matrix helpers and the float-map reduction used for spatial-audio and effect maps.
#include "host/media/math_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Builds 4x4 row-major rotation matrices and reduces float maps to 64x64. Rotations start from the
// identity and are multiplied in one axis at a time. Maps are first averaged down by halves while
// they are large, then sampled at the nearest point.
constexpr float kDegreesToRadians = 0.017453292f;

void Identity(float m[16])
{
  std::fill_n(m, 16, 0.0f);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// A rotation about one axis: the two other axes (i, j) form the plane it turns.
void MultiplyRotation(float m[16], float degrees, int i, int j)
{
  float c = std::cos(degrees * kDegreesToRadians), s = std::sin(degrees * kDegreesToRadians);
  float r[16];
  Identity(r);
  r[i * 4 + i] = c;
  r[i * 4 + j] = s;
  r[j * 4 + i] = -s;
  r[j * 4 + j] = c;
  // The new rotation goes on the left, and m is both input and output, which works because
  // Mat4_Multiply finishes its result before copying it.
  Mat4_Multiply(m, r, m);
}

// Averages each 2x2 group and updates width and height to match the result. Both must be at least
// 2. An odd last row or column is dropped: width 5 gives 2 columns, from source columns 0 to 3.
std::vector<float> HalveOnce(const std::vector<float>& src, uint32_t& width, uint32_t& height)
{
  uint32_t w = width / 2, h = height / 2;
  std::vector<float> out(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
  {
    uint32_t sy = std::min(y * 2, height - 2);
    for (uint32_t x = 0; x < w; ++x)
    {
      uint32_t sx = std::min(x * 2, width - 2);
      const float* p = &src[size_t(sy) * width + sx];
      out[size_t(y) * w + x] = (p[0] + p[1] + p[width] + p[width + 1]) * 0.25f;
    }
  }
  width = w;
  height = h;
  return out;
}
} // namespace

void Mat4_Multiply(const float a[16], const float b[16], float out[16])
{
  float result[16];
  for (int r = 0; r < 4; ++r)
  {
    for (int c = 0; c < 4; ++c)
    {
      float sum = 0;
      for (int k = 0; k < 4; ++k)
        sum += a[r * 4 + k] * b[k * 4 + c];
      result[r * 4 + c] = sum;
    }
  }
  std::memcpy(out, result, sizeof(result));
}

void Mat4_FromEulerDegrees(float out[16], float angle, float x, float y, float z)
{
  Identity(out);
  // Each component scales the angle, so angle 90 with y 0.5 turns 45 degrees. The result is the
  // product Z * Y * X, and changing the order of these steps changes it.
  if (x != 0)
    MultiplyRotation(out, angle * x, 1, 2);
  if (y != 0)
    MultiplyRotation(out, angle * y, 0, 2);
  if (z != 0)
    MultiplyRotation(out, angle * z, 0, 1);
}

void Host_ShrinkFloatImage64(float out[64 * 64], const float* src, uint32_t width, uint32_t height)
{
  if (width == 0 || height == 0 || !src)
    return;
  std::vector<float> map(src, src + size_t(width) * height);
  if (width >= 128)
  {
    while (height >= 128)
    {
      // Once width falls below 256, this halving brings it to between 64 and 127, so it must be
      // the last. A 512x512 map goes through 256 and 128 to 64, while 512x128 stops at 256x64
      // because of its height.
      bool last = width < 256;
      map = HalveOnce(map, width, height);
      if (last)
        break;
    }
  }
  for (uint32_t r = 0; r < 64; ++r)
  {
    // The 64-bit product cannot wrap. At height 256 every fourth row is taken; at height 32 each
    // row is used twice.
    uint32_t sy = std::min(uint32_t(uint64_t(height) * r / 64), height - 1);
    for (uint32_t c = 0; c < 64; ++c)
    {
      uint32_t sx = std::min(uint32_t(uint64_t(width) * c / 64), width - 1);
      out[r * 64 + c] = map[size_t(sy) * width + sx];
    }
  }
}

/*
 * Turns a source's place into left and right gains, scales 16-bit samples by them and adds the
 * products to a 32-bit stereo mix. Sums there may pass the 16-bit range until KIMix_Saturate
 * clamps them. The only state kept between calls is the caller's SKIPanGains; separate integer
 * arithmetic paces delivery.
 */
#include "machine_ki/board/ki_audio_mix.h"

#include <algorithm>
#include <cmath>

namespace
{
float FiniteOrZero(float v)
{
  return std::isfinite(v) ? v : 0.0f;
}

// gain x sample, truncated and saturated to 16 bits, so no value out of range (or NaN) ever
// reaches an integer conversion.
int32_t Product(float gain, int16_t sample)
{
  const float p = gain * static_cast<float>(sample);
  if (!(p > -32768.0f))
    return p < 0.0f ? -32768 : 0; // NaN gives 0
  if (p > 32767.0f)
    return 32767;
  return static_cast<int32_t>(p);
}
} // namespace

uint32_t KIMix_ValuesPerFrame(uint32_t rate, double refresh)
{
  if (!(refresh > 0.0))
    return 0;
  const double perFrame = std::trunc(rate / refresh);
  // 48000 at 60 Hz gives 800 pairs, so 1600 values; the cap keeps the doubling inside 32 bits and
  // the result even.
  return perFrame >= 0x7FFFFFFF ? 0xFFFFFFFEu : 2 * static_cast<uint32_t>(perFrame);
}

uint32_t KIMix_DeliverCount(uint32_t waiting, uint32_t perFrame)
{
  if (perFrame == 0 || waiting < perFrame)
    return 0;
  const uint32_t after = waiting - perFrame;
  // A backlog shrinks by one stereo pair per frame until it is gone.
  return after > std::min<uint32_t>(perFrame, 480) && after >= 2 ? perFrame + 2 : perFrame;
}

void KIMix_PanGains(const SKIPanPlace& place, float* left, float* right)
{
  float d[3];
  for (int k = 0; k < 3; ++k)
    d[k] = place.listener[k] - place.source[k];
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // At zero distance the direction stays zero, so both sides get equal gain instead of a division
  // by zero.
  if (length != 0.0f)
    for (float& c : d)
      c /= length;
  // A radius of 0 means no falloff. The negated test below also turns NaN and negative ratios into
  // 0.
  float g = place.radius == 0.0f ? 0.0f : std::min(length / place.radius, 1.0f);
  if (!(g > 0.0f))
    g = 0.0f;
  // Halfway out, g = 0.5 gives 0.125; a source fully to one side then yields gains 0.25 and 0.
  const float attenuation = (1.0f - g) * (1.0f - g) * 0.5f;
  const float s = d[0] * place.axis[0] + d[1] * place.axis[1] + d[2] * place.axis[2];
  *left = FiniteOrZero((1.0f + s) * attenuation);
  *right = FiniteOrZero((1.0f - s) * attenuation);
}

void KIMix_Pan(std::span<int32_t> mix, std::span<const int16_t> mono, const SKIPanPlace& place, SKIPanGains* gains)
{
  float left = 0.0f, right = 0.0f;
  KIMix_PanGains(place, &left, &right);
  const size_t m = std::min(mono.size(), mix.size() / 2);
  const bool ramp = gains->rampValid && (left != gains->left || right != gains->right);
  const float fromLeft = FiniteOrZero(gains->left), fromRight = FiniteOrZero(gains->right);
  for (size_t j = 0; j < m; ++j)
  {
    float l = left, r = right;
    if (ramp)
    {
      // t stays below 1; the next call starts from the stored target, so the ramp joins without a
      // repeated step.
      const float t = static_cast<float>(j) / static_cast<float>(m);
      l = fromLeft + (left - fromLeft) * t;
      r = fromRight + (right - fromRight) * t;
    }
    mix[2 * j] += Product(l, mono[j]);
    mix[2 * j + 1] += Product(r, mono[j]);
  }
  gains->rampValid = 1;
  gains->left = left;
  gains->right = right;
}

int16_t KIMix_Saturate(int32_t value)
{
  return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

// Spectrum services: 227 reduces complex values to display bins, 228 renders bins as bars into an
// RGBA8 image. Both check their arrays whole before touching them.
//
// Deliberate deviations:
// - 227 with no bins does nothing (the reduction would write bin 0 of an empty array).
// - 228 with no values or an empty image does nothing; a non-finite bar value counts as 0, and a
//   colour channel that is not a finite number in the 64-bit range stores 0 (its conversion to an
//   unsigned byte would be undefined).
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Both services take two addresses, a for a block of VM addresses and b for a block of numbers,
// and map the arrays before any pixel or bin changes. BinSpectrum hands its arrays to
// BinMagnitudes, which sums magnitudes per bin, then averages them if asked, then limits the
// result. DrawSpectrumBars clears the image and calls DrawBar for each column, which takes its
// height from BarValue and stores colours through ChannelByte. The two share no state; a script
// can pass the bins of the first as the values of the second.
enum : uint32_t
{
  // Takes precedence over kBinRootScale when both are set.
  kBinUnscaled = 1,
  // Returns before both the normalising and the cut at 1, so it also overrides kBinNormalise.
  kBinNoLimit = 2,
  kBinAverage = 4,
  kBinRootScale = 8,
  kBinNormalise = 0x10,
};

// The caller must pass a count above 0, because count - 1 would wrap. With n at 0 the bins are
// just cleared.
void BinMagnitudes(uint8_t* bins, uint32_t count, const uint8_t* values, uint32_t n, uint32_t flags)
{
  std::memset(bins, 0, size_t(count) * 4);
  if (n == 0)
    return;
  // Stays empty unless averaging is asked for; the later steps use that as their test.
  std::vector<uint32_t> hits((flags & kBinAverage) != 0 ? count : 0, 0);
  // With 1024 values the factor is 1/1024 by default and 1/32 with kBinRootScale.
  const double e = (flags & kBinUnscaled) != 0    ? 1.0
                   : (flags & kBinRootScale) != 0 ? 1.0 / std::sqrt(double(n))
                                                  : 1.0 / double(n);
  for (uint32_t k = 0; k < n; ++k)
  {
    // Spreads the values evenly over the bins: with 1024 values and 64 bins, value 100 gives 6.25
    // and lands in bin 6.
    const double t = double(k) / double(n) * double(count);
    const uint32_t bin = static_cast<uint32_t>(std::max(std::min(t, double(count - 1)), 0.0));
    double c[2];
    std::memcpy(c, values + 16 * size_t(k), 16);
    const double magnitude = (flags & kBinUnscaled) != 0 ? std::sqrt(c[0] * c[0] + c[1] * c[1])
                                                         : std::sqrt((c[0] * e) * (c[0] * e) + (c[1] * e) * (c[1] * e));
    VMView_SetElement<float>(bins, bin, VMView_Element<float>(bins, bin) + static_cast<float>(magnitude));
    if (!hits.empty())
      ++hits[bin];
  }
  for (uint32_t i = 0; i < hits.size(); ++i)
    if (hits[i] != 0)
      VMView_SetElement<float>(bins, i, VMView_Element<float>(bins, i) / float(hits[i]));
  if ((flags & kBinNoLimit) != 0)
    return;
  if ((flags & kBinNormalise) != 0)
  {
    float largest = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
      largest = std::max(largest, VMView_Element<float>(bins, i));
    // Normalising only turns down: a peak of 4 scales every bin by 0.25, while a peak of 0.5
    // changes nothing.
    if (largest > 1.0f)
    {
      const float scale = 1.0f / largest;
      for (uint32_t i = 0; i < count; ++i)
        VMView_SetElement<float>(bins, i, VMView_Element<float>(bins, i) * scale);
    }
    return;
  }
  for (uint32_t i = 0; i < count; ++i)
    VMView_SetElement<float>(bins, i, std::min(VMView_Element<float>(bins, i), 1.0f));
}

int32_t BinSpectrum(SVMCpuState* s, uint8_t*, int32_t a, int32_t b)
{
  uint32_t addr[2], arg[3];
  // a leads to {bins, values} and b to {bin count, value count, flags}. Each complex value is two
  // doubles, 16 bytes.
  if (!VMView_Read(s, static_cast<uint32_t>(a), addr, sizeof(addr)) ||
      !VMView_Read(s, static_cast<uint32_t>(b), arg, sizeof(arg)) || arg[0] == 0)
    return 0;
  const uint8_t* values = VMView_ArraySpan(s, addr[1], uint64_t(arg[1]) * 16);
  uint8_t* bins = VMView_WritableArraySpan(s, addr[0], uint64_t(arg[0]) * 4);
  if (values == nullptr || bins == nullptr)
    return 0;
  BinMagnitudes(bins, arg[0], values, arg[1], arg[2]);
  return 0;
}

// The low 8 bits of a channel's unsigned conversion, taken through 64 bits.
uint8_t ChannelByte(float v)
{
  // The limit lies just below 2^63, so the cast to int64_t stays in range. Results wrap instead of
  // saturating: 300.7 gives 44 and -1 gives 255.
  if (!std::isfinite(v) || std::fabs(v) >= 9.2e18f)
    return 0;
  return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(v)));
}

// One drawing job: pixels and values point into VM memory, while the two colours are copies.
struct SBarImage
{
  uint8_t* pixels;
  int32_t width, height;
  const uint8_t* values;
  int32_t count;
  float bottom[4], top[4];
};

float BarValue(const SBarImage& im, int32_t column)
{
  // With 256 columns and 64 values, column 130 gives 32.5, so the result lies halfway between
  // values 32 and 33.
  const float o = float(column) / float(im.width) * float(im.count);
  const int32_t index = static_cast<int32_t>(std::min(o, float(im.count) - 0.75f));
  float t = VMView_Element<float>(im.values, size_t(index));
  const float f = o - std::floor(o);
  // The last value has no right neighbour, so it is used as it is.
  if (f > 0.0f && index < im.count - 1)
    t = VMView_Element<float>(im.values, size_t(index)) +
        (VMView_Element<float>(im.values, size_t(index) + 1) - VMView_Element<float>(im.values, size_t(index))) * f;
  return std::isfinite(t) ? t : 0.0f;
}

void DrawBar(const SBarImage& im, int32_t column)
{
  const float t = BarValue(im, column);
  // The fourth root brings low bars quickly towards the top colour: a value of 0.0625 already
  // gives 0.5.
  const float w = std::pow(t, 0.25f);
  float topColour[4];
  for (int c = 0; c < 4; ++c)
    topColour[c] = im.bottom[c] + (im.top[c] - im.bottom[c]) * w;
  // A full bar stops one row short of the height. The lower bound keeps large negative values
  // within the range of the integer cast.
  const float scaled = std::clamp(float(im.height) * t, -1.0f, float(im.height - 1));
  const int32_t h = static_cast<int32_t>(scaled);
  const float step = h >= 2 ? 1.0f / float(h) : 1.0f;
  // At least one row is drawn, so a column with value 0 still shows the bottom colour. Row r
  // counts upwards from the last row of the image.
  for (int32_t r = 0; r < std::max(h, 1); ++r)
  {
    uint8_t* px = im.pixels + (size_t(im.height - 1 - r) * size_t(im.width) + size_t(column)) * 4;
    for (int c = 0; c < 4; ++c)
      px[c] = ChannelByte(im.bottom[c] * 255.0f + (topColour[c] * 255.0f - im.bottom[c] * 255.0f) * (float(r) * step));
  }
}

int32_t DrawSpectrumBars(SVMCpuState* s, uint8_t*, int32_t a, int32_t b)
{
  uint32_t addr[4];
  int32_t arg[3];
  if (!VMView_Read(s, static_cast<uint32_t>(a), addr, sizeof(addr)) ||
      !VMView_Read(s, static_cast<uint32_t>(b), arg, sizeof(arg)))
    return 0;
  SBarImage im{nullptr, arg[0], arg[1], nullptr, arg[2], {}, {}};
  // Sizes are checked as signed numbers first; a negative one would become huge in the 64-bit
  // products below.
  if (im.width <= 0 || im.height <= 0 || im.count <= 0 || !VMView_Read(s, addr[2], im.bottom, 16) ||
      !VMView_Read(s, addr[3], im.top, 16))
    return 0;
  im.values = VMView_ArraySpan(s, addr[1], uint64_t(im.count) * 4);
  im.pixels = VMView_WritableArraySpan(s, addr[0], uint64_t(im.width) * uint64_t(im.height) * 4);
  if (im.values == nullptr || im.pixels == nullptr)
    return 0;
  // DrawBar writes only the rows of its bar, so the rows above stay transparent black because of
  // this.
  std::memset(im.pixels, 0, size_t(im.width) * size_t(im.height) * 4);
  for (int32_t i = 0; i < im.width; ++i)
    DrawBar(im, i);
  return 0;
}

} // namespace

void VMHost_FillSpectrumServices(VMHostServiceFn* table)
{
  table[227] = BinSpectrum;
  table[228] = DrawSpectrumBars;
}

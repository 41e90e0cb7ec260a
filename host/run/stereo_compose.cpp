// Stereo composition. Colour maths on 8-bit components: linear(v) = (v / 255)^2.2, encode(x) =
// x^(1/2.2); L* from the luminance of linear components, scaled to 0..255.
#include "host/run/stereo_compose.h"

#include "host/config/config_settings.h"
#include "host/run/job_pool.h"
#include "host/shell/window_shell.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace
{

// Rows per job. The last band takes what is left, so a height of 20 gives bands of 8, 8 and 4
// rows.
constexpr uint32_t kBandRows = 8;

// The least-squares and half-colour matrices of the glasses, left then right.
struct SMatrixPair
{
  float left[3][3];
  float right[3][3];
};
// Indexed by mode - 2. Each row yields one output channel, so the first pair puts the left view's
// grey into red and keeps the right view's green and blue.
constexpr SMatrixPair kMatrices[6] = {
    {{{0.299f, 0.587f, 0.114f}, {0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {{{0.437f, 0.449f, 0.164f}, {-0.062f, -0.062f, -0.024f}, {-0.048f, -0.050f, -0.017f}},
     {{-0.011f, -0.032f, -0.007f}, {0.377f, 0.761f, 0.009f}, {-0.026f, -0.093f, 1.234f}}},
    {{{0, 0, 0}, {0.299f, 0.587f, 0.114f}, {0, 0, 0}}, {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}},
    {{{-0.062f, -0.158f, -0.039f}, {0.284f, 0.668f, 0.143f}, {-0.015f, -0.027f, 0.021f}},
     {{0.529f, 0.705f, 0.024f}, {-0.016f, -0.015f, -0.065f}, {0.009f, 0.075f, 0.937f}}},
    {{{0, 0, 0}, {0, 0, 0}, {0.299f, 0.587f, 0.114f}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}},
    {{{-0.016f, -0.123f, -0.017f}, {0.006f, 0.062f, -0.017f}, {0.094f, 0.185f, 0.911f}},
     {{1.062f, -0.205f, 0.299f}, {-0.026f, 0.908f, 0.068f}, {-0.038f, -0.173f, 0.022f}}},
};

// (v / 255)^2.2 for every 8-bit value, computed once: the kernels would otherwise take six powers
// per pixel.
float Linear(uint8_t v)
{
  // Initialising a local static is thread-safe, which matters because bands on several threads may
  // get here first together.
  static const std::array<float, 256> s_linear = [] {
    std::array<float, 256> table{};
    for (int i = 0; i < 256; ++i)
      table[i] = std::pow(i / 255.0f, 2.2f);
    return table;
  }();
  return s_linear[v];
}

// The inverse of Linear, on the 0..1 scale. x must not be negative, since pow would give NaN;
// Stereo_BlendMatrix clamps its terms for this.
float Encode(float x)
{
  return std::pow(x, 0.45454544f);
}

// Clamps, then drops the fraction instead of rounding: 254.9 becomes 254.
uint8_t ToByte(float v)
{
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// L* of a pixel, scaled to 0..255.
float ScaledLStar(uint8_t r, uint8_t g, uint8_t b)
{
  const float y = 0.2126f * Linear(r) + 0.7152f * Linear(g) + 0.0722f * Linear(b);
  // The linear branch covers near-black, and both branches give about 8 at the threshold. White
  // has y = 1, so l = 100 and the result is 255.
  const float l = y > 0.008856452f ? 116.0f * std::cbrt(y) - 16.0f : 903.2963f * y;
  return l * 255.0f / 100.0f;
}

// One entry per 5-6-5 colour, filled once under call_once and only read afterwards, so bands can
// share it without a lock.
const std::vector<float>& LStarTable()
{
  static std::vector<float> s_table;
  static std::once_flag s_once;
  std::call_once(s_once, [] {
    s_table.resize(65536);
    for (uint32_t i = 0; i < 65536; ++i)
    {
      const uint32_t r5 = i & 31, g6 = (i >> 5) & 63, b5 = (i >> 11) & 31;
      // Repeating the top bits in the low ones stretches each component to the full range: r5 = 31
      // gives 248 | 7 = 255, and 0 stays 0.
      s_table[i] = ScaledLStar(static_cast<uint8_t>(r5 << 3 | r5 >> 2), static_cast<uint8_t>(g6 << 2 | g6 >> 4),
                               static_cast<uint8_t>(b5 << 3 | b5 >> 2));
    }
  });
  return s_table;
}

// The packing must match LStarTable: red in the low 5 bits, then green, then blue. White gives 31
// + 2016 + 63488 = 65535, the last entry.
float TableLStar(const std::vector<float>& table, const uint8_t* p)
{
  return table[(p[0] >> 3) | ((p[1] >> 2) << 5) | ((p[2] >> 3) << 11)];
}

// Holds pointers only, so the pixels and both eyes' parameters must outlive the job.
struct SBandJob
{
  StereoKernelFn kernel;
  uint8_t* out;
  const uint8_t* left;
  const uint8_t* right;
  const SStereoEyeParams* l;
  const SStereoEyeParams* r;
  size_t pixels;
};

void Stereo_KernelJob(void* arg)
{
  const SBandJob& job = *static_cast<const SBandJob*>(arg);
  job.kernel(job.out, job.left, job.right, *job.l, *job.r, job.pixels);
}

// Backs the pointer Host_ComposeAnaglyph returns; the next call overwrites it and may move it.
std::vector<uint8_t> s_output;

} // namespace

// Reduces each view to one lightness and tints it with that eye's colour. With left (1, 0, 0) and
// right (0, 1, 1), red carries the left view and green and blue the right.
void Stereo_BlendLStar(uint8_t* out, const uint8_t* left, const uint8_t* right, const SStereoEyeParams& l,
                       const SStereoEyeParams& r, size_t pixels)
{
  for (size_t i = 0; i < pixels; ++i, out += 4, left += 4, right += 4)
  {
    const float a = ScaledLStar(left[0], left[1], left[2]);
    const float b = ScaledLStar(right[0], right[1], right[2]);
    for (int c = 0; c < 3; ++c)
      out[c] = ToByte(std::min(a * l.colour[c] + b * r.colour[c], 255.0f));
    out[3] = 255;
  }
}

void Stereo_BlendLStarTable(uint8_t* out, const uint8_t* left, const uint8_t* right, const SStereoEyeParams& l,
                            const SStereoEyeParams& r, size_t pixels)
{
  const std::vector<float>& table = LStarTable();
  for (size_t i = 0; i < pixels; ++i, out += 4, left += 4, right += 4)
  {
    const float a = TableLStar(table, left);
    const float b = TableLStar(table, right);
    for (int c = 0; c < 3; ++c)
      out[c] = ToByte(std::min(a * l.colour[c] + b * r.colour[c], 255.0f));
    out[3] = 255;
  }
}

// Scales each channel by the eye's colour directly on the encoded bytes, without a conversion to
// linear light.
void Stereo_BlendColour(uint8_t* out, const uint8_t* left, const uint8_t* right, const SStereoEyeParams& l,
                        const SStereoEyeParams& r, size_t pixels)
{
  for (size_t i = 0; i < pixels; ++i, out += 4, left += 4, right += 4)
  {
    for (int c = 0; c < 3; ++c)
      out[c] = ToByte(std::min(left[c] * l.colour[c] + right[c] * r.colour[c], 255.0f));
    out[3] = 255;
  }
}

void Stereo_BlendMatrix(uint8_t* out, const uint8_t* left, const uint8_t* right, const SStereoEyeParams& l,
                        const SStereoEyeParams& r, size_t pixels)
{
  for (size_t i = 0; i < pixels; ++i, out += 4, left += 4, right += 4)
  {
    const float a[3] = {Linear(left[0]), Linear(left[1]), Linear(left[2])};
    const float b[3] = {Linear(right[0]), Linear(right[1]), Linear(right[2])};
    for (int c = 0; c < 3; ++c)
    {
      // Clamped per eye before adding, so a negative result from one view can't darken the other's
      // share.
      const float x = std::clamp(l.matrix[c][0] * a[0] + l.matrix[c][1] * a[1] + l.matrix[c][2] * a[2], 0.0f, 1.0f);
      const float y = std::clamp(r.matrix[c][0] * b[0] + r.matrix[c][1] * b[1] + r.matrix[c][2] * b[2], 0.0f, 1.0f);
      // Two full terms add up to 2, which encodes to well above 255, hence the limit.
      out[c] = ToByte(std::min(Encode(x + y) * 255.0f, 255.0f));
    }
    out[3] = 255;
  }
}

// Bands write separate row ranges of out, so they need no lock between them.
void Stereo_ComposeParallel(uint8_t* out, const uint8_t* left, const uint8_t* right, const SStereoEyeParams& l,
                            const SStereoEyeParams& r, uint32_t width, uint32_t height, StereoKernelFn kernel)
{
  CZorvaneJobThreads* pool = Host_GetJobPool();
  std::vector<SBandJob> jobs;
  for (uint32_t y = 0; y < height; y += kBandRows)
  {
    const size_t at = size_t{y} * width * 4;
    const uint32_t rows = std::min(kBandRows, height - y);
    jobs.push_back({kernel, out + at, left + at, right + at, &l, &r, size_t{width} * rows});
  }
  SJobGroup group;
  // Queued only once the list is complete: each job is passed by address, and a growing vector
  // would move its elements.
  for (SBandJob& job : jobs)
    pool->QueueJob(Stereo_KernelJob, &job, nullptr, &group);
  // The jobs, the group and the callers' parameters live on the stack, so returning before the
  // last band ends would leave dangling pointers.
  pool->WaitGroup(group);
}

const uint8_t* Host_ComposeAnaglyph(uint32_t& width, uint32_t height, const uint8_t* first, const uint8_t* second)
{
  const SVideoSettings& video = g_Settings.Video;
  // SwapEyes exchanges the views, while SwapEyeColors further down exchanges the mixes. With both
  // set, an anaglyph comes out as with neither.
  const uint8_t* left = video.SwapEyes != 0 ? second : first;
  const uint8_t* right = video.SwapEyes != 0 ? first : second;
  const int32_t mode = video.AnaFilter;
  g_WindowShell.sideBySide = mode == 8;
  const uint32_t outWidth = mode == 8 ? width * 2 : width;
  s_output.resize(size_t{outWidth} * height * 4);
  if (mode == 8)
  {
    const size_t row = size_t{width} * 4;
    for (uint32_t y = 0; y < height; ++y)
    {
      std::copy_n(left + y * row, row, s_output.data() + y * 2 * row);
      std::copy_n(right + y * row, row, s_output.data() + y * 2 * row + row);
    }
    width = outWidth;
    return s_output.data();
  }
  SStereoEyeParams l, r;
  const float leftColour[3] = {video.LeftRed, video.LeftGreen, video.LeftBlue};
  const float rightColour[3] = {video.RightRed, video.RightGreen, video.RightBlue};
  std::copy_n(leftColour, 3, l.colour);
  std::copy_n(rightColour, 3, r.colour);
  StereoKernelFn kernel = Stereo_BlendMatrix;
  if (mode == 0)
    kernel = Stereo_BlendLStar;
  else if (mode == 1)
    kernel = Stereo_BlendColour;
  else if (mode == 9)
  {
    LStarTable(); // built before any band runs
    kernel = Stereo_BlendLStarTable;
  }
  else
  {
    // Mode 7 picks index 5, the last pair. Values outside 2 to 7, such as 10 or -1, fall back to
    // index 0 and stay within the array.
    const SMatrixPair& pair = kMatrices[mode >= 2 && mode <= 7 ? mode - 2 : 0];
    std::copy_n(&pair.left[0][0], 9, &l.matrix[0][0]);
    std::copy_n(&pair.right[0][0], 9, &r.matrix[0][0]);
  }
  if (video.SwapEyeColors != 0)
    std::swap(l, r);
  Stereo_ComposeParallel(s_output.data(), left, right, l, r, width, height, kernel);
  return s_output.data();
}

// Small helpers of the software renderer's tests: a back buffer to draw into and read back by
// screen position, and sources built from a rule so every texel is told apart.
#pragma once

#include "video_software/soft_blit.h"

#include <cstdint>
#include <cstring>
#include <vector>

/// A back buffer with a known fill; Pixel reads screen (x, y) as a B, G, R, A word.
struct SBuffer
{
  SBuffer(uint32_t w, uint32_t h, uint32_t fill = 0) : width(w), height(h), bytes(size_t{w} * h * 4)
  {
    for (size_t i = 0; i < bytes.size(); i += 4)
      std::memcpy(&bytes[i], &fill, 4);
  }
  SSoftTarget Target() { return {bytes.data(), width, height}; }
  uint32_t Pixel(uint32_t x, uint32_t y) const
  {
    uint32_t v;
    std::memcpy(&v, &bytes[(size_t{height - 1 - y} * width + x) * 4], 4);
    return v;
  }
  uint32_t width, height;
  std::vector<uint8_t> bytes;
};

/// B, G, R, A bytes as a word (what Pixel returns) from red, green, blue, alpha.
constexpr uint32_t Bgra(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
  return b | g << 8 | r << 16 | a << 24;
}

/// RGBA texels where texel (x, y) has red x, green y, blue 7 and the given alpha.
struct STexels
{
  STexels(uint32_t w, uint32_t h, uint8_t alpha = 255) : width(w), height(h), bytes(size_t{w} * h * 4)
  {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
      {
        uint8_t* p = &bytes[(size_t{y} * w + x) * 4];
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = 7;
        p[3] = alpha;
      }
  }
  SSoftSource Source() const { return {bytes.data(), width, height, size_t{width} * 4}; }
  uint32_t width, height;
  std::vector<uint8_t> bytes;
};

#include "plugin_api/plugin_api.h"
#include "video_software/soft_renderer.h"

#include <gtest/gtest.h>

#include <string>

/// The host table the tests hand to the plug-in: log capture and a stand-in block decoder that
/// writes texel (x, y) of a width x height image as (x, y, format, 255), so the plumbing around
/// the decoder can be checked without a real one.
const SZorvaneHostApi& SoftTest_Host();
/// Log lines written through the test host since the last call (which clears them).
std::vector<std::string> SoftTest_TakeLog();

/// A device of the plug-in (linked in statically) on a hidden offscreen window of W x H.
class SoftDeviceTest : public ::testing::Test
{
protected:
  void SetUp() override { Open(640, 480); }
  void TearDown() override;
  void Open(int w, int h);

  /// Screen pixel (x, y) of the back buffer as a B, G, R, A word.
  uint32_t Pixel(uint32_t x, uint32_t y) const;
  /// Fills the back buffer with one word.
  void FillBackBuffer(uint32_t value);

  SZorvanePluginRecord m_record{};
  SPlatWindow* m_window = nullptr;
};

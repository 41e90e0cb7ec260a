// Plat_PresentPixels: the window surface must show the picture the right way up in its own colours
// whatever the caller's row order, byte order and row padding; the test support keeps it as given.
#include "platform/test_support.h"
#include "platform/tests/window_fixture.h"
#include "platform/window_surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace
{
constexpr int kW = 5;
constexpr int kH = 3;

// A distinct colour per pixel so a flipped, shifted or channel-swapped picture cannot match.
uint32_t Expected(int x, int y)
{
  return 0xFF000000u | static_cast<uint32_t>(x * 40 + 1) | static_cast<uint32_t>(y * 70 + 2) << 8 |
         static_cast<uint32_t>(x * 10 + y * 20 + 3) << 16; // red, green, blue in bytes 0, 1, 2
}

// The picture in the caller's layout, padding bytes filled with a value that must not show.
std::vector<uint8_t> Stored(uint32_t format, bool bottomUp, size_t stride)
{
  std::vector<uint8_t> bytes(stride * kH, 0xEE);
  for (int y = 0; y < kH; ++y)
  {
    const int row = bottomUp ? kH - 1 - y : y;
    for (int x = 0; x < kW; ++x)
    {
      const uint32_t c = Expected(x, y);
      uint8_t* p = &bytes[row * stride + x * 4];
      const uint8_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
      p[0] = format == PlatPixels_Rgba8 ? r : b;
      p[1] = g;
      p[2] = format == PlatPixels_Rgba8 ? b : r;
      p[3] = 0xFF;
    }
  }
  return bytes;
}

// The window surface read back as RGB, red in the lowest byte.
uint32_t SurfacePixel(SDL_Surface* s, int x, int y)
{
  uint32_t raw;
  std::memcpy(&raw, static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4, 4);
  uint8_t r, g, b;
  SDL_GetRGB(raw, s->format, &r, &g, &b);
  return 0xFF000000u | r | g << 8 | b << 16;
}

using PlatPresentTest = PlatWindowTest;

TEST_F(PlatPresentTest, ShowsEveryLayoutUprightWithItsColours)
{
  struct Case
  {
    std::string_view name;
    uint32_t format;
    bool bottomUp;
    size_t stride;
  };
  static constexpr Case kCases[] = {
      {"BGRA bottom-up", PlatPixels_Bgra8, true, kW * 4},
      {"BGRA top-down padded", PlatPixels_Bgra8, false, kW * 4 + 12},
      {"RGBA top-down", PlatPixels_Rgba8, false, kW * 4},
      {"RGBA bottom-up padded", PlatPixels_Rgba8, true, kW * 4 + 4},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> stored = Stored(c.format, c.bottomUp, c.stride);
    ASSERT_TRUE(Plat_PresentPixels(m_window, stored.data(), kW, kH, c.stride, c.format, c.bottomUp));
    SDL_Surface* surface = SDL_GetWindowSurface(m_window->sdl);
    ASSERT_NE(surface, nullptr);
    std::vector<uint8_t> kept;
    int w = 0, h = 0;
    ASSERT_TRUE(Plat_GetLastPresentedFrame(m_window, &kept, &w, &h));
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    ASSERT_EQ(kept.size(), size_t{kW * kH * 4});
    for (int y = 0; y < kH; ++y)
    {
      for (int x = 0; x < kW; ++x)
      {
        uint32_t keptPixel;
        std::memcpy(&keptPixel, &kept[(y * kW + x) * 4], 4);
        EXPECT_EQ(keptPixel, Expected(x, y)) << x << "," << y;
        EXPECT_EQ(SurfacePixel(surface, x, y), Expected(x, y)) << x << "," << y;
      }
    }
  }
}

TEST_F(PlatPresentTest, LargerThanTheWindowIsCutOffAndSmallerLeavesTheRest)
{
  // The fixture's window is 64 x 48: a wider, taller picture must not write past its surface.
  std::vector<uint8_t> big(100 * 4 * 60, 0x80);
  ASSERT_TRUE(Plat_PresentPixels(m_window, big.data(), 100, 60, 100 * 4, PlatPixels_Bgra8, true));
  SDL_Surface* surface = SDL_GetWindowSurface(m_window->sdl);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(SurfacePixel(surface, 63, 47), 0xFF808080u);
  const std::vector<uint8_t> small = Stored(PlatPixels_Rgba8, false, kW * 4);
  ASSERT_TRUE(Plat_PresentPixels(m_window, small.data(), kW, kH, kW * 4, PlatPixels_Rgba8, false));
  EXPECT_EQ(SurfacePixel(surface, 0, 0), Expected(0, 0));
  EXPECT_EQ(SurfacePixel(surface, kW, kH), 0xFF808080u);
}

TEST_F(PlatPresentTest, RefusesWhatItCannotShow)
{
  const std::vector<uint8_t> pixels(kW * kH * 4, 0);
  struct Case
  {
    std::string_view name;
    bool liveWindow;
    const void* pixels;
    int width, height;
    size_t stride;
    uint32_t format;
  };
  const Case cases[] = {
      {"no window", false, pixels.data(), kW, kH, kW * 4, PlatPixels_Bgra8},
      {"no pixels", true, nullptr, kW, kH, kW * 4, PlatPixels_Bgra8},
      {"zero width", true, pixels.data(), 0, kH, kW * 4, PlatPixels_Bgra8},
      {"negative height", true, pixels.data(), kW, -1, kW * 4, PlatPixels_Bgra8},
      {"stride shorter than a row", true, pixels.data(), kW, kH, kW * 4 - 1, PlatPixels_Bgra8},
      {"stride beyond int", true, pixels.data(), kW, kH, size_t{1} << 40, PlatPixels_Bgra8},
      {"unknown format", true, pixels.data(), kW, kH, kW * 4, 7},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SPlatWindow* window = c.liveWindow ? m_window : nullptr;
    EXPECT_FALSE(Plat_PresentPixels(window, c.pixels, c.width, c.height, c.stride, c.format, true));
    EXPECT_FALSE(Plat_GetLastPresentedFrame(m_window, nullptr, nullptr, nullptr));
  }
}
} // namespace

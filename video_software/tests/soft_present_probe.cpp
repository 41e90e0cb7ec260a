// A window on the X server presenting a known back buffer through the plug-in, for a script that
// reads the window back with outside tools (xwd, ImageMagick). Writes the back buffer, top row
// first, as raw RGB to the file named by its first argument once the picture is shown, then keeps
// presenting (so exposes are redrawn) until it is stopped or 30 s have passed.
// Usage: soft_present_probe <expected.rgb> <0 plain window | 1 window made for OpenGL>
#include "platform/clock.h"
#include "platform/message.h"
#include "platform/window.h"
#include "plugin_api/plugin_api.h"
#include "video_software/soft_renderer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int kW = 96;
constexpr int kH = 64;
constexpr double kLifetimeMs = 30000;

// A frame with a different colour in every texel, drawn scaled, with a gradient quad over it, so a
// flipped, shifted or channel-swapped window cannot match.
void DrawPicture(SZorvanePluginRecord& r)
{
  std::vector<uint8_t> frame(24 * 16 * 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x)
    {
      uint8_t* p = &frame[(y * 24 + x) * 4];
      p[0] = static_cast<uint8_t>(x * 10);
      p[1] = static_cast<uint8_t>(y * 15);
      p[2] = static_cast<uint8_t>(255 - x * 5);
      p[3] = 255;
    }
  r.VideoPlugin_UploadFrame(frame.data(), 24, 16, 0, 0);
  r.VideoPlugin_BeginFrame(0, 1, 1, 1);
  const float rect[4] = {0, 0, kW, kH - 16};
  r.VideoPlugin_DrawFrame(rect, 0);
  r.VideoPlugin_BeginUIPass(nullptr, 0, 1);
  const float red[4] = {1, 0.2f, 0, 1}, blue[4] = {0, 0.4f, 1, 1};
  // The bottom 16 rows (UI units at scale 64 / 480), reaching past the surface's right and bottom.
  r.VideoPlugin_DrawQuad(nullptr, red, blue, 0, 360, 1000, 1000);
  r.VideoPlugin_EndUIPass();
}

bool WriteExpected(const char* path)
{
  std::vector<uint8_t> rgb;
  for (uint32_t y = 0; y < g_soft.height; ++y)
  {
    const uint8_t* row = &g_soft.backBuffer[size_t{g_soft.height - 1 - y} * g_soft.width * 4];
    for (uint32_t x = 0; x < g_soft.width; ++x)
      rgb.insert(rgb.end(), {row[x * 4 + 2], row[x * 4 + 1], row[x * 4]});
  }
  const std::string temp = std::string(path) + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f)
    return false;
  const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  return std::fclose(f) == 0 && ok && std::rename(temp.c_str(), path) == 0;
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::fprintf(stderr, "usage: soft_present_probe <expected.rgb> <0|1>\n");
    return 2;
  }
  SPlatWindowDesc desc;
  desc.utf8Title = "soft present probe";
  desc.width = kW;
  desc.height = kH;
  desc.flags = PlatWindow_Shown;
  if (std::strcmp(argv[2], "1") == 0)
    desc.flags |= PlatWindow_OpenGL;
  std::string error;
  SPlatWindow* window = Plat_CreateWindow(desc, &error);
  SZorvanePluginRecord r{};
  if (!window || !ZorvanePlugin_Init(&r, nullptr))
  {
    std::fprintf(stderr, "no window: %s\n", error.c_str());
    return 1;
  }
  r.Plugin_SetWindow(window, nullptr, nullptr);
  if (!r.VideoPlugin_CreateDevice(false, false, false))
  {
    std::fprintf(stderr, "no device\n");
    return 1;
  }
  DrawPicture(r);
  bool written = false;
  const double end = Plat_GetTimeMs() + kLifetimeMs;
  while (Plat_GetTimeMs() < end && Plat_PumpMessages())
  {
    r.VideoPlugin_Present();
    if (!written && !(written = WriteExpected(argv[1])))
      return 1;
    Plat_SleepMs(50);
  }
  r.VideoPlugin_DestroyDevice();
  Plat_DestroyWindow(window);
  return 0;
}

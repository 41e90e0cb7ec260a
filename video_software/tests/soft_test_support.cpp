/*
 * Collects the plug-in's log lines in one shared list, stands in for the block decoder with texels
 * that tell their position, and opens and closes a device on a window for each test. Open hands
 * over the host table first, then the window, then creates the device, and empties the log last so
 * that a test sees just its own lines. TearDown goes the other way and resets the global renderer
 * state that the pixel helpers work on.
 */
#include "video_software/tests/soft_test_support.h"

#include "platform/window.h"
#include "plugin_api/host_api.h"

#include <cstdarg>
#include <cstdio>

namespace
{
std::vector<std::string> s_log;

void LogPrintf(int32_t level, const char* format, ...)
{
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  s_log.push_back(std::to_string(level) + ":" + line);
}

bool DecodeBC(uint8_t* out, const void*, int32_t format, uint32_t width, uint32_t height)
{
  if (format != 2 && format != 3)
    return false;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
    {
      uint8_t* p = out + (size_t{y} * width + x) * 4;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(format);
      p[3] = 255;
    }
  return true;
}
} // namespace

const SZorvaneHostApi& SoftTest_Host()
{
  static const SZorvaneHostApi host = []
  {
    SZorvaneHostApi h{};
    h.HostApi_LogPrintf = LogPrintf;
    h.HostApi_DecodeBCTexture = DecodeBC;
    return h;
  }();
  return host;
}

std::vector<std::string> SoftTest_TakeLog()
{
  std::vector<std::string> taken;
  taken.swap(s_log);
  return taken;
}

void SoftDeviceTest::Open(int w, int h)
{
  // The base SetUp or an earlier call may have left a device open; it goes first, since m_window
  // holds just one window.
  if (m_window)
    TearDown();
  ASSERT_TRUE(ZorvanePlugin_Init(&m_record, &SoftTest_Host()));
  SPlatWindowDesc desc;
  desc.utf8Title = "software renderer test";
  desc.width = w;
  desc.height = h;
  std::string error;
  m_window = Plat_CreateWindow(desc, &error);
  ASSERT_NE(m_window, nullptr) << error;
  m_record.Plugin_SetWindow(m_window, nullptr, nullptr);
  ASSERT_TRUE(m_record.VideoPlugin_CreateDevice(false, false, false));
  SoftTest_TakeLog();
}

void SoftDeviceTest::TearDown()
{
  m_record.VideoPlugin_DestroyDevice();
  m_record.Plugin_SetWindow(nullptr, nullptr, nullptr);
  Plat_DestroyWindow(m_window);
  m_window = nullptr;
  // Every test starts from the state a freshly loaded library has.
  g_soft = SSoftRenderer{};
}

uint32_t SoftDeviceTest::Pixel(uint32_t x, uint32_t y) const
{
  // Rows are stored bottom up: at a height of 480, screen row 0 is stored row 479.
  uint32_t v;
  std::memcpy(&v, &g_soft.backBuffer[(size_t{g_soft.height - 1 - y} * g_soft.width + x) * 4], 4);
  return v;
}

void SoftDeviceTest::FillBackBuffer(uint32_t value)
{
  for (size_t i = 0; i < g_soft.backBuffer.size(); i += 4)
    std::memcpy(&g_soft.backBuffer[i], &value, 4);
}

// A test fixture: an offscreen window, the fake host's log, and a layer context on the window.
#pragma once

#include "gl_on_d3d12/dx12gl_context.h"
#include "gl_on_d3d12/dx12gl_entries.h"
#include "platform/message.h"
#include "platform/test_support.h"
#include "platform/window.h"
#include "testing/fake_host/fake_host.h"

#include <gtest/gtest.h>

#include <vector>

constexpr uint32_t kGlColorBufferBit = 0x4000;

// Shared by the layer's test suites through aliases such as LayerFrameTest. SetUp makes only the
// window, so a test can set the buffering globals before it calls CreateContext.
class LayerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    FakeHost_Reset();
    Dx12Gl_SetHostApi(FakeHost_GetApi());
    gDx12GlError = 0;
    m_window = MakeWindow(320, 240);
    ASSERT_NE(m_window, nullptr);
  }

  void TearDown() override
  {
    // The context goes before the window it presents to. A test that releases its own context sets
    // m_ctx to null, so it is not released twice here.
    Dx12Gl_ReleaseContext(m_ctx);
    m_ctx = nullptr;
    // These globals outlive the fixture, so a test that set them would otherwise change the next
    // one.
    gDx12GlFloatBackBuffer = 0;
    gDx12GlSingleBuffered = 0;
    Plat_DestroyWindow(m_window);
    Dx12Gl_SetHostApi(nullptr);
  }

  static SPlatWindow* MakeWindow(int width, int height)
  {
    SPlatWindowDesc desc;
    desc.utf8Title = "layer test";
    desc.width = width;
    desc.height = height;
    SPlatWindow* window = Plat_CreateWindow(desc, nullptr);
    Plat_PumpMessages();
    return window;
  }

  // A failed ASSERT leaves only this function, not the test that called it.
  void CreateContext()
  {
    m_ctx = Dx12Gl_CreateContext(m_window);
    ASSERT_NE(m_ctx, nullptr);
    gDx12GlCurrent = m_ctx;
  }

  // One frame as the renderer makes it: clear to `rgba`, submit, present.
  void ClearAndPresent(const float rgba[4])
  {
    Dx12Gl_glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    Dx12Gl_glClear(kGlColorBufferBit);
    ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  }

  struct SFrame
  {
    std::vector<uint8_t> rgba;
    int width = 0;
    int height = 0;
  };

  SFrame LastFrame()
  {
    SFrame f;
    EXPECT_TRUE(Plat_GetLastPresentedFrame(m_window, &f.rgba, &f.width, &f.height));
    return f;
  }

  // Every pixel holds `expected`; the first that does not is named.
  static ::testing::AssertionResult AllPixelsAre(const SFrame& f, const uint8_t expected[4])
  {
    // Without this check an empty frame would pass, since the loop below would compare nothing.
    if (f.rgba.empty())
      return ::testing::AssertionFailure() << "no frame";
    // Steps one RGBA pixel at a time and compares exactly, with no tolerance. At width 320, byte
    // 1280 is reported as pixel 320, the first of the second row.
    for (size_t i = 0; i + 4 <= f.rgba.size(); i += 4)
      for (int c = 0; c < 4; ++c)
        if (f.rgba[i + c] != expected[c])
          return ::testing::AssertionFailure() << "pixel " << i / 4 << " channel " << c << " is "
                                               << int(f.rgba[i + c]) << ", wanted " << int(expected[c]);
    return ::testing::AssertionSuccess();
  }

  SPlatWindow* m_window = nullptr;
  CGlD3D12Context* m_ctx = nullptr;
};

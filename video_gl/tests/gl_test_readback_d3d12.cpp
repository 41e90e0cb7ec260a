// The read-back helpers of the renderer's tests on the Direct3D 12 build. The layer has no
// glReadPixels; the window's picture is what its swap chain presents, so a read presents what was
// drawn since the last one and keeps the picture for the reads that follow before the next draw.
#include "video_gl/tests/gl_test_support.h"

#include "gl_on_d3d12/dx12gl_context.h"
#include "platform/test_support.h"
#include "platform/window.h"

#include <cstring>

namespace
{
std::vector<uint8_t> s_window;
int s_windowW = 0;
int s_windowH = 0;
} // namespace

bool GlTest_AnswersQueries()
{
  return false;
}

bool GlTest_HasCompatibilityDevice()
{
  return false;
}

uint32_t GlTest_WindowFlags()
{
  return 0;
}

std::vector<uint8_t> GlTest_ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, int32_t)
{
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4, 0);
  if (gDx12GlCurrent != nullptr && gDx12GlCurrent->pipelineKey.framebuffer != 0)
  {
    ADD_FAILURE() << "only the window is read back on the Direct3D 12 build, not framebuffer "
                  << gDx12GlCurrent->pipelineKey.framebuffer;
    return out;
  }
  // A frame the layer has begun holds draws not yet presented. (Any entry begins one, so a query
  // between two reads makes the second read present a new frame.)
  if (gDx12GlCurrent != nullptr && gDx12GlCurrent->frameBegun)
  {
    EXPECT_EQ(Dx12Gl_Present(gDx12GlCurrent), S_OK);
    EXPECT_TRUE(Plat_GetLastPresentedFrame(GlTest_SharedWindow(), &s_window, &s_windowW, &s_windowH));
  }
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c)
    {
      const int32_t sx = x + c, sy = y + r;
      if (sx < 0 || sy < 0 || sx >= s_windowW || sy >= s_windowH)
      {
        ADD_FAILURE() << "pixel " << sx << "," << sy << " is outside the presented " << s_windowW << " x " << s_windowH;
        return out;
      }
      std::memcpy(&out[(static_cast<size_t>(r) * w + c) * 4], &s_window[(static_cast<size_t>(sy) * s_windowW + sx) * 4], 4);
    }
  return out;
}

std::vector<uint8_t> GlTest_ReadTexture(uint32_t, int32_t, uint32_t, int32_t* w, int32_t* h)
{
  ADD_FAILURE() << "textures are not read back on the Direct3D 12 build";
  *w = *h = 0;
  return {};
}

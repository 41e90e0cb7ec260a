// The read-back helpers of the renderer's tests on the OpenGL build: glReadPixels and glGetTexImage.
#include "video_gl/tests/gl_test_support.h"

#include "platform/window.h"

#include <cstring>

// Answers the renderer tests' questions by asking the live GL context through g_gl at each call;
// nothing is cached here, so a device must be open and its context current. The texture helpers
// bind the texture to unit 0 first, because the queries that follow read whatever is bound there,
// and leave it bound. Pixel reads turn GL's bottom-up rows into the top-down rows the tests
// expect.
bool GlTest_AnswersQueries()
{
  return true;
}

uint32_t GlTest_BoundFramebuffer()
{
  // If the query writes nothing, the result is 0xFFFFFFFF rather than 0, which would pass for the
  // window.
  GLint bound = -1;
  g_gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
  return static_cast<uint32_t>(bound);
}

std::array<int32_t, 2> GlTest_ViewportSize()
{
  GLint viewport[4] = {};
  g_gl.glGetIntegerv(GL_VIEWPORT, viewport);
  return {viewport[2], viewport[3]};
}

SGlTestScissor GlTest_Scissor()
{
  SGlTestScissor s;
  s.enabled = g_gl.glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
  GLint box[4] = {};
  g_gl.glGetIntegerv(GL_SCISSOR_BOX, box);
  s.box = {box[0], box[1], box[2], box[3]};
  return s;
}

bool GlTest_HasCompatibilityDevice()
{
  return true;
}

uint32_t GlTest_WindowFlags()
{
  return PlatWindow_OpenGL;
}

std::vector<uint8_t> GlTest_ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, int32_t framebufferHeight)
{
  std::vector<uint8_t> bottomUp(static_cast<size_t>(w) * h * 4);
  g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Callers count y from the top and GL from the bottom: with a height of 480, y = 10 and h = 20,
  // the read starts at GL row 450.
  g_gl.glReadPixels(x, framebufferHeight - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  std::vector<uint8_t> topDown(bottomUp.size());
  const size_t row = static_cast<size_t>(w) * 4;
  for (int32_t r = 0; r < h; ++r)
    std::memcpy(&topDown[r * row], &bottomUp[(h - 1 - r) * row], row);
  return topDown;
}

std::vector<uint8_t> GlTest_ReadTexture(uint32_t texture, int32_t level, uint32_t format, int32_t* w, int32_t* h)
{
  GfxVideo_BindTexture(0, texture);
  g_gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, w);
  g_gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, h);
  const size_t channels = format == GL_RED ? 1 : 4;
  std::vector<uint8_t> pixels(static_cast<size_t>(*w) * *h * channels);
  // Rows must be packed without padding to fit the vector: a GL_RED level 2 texels wide has 2-byte
  // rows, which GL's default alignment of 4 would space 4 bytes apart.
  g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  g_gl.glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

SGlTestSampling GlTest_TextureSampling(uint32_t texture)
{
  GfxVideo_BindTexture(0, texture);
  SGlTestSampling s;
  g_gl.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s.wrapS);
  g_gl.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &s.wrapT);
  g_gl.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &s.minFilter);
  g_gl.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &s.magFilter);
  g_gl.glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS_EXT, &s.lodBias);
  return s;
}

int32_t GlTest_TextureLevelWidth(uint32_t texture, int32_t level)
{
  GfxVideo_BindTexture(0, texture);
  GLint w = -1;
  g_gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
  return w;
}

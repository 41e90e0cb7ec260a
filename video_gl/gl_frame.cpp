// The machine picture: upload into the frame texture, frame start, drawing into a rectangle, present.
#include "plugin_api/plugin_record.h"
#include "video_gl/gl_host.h"
#include "video_gl/gl_renderer.h"
#include "video_gl/gl_texture_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Two triangles over the corners in the order DrawFrameQuad lists them: 0-1-3 and 3-1-2 share the
// diagonal 1-3. Both wind the same way, which matters because GfxVideo_DrawFrame turns on face
// culling: with mixed winding, half the picture would vanish.
constexpr uint16_t kQuadIndices[6] = {0, 1, 3, 3, 1, 2};

// Works on whichever texture is bound, so the frame texture must be bound first. *stored mirrors
// the value GL holds for that texture and saves a repeated call.
void SetFilter(GLenum which, int32_t* stored, int32_t filter)
{
  if (*stored == filter)
    return;
  g_gl.glTexParameteri(GL_TEXTURE_2D, which, filter);
  *stored = filter;
}

// New frame size: texture size, fractions, staging buffer, storage and wrap mode.
void ResizeFrame(uint32_t width, uint32_t height)
{
  g_gfx.frameWidth = width;
  g_gfx.frameHeight = height;
  // With NPOT textures the texture has the frame's own size and both fractions are 1. If a 640 x
  // 480 frame is padded to 1024 x 512, the fractions are 0.625 and 0.9375, the part of the texture
  // the picture fills.
  g_gfx.texWidth = g_gfx.caps.npot ? width : GfxTex_NextPowerOfTwo(width);
  g_gfx.texHeight = g_gfx.caps.npot ? height : GfxTex_NextPowerOfTwo(height);
  g_gfx.uFraction = g_gfx.texWidth ? static_cast<float>(width) / static_cast<float>(g_gfx.texWidth) : 0.0f;
  g_gfx.vFraction = g_gfx.texHeight ? static_cast<float>(height) / static_cast<float>(g_gfx.texHeight) : 0.0f;
  // An empty staging buffer tells GfxVideo_UploadFrame to hand the caller's pixels straight to GL;
  // the swap also frees the memory, which clear() would not. A padded texture gets a zeroed
  // buffer, so the area outside the picture is transparent black.
  if (g_gfx.texWidth == width && g_gfx.texHeight == height)
    std::vector<uint8_t>().swap(g_gfx.staging);
  else
    g_gfx.staging.assign(static_cast<size_t>(g_gfx.texWidth) * g_gfx.texHeight * 4, 0);
  g_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(g_gfx.texWidth),
                    static_cast<GLsizei>(g_gfx.texHeight), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // No GL filter has the value -1, so the next SetFilter calls are sure to reach GL.
  g_gfx.minFilter = g_gfx.magFilter = -1;
  const GLint wrap = g_gfx.caps.shaders ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

// Draws the batches first and the frame over them. A returned source target collects both and is
// then placed in the main target; with no source target the frame is drawn directly.
void DrawBatchesAndEffect(const float uvs[8], const float colours[16], float x0, float y0, float w, float h,
                          uint32_t alignMode)
{
  const bool effectActive = GfxVideo_EffectActive();
  bool blendLeftOn = false;
  CGfxFBO* source = GfxVideo_DrawMachineBatches(&blendLeftOn, g_gfx.multisampleCount, effectActive, x0, y0, w, h);
  if (source)
  {
    // The frame goes over the batches in the source target, which the effect reads top row first:
    // upside down for OpenGL, as drawn where targets store their top row first.
    if (kGfxBackend.renderTargetsTopRowFirst)
    {
      GfxVideo_DrawFrameQuad(uvs, colours, x0, y0, w, h);
    }
    else
    {
      // Swaps the top and bottom v, so the corners read (0, v), (u, v), (u, 0), (0, 0).
      const float mirrored[8] = {uvs[0], uvs[5], uvs[2], uvs[5], uvs[2], uvs[1], uvs[0], uvs[1]};
      // The rectangle is mirrored in the window height too: at height 1080, y0 = 100 and h = 800
      // give 180.
      GfxVideo_DrawFrameQuad(mirrored, colours, x0, static_cast<float>(g_gfx.height) - h - y0, w, h);
    }
    GfxVideo_BindMainTarget();
    // Blending was only wanted for laying the frame over the batches; what follows goes to the
    // main target unblended.
    if (blendLeftOn)
    {
      g_gl.glDisable(GL_BLEND);
      blendLeftOn = false;
    }
    const float sourceW = static_cast<float>(source->m_width);
    const float sourceH = static_cast<float>(source->m_height);
    float ax = x0;
    float ay = y0;
    // From here the rectangle stands for the whole source target, not the frame. Without a host ax
    // and ay keep x0 and y0, since the wrapper leaves them untouched.
    GfxHost_AlignInRect(&ax, &ay, alignMode, sourceW, sourceH, static_cast<float>(g_gfx.width),
                        static_cast<float>(g_gfx.height), 0.0f, 0.0f);
    x0 = std::floor(ax + 0.5f);
    y0 = std::floor(ay + 0.5f);
    w = sourceW;
    h = sourceH;
  }
  if (effectActive)
    GfxVideo_RunEffectPasses(uvs, colours, source, static_cast<float>(g_gfx.width), static_cast<float>(g_gfx.height),
                             x0, y0, w, h);
  else
    GfxVideo_DrawFrameQuad(uvs, colours, x0, y0, w, h);
  // Reached with blending still on only when there was no source target, where the frame was
  // blended directly over the batches.
  if (blendLeftOn)
    g_gl.glDisable(GL_BLEND);
}
} // namespace

// A null rgba still sizes the texture and sets its filters, but leaves its contents undefined.
void GfxVideo_UploadFrame(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t formatByte, uint32_t flags)
{
  if (!g_gfx.deviceExists)
    return;
  // A frame GL cannot hold would only raise GL errors and a huge staging buffer.
  if (width > static_cast<uint32_t>(g_gfx.maxTextureSize) || height > static_cast<uint32_t>(g_gfx.maxTextureSize))
    return;
  // The texture is made on the first upload, and again on the first one after
  // GfxVideo_ReleaseFrame.
  if (!g_gfx.frameTextureMade)
  {
    g_gl.glGenTextures(1, &g_gfx.frameTexture);
    g_gfx.frameTextureMade = true;
  }
  g_gfx.formatByte = formatByte;
  // Must come before ResizeFrame and SetFilter, which change the bound texture.
  GfxVideo_BindTexture(0, g_gfx.frameTexture);
  if (width != g_gfx.frameWidth || height != g_gfx.frameHeight)
    ResizeFrame(width, height);
  const int32_t filter = (flags & kUploadFrameNearest) ? GL_NEAREST : GL_LINEAR;
  SetFilter(GL_TEXTURE_MIN_FILTER, &g_gfx.minFilter, filter);
  SetFilter(GL_TEXTURE_MAG_FILTER, &g_gfx.magFilter, filter);
  const uint8_t* pixels = rgba;
  // Rows are spread out to the texture's pitch. For a 640 wide frame in a 1024 wide texture, 2560
  // bytes are copied per row and row 1 starts at byte 4096.
  if (!g_gfx.staging.empty() && rgba)
  {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const size_t pitch = static_cast<size_t>(g_gfx.texWidth) * 4;
    for (uint32_t row = 0; row < height; ++row)
      std::memcpy(g_gfx.staging.data() + row * pitch, rgba + row * rowBytes, rowBytes);
    pixels = g_gfx.staging.data();
  }
  g_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  g_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(g_gfx.texWidth),
                    static_cast<GLsizei>(g_gfx.texHeight), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

void GfxVideo_BeginFrame(double hostTimeMs, float hdrGamma, float hdrScale, float uiScaleFactor)
{
  if (!g_gfx.deviceExists)
    return;
  g_gfx.hostTimeMs = hostTimeMs;
  ++g_gfx.frameCounter;
  GfxVideo_BindMainTarget();
  GfxVideo_DisableTexturing(0);
  GfxVideo_BindTexture(0, 0);
  // Scale relative to a 480 line screen: a height of 1080 gives 2.25 times the host's factor. A
  // height of zero falls back to 1, so the scale does not become 0.
  g_gfx.uiScale = g_gfx.height > 0 ? static_cast<float>(g_gfx.height) / 480.0f * uiScaleFactor : 1.0f;
  // Clears the target bound above, so the bind has to come first.
  g_gl.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  g_gl.glClear(GL_COLOR_BUFFER_BIT);
  g_gfx.hdrGamma = hdrGamma;
  g_gfx.hdrScale = hdrScale;
  GfxVideo_SetOrthoProjection();
}

void GfxVideo_DrawFrameQuad(const float uvs[8], const float colours[16], float x, float y, float w, float h)
{
  // Corners run around the rectangle; uvs and colours must list their four entries in this same
  // order.
  const float positions[12] = {x, y, 0, x + w, y, 0, x + w, y + h, 0, x, y + h, 0};
  GfxVideo_EnableTexturing(0);
  GfxVideo_BindTexture(0, g_gfx.frameTexture);
  GfxVideo_DrawIndexed(6, kQuadIndices, 4, positions, uvs, colours);
}

void GfxVideo_DrawFrame(const float rect[4], uint32_t alignMode)
{
  if (!g_gfx.deviceExists || !rect)
    return;
  // Rounds the position to the nearest whole pixel, so 10.4 becomes 10 and 10.5 becomes 11. Width
  // and height are passed on unrounded.
  const float x0 = std::floor(rect[0] + 0.5f);
  const float y0 = std::floor(rect[1] + 0.5f);
  if (g_gfx.caps.shaders && g_gfx.activeUnit != 0)
  {
    g_gl.glActiveTextureARB(GL_TEXTURE0_ARB);
    g_gfx.activeUnit = 0;
  }
  g_gl.glEnable(GL_CULL_FACE);
  g_gl.glCullFace(GL_FRONT);
  g_gl.glDisable(GL_DEPTH_TEST);
  g_gl.glDepthMask(GL_FALSE);
  GfxVideo_SelectProgram(nullptr);
  // Before the first upload there is nothing to draw, but the GL state above has already been set.
  if (g_gfx.frameWidth == 0 || g_gfx.frameHeight == 0)
    return;
  GfxVideo_SetOrthoProjection();
  const float u = g_gfx.uFraction;
  const float v = g_gfx.vFraction;
  // Covers only the used part of a padded texture.
  const float uvs[8] = {0, 0, u, 0, u, v, 0, v};
  float colours[16];
  std::fill(colours, colours + 16, 1.0f);
  DrawBatchesAndEffect(uvs, colours, x0, y0, rect[2], rect[3], alignMode);
}

void GfxVideo_Present()
{
  if (!g_gfx.deviceExists)
    return;
  // With HDR output the frame was collected in an off-screen target; the HDR program draws it into
  // the window's framebuffer, number 0, before the swap.
  if (g_gfx.hdrTarget && g_gfx.hdrProgram)
  {
    g_gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    GfxVideo_SelectProgram(g_gfx.hdrProgram);
    GfxVideo_DrawFullscreenTexture(g_gfx.hdrTarget->m_colourTexture, false);
    GfxVideo_SelectProgram(nullptr);
  }
  // A single buffered context has no back buffer to swap, so waiting for GL to finish takes the
  // swap's place.
  if (g_gfx.singleBuffered && kGfxBackend.frontBufferForGpuSync)
    g_gl.glFinish();
  else
    GfxBackend_GetContextOps().swapBuffers(g_gfx.window, g_gfx.context);
}

void GfxVideo_ReleaseFrame()
{
  GfxVideo_DeleteTexture(g_gfx.frameTexture);
  g_gfx.frameTexture = 0;
  g_gfx.frameTextureMade = false;
  std::vector<uint8_t>().swap(g_gfx.staging);
  // Zero sizes make GfxVideo_DrawFrame skip drawing and force ResizeFrame on the next non-empty
  // upload, which rebuilds the storage of the new texture.
  g_gfx.frameWidth = g_gfx.frameHeight = 0;
  g_gfx.texWidth = g_gfx.texHeight = 0;
  g_gfx.uFraction = g_gfx.vFraction = 0.0f;
  g_gfx.formatByte = 0;
  g_gfx.frameCounter = 0;
  g_gfx.minFilter = g_gfx.magFilter = -1;
}

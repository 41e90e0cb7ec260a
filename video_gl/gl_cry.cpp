// CRY targets: batches in CRY colour draw their CRY values (Y, R, C) into a target of their own;
// batches that add into CRY values draw into the second target, reading the first. The values
// become colours only when the target is resolved through the lookup texture.
#include "tools/cry_table/cry_table.h"
#include "video_gl/gl_renderer.h"

namespace
{
// Keeps the CRY blend state in g_gfx.batch.cry from init to release. Init makes two render
// targets, three programs and the lookup texture, and marks the state usable once all three
// programs build. After drawing into the current target, a resolve either carries its content into
// the other target, so drawing goes on there while the first can be read, or writes it to the
// scratch or main target. A resolve needs the current target to exist, so init comes first.
constexpr int32_t kCryColourFormat = 7; // R8G8B8A8_UNORM
constexpr int32_t kCryDepthFormat = 22; // D24S8
constexpr int32_t kCryTableSide = 256;

bool BuildPair(std::shared_ptr<CGfxShaderPair>& slot, EGfxBuiltinShader vertex, EGfxBuiltinShader pixel)
{
  const SGfxShaderSource v = GfxBackend_GetBuiltinShader(vertex);
  const SGfxShaderSource p = GfxBackend_GetBuiltinShader(pixel);
  return GfxVideo_BuildShaderPair(slot, v.data, v.length, p.data, p.length, true);
}

void MakeLookupTexture(SGfxCryBlend& cry)
{
  g_gl.glGenTextures(1, &cry.lookupTexture);
  GfxVideo_BindTexture(0, cry.lookupTexture);
  g_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // kCryToRgba must supply 256 x 256 x 4 = 262144 bytes.
  g_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kCryTableSide, kCryTableSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, kCryToRgba);
  // Nearest filtering returns table entries as stored; linear filtering would mix the colours of
  // neighbouring entries.
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const GLint wrap = g_gfx.caps.shaders ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

uint32_t Width()
{
  return static_cast<uint32_t>(g_gfx.width);
}
uint32_t Height()
{
  return static_cast<uint32_t>(g_gfx.height);
}

// Straight source alpha over, no depth: how a whole target is copied or converted.
void SetCopyState()
{
  g_gl.glDisable(GL_DEPTH_TEST);
  g_gl.glDisable(GL_ALPHA_TEST);
  g_gl.glEnable(GL_BLEND);
  g_gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  g_gl.glDepthMask(GL_FALSE);
  GfxVideo_EnableTexturing(0);
}
} // namespace

// Only colour is resolved, not depth. Both paths leave the resolved framebuffer as the draw
// target, so the caller must bind its own destination afterwards.
void GfxVideo_ResolveMultisample(const CGfxFBO& target)
{
  if (!target.m_multisampled)
    return;
  if (GfxBackend_ResolveFramebuffer(target.m_framebuffer, target.m_msFramebuffer))
  {
    // Bound as the blit leaves it: the resolved framebuffer.
    g_gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target.m_framebuffer);
    return;
  }
  if (!g_gl.glBlitFramebufferEXT)
    return;
  const GLint w = static_cast<GLint>(target.m_width), h = static_cast<GLint>(target.m_height);
  g_gl.glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, target.m_msFramebuffer);
  g_gl.glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, target.m_framebuffer);
  g_gl.glBlitFramebufferEXT(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
}

void GfxVideo_InitCryBlend(int32_t samples)
{
  SGfxCryBlend& cry = g_gfx.batch.cry;
  cry.usable = false;
  if (g_gfx.caps.renderTargets && g_gfx.caps.shaders)
  {
    for (std::shared_ptr<CGfxFBO>& target : cry.targets)
    {
      // A target left from an earlier call is kept.
      if (target)
        continue;
      target = std::make_shared<CGfxFBO>(kCryColourFormat, kCryDepthFormat, kCryDepthFormat);
      target->m_colourSampler = SGfxSampler{2, 0, false};
    }
    // The chain stops at the first pair that fails, and usable stays false.
    const bool built = BuildPair(cry.lookup, EGfxBuiltinShader::DefaultVertex, EGfxBuiltinShader::CryLookupPixel) &&
                       BuildPair(cry.wrapAdd, EGfxBuiltinShader::CryVertex, EGfxBuiltinShader::CryWrapAddPixel) &&
                       BuildPair(cry.saturateAdd, EGfxBuiltinShader::CryVertex, EGfxBuiltinShader::CrySaturateAddPixel);
    if (built)
    {
      cry.usable = true;
      MakeLookupTexture(cry);
    }
  }
  cry.samples = samples;
  // Set even when nothing could be built: made says that init ran, usable says whether it
  // succeeded.
  cry.made = true;
}

void GfxVideo_ReleaseCryBlend()
{
  SGfxCryBlend& cry = g_gfx.batch.cry;
  GfxVideo_DeleteTexture(cry.lookupTexture);
  // The null test matters because an empty slot would equal a null current program. Selecting the
  // default drops the renderer's shared reference, so the reset below can let the program go.
  if (g_gfx.currentProgram && (g_gfx.currentProgram == cry.lookup || g_gfx.currentProgram == cry.wrapAdd ||
                               g_gfx.currentProgram == cry.saturateAdd))
    GfxVideo_SelectProgram(nullptr);
  cry = SGfxCryBlend{};
}

bool GfxVideo_BindCryTarget(int32_t index)
{
  SGfxCryBlend& cry = g_gfx.batch.cry;
  CGfxFBO* target = cry.targets[index].get();
  if (!target || !target->Bind(Width(), Height(), static_cast<uint32_t>(std::max(cry.samples, 0))))
    return false;
  // Only the first bind clears; later ones keep what was drawn, until the flag is reset.
  if (!cry.boundThisCall[index])
  {
    g_gl.glClearColor(0, 0, 0, 0);
    g_gl.glClearDepth(1.0);
    g_gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    cry.boundThisCall[index] = true;
  }
  return true;
}

void GfxVideo_ResolveCryTarget(bool continueInOther, bool scratchInUse, int32_t samples)
{
  SGfxCryBlend& cry = g_gfx.batch.cry;
  // Taken before current flips, so it still names the target being read.
  CGfxFBO& previous = *cry.targets[cry.current];
  if (cry.samples != 0)
    GfxVideo_ResolveMultisample(previous);
  if (continueInOther)
  {
    // Flips between 0 and 1. The bind comes before SetCopyState because its first-use clear
    // includes depth, and glClear obeys the depth mask that SetCopyState turns off.
    cry.current ^= 1;
    GfxVideo_BindCryTarget(cry.current);
  }
  else if (!scratchInUse || !g_gfx.batch.scratch->Bind(Width(), Height(), static_cast<uint32_t>(samples)))
  {
    // Also the fallback when binding the scratch target fails.
    GfxVideo_BindMainTarget();
  }
  SetCopyState();
  if (continueInOther || (g_gfx.rendererFlags & kGfxFlagCryUnconverted))
  {
    // The default program copies the CRY values without the lookup, as the other target must still
    // hold CRY.
    GfxVideo_SelectProgram(nullptr);
    GfxVideo_DrawFullscreenTexture(previous.m_colourTexture, false);
    if (continueInOther)
      return;
  }
  else
  {
    GfxVideo_SelectProgram(cry.lookup);
    GfxVideo_EnableTexturing(1);
    GfxVideo_BindTexture(1, cry.lookupTexture);
    GfxVideo_DrawFullscreenTexture(previous.m_colourTexture, false);
  }
  GfxVideo_BindTexture(1, 0);
  GfxVideo_DisableTexturing(1);
  GfxVideo_EnableTexturing(0);
  GfxVideo_SelectProgram(nullptr);
}

// Slot 100 and the machine batch pass of slot 10: the batches are gathered into runs of equal
// state by the shared run builder; each new state is applied here, CRY target switches included.
//
// Beyond the slot contract, for safety: slot 100's ranges are used only when first <= last, and
// an input's texels only with a size of 1 to the maximum texture size.
#include "video_gl/gl_host.h"
#include "video_gl/gl_renderer.h"
#include "video_gl/gl_texture.h"
#include "video_gl/gl_texture_data.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int32_t kScratchColourFormat = 7;
constexpr int32_t kScratchDepthFormat = 22;

// Rejects a null range and null ends. Equal ends pass as an empty range.
template<typename T> bool RangeOk(const SRange<T>* range)
{
  return range && range->first && range->last && range->first <= range->last;
}

void ReleaseImages()
{
  // Handles supplied by the machine are skipped, as only textures made by MakeImageTexture belong
  // to this list.
  for (SGfxImage& image : g_gfx.batch.images)
  {
    if (image.texture && !image.provided)
      GfxVideo_DestroyTexture(image.texture);
  }
  g_gfx.batch.images.clear();
}

// Texels resampled to powers of two by nearest sampling, for contexts without npot textures.
std::vector<uint8_t> PowerOfTwoTexels(const SMachineImageInput& in, uint32_t* w, uint32_t* h)
{
  *w = GfxTex_NextPowerOfTwo(in.width);
  *h = GfxTex_NextPowerOfTwo(in.height);
  std::vector<uint8_t> out(static_cast<size_t>(*w) * *h * 4);
  for (uint32_t i = 0; i < *h; ++i)
  {
    // The product is taken in 64 bits so that it cannot overflow before the division. Stretching 3
    // rows to 4 reads source rows 0, 0, 1, 2.
    const uint32_t sy = std::min(static_cast<uint32_t>(static_cast<uint64_t>(i) * in.height / *h), in.height - 1);
    for (uint32_t j = 0; j < *w; ++j)
    {
      const uint32_t sx = std::min(static_cast<uint32_t>(static_cast<uint64_t>(j) * in.width / *w), in.width - 1);
      std::copy_n(in.texels + (static_cast<size_t>(sy) * in.width + sx) * 4, 4,
                  &out[(static_cast<size_t>(i) * *w + j) * 4]);
    }
  }
  return out;
}

SGfxTextureHandle* MakeImageTexture(const SMachineImageInput& in)
{
  const uint32_t maxSide = static_cast<uint32_t>(std::max(g_gfx.maxTextureSize, 1));
  // Null here is not fatal: the caller still stores an entry for the image, only without a
  // texture.
  if (!in.texels || in.width == 0 || in.height == 0 || in.width > maxSide || in.height > maxSide)
    return nullptr;
  const uint32_t flags = in.linear ? 0 : kTextureFlagNearest;
  SGfxTextureHandle* handle = nullptr;
  bool made = false;
  if (!g_gfx.caps.npot &&
      (GfxTex_NextPowerOfTwo(in.width) != in.width || GfxTex_NextPowerOfTwo(in.height) != in.height))
  {
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> texels = PowerOfTwoTexels(in, &w, &h);
    made = GfxVideo_CreateTexture(&handle, texels.data(), kTextureTypeRGBA8, w, h, 1, flags);
  }
  else
  {
    made = GfxVideo_CreateTexture(&handle, in.texels, kTextureTypeRGBA8, in.width, in.height, 1, flags);
  }
  return made ? handle : nullptr;
}

// The drawing state of one pass, as GL has it.
struct SPass
{
  SBatchRunState state;
  bool inCryTarget = false;
  // The CRY add bits whose program and second texture are now bound, or 0 when there are none.
  // ApplyState leaves add batches out while this is 0, and the end of the pass uses it to know
  // whether unit 1 must be released.
  uint32_t cryBlend = 0;
  int32_t samples = 0;
  bool scratchInUse = false;
};

// Mode 0 turns blending off, 1 is ordinary alpha blending and 2 adds source to target. Other
// values leave GL's blending as it is.
void SetBlend(int32_t mode)
{
  if (mode == 0)
  {
    g_gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    g_gl.glDisable(GL_BLEND);
  }
  else if (mode == 1)
  {
    g_gl.glEnable(GL_BLEND);
    g_gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  else if (mode == 2)
  {
    g_gl.glEnable(GL_BLEND);
    g_gl.glBlendFunc(GL_ONE, GL_ONE);
  }
}

// What a whole-target copy left in GL.
void AfterCopy(SPass& pass)
{
  pass.state.depthTest = false;
  pass.state.alphaTest = false;
  pass.state.blendMode = 1;
  pass.state.depthWrite = false;
  pass.state.textured = true;
  pass.state.imageIndex = -1;
}

void EndCryBlend(SPass& pass)
{
  GfxVideo_BindTexture(1, 0);
  GfxVideo_DisableTexturing(1);
  pass.cryBlend = 0;
}

// Moves the pass into, between or out of the CRY targets. For runs with flags 4, then 5, then 0:
// the first binds target 0; the second resolves it, goes on in target 1 and selects the wrap
// program, which reads target 0's texture; the third resolves into the scratch or main target and
// drops the program.
void ApplyCry(SPass& pass, const SBatchRunState& want)
{
  SGfxCryBlend& cry = g_gfx.batch.cry;
  // Targets made for another sample count cannot serve this pass. They are released even for a
  // state without CRY flags, but made again only when a state has some.
  if (cry.made && cry.samples != pass.samples)
    GfxVideo_ReleaseCryBlend();
  if (want.flags != 0)
  {
    if (!cry.made)
      GfxVideo_InitCryBlend(pass.samples);
    if (cry.usable)
    {
      // Batches that add draw into target 1 and other CRY batches into target 0, because a shader
      // cannot reliably read the texture it is drawing into.
      const int32_t wanted = (want.flags & kBatchFlagsCryAdd) ? 1 : 0;
      if (pass.inCryTarget && cry.current != wanted)
      {
        // Has to run before cry.current changes, since the resolve takes its source from the
        // current index.
        GfxVideo_ResolveCryTarget(true, pass.scratchInUse, pass.samples);
        AfterCopy(pass);
      }
      cry.current = wanted;
      // If the bind fails, inCryTarget stays false: plain CRY batches are then converted on the
      // CPU and add batches are left out.
      if (!pass.inCryTarget && GfxVideo_BindCryTarget(cry.current))
        pass.inCryTarget = true;
    }
  }
  else if (pass.inCryTarget)
  {
    GfxVideo_ResolveCryTarget(false, pass.scratchInUse, pass.samples);
    AfterCopy(pass);
    pass.inCryTarget = false;
  }
  const uint32_t add = want.flags & kBatchFlagsCryAdd;
  // With the hide flag set, cryBlend becomes 0 below, which is what makes ApplyState leave the
  // batch out.
  if (add && pass.inCryTarget && !(g_gfx.rendererFlags & kGfxFlagHideCryAdds))
  {
    GfxVideo_EnableTexturing(1);
    GfxVideo_BindTexture(1, cry.targets[0]->m_colourTexture);
    GfxVideo_SelectProgram((add & kBatchFlagCryAddSaturate) ? cry.saturateAdd : cry.wrapAdd);
    pass.cryBlend = add;
  }
  else if (add)
  {
    pass.cryBlend = 0;
  }
  else if (pass.cryBlend)
  {
    EndCryBlend(pass);
    GfxVideo_SelectProgram(nullptr);
  }
}

SBatchRunPlan ApplyState(const SBatchRunState& want, void* user)
{
  SPass& pass = *static_cast<SPass*>(user);
  // Comes first because a target switch draws a whole-target copy that changes blending, depth and
  // texturing. All of these are set again below without comparing to the old state, so the copy's
  // leftovers do not reach the run.
  ApplyCry(pass, want);
  if (want.textured)
    GfxVideo_EnableTexturing(0);
  else
    GfxVideo_DisableTexturing(0);
  if (want.depthTest)
    g_gl.glEnable(GL_DEPTH_TEST);
  else
    g_gl.glDisable(GL_DEPTH_TEST);
  if (want.alphaTest)
  {
    g_gl.glAlphaFunc(GL_GREATER, 0.5f);
    g_gl.glEnable(GL_ALPHA_TEST);
  }
  else
  {
    g_gl.glDisable(GL_ALPHA_TEST);
  }
  SetBlend(want.blendMode);
  g_gl.glDepthMask(want.depthWrite ? GL_TRUE : GL_FALSE);
  if (want.textured)
  {
    const SGfxImage& image = g_gfx.batch.images[static_cast<size_t>(want.imageIndex)];
    if (image.texture)
      GfxVideo_BindTexture(0, GfxVideo_GetTextureId(image.texture));
  }
  pass.state = want;
  SBatchRunPlan plan;
  // Without a CRY target, flags of 1 or 2 leave the run out, as the add needs the shader, while
  // flags of 4 still draw with colours converted on the CPU. Inside the target the colour words
  // stay CRY, and the resolve converts them.
  plan.leaveOut = (want.flags & kBatchFlagsCryAdd) && pass.cryBlend == 0;
  plan.cryToRgb = (want.flags & kBatchFlagCryColour) && !pass.inCryTarget;
  return plan;
}

void DrawRun(const SBatchRun& run, void*)
{
  GfxVideo_DrawIndexed(static_cast<int32_t>(run.indices.size()), run.indices.data(),
                       static_cast<int32_t>(run.VertexCount()), run.positions.data(), run.uvs.data(),
                       run.colours.data());
}

void SetScissor(float x0, float y0, float w, float h)
{
  // GL counts rows from the bottom, while y0 counts from the top. With height 480, y0 40 and h 400
  // this is 40.5, cut to 40; the half rounds to the nearest row, and results under 1 become 0 so
  // the origin is never negative.
  const float bottom = static_cast<float>(g_gfx.height) - (y0 + h) + 0.5f;
  g_gl.glScissor(static_cast<GLint>(x0), bottom < 1.0f ? 0 : static_cast<GLint>(bottom), static_cast<GLsizei>(w),
                 static_cast<GLsizei>(h));
  g_gl.glEnable(GL_SCISSOR_TEST);
}

// The scratch target with the host's backdrop in it; false when batches draw straight through.
bool BeginScratch(SPass& pass, bool effectActive, uint32_t* scratchSamples)
{
  // A scratch target is needed for multisampling, or when an effect wants the picture as a
  // texture. With neither, batches go straight to the bound target.
  const bool multisample = pass.samples >= 1 && g_gfx.caps.multisample;
  *scratchSamples = multisample ? static_cast<uint32_t>(pass.samples) : 0;
  if (!multisample && !effectActive)
    return false;
  SGfxBatchState& b = g_gfx.batch;
  if (!b.scratch)
    b.scratch = std::make_shared<CGfxFBO>(kScratchColourFormat, kScratchDepthFormat, kScratchDepthFormat);
  if (effectActive && !b.effectSource)
    b.effectSource = std::make_shared<CGfxFBO>(kScratchColourFormat);
  if (!b.scratch->Bind(static_cast<uint32_t>(g_gfx.width), static_cast<uint32_t>(g_gfx.height), *scratchSamples))
  {
    // The failed bind may have left another target bound, so the main one is restored before
    // batches are drawn directly.
    GfxVideo_BindMainTarget();
    return false;
  }
  // glClear obeys the scissor, and the clear and backdrop must cover the whole target. Disabling
  // the test keeps the rectangle, so enabling it again below is enough.
  g_gl.glDisable(GL_SCISSOR_TEST);
  g_gl.glClearColor(0, 0, 0, 0);
  g_gl.glClearDepth(1.0);
  g_gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  GfxHost_DrawUIBackdrop();
  if (b.scissorToTarget)
    g_gl.glEnable(GL_SCISSOR_TEST);
  return true;
}

CGfxFBO* EndScratch(bool effectActive, uint32_t scratchSamples)
{
  SGfxBatchState& b = g_gfx.batch;
  // The copy below samples the colour texture, which holds the multisampled picture only after
  // this resolve.
  if (scratchSamples > 0)
    GfxVideo_ResolveMultisample(*b.scratch);
  CGfxFBO* result = nullptr;
  // With an effect the picture goes into effectSource, which is returned and stays owned by the
  // batch state. Without one, or when the bind fails, it is drawn to the main target and null is
  // returned.
  if (effectActive && b.effectSource &&
      b.effectSource->Bind(static_cast<uint32_t>(g_gfx.width), static_cast<uint32_t>(g_gfx.height), 0))
  {
    g_gl.glClearColor(0, 0, 0, 0);
    g_gl.glClear(GL_COLOR_BUFFER_BIT);
    result = b.effectSource.get();
  }
  else
  {
    GfxVideo_BindMainTarget();
  }
  GfxVideo_SelectProgram(nullptr);
  GfxVideo_DrawFullscreenTexture(b.scratch->m_colourTexture, effectActive);
  return result;
}
} // namespace

void GfxVideo_SetImageInputs(const SMachineDrawBatchRange* batches, const SMachineImageInputRange* inputs,
                             bool scissorToTarget)
{
  ReleaseImages();
  SGfxBatchState& b = g_gfx.batch;
  b.batches.clear();
  b.scissorToTarget = scissorToTarget;
  if (RangeOk(batches))
    b.batches.assign(batches->first, batches->last);
  // Batches are kept even without a device, but textures need one, so the image list then stays
  // empty and the batches count as untextured.
  if (!RangeOk(inputs) || !g_gfx.deviceExists)
    return;
  // Each input gets one entry in input order, even if its texture could not be made, because
  // batches refer to images by position.
  for (const SMachineImageInput* in = inputs->first; in != inputs->last; ++in)
  {
    if (in->texture)
      b.images.push_back({const_cast<SGfxTextureHandle*>(in->texture), in->alphaTest != 0, true, in->cry != 0});
    else
      b.images.push_back({MakeImageTexture(*in), in->alphaTest != 0, false, in->cry != 0});
  }
}

void GfxVideo_ReleaseBatches()
{
  GfxVideo_ReleaseCryBlend();
  g_gfx.batch.scratch.reset();
  g_gfx.batch.effectSource.reset();
  ReleaseImages();
  g_gfx.batch.batches.clear();
}

CGfxFBO* GfxVideo_DrawMachineBatches(bool* blendLeftOn, int32_t samples, bool effectActive, float x0, float y0, float w,
                                     float h)
{
  SGfxBatchState& b = g_gfx.batch;
  // Returns before any GL call, so blendLeftOn is not written either.
  if (b.batches.empty())
    return nullptr;
  if (b.scissorToTarget)
    SetScissor(x0, y0, w, h);
  SPass pass;
  pass.samples = samples;
  uint32_t scratchSamples = 0;
  pass.scratchInUse = BeginScratch(pass, effectActive, &scratchSamples);
  // Makes each CRY target clear itself the first time this pass binds it, so nothing remains from
  // the last frame.
  b.cry.boundThisCall[0] = b.cry.boundThisCall[1] = false;
  GfxVideo_DisableTexturing(0);
  g_gl.glEnable(GL_DEPTH_TEST);
  // glClear skips depth while depth writes are masked, so the mask must be on before the clear
  // below. The clear acts on the scratch target if one was bound above.
  g_gl.glDepthMask(GL_TRUE);
  g_gl.glClearDepth(1.0);
  g_gl.glClear(GL_DEPTH_BUFFER_BIT);
  g_gl.glDisable(GL_BLEND);
  std::vector<SBatchImage> images;
  images.reserve(b.images.size());
  // Same order and length as the image list, so an index accepted by the run builder is also valid
  // in ApplyState.
  for (const SGfxImage& image : b.images)
    images.push_back({image.alphaTest, image.cry});
  const SBatchFrame frame{x0, y0, w, h, false};
  GfxBatch_BuildRuns(b.batches.data(), b.batches.size(), images.data(), images.size(), frame,
                     {ApplyState, DrawRun, &pass});
  // If the last run was CRY, no later state change brings its picture out of the CRY target. This
  // must happen before EndScratch, which copies the scratch target this resolve draws into.
  if (pass.inCryTarget)
    GfxVideo_ResolveCryTarget(false, pass.scratchInUse, pass.samples);
  b.cry.current = 0;
  if (pass.cryBlend)
    EndCryBlend(pass);
  GfxVideo_EnableTexturing(0);
  g_gl.glDisable(GL_ALPHA_TEST);
  g_gl.glEnable(GL_BLEND);
  g_gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (blendLeftOn)
    *blendLeftOn = true;
  g_gl.glDisable(GL_DEPTH_TEST);
  g_gl.glDepthMask(GL_FALSE);
  // Switched off before EndScratch so that its full-screen copy is not clipped to the frame
  // rectangle.
  if (b.scissorToTarget)
    g_gl.glDisable(GL_SCISSOR_TEST);
  return pass.scratchInUse ? EndScratch(effectActive, scratchSamples) : nullptr;
}

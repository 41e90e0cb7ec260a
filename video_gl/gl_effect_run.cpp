// Running the screen effect over one frame, and the values its data providers deliver.
#include "video_gl/gl_effect.h"
#include "video_gl/gl_host.h"
#include "video_gl/gl_renderer.h"
#include "video_gl/gl_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Both lists cover the quad 0-1-2-3 with two triangles, in opposite vertex order. Mirroring the
// quad in y reverses its winding, and kIndicesB reverses it back: its first triangle is 3, 1, 0
// where kIndicesA has 0, 1, 3.
constexpr uint16_t kIndicesA[6] = {0, 1, 3, 3, 1, 2};
constexpr uint16_t kIndicesB[6] = {3, 1, 0, 2, 1, 3};
constexpr uint32_t kBlendNone = 0;
constexpr uint32_t kBlendAdditive = 2;

// The values index kSizes in GfxEffect_TypeSize, so both must keep the same order: kTypeFloat3 is
// 5, and kSizes[5] is 12 bytes.
enum : int32_t
{
  kTypeUint = 0,
  kTypeInt,
  kTypeBool,
  kTypeFloat,
  kTypeFloat2,
  kTypeFloat3,
  kTypeFloat4,
  kTypeFloat4x3,
  kTypeFloat4x4,
};

// The numbering goes on in the header with kGfxTexSourceNamedPass (2) and kGfxTexSourceNamedTex
// (3); new values must not collide with those.
enum : int32_t
{
  kTexUnfilteredScreen = 0,
  kTexPreviousPass,
};

enum : int32_t
{
  kSizeUnfilteredScreen = 0,
  kSizePreviousPass,
  kSizeTargetArea,
  kSizeBackbuffer,
  kSizeExplicit,
};

// Puts the reciprocals beside the size, so a shader gets the texel step without dividing: 640 by
// 480 gives {640, 480, 0.0015625, 0.0020833}.
void SizeVector(float out[4], float w, float h)
{
  out[0] = w;
  out[1] = h;
  out[2] = 1.0f / w;
  out[3] = 1.0f / h;
}

// The pass that owns the targets a pass draws into (itself unless it draws into a layer target).
int32_t TargetOwner(int32_t passIndex)
{
  const SGfxEffectState& fx = g_gfx.effect;
  // Layer targets only ever point backwards, so this ends within the pass count.
  for (size_t guard = 0; guard <= fx.passes.size(); ++guard)
  {
    if (!GfxEffect_InRange(passIndex, fx.passes.size()) || !fx.stack)
      return -1;
    // If pass 3 draws into pass 1 and pass 1 has its own targets, the walk goes 3, 1 and returns
    // 1.
    const int32_t layer = fx.stack->passes[static_cast<size_t>(passIndex)].layerIndex;
    if (layer < 0)
      return passIndex;
    passIndex = layer;
  }
  return -1;
}

// Where one axis of a pass's target is measured.
float Measure(uint32_t sizeType, float source, float previous, float area, float backbuffer)
{
  switch (sizeType)
  {
  case kSizeUnfilteredScreen: return source;
  case kSizePreviousPass: return previous;
  case kSizeTargetArea: return area;
  case kSizeBackbuffer: return backbuffer;
  // A measure of 1 makes the scale itself the size in pixels: scale 512 gives 512.
  case kSizeExplicit: return 1.0f;
  default: return previous;
  }
}

// The same rule CheckBlockProviders reports at load. GL refuses a glBufferSubDataARB that runs
// past the buffer's end, so such a provider is left out instead.
bool ProviderFits(const SScreenFXDataProvider& p, uint32_t bufferSize)
{
  const uint32_t size = GfxEffect_TypeSize(p.type);
  return size != 0 && p.offset >= 0 && static_cast<uint64_t>(p.offset) + size <= bufferSize;
}

// Writes into whatever is bound to GL_UNIFORM_BUFFER, so the caller binds ub.buffer first. Each
// value must be uploaded before the next is fetched, as they share ctx.scratch. Null data leaves
// the earlier bytes in place.
void WriteBufferProviders(SGfxEffectContext& ctx, const SScreenFXDataBlock& block, const SGfxUniformBuffer& ub)
{
  for (const SScreenFXDataProvider& p : block.providers)
  {
    if (!ProviderFits(p, ub.size))
      continue;
    const void* data = GfxVideo_GetProviderData(ctx, p);
    if (data)
      g_gl.glBufferSubDataARB(GL_UNIFORM_BUFFER, p.offset, GfxEffect_TypeSize(p.type), data);
  }
}

void SetLooseProvider(SGfxEffectContext& ctx, const SScreenFXDataProvider& p)
{
  if (p.location < 0)
    return;
  const void* data = GfxVideo_GetProviderData(ctx, p);
  if (!data)
    return;
  const auto* f = static_cast<const float*>(data);
  // The pass's program must be in use by now. Types without a case here, such as kTypeFloat4x3,
  // set nothing and are logged.
  switch (p.type)
  {
  case kTypeUint: g_gl.glUniform1ui(p.location, *static_cast<const uint32_t*>(data)); break;
  case kTypeInt: g_gl.glUniform1iARB(p.location, *static_cast<const int32_t*>(data)); break;
  case kTypeFloat: g_gl.glUniform1fvARB(p.location, 1, f); break;
  case kTypeFloat2: g_gl.glUniform2fvARB(p.location, 1, f); break;
  case kTypeFloat3: g_gl.glUniform3fvARB(p.location, 1, f); break;
  case kTypeFloat4: g_gl.glUniform4fvARB(p.location, 1, f); break;
  case kTypeFloat4x4: g_gl.glUniformMatrix4fvARB(p.location, 1, GL_FALSE, f); break;
  default: GfxHost_Log(1, "Invalid data type on provider '%s'.\n", p.name.c_str()); break;
  }
}

// Loose uniforms go to the program in use: make the selected one current now, not at the draw.
void UseSelectedProgram()
{
  if (!g_gfx.programDirty)
    return;
  g_gl.glUseProgramObjectARB(g_gfx.currentProgram ? g_gfx.currentProgram->GetProgram() : 0);
  g_gfx.programDirty = false;
}

uint32_t SourceTexture(const SGfxEffectContext& ctx)
{
  return ctx.source ? ctx.source->m_colourTexture : g_gfx.frameTexture;
}

uint32_t ProviderTexture(const SGfxEffectContext& ctx, const SScreenFXTextureProvider& t)
{
  const SScreenFXStack& stack = *g_gfx.effect.stack;
  switch (t.source)
  {
  case kTexUnfilteredScreen: return SourceTexture(ctx);
  // Starts as the source picture, so the first pass can read it too; each pass that draws replaces
  // it with its own target.
  case kTexPreviousPass: return ctx.previousTexture;
  case kGfxTexSourceNamedPass:
  {
    // parity flips after each run, so for a double-buffered pass altBuffer gives the picture of
    // the frame before. With a single target both choices give the same texture.
    const CGfxFBO* target = GfxEffect_PassTarget(t.refIndex, t.altBuffer);
    return target ? target->m_colourTexture : 0;
  }
  case kGfxTexSourceNamedTex:
  {
    if (!GfxEffect_InRange(t.refIndex, stack.textures.size()))
      return 0;
    const SGfxTextureHandle* handle = stack.textures[static_cast<size_t>(t.refIndex)].handle;
    return handle ? GfxVideo_GetTextureId(handle) : 0;
  }
  default: return 0;
  }
}

void BindPassTextures(const SGfxEffectContext& ctx, const SScreenFXPass& pass)
{
  for (const SScreenFXTextureProvider& t : pass.textureProviders)
  {
    // Units past what the hardware has would also run past the renderer's unit cache.
    if (t.resourceSlot < 0 || t.resourceSlot >= static_cast<int32_t>(g_gfx.imageUnitCount))
      continue;
    const uint32_t texture = ProviderTexture(ctx, t);
    if (texture == 0)
      continue;
    const auto unit = static_cast<uint32_t>(t.resourceSlot);
    GfxVideo_EnableTexturing(unit);
    GfxVideo_BindTexture(unit, texture);
  }
}

// Runs at every pass because passes share binding points and many values, such as the target size,
// change from pass to pass.
void UpdatePassBlocks(SGfxEffectContext& ctx, const SScreenFXPass& pass, const SGfxPassRecord& record)
{
  const uint32_t program = record.program->GetProgram();
  for (const SScreenFXDataBlock& block : pass.dataBlocks)
  {
    const SGfxUniformBuffer* ub = nullptr;
    if (block.type == kGfxBlockConstantBuffer && GfxEffect_InRange(block.rendererIndex, record.buffers.size()))
    {
      ub = &record.buffers[static_cast<size_t>(block.rendererIndex)];
      g_gl.glBindBufferARB(GL_UNIFORM_BUFFER, ub->buffer);
      g_gl.glBindBufferBase(GL_UNIFORM_BUFFER, ub->bindingPoint, ub->buffer);
      // A block the program does not use has no index to connect. Its buffer is still filled, but
      // the GL call, which would raise an error, is skipped.
      if (ub->blockIndex != GL_INVALID_INDEX)
        g_gl.glUniformBlockBinding(program, ub->blockIndex, ub->bindingPoint);
    }
    if (ub)
      WriteBufferProviders(ctx, block, *ub);
    else if (block.type == kGfxBlockLoose)
    {
      for (const SScreenFXDataProvider& p : block.providers)
        SetLooseProvider(ctx, p);
    }
  }
}

// What stays the same for all passes of one run. The two pointers are borrowed from the caller of
// GfxVideo_RunEffectPasses.
struct SRunArgs
{
  const float* uvs;
  const float* colours;
  float bw, bh, x, y, tw, th;
};

// Draws pass c; false when its target could not be bound (the run stops there).
bool RunPass(SGfxEffectContext& ctx, const SRunArgs& a, size_t c, bool* viewportAtBackbuffer)
{
  SGfxEffectState& fx = g_gfx.effect;
  SScreenFXStack& stack = *fx.stack;
  const SScreenFXPass& pass = stack.passes[c];
  SGfxPassRecord& record = fx.passes[c];
  // Judged by position, not by what gets drawn: if the final pass is skipped, no other pass takes
  // its place.
  const bool last = c + 1 == fx.passes.size();

  const auto sw = ctx.unfilteredScreenSize[0];
  const auto sh = ctx.unfilteredScreenSize[1];
  // Each axis has its own size type and scale. With the previous pass 320 wide and scaleX 2, m is
  // 640.
  const uint32_t m = GfxEffect_TargetExtent(Measure(pass.sizeTypeX, sw, ctx.previousPassSize[0], a.tw, a.bw),
                                            pass.scaleX, g_gfx.maxTextureSize);
  const uint32_t n = GfxEffect_TargetExtent(Measure(pass.sizeTypeY, sh, ctx.previousPassSize[1], a.th, a.bh),
                                            pass.scaleY, g_gfx.maxTextureSize);
  ctx.rtWidth = static_cast<float>(m);
  ctx.rtHeight = static_cast<float>(n);
  SizeVector(ctx.rtSize, ctx.rtWidth, ctx.rtHeight);
  ctx.sizeFractions[0] = ctx.rtWidth / a.bw;
  ctx.sizeFractions[1] = ctx.rtHeight / a.bh;
  ctx.sizeFractions[2] = ctx.rtWidth / a.tw;
  ctx.sizeFractions[3] = ctx.rtHeight / a.th;
  // Computed afresh from the frame counter, so one pass's modulus does not carry into the next.
  // Frame 125 with modulus 60 gives 5; a modulus of 0 means the plain count and must not reach the
  // division.
  uint32_t frames = static_cast<uint32_t>(g_gfx.frameCounter);
  if (pass.frameCountMod != 0)
    frames %= static_cast<uint32_t>(pass.frameCountMod);
  std::fill(ctx.frameCount, ctx.frameCount + 4, frames);

  if (last && !pass.forceViewportSize)
  {
    GfxVideo_ApplyOutputViewport();
    *viewportAtBackbuffer = true;
  }
  else
  {
    // A last pass at its own size sits in the output's lower left corner, where OpenGL's origin
    // is; where the viewport's y is its top edge, that corner starts n rows above the bottom.
    const GLint y = last && kGfxBackend.viewportFromTop ? g_gfx.height - static_cast<GLint>(n) : 0;
    // With a top-edge origin, a last pass 720 rows high in a 1080-row output gets y = 360. The
    // flag below tells the caller that the output viewport still has to be restored.
    g_gl.glViewport(0, y, static_cast<GLsizei>(m), static_cast<GLsizei>(n));
    *viewportAtBackbuffer = false;
  }

  GfxVideo_SelectProgram(record.program);
  // UpdatePassBlocks sets loose uniforms before the draw, so the selection cannot wait until then.
  UseSelectedProgram();
  const uint32_t program = record.program->GetProgram();
  // The buffers already sit at their binding points; what is set here is the program's own link
  // from its block index to that point.
  for (size_t j = 0; j < fx.commonBuffers.size() && j < record.commonBlockIndices.size(); ++j)
  {
    if (record.commonBlockIndices[j] != GL_INVALID_INDEX)
      g_gl.glUniformBlockBinding(program, record.commonBlockIndices[j], fx.commonBuffers[j].bindingPoint);
  }

  // Clears every target the pass owns before first use. Otherwise the other buffer of a
  // double-buffered pass could be read, or a blending pass could draw, over undefined contents.
  // Passes that draw into a layer own no targets.
  if (!record.initialised && pass.layerIndex < 0)
  {
    for (int32_t i = 0; i < record.targetCount; ++i)
    {
      if (record.targets[i] && record.targets[i]->Bind(m, n, 0))
      {
        g_gl.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        g_gl.glClear(GL_COLOR_BUFFER_BIT);
      }
    }
    record.initialised = true;
  }

  if (pass.blendMode != kBlendNone)
  {
    g_gl.glEnable(GL_BLEND);
    // Any other blend mode except kBlendNone, known or not, is drawn as ordinary alpha blending.
    if (pass.blendMode == kBlendAdditive)
      g_gl.glBlendFunc(GL_ONE, GL_ONE);
    else
      g_gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }

  CGfxFBO* target = nullptr;
  bool srgbOn = false;
  if (!last)
  {
    target = GfxEffect_PassTarget(static_cast<int32_t>(c), false);
    // Without a target the pass cannot draw. Blending is switched off and the main target bound
    // again before giving up, so that later drawing does not inherit this pass's state.
    if (!target || !target->Bind(m, n, 0))
    {
      if (pass.blendMode != kBlendNone)
        g_gl.glDisable(GL_BLEND);
      GfxVideo_BindMainTarget();
      return false;
    }
    // Makes GL encode linear colours to sRGB on writing; srgbOn makes sure it is switched off
    // again after this pass.
    if (target->m_srgb)
    {
      g_gl.glEnable(GL_FRAMEBUFFER_SRGB);
      srgbOn = true;
    }
  }
  else
    GfxVideo_BindMainTarget();

  BindPassTextures(ctx, pass);
  UpdatePassBlocks(ctx, pass, record);

  float positions[12];
  const uint16_t* indices = kIndicesA;
  if (last)
  {
    // A forced size spans the whole bw by bh area, other passes only the picture area. With x 240
    // and tw 1440 the quad runs from 240 to 1680.
    const float w = pass.forceViewportSize ? a.bw : a.tw;
    const float h = pass.forceViewportSize ? a.bh : a.th;
    const float x0 = pass.forceViewportSize ? 0.0f : a.x;
    const float y0 = pass.forceViewportSize ? 0.0f : a.y;
    const float quad[12] = {x0, y0, 0, x0 + w, y0, 0, x0 + w, y0 + h, 0, x0, y0 + h, 0};
    std::memcpy(positions, quad, sizeof(quad));
  }
  else if (stack.flipY != kGfxBackend.renderTargetsTopRowFirst)
  {
    // Between targets the picture stays the way up the stack's targets hold it.
    const float quad[12] = {0, 0, 0, a.bw, 0, 0, a.bw, a.bh, 0, 0, a.bh, 0};
    std::memcpy(positions, quad, sizeof(quad));
  }
  else
  {
    // Reached when flipY equals renderTargetsTopRowFirst: corner 0 now sits at bh instead of 0,
    // which turns the picture over in the target while the texture coordinates stay the same.
    const float quad[12] = {0, a.bh, 0, a.bw, a.bh, 0, a.bw, 0, 0, 0, 0, 0};
    std::memcpy(positions, quad, sizeof(quad));
    indices = kIndicesB;
  }
  GfxVideo_DrawIndexed(6, indices, 4, positions, a.uvs, a.colours);

  if (pass.blendMode != kBlendNone)
  {
    // Puts the alpha function back before blending goes off, so an additive pass does not leave
    // GL_ONE, GL_ONE behind.
    g_gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    g_gl.glDisable(GL_BLEND);
  }
  ctx.previousTexture = target ? target->m_colourTexture : 0;
  // The next pass measures from this. With a 320-wide source and two passes that each double the
  // previous size, the targets are 640 and then 1280 wide.
  SizeVector(ctx.previousPassSize, ctx.rtWidth, ctx.rtHeight);
  // Mipmap generation below works on the active unit, and activeUnit must follow GL or later unit
  // switches would be wrongly left out.
  if (g_gfx.caps.shaders && g_gfx.activeUnit != 0)
  {
    g_gl.glActiveTextureARB(GL_TEXTURE0_ARB);
    g_gfx.activeUnit = 0;
  }
  // The draw changed only the base level, so the smaller levels must be rebuilt before another
  // pass samples them.
  if (target && pass.genMips)
  {
    GfxVideo_BindTexture(0, target->m_colourTexture);
    g_gl.glGenerateMipmapEXT(GL_TEXTURE_2D);
  }
  if (srgbOn)
    g_gl.glDisable(GL_FRAMEBUFFER_SRGB);
  return true;
}
} // namespace

uint32_t GfxEffect_TypeSize(int32_t type)
{
  static constexpr uint32_t kSizes[] = {4, 4, 1, 4, 8, 12, 16, 48, 64};
  return GfxEffect_InRange(type, std::size(kSizes)) ? kSizes[type] : 0;
}

uint32_t GfxEffect_TargetExtent(float measure, float scale, int32_t maxTextureSize)
{
  const double limit = maxTextureSize > 0 ? maxTextureSize : 1;
  double v = static_cast<double>(measure) * static_cast<double>(scale);
  // Written as a negated test so that NaN, which fails every comparison, also ends up as 1.
  if (!(v >= 1.0))
    v = 1.0;
  // 333 times 0.5 is 166.5 and gives 167. The limit is applied while the value is still a double,
  // so a huge or infinite product never reaches the integer conversion.
  v = std::floor(v + 0.5);
  return static_cast<uint32_t>(std::min(v, limit));
}

CGfxFBO* GfxEffect_PassTarget(int32_t passIndex, bool altBuffer)
{
  const int32_t owner = TargetOwner(passIndex);
  if (owner < 0)
    return nullptr;
  const SGfxPassRecord& record = g_gfx.effect.passes[static_cast<size_t>(owner)];
  if (record.targetCount < 1)
    return nullptr;
  // With two targets and parity 1, the normal choice is target 1 and the alternate is target 0.
  // With one target the remainder is 0 for both.
  const uint32_t k = (g_gfx.effect.parity ^ (altBuffer ? 1u : 0u)) % static_cast<uint32_t>(record.targetCount);
  return record.targets[k].get();
}

// The result lives in ctx.scratch and is valid only until the next call with the same context.
// Callers take null as "leave the old value".
const void* GfxVideo_GetProviderData(SGfxEffectContext& ctx, const SScreenFXDataProvider& p)
{
  std::memset(ctx.scratch, 0, sizeof(ctx.scratch));
  const SScreenFXStack* stack = g_gfx.effect.stack;
  const void* from = nullptr;
  // Fits the four-component vectors most cases hand out; matrices and user options set their own
  // length.
  size_t bytes = 16;
  float vec[4];
  switch (p.source)
  {
  case 0:
    from = g_gfx.modelView;
    bytes = 64;
    break;
  case 1:
    GfxVideo_GetMVP();
    from = g_gfx.scalingOn ? g_gfx.scaledProjection : g_gfx.projection;
    bytes = 64;
    break;
  case 2:
    from = GfxVideo_GetMVP();
    bytes = 64;
    break;
  case 3: from = ctx.unfilteredScreenSize; break;
  case 4: from = ctx.previousPassSize; break;
  case 5: from = ctx.rtSize; break;
  case kGfxSourceNamedPassSize:
  {
    const CGfxFBO* target = GfxEffect_PassTarget(p.refIndex, false);
    // A width of all ones stands for a target that has no size yet, so there is nothing to report.
    if (!target || target->m_width == ~0u)
      return nullptr;
    SizeVector(vec, static_cast<float>(target->m_width), static_cast<float>(target->m_height));
    from = vec;
    break;
  }
  case kGfxSourceNamedTexSize:
  {
    if (!stack || !GfxEffect_InRange(p.refIndex, stack->textures.size()))
      return nullptr;
    const SScreenFXTexture& tex = stack->textures[static_cast<size_t>(p.refIndex)];
    if (!tex.handle || tex.width == 0 || tex.height == 0)
      return nullptr;
    SizeVector(vec, static_cast<float>(tex.width), static_cast<float>(tex.height));
    from = vec;
    break;
  }
  case 8: from = ctx.backbufferSize; break;
  case 9: from = ctx.targetAreaSize; break;
  case 10: from = ctx.targetAreaOffsets; break;
  case 11: from = ctx.sizeFractions; break;
  case 12: from = ctx.ratiosAndScales; break;
  case 13: from = ctx.time; break;
  case kGfxSourceUserOption:
  {
    if (!stack || !GfxEffect_InRange(p.refIndex, stack->options.size()))
      return nullptr;
    const SScreenFXUserOption& option = stack->options[static_cast<size_t>(p.refIndex)];
    if (!option.values || option.currentOffset >= option.values->size())
      return nullptr;
    from = option.values->data() + option.currentOffset;
    // Bounded by what is left of the option and by the scratch. With 20 bytes of values and offset
    // 16, 4 bytes are copied and the rest stays zero.
    bytes = std::min<size_t>(option.values->size() - option.currentOffset, sizeof(ctx.scratch));
    break;
  }
  case 15: return ctx.scratch;
  case 16:
  {
    // Fills all 64 bytes with ones, as integers or floats to suit the type, so a matrix gets 1.0
    // in every element and not an identity.
    const bool integer = p.type == kTypeUint || p.type == kTypeInt || p.type == kTypeBool;
    for (size_t i = 0; i < 16; ++i)
    {
      const uint32_t one = 1;
      const float oneF = 1.0f;
      std::memcpy(ctx.scratch + i * 4, integer ? static_cast<const void*>(&one) : &oneF, 4);
    }
    return ctx.scratch;
  }
  case 17: from = p.inlineData; break;
  case 18: from = ctx.frameCount; break;
  case 19:
    // The host writes straight into the scratch by type, so a type without a known size is turned
    // away first.
    if (GfxEffect_TypeSize(p.type) == 0)
      return nullptr;
    GfxHost_GetEffectValue(ctx.scratch, p.refName, static_cast<uint32_t>(p.type));
    return ctx.scratch;
  default: return nullptr;
  }
  // vec is local to this function, so its contents must be copied out before returning.
  std::memcpy(ctx.scratch, from, std::min(bytes, sizeof(ctx.scratch)));
  return ctx.scratch;
}

void GfxVideo_RunEffectPasses(const float uvs[8], const float colours[16], CGfxFBO* source, float bw, float bh, float x,
                              float y, float tw, float th)
{
  SGfxEffectState& fx = g_gfx.effect;
  if (!fx.stack)
    return;
  SGfxEffectContext ctx;
  ctx.source = source;
  const float sw = static_cast<float>(source ? source->m_width : g_gfx.frameWidth);
  const float sh = static_cast<float>(source ? source->m_height : g_gfx.frameHeight);
  ctx.previousTexture = SourceTexture(ctx);
  SizeVector(ctx.unfilteredScreenSize, sw, sh);
  SizeVector(ctx.previousPassSize, sw, sh);
  SizeVector(ctx.backbufferSize, bw, bh);
  SizeVector(ctx.targetAreaSize, tw, th);
  // The second value is the gap on the opposite side of the picture from y: with bh 1080, th 720
  // and y 100 it is 260. The last two are the share of the output the picture covers.
  const float offsets[4] = {x, bh - th - y, tw / bw, th / bh};
  std::memcpy(ctx.targetAreaOffsets, offsets, sizeof(offsets));
  // Compares the picture's shape with the output's. 1440 by 1080 inside 1920 by 1080 gives r =
  // 0.75 / 0.5625 = 1.333, so the vector is {1.333, 0.75, 1, 0.75}. All four sizes must be
  // non-zero.
  const float r = (th / tw) / (bh / bw);
  const float ratios[4] = {r, 1.0f / r, std::min(r, 1.0f), std::min(1.0f / r, 1.0f)};
  std::memcpy(ctx.ratiosAndScales, ratios, sizeof(ratios));
  std::fill(ctx.time, ctx.time + 4, static_cast<float>(g_gfx.hostTimeMs / 1000.0));
  std::fill(ctx.frameCount, ctx.frameCount + 4, static_cast<uint32_t>(g_gfx.frameCounter));

  const SScreenFXStack& stack = *fx.stack;
  // Common blocks are filled once, before the first pass, so values that change from pass to pass
  // are seen here in their starting state.
  for (size_t j = 0; j < fx.commonBuffers.size() && j < stack.commonBlocks.size(); ++j)
  {
    const SGfxUniformBuffer& ub = fx.commonBuffers[j];
    g_gl.glBindBufferARB(GL_UNIFORM_BUFFER, ub.buffer);
    g_gl.glBindBufferBase(GL_UNIFORM_BUFFER, ub.bindingPoint, ub.buffer);
    WriteBufferProviders(ctx, stack.commonBlocks[j], ub);
  }

  const SRunArgs args{uvs, colours, bw, bh, x, y, tw, th};
  bool viewportAtBackbuffer = false;
  for (size_t c = 0; c < fx.passes.size() && c < stack.passes.size(); ++c)
  {
    // previousTexture and previousPassSize stay as they were, so the next pass reads the last one
    // that did draw.
    if (fx.passes[c].skip)
      continue;
    if (!RunPass(ctx, args, c, &viewportAtBackbuffer))
      break;
  }
  // Also covers a run that stopped early, after a pass had set its own viewport.
  if (!viewportAtBackbuffer)
    GfxVideo_ApplyOutputViewport();
  fx.parity ^= 1u;
  // The test comes before the decrement, so the unsigned counter visits the highest unit down to 0
  // and stops. This undoes the enabling done in BindPassTextures.
  for (uint32_t unit = kGfxMaxTextureUnits; unit-- > 0;)
  {
    if (g_gfx.units[unit].enabled)
      GfxVideo_DisableTexturing(unit);
  }
  if (g_gfx.caps.shaders && g_gfx.activeUnit != 0)
  {
    g_gl.glActiveTextureARB(GL_TEXTURE0_ARB);
    g_gfx.activeUnit = 0;
  }
}

// Building and releasing the screen effect: programs, sampler units, uniform buffers and pass targets.
#include "base/utf.h"
#include "video_gl/gl_backend.h"
#include "video_gl/gl_effect.h"
#include "video_gl/gl_host.h"
#include "video_gl/gl_renderer.h"

#include <string>

namespace
{
// Bytes given to a block whose description leaves its size at zero or below. BlockBytes feeds both
// the buffer's creation and the range check on providers, so the two agree.
constexpr uint32_t kDefaultBlockSize = 2048;
// MakeTargets counts these two formats as eight-bit: forced HDR swaps either for kFormatHalfFloat,
// while other formats stay as the pass asks.
constexpr uint32_t kFormatUnorm = 7;
constexpr uint32_t kFormatSrgb = 10;
constexpr int32_t kFormatHalfFloat = 21;
constexpr int32_t kRendererKindD3D12 = 2;

uint32_t BlockBytes(const SScreenFXDataBlock& block)
{
  // A negative size would become a 4 GB buffer; it counts as unset.
  return block.size > 0 ? static_cast<uint32_t>(block.size) : kDefaultBlockSize;
}

// The storage starts without contents; values arrive later through glBufferSubDataARB while the
// effect runs. The caller still has to set bindingPoint, and BuildPassBlocks replaces blockIndex
// with the one its program reports.
SGfxUniformBuffer MakeUniformBuffer(const SScreenFXDataBlock& block)
{
  SGfxUniformBuffer ub;
  ub.size = BlockBytes(block);
  g_gl.glGenBuffersARB(1, &ub.buffer);
  g_gl.glBindBufferARB(GL_UNIFORM_BUFFER, ub.buffer);
  g_gl.glBufferDataARB(GL_UNIFORM_BUFFER, ub.size, nullptr, GL_DYNAMIC_COPY);
  g_gl.glBindBufferARB(GL_UNIFORM_BUFFER, 0);
  ub.blockIndex = block.location >= 0 ? static_cast<uint32_t>(block.location) : 0;
  return ub;
}

// A block without a name falls back on its declared location, or 0 when that is negative. A named
// block that the program does not use gives GL_INVALID_INDEX, which the run code tests before
// binding.
uint32_t BlockIndex(uint32_t program, const SScreenFXDataBlock& block)
{
  if (block.name.empty())
    return block.location >= 0 ? static_cast<uint32_t>(block.location) : 0;
  return g_gl.glGetUniformBlockIndex(program, block.name.c_str());
}

// A buffer name of 0 or an unloaded entry point skips the GL call, but the list is emptied either
// way, so a second call does nothing.
void DeleteBuffers(std::vector<SGfxUniformBuffer>& buffers)
{
  for (SGfxUniformBuffer& ub : buffers)
  {
    if (ub.buffer != 0 && g_gl.glDeleteBuffersARB)
      g_gl.glDeleteBuffersARB(1, &ub.buffer);
  }
  buffers.clear();
}

// Says at load which providers of a block will never write anything, so an author sees why.
void CheckBlockProviders(const SScreenFXStack& stack, const SScreenFXDataBlock& block)
{
  for (const SScreenFXDataProvider& p : block.providers)
  {
    // This only logs; ProviderFits repeats the range test at each write. The sum is made in 64
    // bits so it cannot wrap. In a 2048-byte block a 16-byte value at offset 2032 ends at 2048 and
    // fits, while one at 2036 ends at 2052 and is reported.
    const uint32_t size = GfxEffect_TypeSize(p.type);
    const char* name = p.name.c_str();
    if (size == 0)
      GfxHost_Log(1, "Provider '%s' has no data type; it writes nothing.\n", name);
    else if (block.type == kGfxBlockConstantBuffer &&
             (p.offset < 0 || static_cast<uint64_t>(p.offset) + size > BlockBytes(block)))
      GfxHost_Log(1, "Provider '%s' lies outside its block; it writes nothing.\n", name);
    // A negative refIndex is an unresolved reference and is not reported here; the lookups at run
    // time turn it away as well.
    const bool badPass =
        p.source == kGfxSourceNamedPassSize && p.refIndex >= 0 && !GfxEffect_InRange(p.refIndex, stack.passes.size());
    const bool badTex =
        p.source == kGfxSourceNamedTexSize && p.refIndex >= 0 && !GfxEffect_InRange(p.refIndex, stack.textures.size());
    const bool badOption =
        p.source == kGfxSourceUserOption && p.refIndex >= 0 && !GfxEffect_InRange(p.refIndex, stack.options.size());
    if (badPass || badTex || badOption)
      GfxHost_Log(1, "Provider '%s' refers to index %i, which does not exist; it writes nothing.\n", name, p.refIndex);
  }
}

void CheckTextureProviders(const SScreenFXStack& stack, const SScreenFXPass& pass)
{
  for (const SScreenFXTextureProvider& t : pass.textureProviders)
  {
    const bool badPass =
        t.source == kGfxTexSourceNamedPass && t.refIndex >= 0 && !GfxEffect_InRange(t.refIndex, stack.passes.size());
    const bool badTex =
        t.source == kGfxTexSourceNamedTex && t.refIndex >= 0 && !GfxEffect_InRange(t.refIndex, stack.textures.size());
    if (badPass || badTex)
      GfxHost_Log(1, "Texture provider '%s' refers to index %i, which does not exist; it binds nothing.\n",
                  t.name.c_str(), t.refIndex);
    // The same limit BindPassTextures applies. With 16 units, slot 15 passes and slot 16 is
    // reported. Slots must already be numbered, so LoadPass calls this after AssignSamplerUnits.
    if (t.resourceSlot >= static_cast<int32_t>(g_gfx.imageUnitCount))
      GfxHost_Log(1, "Texture provider '%s' asks for unit %i, hardware only supports %u; it binds nothing.\n",
                  t.name.c_str(), t.resourceSlot, g_gfx.imageUnitCount);
  }
}

// Source text with its includes resolved, or (Direct3D 12 build) the compiled blob as it is.
bool ReadShader(const std::u16string& path, const char* missingFormat, bool blob, std::string* text)
{
  std::string source;
  // On failure text is left untouched. missingFormat must hold exactly one %s, for the path.
  if (!GfxHost_ReadWholeFile(path, &source))
  {
    GfxHost_Log(2, missingFormat, Utf_ToUtf8(path).c_str());
    return false;
  }
  *text = blob ? std::move(source) : GfxHost_PreprocessShader(source, path);
  return true;
}

// Sampler units for the providers that ask for one; returns how many were numbered.
uint32_t AssignSamplerUnits(uint32_t program, SScreenFXPass& pass)
{
  // glUniform1iARB writes to the program in use, so this one is made current directly in GL,
  // behind the renderer's back, and the renderer's own program is put back at the end.
  g_gl.glUseProgramObjectARB(program);
  uint32_t unit = 0;
  for (SScreenFXTextureProvider& t : pass.textureProviders)
  {
    // A provider numbered by an earlier load of this stack (it has our location) is numbered
    // again: the new program's sampler uniforms start at unit 0.
    if (t.location >= 0)
      t.resourceSlot = t.location = -1;
    // A slot the stack chose itself is kept and not counted. Names the program lacks use up no
    // unit: for samplers A, B and C with B absent, A gets unit 0, C gets unit 1 and the result is
    // 2.
    if (t.resourceSlot >= 0 || t.name.empty())
      continue;
    const int32_t location = g_gl.glGetUniformLocationARB(program, t.name.c_str());
    if (location < 0)
      continue;
    g_gl.glUniform1iARB(location, static_cast<GLint>(unit));
    // Slot and location are stored together; the location is what marks this provider as numbered
    // when the same stack is loaded again.
    t.resourceSlot = static_cast<int32_t>(unit);
    t.location = location;
    ++unit;
  }
  // The renderer's belief about the current program must match GL again.
  g_gl.glUseProgramObjectARB(g_gfx.currentProgram ? g_gfx.currentProgram->GetProgram() : 0);
  return unit;
}

// Loose blocks only have their uniform locations looked up, while constant buffer blocks each get
// a GL buffer. With two common blocks firstBinding is 2, so the pass's buffers take points 2, 3
// and so on. Other passes reuse those points, which works because UpdatePassBlocks binds them
// again before each draw.
bool BuildPassBlocks(uint32_t program, SScreenFXPass& pass, SGfxPassRecord& record, uint32_t firstBinding,
                     uint32_t maxBindings)
{
  for (SScreenFXDataBlock& block : pass.dataBlocks)
  {
    if (block.type == kGfxBlockLoose)
    {
      for (SScreenFXDataProvider& p : block.providers)
      {
        if (p.name.empty())
          continue;
        // A named loose block is addressed as a struct uniform, "block.member". A name that is not
        // found gives -1, and SetLooseProvider then skips it.
        const std::string full = block.name.empty() ? p.name : block.name + "." + p.name;
        p.location = g_gl.glGetUniformLocationARB(program, full.c_str());
      }
      continue;
    }
    if (block.type != kGfxBlockConstantBuffer)
      continue;
    const uint32_t binding = firstBinding + static_cast<uint32_t>(record.buffers.size());
    if (binding >= maxBindings)
    {
      GfxHost_Log(2, "Effect needs more than %u uniform buffer bindings.\n", maxBindings);
      return false;
    }
    // Taken before the push, so it is the position the new buffer is about to get;
    // UpdatePassBlocks finds the buffer through it.
    block.rendererIndex = static_cast<int32_t>(record.buffers.size());
    SGfxUniformBuffer ub = MakeUniformBuffer(block);
    ub.bindingPoint = binding;
    ub.blockIndex = BlockIndex(program, block);
    record.buffers.push_back(ub);
  }
  return true;
}

// A device with few blocks per shader stage (two on Direct3D 12) refuses a stage that declares
// more; its own message does not say so, so the pass's block count is named when it is the likely
// cause. Counted only after a failure: a stage may leave some common blocks undeclared.
void SayWhenBlocksExceedTheStage(const SScreenFXStack& stack, size_t index)
{
  // Stays 0 if the query writes nothing, which keeps the message below quiet.
  GLint perStage = 0;
  g_gl.glGetIntegerv(GL_MAX_FRAGMENT_UNIFORM_BLOCKS, &perStage);
  size_t blocks = stack.commonBlocks.size();
  for (const SScreenFXDataBlock& block : stack.passes[index].dataBlocks)
    blocks += block.type == kGfxBlockConstantBuffer ? 1 : 0;
  if (perStage > 0 && blocks > static_cast<size_t>(perStage))
    GfxHost_Log(2, "Effect pass %i reads %i uniform blocks; a shader stage here holds at most %i.\n",
                static_cast<int>(index), static_cast<int>(blocks), static_cast<int>(perStage));
}

// No size is set here; RunPass hands the size to Bind when it draws. A pass that needs its other
// buffer gets two targets, and fx.parity decides which one is drawn in a given frame.
void MakeTargets(const SScreenFXPass& pass, SGfxPassRecord& record, bool forceHdr)
{
  record.targetCount = pass.needsAltBuffer ? 2 : 1;
  const bool eightBit = pass.format == kFormatUnorm || pass.format == kFormatSrgb;
  const int32_t format = (forceHdr && eightBit) ? kFormatHalfFloat : static_cast<int32_t>(pass.format);
  for (int32_t i = 0; i < record.targetCount; ++i)
  {
    auto target = std::make_shared<CGfxFBO>(format);
    // An sRGB pass under forced HDR gets a half-float target with m_srgb off, so RunPass leaves
    // GL_FRAMEBUFFER_SRGB alone for it.
    target->m_srgb = pass.format == kFormatSrgb && !forceHdr;
    target->m_colourSampler.wrapIndex = static_cast<int32_t>(pass.wrapMode);
    target->m_colourSampler.filterMode = static_cast<int32_t>(pass.filter);
    target->m_colourSampler.mipmaps = pass.genMips;
    record.targets[i] = std::move(target);
  }
}

bool LoadPass(SScreenFXStack& stack, size_t index, bool forceHdr, uint32_t maxBindings)
{
  SGfxEffectState& fx = g_gfx.effect;
  SScreenFXPass& pass = stack.passes[index];
  const bool blobs = kGfxBackend.rendererKind == kRendererKindD3D12;
  const std::u16string& pixelPath = blobs ? pass.pixelDXBC : pass.pixelGLSL;
  const std::u16string& vertexPath = blobs ? pass.vertexDXBC : pass.vertexGLSL;
  if (pixelPath.empty() || vertexPath.empty())
  {
    GfxHost_Log(2, "Effect pass is missing pixel/vertex shader data for this renderer.\n");
    return false;
  }
  // Appended before anything below can fail, so record and pass indices stay equal. The reference
  // stays valid because nothing else is appended during this call.
  fx.passes.emplace_back();
  SGfxPassRecord& record = fx.passes.back();
  std::string pixel;
  std::string vertex;
  if (!ReadShader(pixelPath, "Missing pixel shader: %s\n", blobs, &pixel) ||
      !ReadShader(vertexPath, "Missing vertex shader: %s\n", blobs, &vertex))
    return false;
  if (!GfxVideo_BuildShaderPair(record.program, vertex.data(), static_cast<int32_t>(vertex.size()), pixel.data(),
                                static_cast<int32_t>(pixel.size()), false, true))
  {
    SayWhenBlocksExceedTheStage(stack, index);
    GfxHost_Log(2, "Shader compile/link error, screen effect can't be loaded.\n");
    return false;
  }
  record.program->m_attribPos = 0;
  record.program->m_attribUV = 1;
  const uint32_t program = record.program->GetProgram();
  // Each program numbers its uniform blocks its own way.
  for (const SScreenFXDataBlock& block : stack.commonBlocks)
    record.commonBlockIndices.push_back(BlockIndex(program, block));
  const uint32_t units = AssignSamplerUnits(program, pass);
  // Too many samplers only skips the pass; the load goes on. A program with 17 numbered samplers
  // on 16 units is passed over at every frame.
  if (units > g_gfx.imageUnitCount)
  {
    GfxHost_Log(1, "Pass %i requires %i image units, hardware only supports %i. Skipping pass.\n",
                static_cast<int>(index), static_cast<int>(units), static_cast<int>(g_gfx.imageUnitCount));
    record.skip = true;
  }
  if (!BuildPassBlocks(program, pass, record, static_cast<uint32_t>(stack.commonBlocks.size()), maxBindings))
    return false;
  CheckTextureProviders(stack, pass);
  for (const SScreenFXDataBlock& block : pass.dataBlocks)
    CheckBlockProviders(stack, block);
  // A pass may draw only into a strictly earlier one: pass 2 may name 0 or 1, but not 2.
  // TargetOwner relies on this to reach an end. Such a pass keeps its own targets empty.
  if (pass.layerIndex < 0)
    MakeTargets(pass, record, forceHdr);
  else if (static_cast<size_t>(pass.layerIndex) >= index)
  {
    GfxHost_Log(2, "Effect pass %i draws into a pass that does not come before it.\n", static_cast<int>(index));
    return false;
  }
  return true;
}
} // namespace

bool GfxVideo_LoadEffect(SScreenFXStack* stack, bool forceHdr)
{
  // Records are appended from an empty list, so the old effect has to go first. It also means that
  // a failed load leaves no earlier effect running.
  GfxVideo_FreeEffect();
  if (!g_gfx.deviceExists || !g_gfx.caps.renderTargets)
  {
    GfxHost_Log(2, "Hardware doesn't support effects.\n");
    return false;
  }
  if (!stack || stack->passes.empty())
  {
    GfxHost_Log(2, "Effect has no passes.\n");
    return false;
  }
  GLint maxBindings = 0;
  g_gl.glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &maxBindings);
  SGfxEffectState& fx = g_gfx.effect;
  for (size_t j = 0; j < stack->commonBlocks.size(); ++j)
  {
    SGfxUniformBuffer ub = MakeUniformBuffer(stack->commonBlocks[j]);
    // Common block j has binding point j in every program; RunPass pairs buffers and block indices
    // by the same j.
    ub.bindingPoint = static_cast<uint32_t>(j);
    fx.commonBuffers.push_back(ub);
  }
  if (fx.commonBuffers.size() > static_cast<size_t>(maxBindings))
  {
    GfxHost_Log(2, "Effect needs more than %i uniform buffer bindings.\n", maxBindings);
    return false;
  }
  for (const SScreenFXDataBlock& block : stack->commonBlocks)
    CheckBlockProviders(*stack, block);
  for (size_t i = 0; i < stack->passes.size(); ++i)
  {
    // What was built so far stays in fx until GfxVideo_FreeEffect runs. fx.stack is still null, so
    // GfxVideo_EffectActive answers false and GfxVideo_RunEffectPasses returns at once.
    if (!LoadPass(*stack, i, forceHdr, static_cast<uint32_t>(maxBindings)))
      return false;
  }
  // Only the final pass draws into the main target, so without it nothing would reach the screen.
  // A skipped earlier pass merely hands its predecessor's texture on.
  fx.lastPassSkipped = fx.passes.back().skip;
  if (fx.lastPassSkipped)
    GfxHost_Log(1, "The effect's last pass cannot run here; frames are drawn without the effect.\n");
  // Set last, so a non-null stack means a complete load. The stack is kept by pointer, not copied:
  // the caller must keep it alive until GfxVideo_FreeEffect.
  fx.stack = stack;
  return true;
}

void GfxVideo_FreeEffect()
{
  SGfxEffectState& fx = g_gfx.effect;
  // SGfxUniformBuffer has no destructor, so the GL buffers must be deleted before the records that
  // hold their names are cleared.
  for (SGfxPassRecord& record : fx.passes)
    DeleteBuffers(record.buffers);
  DeleteBuffers(fx.commonBuffers);
  // Programs and targets hold GL objects: they go while the context is still current.
  fx.passes.clear();
  fx.stack = nullptr;
  fx.parity = 0;
  fx.lastPassSkipped = false;
}

bool GfxVideo_EffectActive()
{
  const SGfxEffectState& fx = g_gfx.effect;
  return fx.stack && !fx.passes.empty() && g_gfx.caps.renderTargets && !fx.lastPassSkipped;
}

// Uniform locations, setters and blocks, and the flush's constant step.
//
// Deliberate changes from the layer's first design, each a fault it had:
// - A setter writes no further than the shadow's capacity (a write may still run on into the
//   next variable of the same buffer, as callers of arrays expect).
// - A unit above 15, a pixel resource of 32 or more, a block buffer index above 1, a binding point
//   above 2 and a glBindBufferBase index above 2 are ignored instead of writing past their arrays.
// - A uniform buffer shorter than its block gives zeros for the rest instead of a read past it.
#include "gl_on_d3d12/objects/dx12gl_uniform_entries.h"

#include "gl_on_d3d12/objects/dx12gl_buffer_records.h"
#include "gl_on_d3d12/objects/dx12gl_names.h"
#include "gl_on_d3d12/objects/dx12gl_program_entries.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
constexpr uint32_t kPixelBit = 0x100000;
constexpr uint32_t kVertexBit = 0x200000;
constexpr uint32_t kUnits = 16;
constexpr uint32_t kBindingPoints = 3;
constexpr uint32_t kStageBuffers = 2;

SDx12GlShader* FindShader(CGlD3D12Context* ctx, uint32_t name)
{
  return Dx12Gl_FindObjectOf<SDx12GlShader>(ctx->objects, name, Dx12GlKind_Shader);
}

SDx12GlProgram* FindProgram(CGlD3D12Context* ctx, uint32_t name)
{
  return Dx12Gl_FindObjectOf<SDx12GlProgram>(ctx->objects, name, Dx12GlKind_Program);
}

bool Lookup(const std::map<std::string, uint32_t>& map, const std::string& name, uint32_t base, int* location)
{
  const auto found = map.find(name);
  if (found == map.end())
    return false;
  *location = static_cast<int>(found->second + base);
  return true;
}

// What a location names in the current program: a variable's shadow and offset, or a pixel
// resource (unit chosen), or nothing.
struct STarget
{
  SDx12GlConstantBufferShadow* shadow = nullptr;
  uint32_t offset = 0;
  SDx12GlProgram* program = nullptr; ///< set for a pixel resource
  uint32_t resource = 0;
};

bool Decode(CGlD3D12Context* ctx, int location, STarget* target)
{
  SDx12GlProgram* const p = FindProgram(ctx, ctx->pipelineKey.program);
  if (!p || location < 0)
    return false;
  const SDx12GlShader* const ps = FindShader(ctx, p->pixelShader);
  const SDx12GlShader* const vs = FindShader(ctx, p->vertexShader);
  if (!ps || !vs)
    return false;
  const auto l = static_cast<uint32_t>(location);
  auto variable = [&](const SDx12GlShader* x, uint32_t base, const std::vector<SDx12GlShadowRef>& list) {
    if (l < base || l - base >= x->variables.size())
      return false;
    const uint32_t i = l - base;
    const uint32_t buffer = x->variableBuffer[i];
    target->shadow = buffer < list.size() ? list[buffer].get() : nullptr;
    target->offset = x->variables[i].startOffset;
    return true;
  };
  if (variable(vs, p->vertexVariableBase, p->vertexBuffers) || variable(ps, p->pixelVariableBase, p->pixelBuffers))
  {
    ctx->dirty |= kDx12GlDirty_Constants;
    return target->shadow != nullptr;
  }
  if (l >= p->vertexResourceBase && l - p->vertexResourceBase < vs->resources.size())
    return false;
  if (l >= p->pixelResourceBase && l - p->pixelResourceBase < ps->resources.size())
  {
    target->program = p;
    target->resource = l - p->pixelResourceBase;
    return true;
  }
  return false;
}

void Write(const STarget& t, const void* bytes, uint64_t size)
{
  const uint64_t capacity = t.shadow->data.size();
  if (t.offset >= capacity)
    return;
  std::memcpy(t.shadow->data.data() + t.offset, bytes, std::min<uint64_t>(size, capacity - t.offset));
}

void SetUnit(CGlD3D12Context* ctx, const STarget& t, int64_t unit)
{
  if (t.resource >= kDx12GlPixelResourceSlots || unit < 0 || unit >= kUnits)
    return;
  t.program->resourceUnit[t.resource] = static_cast<uint32_t>(unit);
  t.program->unitOverrideMask |= 1u << t.resource;
  ctx->dirty |= kDx12GlDirty_Textures;
}

void SetFloats(int location, int64_t n, const float* v)
{
  if (!Dx12Gl_BeginFrame() || n <= 0 || !v)
    return;
  STarget t;
  if (!Decode(gDx12GlCurrent, location, &t))
    return;
  if (t.program)
    SetUnit(gDx12GlCurrent, t, static_cast<int64_t>(v[0]));
  else
    Write(t, v, 4 * static_cast<uint64_t>(n));
}

// The block's data: the uniform buffer bound for buffer b of `x`, when there is one.
const std::vector<uint8_t>* BlockSource(CGlD3D12Context* ctx, const SDx12GlShader* x, uint32_t b)
{
  if (!x || !(x->blockBindingMask & (1u << b)))
    return nullptr;
  const uint32_t point = x->blockBinding[b];
  if (point >= kBindingPoints || !(ctx->uniformBufferBindingMask & (1u << point)))
    return nullptr;
  const auto* buffer = Dx12Gl_FindObjectOf<SDx12GlBuffer>(ctx->objects, ctx->uniformBufferBindings[point], Dx12GlKind_Buffer);
  return buffer && buffer->hasCpuData ? &buffer->cpuData : nullptr;
}

void UploadStage(CGlD3D12Context* ctx, const SDx12GlShader* x, const std::vector<SDx12GlShadowRef>& list,
                 uint32_t rootBase)
{
  uint8_t* const ring = ctx->constantBufferData[ctx->frameIndex];
  ID3D12Resource* const resource = ctx->constantBuffers[ctx->frameIndex];
  for (uint32_t b = 0; b < kStageBuffers && b < list.size(); ++b)
  {
    const SDx12GlConstantBufferShadow& s = *list[b];
    if (uint64_t{ctx->constantOffset} + s.capacity > kDx12GlConstantRingBytes)
      return; // the ring is full: this stage's later buffers are not bound in this flush
    if (s.shaderRegister >= kStageBuffers)
      continue; // acceptance keeps registers to b0-b1; nothing else has a root parameter
    ctx->commandList->SetGraphicsRootConstantBufferView(rootBase + s.shaderRegister,
                                                        resource->GetGPUVirtualAddress() + ctx->constantOffset);
    uint8_t* const at = ring + ctx->constantOffset;
    const std::vector<uint8_t>* block = BlockSource(ctx, x, b);
    const std::vector<uint8_t>& source = block ? *block : s.data;
    const size_t copied = std::min<size_t>(s.size, source.size());
    std::memcpy(at, source.data(), copied);
    std::memset(at + copied, 0, s.size - copied); // a short uniform buffer reads as zeros after its end
    ctx->constantOffset += s.capacity;
  }
}
} // namespace

int Dx12Gl_glGetUniformLocationARB(uint32_t programName, const char* name)
{
  if (!Dx12Gl_BeginFrame() || !name)
    return -1;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  const SDx12GlProgram* const p = FindProgram(ctx, programName);
  if (!p || p->pixelShader == 0 || p->vertexShader == 0)
    return -1;
  const SDx12GlShader* const ps = FindShader(ctx, p->pixelShader);
  const SDx12GlShader* const vs = FindShader(ctx, p->vertexShader);
  const std::string plain = name;
  const std::string pushed = "pushvars_" + plain;
  int location = -1;
  const bool found = (ps && Lookup(ps->variableIndexByName, plain, p->pixelVariableBase, &location)) ||
                     (vs && Lookup(vs->variableIndexByName, plain, p->vertexVariableBase, &location)) ||
                     (ps && Lookup(ps->resourceIndexByName, plain, p->pixelResourceBase, &location)) ||
                     (vs && Lookup(vs->resourceIndexByName, plain, p->vertexResourceBase, &location)) ||
                     (ps && Lookup(ps->variableIndexByName, pushed, p->pixelVariableBase, &location)) ||
                     (vs && Lookup(vs->variableIndexByName, pushed, p->vertexVariableBase, &location));
  return found ? location : -1;
}

void Dx12Gl_SetUniformInt(int location, const int32_t* value)
{
  if (!Dx12Gl_BeginFrame() || !value)
    return;
  STarget t;
  if (!Decode(gDx12GlCurrent, location, &t))
    return;
  if (t.program)
    SetUnit(gDx12GlCurrent, t, *value);
  else
    Write(t, value, 4);
}

void Dx12Gl_SetUniformFloats(int location, int n, const float* v)
{
  SetFloats(location, n, v);
}

void Dx12Gl_glUniform1iARB(int location, int value)
{
  Dx12Gl_SetUniformInt(location, &value);
}

void Dx12Gl_glUniform1fvARB(int location, int count, const float* v)
{
  SetFloats(location, count, v);
}

void Dx12Gl_glUniform2fvARB(int location, int count, const float* v)
{
  SetFloats(location, 2 * int64_t{count}, v);
}

void Dx12Gl_glUniform3fvARB(int location, int count, const float* v)
{
  SetFloats(location, 3 * int64_t{count}, v);
}

void Dx12Gl_glUniform4fvARB(int location, int count, const float* v)
{
  SetFloats(location, 4 * int64_t{count}, v);
}

void Dx12Gl_glUniformMatrix4fvARB(int location, int count, uint8_t, const float* v)
{
  SetFloats(location, 16 * int64_t{count}, v); // stored as given, whatever the transpose flag
}

uint32_t Dx12Gl_glGetUniformBlockIndex(uint32_t programName, const char* name)
{
  if (!Dx12Gl_BeginFrame() || !name || !*name)
    return 0;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  const SDx12GlProgram* const p = FindProgram(ctx, programName);
  if (!p)
    return 0;
  uint32_t index = 0;
  if (const SDx12GlShader* ps = FindShader(ctx, p->pixelShader))
    if (const auto found = ps->bufferIndexByName.find(name); found != ps->bufferIndexByName.end())
      index = found->second | kPixelBit;
  if (const SDx12GlShader* vs = FindShader(ctx, p->vertexShader))
    if (const auto found = vs->bufferIndexByName.find(name); found != vs->bufferIndexByName.end())
      index |= found->second << 8 | kVertexBit;
  return index;
}

void Dx12Gl_glUniformBlockBinding(uint32_t programName, uint32_t blockIndex, uint32_t binding)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  const SDx12GlProgram* const p = FindProgram(ctx, programName);
  if (!p || binding >= kBindingPoints)
    return;
  auto bind = [binding](SDx12GlShader* x, uint32_t buffer) {
    if (!x || buffer >= kStageBuffers)
      return;
    x->blockBinding[buffer] = binding;
    x->blockBindingMask |= 1u << buffer;
  };
  if (blockIndex & kPixelBit)
    bind(FindShader(ctx, p->pixelShader), blockIndex & 0xFF);
  if (blockIndex & kVertexBit)
    bind(FindShader(ctx, p->vertexShader), (blockIndex >> 8) & 0xFF);
  ctx->dirty |= kDx12GlDirty_Constants;
}

void Dx12Gl_glBindBufferBase(uint32_t, uint32_t index, uint32_t buffer)
{
  if (!Dx12Gl_BeginFrame() || index >= kBindingPoints)
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  ctx->uniformBufferBindings[index] = buffer;
  if (buffer != 0)
    ctx->uniformBufferBindingMask |= 1u << index;
  else
    ctx->uniformBufferBindingMask &= ~(1u << index);
  ctx->dirty |= kDx12GlDirty_Constants;
}

void Dx12Gl_ApplyConstants(CGlD3D12Context* ctx)
{
  const SDx12GlDrawProgram use = Dx12Gl_ProgramInUse(ctx);
  if (!use.shaders || !ctx->commandListOpen || !ctx->constantBufferData[ctx->frameIndex])
    return;
  // Block bindings are the main program's shaders' (the variant's pixel shader is never named).
  UploadStage(ctx, FindShader(ctx, use.uniforms->vertexShader), use.shaders->vertexBuffers, 2);
  UploadStage(ctx, FindShader(ctx, use.uniforms->pixelShader), use.shaders->pixelBuffers, 0);
}

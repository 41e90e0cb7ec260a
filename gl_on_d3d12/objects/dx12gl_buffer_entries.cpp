// Buffers and attributes.
//
// Deliberate changes from the layer's first design, each a fault it had:
// - A write's end is computed in 64 bits; a negative offset or size, or an end at 4 GiB or more,
//   does nothing (a 32-bit end could wrap and write past the mapped buffer).
// - Attribute indices of 32 or more and a negative glGenBuffersARB count are ignored.
// - A name that is not a live buffer counts as 0 for data calls and for the vertex stream.
// - Each write path checks its own storage (a buffer written through both GL_UNIFORM_BUFFER and
//   another target has one capacity for two stores), so neither writes into storage it lacks.
// - Growth marks the vertex stream dirty, so no draw reads a view of the retired storage.
// - A stream with no storage, or starting past its end, marks the next draw as dropped; a view that
//   would reach past the buffer is cut at its end.
#include "gl_on_d3d12/objects/dx12gl_buffer_entries.h"

#include "gl_on_d3d12/objects/dx12gl_names.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace
{
constexpr uint32_t kGlArrayBuffer = 0x8892;
constexpr uint32_t kGlElementArrayBuffer = 0x8893;
constexpr uint32_t kGlUniformBuffer = 0x8A11;
constexpr uint64_t kMaxBufferEnd = 0x100000000ull; // ends must stay below 4 GiB

void SetAttrib(uint32_t index, int stride, const void* pointer)
{
  if (!Dx12Gl_BeginFrame() || index >= kDx12GlMaxVertexAttribs)
    return;
  SDx12GlVertexAttrib& a = gDx12GlCurrent->vertexAttribs[index];
  a.stride = stride;
  a.offset = reinterpret_cast<uintptr_t>(pointer);
  gDx12GlCurrent->dirty |= kDx12GlDirty_VertexAttribs;
}

void WriteUniform(SDx12GlBuffer* buf, uint64_t offset, uint64_t size, uint64_t end, const void* data)
{
  if (end > buf->cpuData.size())
  {
    buf->cpuData.assign(end, 0); // growth discards the old contents
    buf->capacity = end;
  }
  buf->hasCpuData = true;
  if (data)
    std::memcpy(buf->cpuData.data() + offset, data, size);
}

void WriteGpu(SDx12GlBuffer* buf, uint64_t offset, uint64_t size, uint64_t end, const void* data)
{
  if (!buf->resource || end > buf->capacity)
  {
    Dx12Gl_RetireObject(gDx12GlCurrent, reinterpret_cast<IUnknown**>(&buf->resource));
    buf->capacity = 0;
    // The views made from the old storage must be made again at the next draw.
    gDx12GlCurrent->dirty |= kDx12GlDirty_ArrayBuffer | kDx12GlDirty_ElementBuffer;
    buf->resource = Dx12Gl_CreateUploadBuffer(end);
    if (!buf->resource)
      return;
    buf->capacity = end;
  }
  buf->gpuAddress = buf->resource->GetGPUVirtualAddress();
  const D3D12_RANGE none = {0, 0};
  void* mapped = nullptr;
  if (FAILED(buf->resource->Map(0, &none, &mapped)))
    return;
  if (data)
    std::memcpy(static_cast<uint8_t*>(mapped) + offset, data, size);
  else
    std::memset(static_cast<uint8_t*>(mapped) + offset, 0, size);
  const D3D12_RANGE written = {static_cast<SIZE_T>(offset), static_cast<SIZE_T>(end)};
  buf->resource->Unmap(0, &written);
}
} // namespace

SDx12GlBuffer* Dx12Gl_FindBuffer(CGlD3D12Context* ctx, uint32_t name)
{
  return Dx12Gl_FindObjectOf<SDx12GlBuffer>(ctx->objects, name, Dx12GlKind_Buffer);
}

void Dx12Gl_glGenBuffersARB(int n, uint32_t* names)
{
  if (!Dx12Gl_BeginFrame() || n <= 0 || !names)
    return;
  for (int i = 0; i < n; ++i)
    names[i] = Dx12Gl_AllocateName(&gDx12GlCurrent->objects, &gDx12GlCurrent->freeNameHint, new SDx12GlBuffer);
}

void Dx12Gl_glDeleteBuffersARB(int n, const uint32_t* names)
{
  if (!Dx12Gl_BeginFrame() || n <= 0 || !names)
    return;
  Dx12Gl_DeleteObjects(gDx12GlCurrent, n, names, &gDx12GlCurrent->freeNameHint, &gDx12GlCurrent->objects);
}

void Dx12Gl_glBindBufferARB(uint32_t target, uint32_t buffer)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  if (target == kGlArrayBuffer)
  {
    ctx->pipelineKey.boundArrayBuffer = buffer;
    ctx->dirty |= kDx12GlDirty_ArrayBuffer;
  }
  else if (target == kGlElementArrayBuffer)
  {
    ctx->pipelineKey.boundElementBuffer = buffer;
    ctx->dirty |= kDx12GlDirty_ElementBuffer;
  }
  else if (target == kGlUniformBuffer)
  {
    ctx->boundUniformBuffer() = buffer;
    ctx->dirty |= kDx12GlDirty_Constants;
  }
}

void Dx12Gl_glBufferDataARB(uint32_t target, ptrdiff_t size, const void* data, uint32_t)
{
  Dx12Gl_glBufferSubDataARB(target, 0, size, data);
}

void Dx12Gl_glBufferSubDataARB(uint32_t target, ptrdiff_t offset, ptrdiff_t size, const void* data)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  uint32_t name = 0;
  if (target == kGlArrayBuffer)
    name = ctx->pipelineKey.boundArrayBuffer;
  else if (target == kGlElementArrayBuffer)
    name = ctx->pipelineKey.boundElementBuffer;
  else if (target == kGlUniformBuffer)
  {
    name = ctx->boundUniformBuffer();
    ctx->dirty |= kDx12GlDirty_Constants;
  }
  SDx12GlBuffer* const buf = Dx12Gl_FindBuffer(ctx, name);
  if (!buf || offset < 0 || size < 0)
    return;
  const uint64_t end = static_cast<uint64_t>(offset) + static_cast<uint64_t>(size);
  if (end >= kMaxBufferEnd)
    return;
  if (target == kGlUniformBuffer)
    WriteUniform(buf, static_cast<uint64_t>(offset), static_cast<uint64_t>(size), end, data);
  else
    WriteGpu(buf, static_cast<uint64_t>(offset), static_cast<uint64_t>(size), end, data);
}

void* Dx12Gl_glMapBufferARB(uint32_t, uint32_t)
{
  Dx12Gl_BeginFrame();
  return nullptr; // buffers cannot be mapped: callers keep their own copy
}

void Dx12Gl_glVertexAttribPointerARB(uint32_t index, int, uint32_t, uint8_t, int stride, const void* pointer)
{
  SetAttrib(index, stride, pointer);
}

void Dx12Gl_glVertexAttribIPointerARB(uint32_t index, int, uint32_t, int stride, const void* pointer)
{
  SetAttrib(index, stride, pointer);
}

void Dx12Gl_glEnableVertexAttribArrayARB(uint32_t index)
{
  if (!Dx12Gl_BeginFrame() || index >= kDx12GlMaxVertexAttribs)
    return;
  gDx12GlCurrent->enabledAttribMask |= 1u << index;
  gDx12GlCurrent->dirty |= kDx12GlDirty_VertexAttribs;
}

void Dx12Gl_glDisableVertexAttribArrayARB(uint32_t index)
{
  if (!Dx12Gl_BeginFrame() || index >= kDx12GlMaxVertexAttribs)
    return;
  gDx12GlCurrent->enabledAttribMask &= ~(1u << index);
  gDx12GlCurrent->dirty |= kDx12GlDirty_VertexAttribs;
}

void Dx12Gl_SetVertexAttribCount(uint32_t index, uint32_t count)
{
  if (!Dx12Gl_BeginFrame() || index >= kDx12GlMaxVertexAttribs)
    return;
  gDx12GlCurrent->vertexAttribs[index].vertexCount = count;
  gDx12GlCurrent->dirty |= kDx12GlDirty_VertexAttribs;
}

void Dx12Gl_ApplyVertexBuffer(CGlD3D12Context* ctx)
{
  const uint32_t name = ctx->pipelineKey.boundArrayBuffer;
  if (name == 0)
    return; // the list keeps the vertex buffer it had
  SDx12GlBuffer* const buf = Dx12Gl_FindBuffer(ctx, name);
  ctx->vertexStreamUnreadable = false;
  if (!ctx->commandListOpen)
    return;
  if (ctx->enabledAttribMask == 0)
  {
    ctx->commandList->IASetVertexBuffers(0, 1, nullptr);
    return;
  }
  uint32_t stride = 0;
  uint64_t minOffset = UINT64_MAX;
  uint32_t maxCount = 0;
  for (uint32_t mask = ctx->enabledAttribMask; mask; mask &= mask - 1)
  {
    const SDx12GlVertexAttrib& a = ctx->vertexAttribs[std::countr_zero(mask)];
    stride = std::max(stride, static_cast<uint32_t>(a.stride));
    minOffset = std::min(minOffset, a.offset);
    maxCount = std::max(maxCount, a.vertexCount);
  }
  if (!buf || !buf->resource || minOffset >= buf->capacity)
  {
    ctx->vertexStreamUnreadable = true; // nothing there the GPU may read
    return;
  }
  const uint64_t room = buf->capacity - minOffset;
  const uint64_t wanted = maxCount != 0 ? uint64_t{stride} * maxCount : room;
  buf->view.BufferLocation = buf->gpuAddress + minOffset;
  buf->view.SizeInBytes = static_cast<UINT>(std::min(wanted, room));
  buf->view.StrideInBytes = stride;
  ctx->commandList->IASetVertexBuffers(0, 1, &buf->view);
}

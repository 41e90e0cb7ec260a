// Buffer objects and generic vertex attributes. Array and element buffers live in UPLOAD heaps
// the GPU reads in place; uniform buffers in CPU memory. All enabled attributes read one merged
// stream in slot 0, whose layout the program gives.
#pragma once

#include "gl_on_d3d12/objects/dx12gl_buffer_records.h"

#include <cstddef>

void Dx12Gl_glGenBuffersARB(int n, uint32_t* names);
void Dx12Gl_glDeleteBuffersARB(int n, const uint32_t* names);
void Dx12Gl_glBindBufferARB(uint32_t target, uint32_t buffer);
void Dx12Gl_glBufferDataARB(uint32_t target, ptrdiff_t size, const void* data, uint32_t usage);
void Dx12Gl_glBufferSubDataARB(uint32_t target, ptrdiff_t offset, ptrdiff_t size, const void* data);
void* Dx12Gl_glMapBufferARB(uint32_t target, uint32_t access);
void Dx12Gl_glVertexAttribPointerARB(uint32_t index, int size, uint32_t type, uint8_t normalized, int stride,
                                     const void* pointer);
void Dx12Gl_glVertexAttribIPointerARB(uint32_t index, int size, uint32_t type, int stride, const void* pointer);
void Dx12Gl_glEnableVertexAttribArrayARB(uint32_t index);
void Dx12Gl_glDisableVertexAttribArrayARB(uint32_t index);
/// The Direct3D 12 build's own call: the number of vertices about to be drawn from stream `index`.
void Dx12Gl_SetVertexAttribCount(uint32_t index, uint32_t count);

/// The live buffer of `name`, or null (a name that is not a live buffer counts as none).
SDx12GlBuffer* Dx12Gl_FindBuffer(CGlD3D12Context* ctx, uint32_t name);

/// The flush's vertex-buffer step: the merged stream of the enabled attributes as the view of
/// slot 0 (smallest offset, largest stride). Sets `vertexStreamUnreadable` when it cannot be read.
void Dx12Gl_ApplyVertexBuffer(CGlD3D12Context* ctx);

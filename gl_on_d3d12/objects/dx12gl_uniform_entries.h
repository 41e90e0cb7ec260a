// Uniforms: a location names a shader variable (written into its constant buffer's CPU shadow) or
// a pixel texture (choosing its texture unit); a uniform block is a constant buffer filled from a
// uniform buffer at a binding point. The flush's constant step uploads every shadow of both stages.
#pragma once

#include "gl_on_d3d12/objects/dx12gl_shader_records.h"

int Dx12Gl_glGetUniformLocationARB(uint32_t program, const char* name);
void Dx12Gl_glUniform1iARB(int location, int value);
void Dx12Gl_glUniform1fvARB(int location, int count, const float* v);
void Dx12Gl_glUniform2fvARB(int location, int count, const float* v);
void Dx12Gl_glUniform3fvARB(int location, int count, const float* v);
void Dx12Gl_glUniform4fvARB(int location, int count, const float* v);
void Dx12Gl_glUniformMatrix4fvARB(int location, int count, uint8_t transpose, const float* v);
uint32_t Dx12Gl_glGetUniformBlockIndex(uint32_t program, const char* name);
void Dx12Gl_glUniformBlockBinding(uint32_t program, uint32_t blockIndex, uint32_t binding);
void Dx12Gl_glBindBufferBase(uint32_t target, uint32_t index, uint32_t buffer);

/// The body of glUniform1iARB: 4 bytes into a variable, or the unit of a pixel texture.
void Dx12Gl_SetUniformInt(int location, const int32_t* value);
/// The body of the float setters: 4n bytes into a variable (no further than its shadow holds), or
/// v[0] truncated as the unit of a pixel texture.
void Dx12Gl_SetUniformFloats(int location, int n, const float* v);

/// The flush's constant step: each stage's buffers (vertex first) copied into the frame's ring and
/// bound as root constant-buffer views; a stage stops at the first buffer the ring cannot hold.
void Dx12Gl_ApplyConstants(CGlD3D12Context* ctx);

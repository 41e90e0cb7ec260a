// The shader-object entry points: shader objects take ready containers (nothing is compiled),
// programs pair a pixel and a vertex shader, and linking derives the location layout, the vertex
// input layout and the constant-buffer lists from the shaders' reflection.
#pragma once

#include "gl_on_d3d12/objects/dx12gl_shader_records.h"

uint32_t Dx12Gl_glCreateShaderObjectARB(uint32_t type);
void Dx12Gl_glShaderSourceARB(uint32_t shader, int count, const char* const* strings, const int* lengths);
uint32_t Dx12Gl_glCreateProgramObjectARB();
void Dx12Gl_glAttachObjectARB(uint32_t program, uint32_t shader);
void Dx12Gl_glLinkProgramARB(uint32_t program);
void Dx12Gl_glUseProgramObjectARB(uint32_t program);
void Dx12Gl_glDeleteObjectARB(uint32_t object);
void Dx12Gl_glGetObjectParameterivARB(uint32_t object, uint32_t pname, int* params);
void Dx12Gl_glGetInfoLogARB(uint32_t object, int maxLength, int* length, char* infoLog);
int Dx12Gl_glGetAttribLocationARB(uint32_t program, const char* name);

/// Derives the program's location bases, input layout and buffer lists from its two shaders.
/// False (GL_INVALID_OPERATION recorded, the program unchanged) without two sourced shaders.
bool Dx12Gl_LinkProgramStages(CGlD3D12Context* ctx, SDx12GlProgram* program);

/// What a draw uses: `uniforms` is the program named by the pipeline key (or the default
/// program), whose constants and unit overrides are written by the uniform calls; `shaders` is
/// the same or, under the alpha test, its variant program, whose shaders and layout are drawn.
struct SDx12GlDrawProgram
{
  SDx12GlProgram* uniforms = nullptr;
  SDx12GlProgram* shaders = nullptr;
};
SDx12GlDrawProgram Dx12Gl_ProgramInUse(CGlD3D12Context* ctx);

/// Creation's default program: the carried basic textured pair, made through the entry points
/// with `ctx` current. False when a step fails (logged).
bool Dx12Gl_BuildDefaultProgram(CGlD3D12Context* ctx);

// The layer's GL and WGL entry points built so far. They are named Dx12Gl_ rather than like
// libGL's, so that a process may hold Mesa's GL and the layer at once; the renderer reaches them
// by name (Dx12Gl_GetProcAddress for extensions, Dx12Gl_GetCoreProcAddress for GL 1.1).
#pragma once

#include "platform/d3d12.h"

#include <cstdint>

// Fixed-function state.
void Dx12Gl_glViewport(int x, int y, int width, int height);
void Dx12Gl_glScissor(int x, int y, int width, int height);
void Dx12Gl_glClear(uint32_t mask);
void Dx12Gl_glClearColor(float r, float g, float b, float a);
void Dx12Gl_glClearDepth(double depth);
void Dx12Gl_glCullFace(uint32_t mode);
void Dx12Gl_glDepthMask(uint8_t flag);
void Dx12Gl_glMatrixMode(uint32_t mode);
void Dx12Gl_glLoadMatrixf(const float* m);
void Dx12Gl_glGetFloatv(uint32_t pname, float* params);
void Dx12Gl_glGetIntegerv(uint32_t pname, int* params);
void Dx12Gl_glEnable(uint32_t cap);
void Dx12Gl_glDisable(uint32_t cap);
void Dx12Gl_glBlendFunc(uint32_t sfactor, uint32_t dfactor);
/// GL's blend factor as D3D12_BLEND; false (and `out` untouched) for a factor without one.
bool Dx12Gl_MapBlendFactor(D3D12_BLEND* out, uint32_t glFactor);
/// Stands in for the calls that have no effect here (glFlush, glFinish, glAlphaFunc, the client
/// arrays): the frame begin only.
void Dx12Gl_NoOpEntry();

// Shared entries of the extension table.
/// Begins the frame if needed and answers 0.
uint32_t Dx12Gl_ZeroResultEntry();
/// Begins the frame if needed; nothing else.
void Dx12Gl_IgnoredEntry();

/// Stores the interval Present uses; answers 1 in every case.
int Dx12Gl_wglSwapIntervalEXT(int interval);

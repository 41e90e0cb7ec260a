// Framebuffer objects and renderbuffers. Attaching takes the texture bound to the active unit and
// gives it a resource made for rendering; the flush's target step applies the bound framebuffer.
#pragma once

#include "gl_on_d3d12/objects/dx12gl_framebuffer_records.h"
#include "gl_on_d3d12/objects/dx12gl_texture_records.h"

#include <cstdint>

void Dx12Gl_glGenFramebuffersEXT(int n, uint32_t* framebuffers);
void Dx12Gl_glBindFramebufferEXT(uint32_t target, uint32_t framebuffer);
uint32_t Dx12Gl_glCheckFramebufferStatusEXT(uint32_t target);
void Dx12Gl_glFramebufferTexture2DEXT(uint32_t target, uint32_t attachment, uint32_t textarget, uint32_t texture,
                                      int level);
void Dx12Gl_glFramebufferRenderbufferEXT(uint32_t target, uint32_t attachment, uint32_t renderbuffertarget,
                                         uint32_t renderbuffer);
void Dx12Gl_glBindRenderbufferEXT(uint32_t target, uint32_t renderbuffer);
void Dx12Gl_glRenderbufferStorageMultisampleEXT(uint32_t target, int samples, uint32_t internalformat, int width,
                                                int height);

/// The live framebuffer of `name`, or null.
SDx12GlFramebuffer* Dx12Gl_FindFramebuffer(CGlD3D12Context* ctx, uint32_t name);

/// The largest sample count at most `request` (and at least 1) that the device supports for
/// `format`.
uint32_t Dx12Gl_SupportedSampleCount(uint32_t format, uint32_t request);

/// Brings the framebuffer's resources and views in line with its attachment names.
void Dx12Gl_UpdateFramebufferViews(CGlD3D12Context* ctx, SDx12GlFramebuffer* fb);

/// What the targets of the bound framebuffer (the back buffer when none) are.
struct SDx12GlTargets
{
  const D3D12_CPU_DESCRIPTOR_HANDLE* rtv = nullptr; ///< null: no render target
  const D3D12_CPU_DESCRIPTOR_HANDLE* dsv = nullptr; ///< null: no depth-stencil view
  DXGI_FORMAT rtvFormat = DXGI_FORMAT_UNKNOWN;
  DXGI_FORMAT dsvFormat = DXGI_FORMAT_UNKNOWN;
  uint32_t sampleCount = 1;
  uint32_t width = 0; ///< the whole target, for the scissor rectangle
  uint32_t height = 0;
};
SDx12GlTargets Dx12Gl_BoundTargets(CGlD3D12Context* ctx);

/// The flush's target step: applies the bound framebuffer on the command list when it changed.
void Dx12Gl_ApplyFramebuffer(CGlD3D12Context* ctx);

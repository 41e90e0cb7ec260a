// Framebuffer records: up to one colour, one depth and one stencil attachment, each a texture
// (renderbuffers are textures too), with the render-target and depth-stencil views built for them.
#pragma once

#include "gl_on_d3d12/dx12gl_context.h"

/// Kind 3.
struct SDx12GlFramebuffer : SDx12GlRecordBase
{
  SDx12GlFramebuffer() : SDx12GlRecordBase(Dx12GlKind_Framebuffer) {}
  ~SDx12GlFramebuffer() override
  {
    if (owner && realizedColor)
      owner->freeRtvSlots.push_back(rtvSlot);
    if (owner && realizedDepth)
      owner->freeDsvSlots.push_back(dsvSlot);
  }

  CGlD3D12Context* owner = nullptr; ///< whose view heaps hold the slots
  uint32_t colorTexture = 0;        ///< texture names attached; 0 = none
  uint32_t depthTexture = 0;
  uint32_t stencilTexture = 0; ///< recorded only: the depth texture's format carries the stencil
  uint32_t realizedColor = 0;  ///< the colour texture the render-target view was built for
  uint32_t realizedDepth = 0;
  uint32_t realizedStencil = 0;
  uint32_t rtvSlot = 0; ///< held while realizedColor is not 0
  uint32_t dsvSlot = 0; ///< held while realizedDepth is not 0
  uint32_t sampleCount = 1;
  D3D12_CPU_DESCRIPTOR_HANDLE rtvHandle = {};
  D3D12_CPU_DESCRIPTOR_HANDLE dsvHandle = {};
};

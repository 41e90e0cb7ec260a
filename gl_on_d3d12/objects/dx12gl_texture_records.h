// Texture and sampler records. A texture keeps a CPU copy of every level it was given and is made
// on the GPU only when a draw first samples it; a sampler state is made once per distinct key and
// lives as long as its context.
#pragma once

#include "gl_on_d3d12/dx12gl_context.h"

#include <vector>

constexpr uint32_t kDx12GlMaxTextureLevels = 16;
constexpr uint32_t kDx12GlMaxTextureSize = 16384; ///< texels per side of level 0, at most

constexpr uint32_t kGlNearest = 0x2600;
constexpr uint32_t kGlLinear = 0x2601;
constexpr uint32_t kGlRepeat = 0x2901;

/// Kind 1: a texture (or a renderbuffer).
struct SDx12GlTexture : SDx12GlRecordBase
{
  SDx12GlTexture() : SDx12GlRecordBase(Dx12GlKind_Texture) {}
  ~SDx12GlTexture() override
  {
    if (srvOwner)
      srvOwner->freeSrvSlots.push_back(srvSlot);
    if (mipResource)
      mipResource->Release();
    if (resource)
      resource->Release();
  }

  uint32_t width = 0; ///< texels per row of level 0; 0 = never specified
  uint32_t height = 0;
  uint32_t mipCount = 0; ///< levels held; 0 = never specified
  uint32_t rowUnits = 0; ///< units per row of level 0: texels, or 4x4 blocks when compressed
  uint32_t rows = 0;
  uint32_t bytesPerUnit = 0; ///< as the caller's data holds them (3 for the RGB8 formats)
  uint32_t minFilter = kGlLinear;
  uint32_t magFilter = kGlLinear;
  uint32_t wrapS = kGlRepeat;
  uint32_t wrapT = kGlRepeat;
  uint32_t dxgiFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
  uint32_t sampleCount = 1;
  float lodBias = 0.0f;
  uint32_t realizedWidth = 0; ///< what the live `resource` was made with
  uint32_t realizedHeight = 0;
  uint32_t realizedFormat = 0;
  uint32_t realizedMipCount = 0;
  std::vector<uint8_t> levelData[kDx12GlMaxTextureLevels]; ///< tightly packed rows; empty = none
  ID3D12Resource* resource = nullptr;                      ///< DEFAULT heap
  ID3D12Resource* mipResource = nullptr;                   ///< the mip generator's full chain of a rendered texture
  D3D12_CPU_DESCRIPTOR_HANDLE srvHandle = {};
  CGlD3D12Context* srvOwner = nullptr; ///< set once an SRV slot is held; the slot returns to it
  uint32_t srvSlot = 0;
  bool needsUpload = false;
  bool gpuWritten = false; ///< a framebuffer attachment: its content comes from rendering
  bool inRenderTargetState = false;
  bool hasMipResource = false;
  bool mipsStale = false;
  bool inDepthWriteState = false;
};

/// Kind 2: one cached sampler state.
struct SDx12GlSampler : SDx12GlRecordBase
{
  SDx12GlSampler() : SDx12GlRecordBase(Dx12GlKind_Sampler) {}

  CGlD3D12Context* owner = nullptr;
  uint32_t samplerSlot = 0; ///< slot in the context's CPU-side sampler heap
  SDx12GlSamplerKey key;
};

// Sampler states, one per distinct key for the life of the context. The mip filter is always
// linear and anisotropic filtering is never used.
#include "gl_on_d3d12/objects/dx12gl_texture_gpu.h"

namespace
{
constexpr uint32_t kGlClamp = 0x2900;
constexpr uint32_t kGlClampToEdge = 0x812F;
constexpr uint32_t kGlClampToBorder = 0x812D;

// Dropping the mip half loses nothing, since each filter FilterOf returns has linear mips;
// textures that differ only there then share one key and one sampler slot.
uint32_t FoldFilter(uint32_t filter)
{
  switch (filter)
  {
  case 0x2700: // GL_NEAREST_MIPMAP_NEAREST
  case 0x2702: // GL_NEAREST_MIPMAP_LINEAR
    return kGlNearest;
  case 0x2701: // GL_LINEAR_MIPMAP_NEAREST
  case 0x2703: // GL_LINEAR_MIPMAP_LINEAR
    return kGlLinear;
  default: return filter;
  }
}

// Takes the packed key: min filter in the low half, mag filter in the high half. 0x26002601 is mag
// nearest with min linear, so it gives MIN_LINEAR_MAG_POINT_MIP_LINEAR. Unrecognised values end up
// fully linear.
D3D12_FILTER FilterOf(uint32_t folded)
{
  const uint32_t minFilter = folded & 0xFFFF;
  const uint32_t magFilter = folded >> 16;
  if (magFilter == kGlLinear && minFilter == kGlNearest)
    return D3D12_FILTER_MIN_POINT_MAG_MIP_LINEAR;
  if (magFilter == kGlNearest && minFilter == kGlLinear)
    return D3D12_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR;
  if (magFilter == kGlNearest && minFilter == kGlNearest)
    return D3D12_FILTER_MIN_MAG_POINT_MIP_LINEAR;
  return D3D12_FILTER_MIN_MAG_MIP_LINEAR;
}

D3D12_TEXTURE_ADDRESS_MODE AddressOf(uint32_t wrap)
{
  switch (wrap)
  {
  case kGlClamp:
  case kGlClampToEdge: return D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  case kGlClampToBorder: return D3D12_TEXTURE_ADDRESS_MODE_BORDER;
  default: // GL_REPEAT, and GL_MIRRORED_REPEAT too
    return D3D12_TEXTURE_ADDRESS_MODE_WRAP;
  }
}
} // namespace

SDx12GlSamplerKey Dx12Gl_SamplerKeyOf(const SDx12GlTexture& tex)
{
  SDx12GlSamplerKey key;
  // The mask keeps a stray high bit of the min filter out of the mag half. Min 0x2703 folds to
  // 0x2601, and with mag 0x2600 the key is 0x26002601.
  key.filters = (FoldFilter(tex.minFilter) & 0xFFFF) | FoldFilter(tex.magFilter) << 16;
  // Wraps are kept unfolded, so GL_CLAMP and GL_CLAMP_TO_EDGE make separate keys and use two slots
  // for the same description.
  key.wraps = (tex.wrapS & 0xFFFF) | tex.wrapT << 16;
  // A NaN bias would break the ordering the cache is searched by: it counts as no bias.
  key.lodBias = tex.lodBias == tex.lodBias ? tex.lodBias : 0.0f;
  return key;
}

D3D12_SAMPLER_DESC Dx12Gl_SamplerDescOf(const SDx12GlSamplerKey& key)
{
  // Zeroing also sets BorderColor, so BORDER addressing reads transparent black.
  D3D12_SAMPLER_DESC desc = {};
  desc.Filter = FilterOf(key.filters);
  desc.AddressU = AddressOf(key.wraps & 0xFFFF);
  desc.AddressV = AddressOf(key.wraps >> 16);
  desc.AddressW = D3D12_TEXTURE_ADDRESS_MODE_WRAP;
  desc.MipLODBias = key.lodBias;
  desc.MaxAnisotropy = 1;
  desc.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
  desc.MinLOD = 0.0f;
  desc.MaxLOD = D3D12_FLOAT32_MAX;
  return desc;
}

SDx12GlSampler* Dx12Gl_GetSampler(CGlD3D12Context* ctx, const SDx12GlTexture& tex)
{
  const SDx12GlSamplerKey key = Dx12Gl_SamplerKeyOf(tex);
  const auto found = ctx->samplerCache.find(key);
  if (found != ctx->samplerCache.end())
    return static_cast<SDx12GlSampler*>(ctx->samplers[found->second]);
  // Dx12Gl_ApplyTextures answers this null by drawing with the white texture and its sampler.
  if (ctx->freeSamplerSlots.empty())
    return nullptr;
  auto* sampler = new SDx12GlSampler;
  sampler->owner = ctx;
  sampler->samplerSlot = ctx->freeSamplerSlots.back();
  ctx->freeSamplerSlots.pop_back();
  sampler->key = key;
  // The cache stores the index into ctx->samplers, not the heap slot. size() is that index only
  // until the push_back below, so this order matters.
  ctx->samplerCache.emplace(key, static_cast<uint32_t>(ctx->samplers.size()));
  ctx->samplers.push_back(sampler);
  const D3D12_SAMPLER_DESC desc = Dx12Gl_SamplerDescOf(key);
  D3D12_CPU_DESCRIPTOR_HANDLE at = ctx->cpuSamplerHeap->GetCPUDescriptorHandleForHeapStart();
  at.ptr += static_cast<SIZE_T>(sampler->samplerSlot) * ctx->samplerDescriptorSize;
  // This heap is only the source: BindTable copies the descriptor from this slot into the
  // shader-visible heap.
  gDx12GlDevice->CreateSampler(&desc, at);
  return sampler;
}

// Realizing a texture: its resource, the upload of every level it holds in one batch through the
// frame's upload pages, and its shader resource view.
//
// Deliberate changes from the layer's first design, each a fault it had:
// - A level given at a size other than the chain's (its CPU copy shorter than the rows the upload
//   reads) is skipped instead of read past its end.
// - Three-byte texels (the RGB8 formats) are widened to the resource's four bytes at upload, the
//   alpha at its full value (0xFF, or 1 for the integer formats).
// - A level added after the texture was realized makes the resource again with the longer chain.
// - A depth format that no framebuffer renders into cannot be sampled: white stands in for it.
#include "gl_on_d3d12/objects/dx12gl_texture_gpu.h"

#include "gl_on_d3d12/objects/dx12gl_texture_entries.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint64_t kPlacementAlignment = D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT;

bool IsDepthFormat(uint32_t dxgiFormat)
{
  return dxgiFormat == DXGI_FORMAT_D32_FLOAT_S8X24_UINT || dxgiFormat == DXGI_FORMAT_D32_FLOAT ||
         dxgiFormat == DXGI_FORMAT_D24_UNORM_S8_UINT || dxgiFormat == DXGI_FORMAT_D16_UNORM;
}

// The format a view reads a resource through (depth formats through their readable colour twin).
DXGI_FORMAT ViewFormat(uint32_t dxgiFormat)
{
  switch (dxgiFormat)
  {
  case DXGI_FORMAT_D32_FLOAT_S8X24_UINT: return DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS;
  case DXGI_FORMAT_D32_FLOAT: return DXGI_FORMAT_R32_FLOAT;
  case DXGI_FORMAT_D24_UNORM_S8_UINT: return DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
  case DXGI_FORMAT_D16_UNORM: return DXGI_FORMAT_R16_UNORM;
  default: return static_cast<DXGI_FORMAT>(dxgiFormat);
  }
}

D3D12_RESOURCE_DESC TextureDesc(const SDx12GlTexture& tex)
{
  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = tex.width;
  desc.Height = tex.height;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = static_cast<UINT16>(tex.mipCount);
  desc.Format = static_cast<DXGI_FORMAT>(tex.dxgiFormat);
  desc.SampleDesc = {1, 0};
  return desc;
}

// Level i's units per row and rows, as the caller's data holds them.
void LevelUnits(const SDx12GlTexture& tex, uint32_t level, uint64_t* units, uint64_t* rows)
{
  if (Dx12Gl_IsBlockCompressed(tex.dxgiFormat))
  {
    *units = (std::max(tex.width >> level, 1u) + 3) / 4;
    *rows = (std::max(tex.height >> level, 1u) + 3) / 4;
    return;
  }
  *units = std::max(tex.rowUnits >> level, 1u);
  *rows = std::max(tex.rows >> level, 1u);
}

// The level's bytes as the upload reads them: the CPU copy itself, or its texels widened to four
// bytes into `widened`. Null when the copy is shorter than the level's rows.
const uint8_t* LevelSource(const SDx12GlTexture& tex, uint32_t level, std::vector<uint8_t>* widened,
                           SDx12GlUploadSource* source)
{
  uint64_t units = 0, rows = 0;
  LevelUnits(tex, level, &units, &rows);
  const std::vector<uint8_t>& data = tex.levelData[level];
  const uint64_t pitch = units * tex.bytesPerUnit;
  if (data.size() < pitch * rows)
    return nullptr;
  if (tex.bytesPerUnit != 3)
  {
    *source = {data.data(), pitch, pitch * rows};
    return data.data();
  }
  const uint8_t alpha = tex.dxgiFormat == DXGI_FORMAT_R8G8B8A8_UNORM ? 0xFF : 1;
  widened->resize(units * rows * 4);
  for (uint64_t t = 0; t < units * rows; ++t)
  {
    std::memcpy(widened->data() + 4 * t, data.data() + 3 * t, 3);
    (*widened)[4 * t + 3] = alpha;
  }
  *source = {widened->data(), units * 4, units * 4 * rows};
  return widened->data();
}

void UploadLevels(CGlD3D12Context* ctx, SDx12GlTexture* tex, const D3D12_RESOURCE_DESC& desc)
{
  uint64_t total = 0;
  gDx12GlDevice->GetCopyableFootprints(&desc, 0, tex->mipCount, 0, nullptr, nullptr, nullptr, &total);
  uint64_t offset = 0;
  ID3D12Resource* page = Dx12Gl_AllocUpload(ctx, total, &offset);
  if (!page)
  {
    Dx12Gl_LogError("Texture upload: no upload memory for %llu bytes.\n", static_cast<unsigned long long>(total));
    return;
  }
  std::vector<uint8_t> widened;
  for (uint32_t level = 0; level < tex->mipCount; ++level)
  {
    offset = (offset + kPlacementAlignment - 1) / kPlacementAlignment * kPlacementAlignment;
    SDx12GlUploadSource source;
    if (tex->levelData[level].empty() || !LevelSource(*tex, level, &widened, &source))
      continue; // keeps what the resource holds
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
    UINT rowCount = 0;
    UINT64 rowSize = 0, required = 0;
    gDx12GlDevice->GetCopyableFootprints(&desc, level, 1, offset, &footprint, &rowCount, &rowSize, &required);
    if (rowSize > source.rowPitch || static_cast<uint64_t>(rowCount) * source.rowPitch > source.slicePitch)
      continue;
    offset += Dx12Gl_UploadSubresource(ctx->commandList, tex->resource, page, level, required, footprint, rowCount,
                                       rowSize, source);
  }
  page->Release();
}
} // namespace

bool Dx12Gl_MakeTextureResource(CGlD3D12Context* ctx, SDx12GlTexture* tex, const D3D12_RESOURCE_DESC& desc,
                                D3D12_RESOURCE_STATES state, const D3D12_CLEAR_VALUE* clear)
{
  if (tex->resource)
  {
    IUnknown* old = tex->resource;
    tex->resource = nullptr;
    Dx12Gl_RetireObject(ctx, &old);
  }
  D3D12_HEAP_PROPERTIES heap = {};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  heap.CreationNodeMask = heap.VisibleNodeMask = 1;
  if (FAILED(gDx12GlDevice->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, clear,
                                                    IID_ID3D12Resource, reinterpret_cast<void**>(&tex->resource))))
  {
    tex->resource = nullptr;
    tex->realizedWidth = tex->realizedHeight = tex->realizedFormat = tex->realizedMipCount = 0;
    return false;
  }
  tex->realizedWidth = tex->width;
  tex->realizedHeight = tex->height;
  tex->realizedFormat = tex->dxgiFormat;
  tex->realizedMipCount = desc.MipLevels;
  return true;
}

uint64_t Dx12Gl_UploadSubresource(ID3D12GraphicsCommandList* list, ID3D12Resource* dest, ID3D12Resource* page,
                                  uint32_t subresource, uint64_t requiredSize,
                                  const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& footprint, uint32_t rowCount,
                                  uint64_t rowSize, const SDx12GlUploadSource& source)
{
  if (!list || !dest || !page || !source.data)
    return 0;
  const D3D12_RESOURCE_DESC pageDesc = page->GetDesc();
  const D3D12_RESOURCE_DESC destDesc = dest->GetDesc();
  const bool destIsBuffer = destDesc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER;
  if (pageDesc.Dimension != D3D12_RESOURCE_DIMENSION_BUFFER || footprint.Offset > pageDesc.Width ||
      requiredSize > pageDesc.Width - footprint.Offset || (destIsBuffer && subresource != 0))
    return 0;
  uint8_t* mapped = nullptr;
  const D3D12_RANGE noRead = {0, 0};
  if (FAILED(page->Map(0, &noRead, reinterpret_cast<void**>(&mapped))) || !mapped)
    return 0;
  const uint64_t slice = static_cast<uint64_t>(footprint.Footprint.RowPitch) * rowCount;
  for (uint32_t z = 0; z < footprint.Footprint.Depth; ++z)
    for (uint32_t y = 0; y < rowCount; ++y)
      std::memcpy(mapped + footprint.Offset + z * slice + static_cast<uint64_t>(y) * footprint.Footprint.RowPitch,
                  source.data + z * source.slicePitch + y * source.rowPitch, rowSize);
  page->Unmap(0, nullptr);
  if (destIsBuffer)
  {
    list->CopyBufferRegion(dest, 0, page, footprint.Offset, footprint.Footprint.Width);
  }
  else
  {
    D3D12_TEXTURE_COPY_LOCATION to = {};
    to.pResource = dest;
    to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    to.SubresourceIndex = subresource;
    D3D12_TEXTURE_COPY_LOCATION from = {};
    from.pResource = page;
    from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    from.PlacedFootprint = footprint;
    list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  }
  return requiredSize;
}

bool Dx12Gl_RealizeTexture(CGlD3D12Context* ctx, SDx12GlTexture* tex)
{
  if (!tex->needsUpload || tex->mipCount == 0)
    return tex->srvOwner != nullptr;
  if (!ctx->commandListOpen || (IsDepthFormat(tex->dxgiFormat) && !tex->gpuWritten))
    return false;
  if (!tex->srvOwner)
  {
    if (ctx->freeSrvSlots.empty())
      return false;
    tex->srvSlot = ctx->freeSrvSlots.back();
    ctx->freeSrvSlots.pop_back();
    tex->srvHandle = ctx->cpuSrvHeap->GetCPUDescriptorHandleForHeapStart();
    tex->srvHandle.ptr += static_cast<SIZE_T>(tex->srvSlot) * ctx->srvDescriptorSize;
    tex->srvOwner = ctx;
  }
  if (!tex->gpuWritten)
  {
    const D3D12_RESOURCE_DESC desc = TextureDesc(*tex);
    if (tex->resource && tex->realizedWidth == tex->width && tex->realizedHeight == tex->height &&
        tex->realizedFormat == tex->dxgiFormat && tex->realizedMipCount >= tex->mipCount)
      Dx12Gl_RecordTransition(ctx, tex->resource, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                              D3D12_RESOURCE_STATE_COPY_DEST);
    else if (!Dx12Gl_MakeTextureResource(ctx, tex, desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr))
      return false;
    UploadLevels(ctx, tex, desc);
    Dx12Gl_RecordTransition(ctx, tex->resource, D3D12_RESOURCE_STATE_COPY_DEST,
                            D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  }
  D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
  view.Format = ViewFormat(tex->dxgiFormat);
  view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  if (tex->sampleCount > 1)
  {
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMS;
  }
  else
  {
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    view.Texture2D.MipLevels = tex->mipCount;
  }
  tex->hasMipResource = tex->mipResource != nullptr;
  gDx12GlDevice->CreateShaderResourceView(tex->hasMipResource ? tex->mipResource : tex->resource, &view,
                                          tex->srvHandle);
  tex->needsUpload = false;
  return true;
}

/*
 * Copies every mip level of a texture's first array slice into CPU memory, one tightly packed byte
 * vector per level. The copy is recorded into the layer's own frame, so calling this presents that
 * frame and waits for the GPU before mapping the result.
 */
#include "gl_on_d3d12/tests/layer_readback.h"

#include <gtest/gtest.h>

std::vector<Dx12GlTestLevel> Dx12GlTest_ReadLevels(CGlD3D12Context* ctx, ID3D12Resource* resource,
                                                   D3D12_RESOURCE_STATES state, uint32_t texelBytes)
{
  EXPECT_TRUE(Dx12Gl_BeginFrame());
  // The EXPECT above does not stop the function, so this check keeps it from recording without a
  // frame.
  if (!ctx->frameBegun)
  {
    ADD_FAILURE() << "no frame could be begun to copy in";
    return {};
  }
  const D3D12_RESOURCE_DESC desc = resource->GetDesc();
  const uint32_t levels = desc.MipLevels;
  std::vector<D3D12_PLACED_SUBRESOURCE_FOOTPRINT> footprints(levels);
  std::vector<UINT> rows(levels);
  UINT64 total = 0;
  gDx12GlDevice->GetCopyableFootprints(&desc, 0, levels, 0, footprints.data(), rows.data(), nullptr, &total);
  ID3D12Resource* readback = Dx12Gl_CreateBuffer(total, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_STATE_COPY_DEST);
  if (!readback)
  {
    ADD_FAILURE() << "no read-back buffer of " << total << " bytes could be made";
    return {};
  }
  // `state` must be the state the resource is in now; it is put back after the copies.
  Dx12Gl_RecordTransition(ctx, resource, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
  for (uint32_t i = 0; i < levels; ++i)
  {
    D3D12_TEXTURE_COPY_LOCATION to = {};
    to.pResource = readback;
    to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    to.PlacedFootprint = footprints[i];
    D3D12_TEXTURE_COPY_LOCATION from = {};
    from.pResource = resource;
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    from.SubresourceIndex = i;
    ctx->commandList->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  }
  Dx12Gl_RecordTransition(ctx, resource, D3D12_RESOURCE_STATE_COPY_SOURCE, state);
  EXPECT_EQ(Dx12Gl_Present(ctx), S_OK);
  // Present does not wait for the copies, so mapping or releasing the buffer must come after this.
  Dx12Gl_WaitForGpu(ctx);
  std::vector<Dx12GlTestLevel> out(levels);
  uint8_t* mapped = nullptr;
  if (SUCCEEDED(readback->Map(0, nullptr, reinterpret_cast<void**>(&mapped))))
  {
    for (uint32_t i = 0; i < levels; ++i)
    {
      // Rows in the buffer are padded to 256 bytes. A 16-texel row of 4-byte texels keeps 64 bytes
      // and skips 192.
      const size_t rowBytes = size_t{footprints[i].Footprint.Width} * texelBytes;
      for (uint32_t y = 0; y < rows[i]; ++y)
      {
        const uint8_t* row = mapped + footprints[i].Offset + static_cast<size_t>(y) * footprints[i].Footprint.RowPitch;
        out[i].insert(out[i].end(), row, row + rowBytes);
      }
    }
    readback->Unmap(0, nullptr);
  }
  else
    ADD_FAILURE() << "the read-back buffer could not be mapped";
  readback->Release();
  return out;
}

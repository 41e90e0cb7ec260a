// Buffer records. A uniform buffer keeps its contents in CPU memory (uniform blocks copy from it
// at draw time); other buffers live in an upload heap the GPU reads directly.
#pragma once

#include "gl_on_d3d12/dx12gl_context.h"

#include <vector>

/// Kind 6.
struct SDx12GlBuffer : SDx12GlRecordBase
{
  SDx12GlBuffer() : SDx12GlRecordBase(Dx12GlKind_Buffer) {}
  ~SDx12GlBuffer() override
  {
    if (resource)
      resource->Release();
  }

  ID3D12Resource* resource = nullptr; ///< UPLOAD heap storage of array and element data
  uint64_t capacity = 0;              ///< bytes of `resource` or `cpuData`; 0 = no storage
  D3D12_GPU_VIRTUAL_ADDRESS gpuAddress = 0;
  D3D12_VERTEX_BUFFER_VIEW view = {}; ///< the slot-0 view, filled by the vertex-buffer step
  bool hasCpuData = false; ///< a uniform buffer: `cpuData` holds its contents
  std::vector<uint8_t> cpuData;
};

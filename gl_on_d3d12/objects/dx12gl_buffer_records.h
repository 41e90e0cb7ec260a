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

  ID3D12Resource* resource = nullptr; ///< UPLOAD heap storage, persistently mapped at `mapped`
  uint8_t* mapped = nullptr;
  uint64_t capacity = 0;
  bool hasCpuData = false; ///< a uniform buffer: `cpuData` holds its contents
  std::vector<uint8_t> cpuData;
};

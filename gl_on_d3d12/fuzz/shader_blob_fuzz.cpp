// Shader data containers arrive in screen-effect files, which anyone may write: acceptance must
// refuse any bytes it cannot read safely, and what it accepts must be readable everywhere its
// header and reflection blocks point.
#include "gl_on_d3d12/dx12gl_shader_data.h"
#include "plugin_api/dx12_shader_blob.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // A copy of exactly `size` bytes, so a read past the end is caught.
  std::vector<uint8_t> copy(data, data + size);
  if (!Dx12Gl_AcceptShaderBlob(copy.data(), copy.size()))
    return 0;
  SDx12ShaderBlob header;
  std::memcpy(&header, copy.data(), sizeof(header));
  const D3D12_SHADER_BYTECODE code = Dx12Gl_Stage0Bytecode(copy.data());
  if (code.BytecodeLength != header.size0 ||
      static_cast<const uint8_t*>(code.pShaderBytecode) + code.BytecodeLength > copy.data() + copy.size())
    std::abort();
  return 0;
}

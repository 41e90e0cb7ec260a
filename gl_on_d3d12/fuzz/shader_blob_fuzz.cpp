// Shader data containers arrive in screen-effect files, which anyone may write: acceptance must
// refuse any bytes it cannot read safely, and what it accepts must parse without reading outside
// the copies the shader keeps. The bytecode checksums are written again before acceptance, so the
// mutations reach the reflection walk and the parse instead of stopping at the checksum.
#include "base/dxbc_checksum.h"
#include "gl_on_d3d12/dx12gl_shader_data.h"
#include "gl_on_d3d12/shaders/dx12gl_parse_blob.h"
#include "plugin_api/dx12_shader_blob.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
void Reseal(std::vector<uint8_t>* blob, uint64_t offset, uint64_t size)
{
  if (size < 20 || offset > blob->size() || size > blob->size() - offset)
    return;
  uint32_t sum[4];
  Dxbc_Checksum(blob->data() + offset, size, sum);
  std::memcpy(blob->data() + offset + 4, sum, sizeof(sum));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // A copy of exactly `size` bytes, so a read past the end is caught.
  std::vector<uint8_t> copy(data, data + size);
  SDx12ShaderBlob header;
  if (size >= sizeof(header))
  {
    std::memcpy(&header, copy.data(), sizeof(header));
    Reseal(&copy, sizeof(header), header.size0);
    if (header.size1 != 0 && header.reflSize1 != 0)
      Reseal(&copy, header.offset1, header.size1);
  }
  if (!Dx12Gl_AcceptShaderBlob(copy.data(), copy.size()))
    return 0;
  const D3D12_SHADER_BYTECODE code = Dx12Gl_Stage0Bytecode(copy.data());
  if (code.BytecodeLength != header.size0 ||
      static_cast<const uint8_t*>(code.pShaderBytecode) + code.BytecodeLength > copy.data() + copy.size())
    std::abort();
  SDx12GlShader shader;
  Dx12Gl_ParseShaderBlob(&shader, copy.data() + sizeof(header), copy.data() + sizeof(header) + header.size0,
                         header.size0, header.reflSize0);
  if (header.size1 != 0 && header.reflSize1 != 0)
    Dx12Gl_ParseShaderBlob(&shader, copy.data() + header.offset1, copy.data() + header.reflOffset1, header.size1,
                           header.reflSize1);
  if (shader.variables.size() != shader.variableCount || shader.constantBuffers.size() > 2)
    std::abort();
  return 0;
}

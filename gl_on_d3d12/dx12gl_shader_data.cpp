// Container acceptance: a container comes from the plug-in's build or from a screen-effect file
// (outside input), so every size, offset and name is checked before anything is read through it,
// the reflection must fit what the layer has room for (two constant buffers of at most 64 KiB at
// b0-b1, 32 resources
// at registers 0-15, 32 inputs), and each bytecode must be a whole DXBC container with its checksum
// before its bytes reach Direct3D.
#include "gl_on_d3d12/dx12gl_shader_data.h"

#include "base/dxbc_checksum.h"
#include "plugin_api/dx12_shader_blob.h"

#include <cstring>

namespace
{
constexpr uint32_t kMaxBuffers = 2;
constexpr uint32_t kMaxResources = 32;
constexpr uint32_t kMaxRegister = 15;
constexpr uint32_t kMaxInputs = 32;
constexpr uint32_t kMaxBufferBytes = 65536; // Direct3D's largest constant buffer: 4096 vectors
constexpr uint32_t kDxbcHeaderBytes = 32; // magic, checksum, version, total size, chunk count

template <typename T>
bool ReadAt(const uint8_t* block, uint64_t size, uint64_t offset, T* out)
{
  if (offset > size || size - offset < sizeof(T))
    return false;
  std::memcpy(out, block + offset, sizeof(T));
  return true;
}

// A name must start inside the string table and end with a zero byte inside the block.
bool NameInside(const uint8_t* block, uint64_t size, uint64_t table, uint32_t offset)
{
  if (table + offset >= size)
    return false;
  return std::memchr(block + table + offset, 0, size - table - offset) != nullptr;
}

bool SignaturesInside(const uint8_t* block, uint64_t size, uint64_t table, uint64_t* p, uint32_t count)
{
  for (uint32_t i = 0; i < count; ++i, *p += sizeof(SDx12GlReflSignature))
  {
    SDx12GlReflSignature s;
    if (*p + sizeof(s) > table || !ReadAt(block, size, *p, &s) || !NameInside(block, size, table, s.nameOffset) ||
        !NameInside(block, size, table, s.semanticOffset))
      return false;
  }
  return true;
}

bool BuffersInside(const uint8_t* block, uint64_t size, uint64_t table, uint64_t* p, uint32_t count)
{
  for (uint32_t b = 0; b < count; ++b)
  {
    SDx12GlReflConstantBuffer buffer;
    if (*p + sizeof(buffer) > table || !ReadAt(block, size, *p, &buffer) || buffer.recordSize < sizeof(buffer) ||
        buffer.size > kMaxBufferBytes || !NameInside(block, size, table, buffer.nameOffset))
      return false;
    uint64_t v = *p + sizeof(buffer);
    for (uint32_t i = 0; i < buffer.variableCount; ++i)
    {
      SDx12GlReflVariable var;
      if (v + sizeof(var) > table || !ReadAt(block, size, v, &var) || var.recordSize < sizeof(var) ||
          !NameInside(block, size, table, var.nameOffset))
        return false;
      v += var.recordSize;
    }
    *p += buffer.recordSize;
  }
  return true;
}

bool ReflectionInside(const uint8_t* block, uint64_t size)
{
  SDx12GlReflHeader header;
  if (!ReadAt(block, size, 0, &header) || header.stringTableOffset >= size)
    return false;
  if (header.bufferCount > kMaxBuffers || header.resourceCount > kMaxResources || header.inputCount > kMaxInputs)
    return false;
  const uint64_t table = header.stringTableOffset;
  uint64_t p = sizeof(header);
  if (!BuffersInside(block, size, table, &p, header.bufferCount))
    return false;
  for (uint32_t r = 0; r < header.resourceCount; ++r, p += sizeof(SDx12GlReflResource))
  {
    SDx12GlReflResource res;
    if (p + sizeof(res) > table || !ReadAt(block, size, p, &res) || !NameInside(block, size, table, res.nameOffset) ||
        res.bindPoint > kMaxRegister || (res.type == Dx12GlRefl_ConstantBuffer && res.bindPoint >= kMaxBuffers))
      return false;
  }
  return SignaturesInside(block, size, table, &p, header.inputCount) &&
         SignaturesInside(block, size, table, &p, header.outputCount);
}

bool RegionInside(uint64_t offset, uint64_t length, uint64_t size)
{
  return offset <= size && length <= size - offset;
}

// "DXBC", version 1, its own size, every chunk inside, and the checksum of the rest.
bool DxbcWhole(const uint8_t* code, uint64_t size)
{
  uint32_t version = 0, total = 0, chunks = 0;
  if (size < kDxbcHeaderBytes || std::memcmp(code, "DXBC", 4) != 0 || !ReadAt(code, size, 20, &version) ||
      !ReadAt(code, size, 24, &total) || !ReadAt(code, size, 28, &chunks))
    return false;
  if (version != 1 || total != size || chunks > (size - kDxbcHeaderBytes) / 4)
    return false;
  for (uint32_t c = 0; c < chunks; ++c)
  {
    uint32_t at = 0, length = 0;
    if (!ReadAt(code, size, kDxbcHeaderBytes + 4ull * c, &at) || !ReadAt(code, size, at + 4ull, &length) ||
        !RegionInside(at + 8ull, length, size))
      return false;
  }
  uint32_t sum[4];
  Dxbc_Checksum(code, size, sum);
  return std::memcmp(sum, code + 4, sizeof(sum)) == 0;
}
} // namespace

bool Dx12Gl_AcceptShaderBlob(const uint8_t* data, size_t size)
{
  SDx12ShaderBlob header;
  if (!data || !ReadAt(data, size, 0, &header))
    return false;
  if (header.magic != kDx12GlBlobMagic || header.version != kDx12GlBlobVersion)
    return false;
  const uint64_t refl0 = sizeof(header) + static_cast<uint64_t>(header.size0);
  if (!RegionInside(sizeof(header), header.size0, size) || !RegionInside(refl0, header.reflSize0, size))
    return false;
  if (!ReflectionInside(data + refl0, header.reflSize0) || !DxbcWhole(data + sizeof(header), header.size0))
    return false;
  if (header.size1 == 0 || header.reflSize1 == 0)
    return true; // no stage 1
  return RegionInside(header.offset1, header.size1, size) && RegionInside(header.reflOffset1, header.reflSize1, size) &&
         ReflectionInside(data + header.reflOffset1, header.reflSize1) && DxbcWhole(data + header.offset1, header.size1);
}

D3D12_SHADER_BYTECODE Dx12Gl_Stage0Bytecode(const uint8_t* data)
{
  SDx12ShaderBlob header;
  std::memcpy(&header, data, sizeof(header));
  return {data + sizeof(header), header.size0};
}

// The parse walks the reflection block in record order (buffers with their variables, resources,
// inputs) exactly as acceptance did; where a name occurs twice in one table the later record wins.
#include "gl_on_d3d12/shaders/dx12gl_parse_blob.h"

#include <cstring>

namespace
{
// Copies the record out instead of casting a pointer, since a record may start at an offset that
// does not suit T's alignment. There is no bounds check here: offset + sizeof(T) must lie inside
// the block, which the caller's acceptance step has to guarantee.
template <typename T>
T RecordAt(const std::vector<uint8_t>& block, uint64_t offset)
{
  T record;
  std::memcpy(&record, block.data() + offset, sizeof(T));
  return record;
}

// Direct3D 12 wants constant-buffer view addresses on 256-byte boundaries. UploadStage advances
// the ring by each shadow's capacity, so capacities in whole granules keep every next offset
// aligned.
constexpr uint32_t kShadowGranule = 256;
} // namespace

void Dx12Gl_ParseShaderBlob(SDx12GlShader* shader, const uint8_t* bytecode, const uint8_t* reflection,
                            uint32_t bytecodeSize, uint32_t reflectionSize)
{
  SDx12GlShader& s = *shader;
  s.bytecode.assign(bytecode, bytecode + bytecodeSize);
  // All names and records below are read from this copy, so the caller may free its bytes
  // afterwards.
  auto block = std::make_shared<std::vector<uint8_t>>(reflection, reflection + reflectionSize);
  s.reflection = block;
  s.variableCount = 0;
  s.bufferIndexByName.clear();
  s.bufferNames.clear();
  s.variables.clear();
  s.variableIndexByName.clear();
  s.variableBuffer.clear();
  s.constantBuffers.clear(); // programs still holding the old shadows keep them alive
  s.resources.clear();
  s.resourceIndexByName.clear();
  s.textureSamplerPairs.clear();
  s.inputs.clear();
  s.inputSemantics.clear();
  s.inputIndexByName.clear();

  const auto header = RecordAt<SDx12GlReflHeader>(*block, 0);
  const char* strings = reinterpret_cast<const char*>(block->data()) + header.stringTableOffset;
  uint64_t p = sizeof(SDx12GlReflHeader); // the header's own size field is not consulted
  for (uint32_t b = 0; b < header.bufferCount; ++b)
  {
    const auto buffer = RecordAt<SDx12GlReflConstantBuffer>(*block, p);
    s.bufferIndexByName[strings + buffer.nameOffset] = b;
    s.bufferNames.emplace_back(strings + buffer.nameOffset);
    uint64_t v = p + sizeof(SDx12GlReflConstantBuffer);
    for (uint32_t i = 0; i < buffer.variableCount; ++i)
    {
      const auto var = RecordAt<SDx12GlReflVariable>(*block, v);
      // The index runs on across buffers: if buffer 0 has 3 variables, the first of buffer 1 gets
      // 3. Decode subtracts the program's base from a location to get back to this index.
      s.variableIndexByName[strings + var.nameOffset] = static_cast<uint32_t>(s.variables.size());
      s.variables.push_back(var);
      s.variableBuffer.push_back(b);
      v += var.recordSize;
    }
    auto shadow = std::make_shared<SDx12GlConstantBufferShadow>();
    shadow->size = buffer.size;
    // Rounds up to whole granules: 1 gives 256, 256 stays 256, 260 gives 512 and 0 stays 0.
    shadow->capacity = static_cast<uint32_t>((uint64_t{buffer.size} + kShadowGranule - 1) / kShadowGranule * kShadowGranule);
    shadow->data.assign(shadow->capacity, 0);
    // Provisional: the resource loop replaces it when a constant-buffer resource matches this
    // record.
    shadow->shaderRegister = b;
    s.constantBuffers.push_back(std::move(shadow));
    s.variableCount += buffer.variableCount;
    // Counted from the start of the buffer record, not from v, so recordSize must cover the
    // variable records as well.
    p += buffer.recordSize;
  }
  size_t constantResources = 0;
  for (uint32_t r = 0; r < header.resourceCount; ++r, p += sizeof(SDx12GlReflResource))
  {
    const auto res = RecordAt<SDx12GlReflResource>(*block, p);
    s.resourceIndexByName[strings + res.nameOffset] = r;
    s.resources.push_back(res);
    // The n-th constant-buffer resource gives its register to the n-th buffer record.
    if (res.type == Dx12GlRefl_ConstantBuffer && constantResources < s.constantBuffers.size())
      s.constantBuffers[constantResources++]->shaderRegister = res.bindPoint;
  }
  // A second pass, because a sampler may be recorded after its texture. Texture "diffuse" pairs
  // with "_diffuse_sampler"; a texture with no such name gets no pair.
  for (uint32_t r = 0; r < header.resourceCount; ++r)
  {
    if (s.resources[r].type != Dx12GlRefl_Texture)
      continue;
    const auto sampler = s.resourceIndexByName.find("_" + std::string(strings + s.resources[r].nameOffset) + "_sampler");
    if (sampler != s.resourceIndexByName.end())
      s.textureSamplerPairs.push_back({r, sampler->second});
  }
  for (uint32_t i = 0; i < header.inputCount; ++i, p += sizeof(SDx12GlReflSignature))
  {
    const auto input = RecordAt<SDx12GlReflSignature>(*block, p);
    s.inputIndexByName[strings + input.nameOffset] = i;
    s.inputs.push_back(input);
    s.inputSemantics.push_back(strings + input.semanticOffset);
  }
  s.sourced = true;
}

// The layer's shader data container and its reflection blocks, in the record layout of
// plugin_api/dx12_shader_blob.h. Resources are listed samplers, textures and UAVs in
// declaration order, then the constant buffers, so the n-th buffer resource is the n-th buffer.
#include "plugin_api/dx12_shader_blob.h"
#include "tools/zorv_dxasm/dxasm_private.h"

#include <cstring>
#include <map>

namespace
{
// Serializes an assembled program into the layer's binary records. DxAsm_WriteReflection appends
// buffer, resource and signature records to one byte vector while a string table collects their
// names, then puts a header in front and the table behind. DxAsm_WriteContainer joins that block
// with the DXBC bytes of the same program and does both again for a variant. Records refer to
// names by offset, so the table that handed out the offsets has to be the one written behind them.
constexpr uint32_t kExplicitRegister = 1;
constexpr uint32_t kFourComponentTexture = 13;
constexpr uint32_t kReturnFloat = 5;
constexpr uint32_t kDimensionTexture2D = 4;
constexpr uint32_t kVariableUsed = 2;

// Zero-terminated names, each stored once.
class CStringTable
{
public:
  // The offset counts from the table's first byte. In an empty table "abc" gets 0 and takes four
  // bytes with its zero, so the next new name gets 4; adding "abc" again returns 0.
  uint32_t Add(const std::string& s)
  {
    const auto found = m_offsets.find(s);
    if (found != m_offsets.end())
      return found->second;
    const uint32_t at = static_cast<uint32_t>(m_bytes.size());
    m_bytes.insert(m_bytes.end(), s.begin(), s.end());
    m_bytes.push_back(0);
    m_offsets.emplace(s, at);
    return at;
  }
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
  std::vector<uint8_t> m_bytes;
  std::map<std::string, uint32_t> m_offsets;
};

// Copies the record's raw bytes, so T has to be trivially copyable. Callers start their records
// from {}, which makes the fields they leave alone go out as zero.
template <typename T>
void Append(std::vector<uint8_t>* out, const T& record)
{
  const size_t at = out->size();
  out->resize(at + sizeof(T));
  std::memcpy(out->data() + at, &record, sizeof(T));
}

SDx12GlReflResource Resource(uint32_t name, uint32_t type, uint32_t reg)
{
  SDx12GlReflResource r = {};
  r.nameOffset = name;
  r.type = type;
  r.bindPoint = reg;
  r.bindCount = 1;
  r.flags = kExplicitRegister;
  if (type == Dx12GlRefl_Texture || type == Dx12GlRefl_UavTyped)
  {
    // Replaces the flag value rather than adding to it: 13 is 8 + 4 + 1, so the explicit register
    // bit stays set.
    r.flags = kFourComponentTexture;
    r.returnType = kReturnFloat;
    r.dimension = kDimensionTexture2D;
    r.sampleCount = 0xFFFFFFFF;
  }
  return r;
}

void AppendSignature(std::vector<uint8_t>* out, const std::vector<SDxAsmSignatureElement>& elements, bool input,
                     CStringTable* strings)
{
  for (const SDxAsmSignatureElement& e : elements)
  {
    SDx12GlReflSignature s = {};
    s.nameOffset = strings->Add(e.variable.empty() ? "<unknown>" : e.variable);
    s.semanticOffset = strings->Add(e.semantic);
    s.semanticIndex = e.semanticIndex;
    s.registerIndex = e.reg;
    s.systemValue = e.systemValue;
    s.componentType = 3;
    s.mask = e.mask;
    // Same rule as in the DXBC signature chunks: an input counts its declared components as read,
    // an output has none marked as never written.
    s.readWriteMask = input ? e.mask : 0;
    Append(out, s);
  }
}

void AppendBuffers(std::vector<uint8_t>* out, const SDxAsmProgram& program, CStringTable* strings)
{
  for (const SDxAsmConstantBuffer& b : program.buffers)
  {
    SDx12GlReflConstantBuffer record = {};
    // Covers this record and the variable records right behind it: two variables give 32 + 2 * 48
    // = 128 bytes. Both constants have to agree with the struct sizes that Append writes.
    record.recordSize = static_cast<uint32_t>(32 + 48 * b.variables.size());
    record.nameOffset = strings->Add(b.name);
    record.variableCount = static_cast<uint32_t>(b.variables.size());
    record.size = b.size;
    Append(out, record);
    for (const SDxAsmVariable& v : b.variables)
    {
      SDx12GlReflVariable var = {};
      var.recordSize = 48;
      var.nameOffset = strings->Add(v.name);
      var.startOffset = v.offset;
      var.size = v.size;
      var.flags = kVariableUsed;
      var.startTexture = 0xFFFFFFFF;
      var.startSampler = 0xFFFFFFFF;
      Append(out, var);
    }
  }
}
} // namespace

std::vector<uint8_t> DxAsm_WriteReflection(const SDxAsmProgram& program)
{
  CStringTable strings;
  std::vector<uint8_t> records;
  AppendBuffers(&records, program, &strings);
  for (const SDxAsmResource& r : program.resources)
    Append(&records, Resource(strings.Add(r.name), r.type, r.reg));
  for (const SDxAsmConstantBuffer& b : program.buffers)
    Append(&records, Resource(strings.Add(b.name), Dx12GlRefl_ConstantBuffer, b.reg));
  AppendSignature(&records, program.inputs, true, &strings);
  AppendSignature(&records, program.outputs, false, &strings);

  SDx12GlReflHeader header = {};
  header.headerSize = sizeof(SDx12GlReflHeader);
  // The table starts where the records end, so the header can be filled only after the last
  // record, although it goes out first.
  header.stringTableOffset = static_cast<uint32_t>(sizeof(header) + records.size());
  header.bufferCount = static_cast<uint32_t>(program.buffers.size());
  header.resourceCount = static_cast<uint32_t>(program.resources.size() + program.buffers.size());
  header.inputCount = static_cast<uint32_t>(program.inputs.size());
  header.outputCount = static_cast<uint32_t>(program.outputs.size());
  std::vector<uint8_t> block;
  Append(&block, header);
  block.insert(block.end(), records.begin(), records.end());
  block.insert(block.end(), strings.Bytes().begin(), strings.Bytes().end());
  // Adds up to three zeros: a 130-byte block becomes 132, and a region packed behind it starts on
  // a 4-byte boundary.
  while (block.size() % 4)
    block.push_back(0);
  return block;
}

std::vector<uint8_t> DxAsm_WriteContainer(const SDxAsmProgram& stage0, const SDxAsmProgram* variant)
{
  const std::vector<uint8_t> code0 = DxAsm_WriteDxbc(stage0);
  const std::vector<uint8_t> refl0 = DxAsm_WriteReflection(stage0);
  SDx12ShaderBlob header = {};
  header.magic = kDx12GlBlobMagic;
  header.version = kDx12GlBlobVersion;
  header.size0 = static_cast<uint32_t>(code0.size());
  header.reflSize0 = static_cast<uint32_t>(refl0.size());
  std::vector<uint8_t> code1;
  std::vector<uint8_t> refl1;
  if (variant)
  {
    code1 = DxAsm_WriteDxbc(*variant);
    refl1 = DxAsm_WriteReflection(*variant);
    // Offsets count from the start of the container. Stage 0 needs none here because its code
    // follows the header directly; without a variant these four fields stay zero.
    header.offset1 = static_cast<uint32_t>(sizeof(header) + code0.size() + refl0.size());
    header.size1 = static_cast<uint32_t>(code1.size());
    header.reflOffset1 = header.offset1 + header.size1;
    header.reflSize1 = static_cast<uint32_t>(refl1.size());
  }
  std::vector<uint8_t> out;
  Append(&out, header);
  // The order has to match the offsets computed above. Without a variant the last two are empty
  // and add nothing.
  const std::vector<uint8_t>* const parts[] = {&code0, &refl0, &code1, &refl1};
  for (const std::vector<uint8_t>* part : parts)
    out.insert(out.end(), part->begin(), part->end());
  return out;
}

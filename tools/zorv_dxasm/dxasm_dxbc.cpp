// The DXBC container: "DXBC", a 16-byte checksum, version 1, total size, chunk count and chunk
// offsets, then the chunks (four-character code, byte size, data). Direct3D (and vkd3d) refuse a
// container whose checksum does not match (base/dxbc_checksum.h computes it).
#include "tools/zorv_dxasm/dxasm_private.h"

#include "base/dxbc_checksum.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the container is written in host byte order");

namespace
{
void Put32(std::vector<uint8_t>* out, uint32_t v)
{
  const size_t at = out->size();
  out->resize(at + 4);
  std::memcpy(out->data() + at, &v, 4);
}

void PadTo4(std::vector<uint8_t>* out)
{
  while (out->size() % 4)
    out->push_back(0);
}

// ISGN / OSGN: count, 8, then 24-byte elements, then their semantic names.
std::vector<uint8_t> SignatureChunk(const std::vector<SDxAsmSignatureElement>& elements, bool input)
{
  std::vector<uint8_t> data;
  Put32(&data, static_cast<uint32_t>(elements.size()));
  Put32(&data, 8);
  uint32_t nameAt = 8 + 24 * static_cast<uint32_t>(elements.size());
  std::vector<uint8_t> names;
  for (const SDxAsmSignatureElement& e : elements)
  {
    Put32(&data, nameAt + static_cast<uint32_t>(names.size()));
    names.insert(names.end(), e.semantic.begin(), e.semantic.end());
    names.push_back(0);
    Put32(&data, e.semanticIndex);
    Put32(&data, e.systemValue == 1 ? 1 : 0); // position is the only system value written here
    Put32(&data, 3);                          // float32
    Put32(&data, e.reg);
    // Inputs: the components read. Outputs: the components never written (none).
    Put32(&data, e.mask | (input ? e.mask : 0) << 8);
  }
  data.insert(data.end(), names.begin(), names.end());
  PadTo4(&data);
  return data;
}

void AddChunk(std::vector<uint8_t>* out, const char* code, const std::vector<uint8_t>& data)
{
  out->insert(out->end(), code, code + 4);
  Put32(out, static_cast<uint32_t>(data.size()));
  out->insert(out->end(), data.begin(), data.end());
}
} // namespace

std::vector<uint8_t> DxAsm_WriteDxbc(const SDxAsmProgram& program)
{
  std::vector<uint8_t> shex(program.tokens.size() * 4);
  std::memcpy(shex.data(), program.tokens.data(), shex.size());
  const std::vector<uint8_t> chunks[3] = {SignatureChunk(program.inputs, true), SignatureChunk(program.outputs, false),
                                          shex};
  static const char* const kCodes[3] = {"ISGN", "OSGN", "SHEX"};
  std::vector<uint8_t> out = {'D', 'X', 'B', 'C'};
  out.resize(20, 0);
  Put32(&out, 1);
  Put32(&out, 0); // total size, below
  Put32(&out, 3);
  uint32_t offset = 32 + 3 * 4;
  for (const std::vector<uint8_t>& c : chunks)
  {
    Put32(&out, offset);
    offset += 8 + static_cast<uint32_t>(c.size());
  }
  for (int i = 0; i < 3; ++i)
    AddChunk(&out, kCodes[i], chunks[i]);
  const uint32_t total = static_cast<uint32_t>(out.size());
  std::memcpy(out.data() + 24, &total, 4);
  uint32_t checksum[4];
  Dxbc_Checksum(out.data(), out.size(), checksum);
  std::memcpy(out.data() + 4, checksum, 16);
  return out;
}

// Container acceptance, on the carried basic textured containers and damaged copies of them:
// every size, offset and name that points outside the data must be refused.
#include "base/dxbc_checksum.h"
#include "gl_on_d3d12/dx12gl_shader_data.h"
#include "plugin_api/dx12_shader_blob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace
{
std::vector<uint8_t> Carried(uint32_t number)
{
  uint32_t size = 0;
  const uint8_t* data = Dx12Gl_EmbeddedContainer(number, &size);
  return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
}

SDx12ShaderBlob HeaderOf(const std::vector<uint8_t>& blob)
{
  SDx12ShaderBlob h;
  std::memcpy(&h, blob.data(), sizeof(h));
  return h;
}

void PutU32(std::vector<uint8_t>* blob, size_t offset, uint32_t value)
{
  std::memcpy(blob->data() + offset, &value, 4);
}

// Writes stage 0's checksum again, so only the damage under test can refuse the container.
void ResealStage0(std::vector<uint8_t>* blob)
{
  const SDx12ShaderBlob h = HeaderOf(*blob);
  uint32_t sum[4];
  Dxbc_Checksum(blob->data() + 48, h.size0, sum);
  std::memcpy(blob->data() + 52, sum, sizeof(sum));
}

TEST(LayerShaderDataTest, CarriedContainersAreAcceptedAndDamagedOnesRefused)
{
  const std::vector<uint8_t> pixel = Carried(3);
  ASSERT_FALSE(pixel.empty());
  ASSERT_FALSE(Carried(4).empty());
  EXPECT_TRUE(Dx12Gl_AcceptShaderBlob(pixel.data(), pixel.size()));
  EXPECT_TRUE(Dx12Gl_AcceptShaderBlob(Carried(4).data(), Carried(4).size()));
  EXPECT_EQ(Carried(1).size(), 0u); // not carried yet

  const SDx12ShaderBlob h = HeaderOf(pixel);
  const size_t refl0 = 48 + h.size0;
  struct Case
  {
    std::string_view name;
    std::function<void(std::vector<uint8_t>*)> damage;
    bool accepted;
  };
  const Case cases[] = {
      {"47 bytes", [](std::vector<uint8_t>* b) { b->resize(47); }, false},
      {"wrong magic", [](std::vector<uint8_t>* b) { (*b)[7] ^= 0xFF; }, false},
      {"version 2", [](std::vector<uint8_t>* b) { PutU32(b, 8, 2); }, false},
      {"size0 past the end", [](std::vector<uint8_t>* b) { PutU32(b, 12, static_cast<uint32_t>(b->size())); }, false},
      {"size0 so large the sum wraps", [](std::vector<uint8_t>* b) { PutU32(b, 12, 0xFFFFFFF0u); }, false},
      {"stage 1 past the end", [](std::vector<uint8_t>* b) { PutU32(b, 20, static_cast<uint32_t>(b->size())); }, false},
      // a stage 1 with no reflection size is simply absent
      {"no bytecode for stage 1", [](std::vector<uint8_t>* b) { PutU32(b, 28, 0); PutU32(b, 20, 0xFFFFFFFFu); }, true},
      {"no reflection for stage 1", [](std::vector<uint8_t>* b) { PutU32(b, 32, 0); PutU32(b, 20, 0xFFFFFFFFu); }, true},
      {"string table outside the block", [&](std::vector<uint8_t>* b) { PutU32(b, refl0 + 4, h.reflSize0); }, false},
      {"resource count beyond the records",
       [&](std::vector<uint8_t>* b) { PutU32(b, refl0 + 12, 1000); }, false},
      {"a name past the string table",
       [&](std::vector<uint8_t>* b) { PutU32(b, refl0 + 52, 0x10000); }, false},
      {"a name without its terminator",
       [&](std::vector<uint8_t>* b) {
         b->resize(refl0 + h.reflSize0); // drop stage 1 and end the block on a name's letters
         PutU32(b, 28, 0);
         while (b->back() == 0)
           b->pop_back();
         PutU32(b, 16, static_cast<uint32_t>(b->size() - refl0));
       },
       false},
      // beyond what the layer has room for
      {"a texture at register 16", [&](std::vector<uint8_t>* b) { PutU32(b, refl0 + 52 + 8, 16); }, false},
      {"a sampler at register 15", [&](std::vector<uint8_t>* b) { PutU32(b, refl0 + 52 + 48 + 8, 15); }, true},
      {"a constant buffer at b2",
       [](std::vector<uint8_t>* b) {
         const SDx12ShaderBlob v = HeaderOf(Carried(4));
         *b = Carried(4);
         PutU32(b, 48 + v.size0 + 52 + 32 + 48 + 8, 2); // the vertex stage's one buffer resource
       },
       false},
      {"three constant buffers", [&](std::vector<uint8_t>* b) { PutU32(b, refl0 + 8, 3); }, false},
      {"33 resources", [&](std::vector<uint8_t>* b) { PutU32(b, refl0 + 12, 33); }, false},
      {"33 inputs", [&](std::vector<uint8_t>* b) { PutU32(b, refl0 + 16, 33); }, false},
      // the bytecode itself, before Direct3D sees it
      {"bytecode without its DXBC magic", [](std::vector<uint8_t>* b) { (*b)[48] = 'X'; }, false},
      {"a changed bytecode byte", [&](std::vector<uint8_t>* b) { (*b)[48 + h.size0 - 1] ^= 1; }, false},
      {"a changed byte of the variant", [&](std::vector<uint8_t>* b) { (*b)[h.offset1 + h.size1 - 1] ^= 1; }, false},
      {"resealed unchanged", [](std::vector<uint8_t>* b) { ResealStage0(b); }, true},
      {"a DXBC size unlike the stage's", [](std::vector<uint8_t>* b) { PutU32(b, 48 + 24, 1000); ResealStage0(b); }, false},
      {"DXBC version 2", [](std::vector<uint8_t>* b) { PutU32(b, 48 + 20, 2); ResealStage0(b); }, false},
      {"a chunk past the bytecode",
       [](std::vector<uint8_t>* b) { PutU32(b, 48 + 32, 0xFFFFFF00u); ResealStage0(b); }, false},
      {"a chunk count past the bytecode",
       [](std::vector<uint8_t>* b) { PutU32(b, 48 + 28, 0x40000000u); ResealStage0(b); }, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> damaged = pixel;
    c.damage(&damaged);
    EXPECT_EQ(Dx12Gl_AcceptShaderBlob(damaged.data(), damaged.size()), c.accepted);
  }
}

TEST(LayerShaderDataTest, VertexContainerReflectsAConstantBufferWhoseRecordSizeIsChecked)
{
  std::vector<uint8_t> vertex = Carried(4);
  const SDx12ShaderBlob h = HeaderOf(vertex);
  const size_t refl = 48 + h.size0;
  PutU32(&vertex, refl + 52, 31); // a buffer record shorter than its own fields
  EXPECT_FALSE(Dx12Gl_AcceptShaderBlob(vertex.data(), vertex.size()));
  vertex = Carried(4);
  PutU32(&vertex, refl + 52 + 32, 47); // a variable record shorter than its fields
  EXPECT_FALSE(Dx12Gl_AcceptShaderBlob(vertex.data(), vertex.size()));
  // A buffer larger than Direct3D's 64 KiB would make a shadow of that size for nothing.
  vertex = Carried(4);
  PutU32(&vertex, refl + 52 + 16, 65536);
  EXPECT_TRUE(Dx12Gl_AcceptShaderBlob(vertex.data(), vertex.size()));
  PutU32(&vertex, refl + 52 + 16, 65537);
  EXPECT_FALSE(Dx12Gl_AcceptShaderBlob(vertex.data(), vertex.size()));
}
} // namespace

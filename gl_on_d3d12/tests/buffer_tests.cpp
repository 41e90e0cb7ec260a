// Buffers and attributes on a real context: data lands in the UPLOAD resource (read back through
// Map), growth discards, bad ranges and names do nothing, and the vertex-buffer step merges the
// enabled attributes into one view.
#include "gl_on_d3d12/objects/dx12gl_buffer_entries.h"
#include "gl_on_d3d12/tests/layer_fixture.h"

#include <cstring>
#include <string_view>

namespace
{
constexpr uint32_t kArray = 0x8892;
constexpr uint32_t kUniform = 0x8A11;

class LayerBufferTest : public LayerTest
{
protected:
  uint32_t MakeBuffer()
  {
    uint32_t name = 0;
    Dx12Gl_glGenBuffersARB(1, &name);
    return name;
  }

  std::vector<uint8_t> Contents(uint32_t name)
  {
    SDx12GlBuffer* buf = Dx12Gl_FindBuffer(m_ctx, name);
    void* mapped = nullptr;
    if (!buf || !buf->resource || FAILED(buf->resource->Map(0, nullptr, &mapped)))
      return {};
    std::vector<uint8_t> out(static_cast<const uint8_t*>(mapped), static_cast<const uint8_t*>(mapped) + buf->capacity);
    const D3D12_RANGE none = {0, 0};
    buf->resource->Unmap(0, &none);
    return out;
  }
};

TEST_F(LayerBufferTest, DataLandsInTheResourceAndGrowthDiscardsIt)
{
  CreateContext();
  const uint32_t name = MakeBuffer();
  Dx12Gl_glBindBufferARB(kArray, name);
  std::vector<uint8_t> bytes(64);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i + 1);
  Dx12Gl_glBufferDataARB(kArray, 64, bytes.data(), 0x88E8);
  EXPECT_EQ(Contents(name), bytes);
  const uint8_t patch[4] = {0xA0, 0xA1, 0xA2, 0xA3};
  Dx12Gl_glBufferSubDataARB(kArray, 16, 4, patch);
  std::memcpy(bytes.data() + 16, patch, 4);
  EXPECT_EQ(Contents(name), bytes);
  Dx12Gl_glBufferSubDataARB(kArray, 8, 4, nullptr); // null data zero-fills
  std::memset(bytes.data() + 8, 0, 4);
  EXPECT_EQ(Contents(name), bytes);
  ID3D12Resource* const before = Dx12Gl_FindBuffer(m_ctx, name)->resource;
  const size_t retired = m_ctx->deferredReleases.size();
  Dx12Gl_glBufferSubDataARB(kArray, 64, 4, patch); // past the end: new storage of exactly 68 bytes
  const SDx12GlBuffer* buf = Dx12Gl_FindBuffer(m_ctx, name);
  EXPECT_NE(buf->resource, before);
  EXPECT_EQ(buf->capacity, 68u);
  EXPECT_EQ(m_ctx->deferredReleases.size(), retired + 1);
  const std::vector<uint8_t> grown = Contents(name);
  ASSERT_EQ(grown.size(), 68u);
  // (the old contents are not carried over; what the new storage holds elsewhere is undefined)
  EXPECT_EQ(std::memcmp(grown.data() + 64, patch, 4), 0);
  EXPECT_EQ(Dx12Gl_glMapBufferARB(kArray, 0x88B9), nullptr);
  auto isBuffer = reinterpret_cast<uint32_t (*)(uint32_t)>(Dx12Gl_GetProcAddress("glIsBufferARB"));
  EXPECT_EQ(isBuffer(name), 0u);
}

TEST_F(LayerBufferTest, BadRangesCountsIndicesAndNamesDoNothing)
{
  CreateContext();
  const uint32_t name = MakeBuffer();
  Dx12Gl_glBindBufferARB(kArray, name);
  Dx12Gl_glBufferDataARB(kArray, 256, nullptr, 0);
  ID3D12Resource* const storage = Dx12Gl_FindBuffer(m_ctx, name)->resource;
  const uint8_t byte = 1;
  struct Case
  {
    std::string_view name;
    ptrdiff_t offset, size;
  };
  static constexpr Case kCases[] = {
      {"negative offset", -1, 1},
      {"negative size", 0, -1},
      {"an end at 4 GiB", 0xFFFFFFFF, 1},
      {"an end that wraps 32 bits", 0xFFFFFF00, 0x200},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Dx12Gl_glBufferSubDataARB(kArray, c.offset, c.size, &byte);
    EXPECT_EQ(Dx12Gl_FindBuffer(m_ctx, name)->resource, storage);
    EXPECT_EQ(Dx12Gl_FindBuffer(m_ctx, name)->capacity, 256u);
  }
  // A bound name that is not a live buffer counts as none.
  Dx12Gl_glBindBufferARB(kArray, 4); // the default program's name
  Dx12Gl_glBufferDataARB(kArray, 16, &byte, 0);
  Dx12Gl_glBindBufferARB(kArray, 999);
  Dx12Gl_glBufferDataARB(kArray, 16, &byte, 0);
  // A negative count names nothing; attribute 32 and above are ignored.
  uint32_t untouched = 77;
  Dx12Gl_glGenBuffersARB(-1, &untouched);
  EXPECT_EQ(untouched, 77u);
  Dx12Gl_glEnableVertexAttribArrayARB(32);
  Dx12Gl_glVertexAttribPointerARB(40, 3, 0x1406, 0, 12, nullptr);
  Dx12Gl_SetVertexAttribCount(99, 3);
  EXPECT_EQ(m_ctx->enabledAttribMask, 0u);
}

TEST_F(LayerBufferTest, UniformBuffersKeepTheirBytesInMemory)
{
  CreateContext();
  const uint32_t name = MakeBuffer();
  Dx12Gl_glBindBufferARB(kUniform, name);
  EXPECT_EQ(m_ctx->uniformBufferBindings[2], name); // the same word as binding point 2
  EXPECT_EQ(m_ctx->uniformBufferBindingMask, 0u);   // but not its mask bit
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  m_ctx->dirty = 0;
  Dx12Gl_glBufferDataARB(kUniform, 8, bytes, 0);
  EXPECT_TRUE(m_ctx->dirty & kDx12GlDirty_Constants);
  SDx12GlBuffer* buf = Dx12Gl_FindBuffer(m_ctx, name);
  EXPECT_EQ(buf->cpuData, std::vector<uint8_t>(bytes, bytes + 8));
  EXPECT_EQ(buf->resource, nullptr);
  Dx12Gl_glBufferSubDataARB(kUniform, 12, 4, nullptr); // growth: zero-filled, old bytes lost
  EXPECT_EQ(buf->cpuData, std::vector<uint8_t>(16, 0));
  // The same buffer written as an array buffer gets storage of its own.
  Dx12Gl_glBindBufferARB(kArray, name);
  Dx12Gl_glBufferSubDataARB(kArray, 0, 4, bytes);
  EXPECT_NE(buf->resource, nullptr);
}

TEST_F(LayerBufferTest, TheVertexStreamMergesTheEnabledAttributes)
{
  CreateContext();
  const uint32_t name = MakeBuffer();
  Dx12Gl_glBindBufferARB(kArray, name);
  Dx12Gl_glBufferDataARB(kArray, 4096, nullptr, 0);
  const SDx12GlBuffer* buf = Dx12Gl_FindBuffer(m_ctx, name);
  struct Case
  {
    std::string_view name;
    uint64_t offsets[2];
    int strides[2];
    uint32_t counts[2];
    uint64_t start;
    uint32_t size, stride;
  };
  static constexpr Case kCases[] = {
      {"counts 10 and 0", {60, 48}, {36, 12}, {10, 0}, 48, 360, 36},
      {"no counts: to the end", {60, 48}, {36, 36}, {0, 0}, 48, 4048, 36},
      {"stride 0 stays", {0, 0}, {0, 0}, {0, 0}, 0, 4096, 0},
      {"a view past the end is cut", {4000, 4000}, {36, 36}, {100, 0}, 4000, 96, 36},
  };
  Dx12Gl_glEnableVertexAttribArrayARB(3);
  Dx12Gl_glEnableVertexAttribArrayARB(5);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    for (int k = 0; k < 2; ++k)
    {
      const uint32_t index = k == 0 ? 3 : 5;
      Dx12Gl_glVertexAttribPointerARB(index, 3, 0x1406, 0, c.strides[k], reinterpret_cast<const void*>(c.offsets[k]));
      Dx12Gl_SetVertexAttribCount(index, c.counts[k]);
    }
    Dx12Gl_ApplyVertexBuffer(m_ctx);
    EXPECT_FALSE(m_ctx->vertexStreamUnreadable);
    EXPECT_EQ(buf->view.BufferLocation, buf->gpuAddress + c.start);
    EXPECT_EQ(buf->view.SizeInBytes, c.size);
    EXPECT_EQ(buf->view.StrideInBytes, c.stride);
  }
  // A start past the storage, or a buffer without storage: the next draw is dropped.
  Dx12Gl_glVertexAttribPointerARB(3, 3, 0x1406, 0, 36, reinterpret_cast<const void*>(4096));
  Dx12Gl_glVertexAttribPointerARB(5, 3, 0x1406, 0, 36, reinterpret_cast<const void*>(5000));
  Dx12Gl_ApplyVertexBuffer(m_ctx);
  EXPECT_TRUE(m_ctx->vertexStreamUnreadable);
  Dx12Gl_glBindBufferARB(kArray, MakeBuffer());
  Dx12Gl_glVertexAttribPointerARB(3, 3, 0x1406, 0, 36, nullptr);
  Dx12Gl_ApplyVertexBuffer(m_ctx);
  EXPECT_TRUE(m_ctx->vertexStreamUnreadable);
}
} // namespace

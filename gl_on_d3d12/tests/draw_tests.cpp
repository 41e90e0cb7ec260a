// glDrawElements on real vkd3d + lavapipe: a quad in vertex colours through a program of the
// basic vertex stage and a colour-only pixel stage, read back from the presented frame; draws
// the GPU could not read safely are dropped.
#include "gl_on_d3d12/objects/dx12gl_buffer_entries.h"
#include "gl_on_d3d12/objects/dx12gl_draw.h"
#include "gl_on_d3d12/objects/dx12gl_uniform_entries.h"
#include "gl_on_d3d12/tests/layer_fixture.h"
#include "gl_on_d3d12/tests/test_containers.h"

#include "testing/fake_host/fake_host.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr uint32_t kArray = 0x8892;
constexpr uint32_t kElements = 0x8893;
constexpr uint32_t kTriangles = 0x0004;
constexpr uint32_t kUnsignedShort = 0x1403;

class LayerDrawTest : public LayerTest
{
protected:
  // A program of the colour-only pixel stage and the carried vertex stage, current, with mvp = 1.
  void UseColourProgram()
  {
    m_program = LinkContainers(TestContainer("colour_ps.bin"), CarriedContainer(4));
    Dx12Gl_glUseProgramObjectARB(m_program);
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Dx12Gl_glUniformMatrix4fvARB(Dx12Gl_glGetUniformLocationARB(m_program, "mvp"), 1, 0, kIdentity);
  }

  // A quad over the whole target in `rgba`, as buffers bound with the attributes set.
  void LoadQuad(const float rgba[4])
  {
    float vertices[4][9];
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int v = 0; v < 4; ++v)
    {
      const float row[9] = {corners[v][0], corners[v][1], 0, 0, 0, rgba[0], rgba[1], rgba[2], rgba[3]};
      std::copy(row, row + 9, vertices[v]);
    }
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    uint32_t buffers[2];
    Dx12Gl_glGenBuffersARB(2, buffers);
    Dx12Gl_glBindBufferARB(kArray, buffers[0]);
    Dx12Gl_glBufferDataARB(kArray, sizeof(vertices), vertices, 0);
    Dx12Gl_glBindBufferARB(kElements, buffers[1]);
    Dx12Gl_glBufferDataARB(kElements, sizeof(indices), indices, 0);
    const char* names[3] = {"attribPos", "attribUV", "attribColor"};
    const size_t offsets[3] = {0, 12, 20};
    for (int a = 0; a < 3; ++a)
    {
      const int location = Dx12Gl_glGetAttribLocationARB(m_program, names[a]);
      ASSERT_GE(location, 0);
      Dx12Gl_glEnableVertexAttribArrayARB(static_cast<uint32_t>(location));
      Dx12Gl_SetVertexAttribCount(static_cast<uint32_t>(location), 4);
      Dx12Gl_glVertexAttribPointerARB(static_cast<uint32_t>(location), 3, 0x1406, 0, 36,
                                      reinterpret_cast<const void*>(offsets[a]));
    }
  }

  void Clear()
  {
    Dx12Gl_glDisable(0x0B44); // no culling: the winding plays no part here
    Dx12Gl_glClearColor(0, 0, 0, 1);
    Dx12Gl_glClear(kGlColorBufferBit);
  }

  uint32_t m_program = 0;
};

TEST_F(LayerDrawTest, AQuadShowsItsVertexColour)
{
  CreateContext();
  UseColourProgram();
  const float colour[4] = {0.25f, 0.5f, 1.0f, 1.0f};
  LoadQuad(colour);
  Clear();
  Dx12Gl_glDrawElements(kTriangles, 6, kUnsignedShort, nullptr);
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  static constexpr uint8_t kShown[4] = {64, 128, 255, 255};
  EXPECT_TRUE(AllPixelsAre(LastFrame(), kShown));
  uint32_t components = 0;
  EXPECT_TRUE(Dx12Gl_GetProgramAttribComponents(&components, 2));
  EXPECT_EQ(components, 4u);
  EXPECT_FALSE(Dx12Gl_GetProgramAttribComponents(&components, 3));
}

TEST_F(LayerDrawTest, DrawsTheGpuCouldNotReadAreDroppedAndLoggedOncePerFrame)
{
  CreateContext();
  UseColourProgram();
  const float colour[4] = {1, 1, 1, 1};
  LoadQuad(colour);
  Clear();
  const size_t logged = FakeHost_LogLines().size();
  Dx12Gl_glDrawElements(kTriangles, 7, kUnsignedShort, nullptr);                                // past the 12 index bytes
  Dx12Gl_glDrawElements(kTriangles, 6, kUnsignedShort, reinterpret_cast<const void*>(2));        // runs past them too
  Dx12Gl_glDrawElements(kTriangles, -6, kUnsignedShort, nullptr);                               // nothing
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  static constexpr uint8_t kBlack[4] = {0, 0, 0, 255};
  EXPECT_TRUE(AllPixelsAre(LastFrame(), kBlack));
  EXPECT_EQ(FakeHost_LogLines().size(), logged + 1);
  EXPECT_TRUE(FakeHost_LogContains("draw dropped (the indices lie outside their buffer)"));
}
TEST_F(LayerDrawTest, TheIndexOffsetSitsInTheView)
{
  CreateContext();
  UseColourProgram();
  const float colour[4] = {1, 0, 0, 1};
  LoadQuad(colour);
  // The quad's six indices 256 bytes into a new element buffer, after indices that draw nothing.
  std::vector<uint16_t> indices(128, 0);
  const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
  indices.insert(indices.end(), quad, quad + 6);
  uint32_t elements = 0;
  Dx12Gl_glGenBuffersARB(1, &elements);
  Dx12Gl_glBindBufferARB(kElements, elements);
  Dx12Gl_glBufferDataARB(kElements, static_cast<ptrdiff_t>(indices.size() * 2), indices.data(), 0);
  Clear();
  Dx12Gl_glDrawElements(kTriangles, 6, kUnsignedShort, reinterpret_cast<const void*>(256));
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  static constexpr uint8_t kRed[4] = {255, 0, 0, 255};
  EXPECT_TRUE(AllPixelsAre(LastFrame(), kRed));
  EXPECT_TRUE(FakeHost_LogLines().empty());
}
} // namespace

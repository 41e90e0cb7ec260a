// The Direct3D 12 build's backend over the layer: what its loader answers beside the layer's own
// tables, and the context operations on a real layer context (lavapipe).
#include "gl_on_d3d12/dx12gl_context.h"
#include "gl_on_d3d12/dx12gl_shader_data.h"
#include "platform/message.h"
#include "platform/window.h"
#include "video_gl/gl_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
constexpr uint32_t kGlExtensions = 0x1F03;
constexpr uint32_t kGlVendor = 0x1F00;
constexpr uint32_t kGlLess = 0x0201;
constexpr uint32_t kGlAlways = 0x0207;

using GetStringFn = const uint8_t* (*)(uint32_t);
using GetErrorFn = uint32_t (*)();
using DepthFuncFn = void (*)(uint32_t);

// Asks through the default context operations, the same table the context tests use, so the
// answers checked here include what the backend adds to the layer's tables.
void* Load(const char* name)
{
  return GfxBackend_GetDefaultContextOps().getProcAddress(name);
}

TEST(GlBackendD3D12Loader, AnswersTheNamesTheLayerLacks)
{
  // The layer's own entries come first.
  EXPECT_EQ(Load("glViewport"), Dx12Gl_GetCoreProcAddress("glViewport"));
  // This entry is looked up in a different layer table from glViewport, so the loader has to
  // search both.
  EXPECT_EQ(Load("glBindFramebufferEXT"), Dx12Gl_GetProcAddress("glBindFramebufferEXT"));
  const auto getString = reinterpret_cast<GetStringFn>(Load("glGetString"));
  ASSERT_NE(getString, nullptr);
  const std::string list = reinterpret_cast<const char*>(getString(kGlExtensions));
  // Pins the exact length of the text, so adding or dropping a name, or even one space, fails
  // here.
  EXPECT_EQ(list.size(), 720u);
  // The two spaces between the names are part of the pinned text; a reader that splits this list
  // has to skip empty tokens.
  EXPECT_NE(list.find("GL_EXT_packed_depth_stencil  GL_ARB_texture_float"), std::string::npos);
  EXPECT_NE(list.find("GL_EXT_framebuffer_object"), std::string::npos);
  // The vendor query answers null, so the result must be checked before it is used as a string.
  EXPECT_EQ(getString(kGlVendor), nullptr);
  const auto getError = reinterpret_cast<GetErrorFn>(Load("glGetError"));
  ASSERT_NE(getError, nullptr);
  EXPECT_EQ(getError(), 0u);
  EXPECT_NE(Load("glPixelStorei"), nullptr);
  EXPECT_NE(Load("glDepthFunc"), nullptr);
  EXPECT_EQ(Load("glNoSuchCall"), nullptr);
  // An empty name and a null name are both answered with null, like an unknown one.
  EXPECT_EQ(Load(""), nullptr);
  EXPECT_EQ(Load(nullptr), nullptr);
}

TEST(GlBackendD3D12Facts, KindTextsAndLayoutRules)
{
  EXPECT_EQ(kGfxBackend.rendererKind, 2);
  EXPECT_STREQ(kGfxBackend.description, "Stock D3D12 video component.");
  EXPECT_STREQ(kGfxBackend.deviceFailText,
               "Failed to create a graphics device context. This indicates a driver problem.\n");
  EXPECT_FALSE(kGfxBackend.scissorFromBottom);
  EXPECT_FALSE(kGfxBackend.frontBufferForGpuSync);
  EXPECT_TRUE(kGfxBackend.interleavedVertices);
  EXPECT_FALSE(kGfxBackend.linkStatusReported);
  EXPECT_TRUE(kGfxBackend.packedTextureRows);
  // Every built-in the build carries is a container the layer accepts.
  for (int i = 0; i <= static_cast<int>(EGfxBuiltinShader::CrySaturateAddPixel); ++i)
  {
    const auto which = static_cast<EGfxBuiltinShader>(i);
    const SGfxShaderSource s = GfxBackend_GetBuiltinShader(which);
    // Fatal, because the next check hands this pointer to the layer together with its length.
    ASSERT_NE(s.data, nullptr) << static_cast<int>(which);
    EXPECT_TRUE(Dx12Gl_AcceptShaderBlob(reinterpret_cast<const uint8_t*>(s.data), static_cast<size_t>(s.length)))
        << static_cast<int>(which);
  }
}

class GlBackendD3D12Context : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SPlatWindowDesc desc;
    desc.utf8Title = "backend test";
    desc.width = 320;
    desc.height = 240;
    m_window = Plat_CreateWindow(desc, nullptr);
    Plat_PumpMessages();
    ASSERT_NE(m_window, nullptr);
  }
  void TearDown() override
  {
    // The context goes before the window it was created on. It is still set here only when a test
    // ended before deleting it itself.
    if (m_context)
      GfxBackend_GetDefaultContextOps().deleteContext(m_window, m_context);
    Plat_DestroyWindow(m_window);
    // Both flags are process-wide and createContext sets them, so they are cleared for the next
    // test.
    gDx12GlFloatBackBuffer = 0;
    gDx12GlSingleBuffered = 0;
  }
  SPlatWindow* m_window = nullptr;
  void* m_context = nullptr;
};

TEST_F(GlBackendD3D12Context, CreateSetsTheFlagsSizeAndDepthComparison)
{
  const SGfxContextOps& ops = GfxBackend_GetDefaultContextOps();
  // Starts false so that the true expected below can only have been written by createContext.
  bool floatWindow = false;
  m_context = ops.createContext(m_window, false, true, &floatWindow);
  ASSERT_NE(m_context, nullptr);
  auto* ctx = static_cast<CGlD3D12Context*>(m_context);
  EXPECT_EQ(gDx12GlCurrent, ctx);
  EXPECT_EQ(gDx12GlFloatBackBuffer, 1);
  EXPECT_EQ(gDx12GlSingleBuffered, 1);
  EXPECT_TRUE(floatWindow);
  EXPECT_EQ(ctx->pendingWidth, 320u);
  EXPECT_EQ(ctx->pendingHeight, 240u);
  // A height of 0 is raised to 1, so 200 x 0 becomes a pending 200 x 1.
  ops.setOutputSize(m_context, 200, 0);
  EXPECT_EQ(ctx->pendingWidth, 200u);
  EXPECT_EQ(ctx->pendingHeight, 1u);

  // The entry takes no context argument, so it has to reach ctx through the current context.
  const auto depthFunc = reinterpret_cast<DepthFuncFn>(Load("glDepthFunc"));
  struct SCase
  {
    uint32_t gl;
    uint32_t expected;
  };
  // Comparisons outside GL's eight leave the key as it was.
  const SCase cases[] = {{kGlLess, D3D12_COMPARISON_FUNC_LESS}, {kGlAlways, D3D12_COMPARISON_FUNC_ALWAYS},
                         {0x0208, D3D12_COMPARISON_FUNC_ALWAYS}, {0x01FF, D3D12_COMPARISON_FUNC_ALWAYS},
                         {0x0203, D3D12_COMPARISON_FUNC_LESS_EQUAL}};
  // The order of the rows matters: 0x0208 and 0x01FF lie just outside the range 0x0200 to 0x0207
  // and expect ALWAYS only because the row before them set it. The last row shows that a valid
  // value still changes the key afterwards.
  for (const SCase& c : cases)
  {
    depthFunc(c.gl);
    EXPECT_EQ(ctx->pipelineKey.depthFunc, c.expected) << std::hex << c.gl;
  }
  ops.swapBuffers(m_window, m_context);
  EXPECT_EQ(gDx12GlCurrent, ctx);
  ops.deleteContext(m_window, m_context);
  // Cleared so that TearDown does not delete the context a second time.
  m_context = nullptr;
  EXPECT_EQ(gDx12GlContextCount, 0u);
  EXPECT_EQ(gDx12GlCurrent, nullptr);
}
} // namespace

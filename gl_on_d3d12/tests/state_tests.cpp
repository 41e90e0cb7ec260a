// The layer's tables and fixed-function state: the entry map built so far, the format map, the
// blend factors and the queries, and what each state call records (with the kept quirks).
#include "gl_on_d3d12/tests/layer_fixture.h"

#include <string_view>

namespace
{
// Checks the layer's lookup tables and the state that its GL entry points record. The table tests
// need no context: they call the lookups directly and compare the results with rows of expected
// values. The state tests create a context through the fixture, make GL calls and then read the
// fields of m_ctx, mainly the pipeline key and the dirty mask. That mask gathers bits until a
// flush takes them, so the tests zero it before comparing it exactly. The helper here turns an
// entry point of whatever signature into the void* that the lookups return.
template <typename F>
void* Fn(F* f)
{
  // A function pointer does not convert to void* implicitly or through static_cast, so the cast
  // has to be this one.
  return reinterpret_cast<void*>(f);
}

TEST(LayerTablesTest, EntryMapAnswersExactNamesOnly)
{
  struct Case
  {
    const char* name;
    // Several names may share one entry, as both glIs names do, so equal pointers do not mean
    // equal names.
    void* expected;
  };
  const Case cases[] = {
      {"wglSwapIntervalEXT", Fn(&Dx12Gl_wglSwapIntervalEXT)},
      {"glIsBufferARB", Fn(&Dx12Gl_ZeroResultEntry)},
      {"glIsFramebufferEXT", Fn(&Dx12Gl_ZeroResultEntry)},
      {"glCompileShaderARB", Fn(&Dx12Gl_IgnoredEntry)},
      {"glUniform2fARB", Fn(&Dx12Gl_IgnoredEntry)},
      {"glMemoryBarrier", Fn(&Dx12Gl_IgnoredEntry)},
      {"glBlendEquationEXT", nullptr}, // the renderer asks; the layer has none
      {"glcompileshaderarb", nullptr}, // byte-wise: case matters
      {"glCompileShaderARB ", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
      {"glClear", nullptr}, // a core call: not an extension entry
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(Dx12Gl_GetProcAddress(c.name), c.expected);
  }
  // The core lookup is a separate table: glClear resolves here though the extension lookup above
  // gives null for it, and wglSwapIntervalEXT is the reverse.
  EXPECT_EQ(Dx12Gl_GetCoreProcAddress("glClear"), Fn(&Dx12Gl_glClear));
  EXPECT_EQ(Dx12Gl_GetCoreProcAddress("glFinish"), Fn(&Dx12Gl_NoOpEntry));
  EXPECT_EQ(Dx12Gl_GetCoreProcAddress("wglSwapIntervalEXT"), nullptr);
  EXPECT_EQ(Dx12Gl_GetCoreProcAddress(nullptr), nullptr);
}

TEST(LayerTablesTest, FormatMapHoldsTheStorageOfEachGlFormat)
{
  // No context is created in this test, so it fills the map itself before the first lookup.
  Dx12Gl_FillFormatMap();
  struct Case
  {
    uint32_t gl;
    DXGI_FORMAT dxgi;
    // Bytes per texel, or per 4 x 4 block for the BC formats: 8 for BC1, 16 for BC2 and BC3.
    uint32_t bytes;
  };
  static constexpr Case kCases[] = {
      {0x8229, DXGI_FORMAT_R8_UNORM, 1},
      {0x8051, DXGI_FORMAT_R8G8B8A8_UNORM, 3}, // three components widen, 3 bytes per source texel
      {0x8058, DXGI_FORMAT_R8G8B8A8_UNORM, 4},
      {0x881A, DXGI_FORMAT_R16G16B16A16_FLOAT, 8},
      {0x88F0, DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 8}, // 8 bytes, so an upload stays in its copy
      {0x8814, DXGI_FORMAT_R32G32B32A32_FLOAT, 16},
      {0x83F1, DXGI_FORMAT_BC1_UNORM, 8},
      {0x83F2, DXGI_FORMAT_BC2_UNORM, 16},
      {0x83F3, DXGI_FORMAT_BC3_UNORM, 16},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.gl);
    const SDx12GlFormatInfo* info = Dx12Gl_FindFormat(c.gl);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->dxgiFormat, static_cast<uint32_t>(c.dxgi));
    EXPECT_EQ(info->bytesPerUnit, c.bytes);
  }
  EXPECT_EQ(Dx12Gl_FindFormat(0x1908), nullptr); // GL_RGBA is not an internal format here
}

TEST(LayerTablesTest, BlendFactorsMapAndOthersAreRefused)
{
  struct Case
  {
    uint32_t gl;
    bool maps;
    // Compared only when `maps` is true; the ZERO in the refused rows is filler.
    D3D12_BLEND d3d;
  };
  static constexpr Case kCases[] = {
      {0, true, D3D12_BLEND_ZERO},
      {1, true, D3D12_BLEND_ONE},
      {0x0302, true, D3D12_BLEND_SRC_ALPHA},
      {0x0303, true, D3D12_BLEND_INV_SRC_ALPHA},
      {0x0307, true, D3D12_BLEND_INV_DEST_COLOR},
      {0x0308, false, D3D12_BLEND_ZERO}, // GL_SRC_ALPHA_SATURATE
      {2, false, D3D12_BLEND_ZERO},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.gl);
    // No row expects this value, so a refused call that still wrote its output would show.
    D3D12_BLEND out = D3D12_BLEND_BLEND_FACTOR; // untouched when refused
    EXPECT_EQ(Dx12Gl_MapBlendFactor(&out, c.gl), c.maps);
    EXPECT_EQ(out, c.maps ? c.d3d : D3D12_BLEND_BLEND_FACTOR);
  }
}

TEST(LayerTablesTest, WithoutACurrentContextCallsRecordInvalidOperationOnly)
{
  // The current context and the error are globals, so both are set here rather than taken as an
  // earlier test left them.
  gDx12GlCurrent = nullptr;
  gDx12GlError = 0;
  int value = 7;
  Dx12Gl_glGetIntegerv(0x0D33, &value);
  EXPECT_EQ(value, 7); // untouched
  EXPECT_EQ(gDx12GlError, 0x0502u);
  // Cleared again so the next check proves that glClear recorded the error itself, not that the
  // query's error was still there.
  gDx12GlError = 0;
  Dx12Gl_glClear(kGlColorBufferBit);
  EXPECT_EQ(gDx12GlError, 0x0502u);
  EXPECT_EQ(Dx12Gl_ZeroResultEntry(), 0u);
  EXPECT_EQ(Dx12Gl_wglSwapIntervalEXT(0), 1);
}

using LayerStateTest = LayerTest;

// A frame opens lazily: even a query opens it and the command list, the swap closes it, and the
// next call of another kind opens a new one.
TEST_F(LayerStateTest, AnyFirstCallBeginsTheFrame)
{
  CreateContext();
  // Creation must leave the frame unopened, or the check after the query would prove nothing.
  ASSERT_FALSE(m_ctx->frameBegun);
  int value = 0;
  Dx12Gl_glGetIntegerv(0x0D33, &value);
  EXPECT_TRUE(m_ctx->frameBegun);
  EXPECT_TRUE(m_ctx->commandListOpen);
  EXPECT_EQ(value, 4096);
  Dx12Gl_SwapBuffers(m_ctx);
  EXPECT_FALSE(m_ctx->frameBegun);
  Dx12Gl_glDepthMask(1);
  EXPECT_TRUE(m_ctx->frameBegun);
}

TEST_F(LayerStateTest, StateCallsRecordWhatTheFlushApplies)
{
  CreateContext();
  Dx12Gl_glViewport(5, 10, 100, 50); // y is the top edge: no flip
  EXPECT_EQ(m_ctx->viewport.TopLeftX, 5.0f);
  EXPECT_EQ(m_ctx->viewport.TopLeftY, 10.0f);
  EXPECT_EQ(m_ctx->viewport.Height, 50.0f);
  EXPECT_EQ(m_ctx->viewport.MaxDepth, 1.0f);
  EXPECT_TRUE(m_ctx->dirty & kDx12GlDirty_Viewport);
  Dx12Gl_glScissor(10, 20, 100, 50);
  EXPECT_EQ(m_ctx->scissorRect.left, 10);
  EXPECT_EQ(m_ctx->scissorRect.top, 20);
  // The rectangle holds edges, not extents: 10 + 100 = 110 on the right and 20 + 50 = 70 at the
  // bottom.
  EXPECT_EQ(m_ctx->scissorRect.right, 110);
  EXPECT_EQ(m_ctx->scissorRect.bottom, 70);
  Dx12Gl_glClear(kGlColorBufferBit); // flushes viewport and scissor
  EXPECT_EQ(m_ctx->dirty & (kDx12GlDirty_Viewport | kDx12GlDirty_Scissor), 0u);

  Dx12Gl_glCullFace(0x0404);
  EXPECT_TRUE(m_ctx->cullFront);
  Dx12Gl_glCullFace(0x0408); // GL_FRONT_AND_BACK leaves the side
  EXPECT_TRUE(m_ctx->cullFront);
  Dx12Gl_glCullFace(0x0405);
  EXPECT_FALSE(m_ctx->cullFront);

  // Earlier calls have already begun the frame, so from here the mask holds only what the next
  // call adds and can be compared for equality.
  m_ctx->dirty = 0;
  Dx12Gl_glDepthMask(2); // only marks the depth state dirty
  EXPECT_EQ(m_ctx->pipelineKey.renderFlags & kDx12GlRender_DepthWrite, 0u);
  EXPECT_EQ(m_ctx->dirty, kDx12GlDirty_Depth);
  Dx12Gl_glDepthMask(1);
  EXPECT_TRUE(m_ctx->pipelineKey.renderFlags & kDx12GlRender_DepthWrite);

  m_ctx->dirty = 0;
  // 0x0302 maps by itself, but the pair is taken whole or not at all, so not even the blend bit is
  // set.
  Dx12Gl_glBlendFunc(0x0302, 0x0308); // one factor does not map: nothing
  EXPECT_EQ(m_ctx->dirty, 0u);
  Dx12Gl_glBlendFunc(1, 1);
  EXPECT_EQ(m_ctx->pipelineKey.srcBlend, D3D12_BLEND_ONE);
  EXPECT_EQ(m_ctx->pipelineKey.dstBlend, D3D12_BLEND_ONE);
  EXPECT_EQ(m_ctx->dirty, kDx12GlDirty_Blend);

  float f = 0.0f;
  Dx12Gl_glGetFloatv(0x84FF, &f);
  EXPECT_EQ(f, 16.0f);
  // Starts nonzero to show that an unanswered query writes 0 when there is a context; without one
  // the output is left alone.
  int i = 9;
  Dx12Gl_glGetIntegerv(0x0BA2, &i); // GL_VIEWPORT: not answered
  EXPECT_EQ(i, 0);
  Dx12Gl_glGetIntegerv(0x8A2F, &i); // GL_MAX_UNIFORM_BUFFER_BINDINGS: the binding points there are
  EXPECT_EQ(i, 3);
  Dx12Gl_glGetIntegerv(0x8A2D, &i); // GL_MAX_FRAGMENT_UNIFORM_BLOCKS: a stage's two constant buffers
  EXPECT_EQ(i, 2);

  // The 2 in the first element tells a stored matrix from the zeros both matrices still hold, as
  // nothing has been loaded before.
  const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  Dx12Gl_glMatrixMode(0x1702); // GL_TEXTURE: stores nothing
  Dx12Gl_glLoadMatrixf(m);
  EXPECT_EQ(m_ctx->modelviewMatrix[0], 0.0f);
  EXPECT_EQ(m_ctx->projectionMatrix[0], 0.0f);
  Dx12Gl_glMatrixMode(0x1700);
  Dx12Gl_glLoadMatrixf(m);
  EXPECT_EQ(m_ctx->modelviewMatrix[0], 2.0f);

  // The returned 1 reports success, not the interval; the requested 0 is what lands in the
  // context.
  EXPECT_EQ(Dx12Gl_wglSwapIntervalEXT(0), 1);
  EXPECT_EQ(m_ctx->swapInterval, 0u);
}

TEST_F(LayerStateTest, CapabilitiesSwitchTheirStateAndDirtyBits)
{
  CreateContext();
  struct Case
  {
    std::string_view name;
    uint32_t cap;
    // The exact mask expected after glEnable, so a stray extra bit fails too; 0 means the
    // capability is ignored.
    uint64_t dirty;
  };
  static constexpr Case kCases[] = {
      {"cull face", 0x0B44, kDx12GlDirty_Cull},        {"depth test", 0x0B71, kDx12GlDirty_Depth},
      {"alpha test", 0x0BC0, kDx12GlDirty_Program},    {"blend", 0x0BE2, kDx12GlDirty_Blend},
      {"scissor test", 0x0C11, kDx12GlDirty_Scissor},  {"texture 2D", 0x0DE1, kDx12GlDirty_Textures},
      {"fog: ignored", 0x0B60, 0},
  };
  // A unit other than 0 shows that the texture enable follows the active unit: 1 << 3 sets bit 3
  // alone, where a fixed unit 0 would give 1.
  m_ctx->activeTextureUnit = 3;
  Dx12Gl_NoOpEntry(); // the frame begin marks everything dirty; begin it first
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Without this reset the bits of earlier rows would pile up and the equality below would fail
    // from the second row on.
    m_ctx->dirty = 0;
    Dx12Gl_glEnable(c.cap);
    EXPECT_EQ(m_ctx->dirty, c.dirty);
  }
  EXPECT_TRUE(m_ctx->cullEnabled);
  EXPECT_TRUE(m_ctx->scissorEnabled);
  // (the flush's cull step owns the cull bits)
  constexpr uint64_t kNotCull = ~(kDx12GlRender_CullBack | kDx12GlRender_CullFront);
  // Colour write is present though no row enables it: it is set from the start and also outlasts
  // the disables below. Alpha test lands in these flags even though its dirty bit is the
  // program's.
  EXPECT_EQ(m_ctx->pipelineKey.renderFlags & kNotCull,
            kDx12GlRender_ColourWrite | kDx12GlRender_DepthTest | kDx12GlRender_AlphaTest | kDx12GlRender_Blend);
  EXPECT_EQ(m_ctx->pipelineKey.textureEnableMask, 1u << 3); // the active unit only
  // The active unit is still 3, so disabling texture 2D clears the same bit that enabling it set.
  // Only the resulting state is checked on this pass, not the dirty bits.
  for (const Case& c : kCases)
    Dx12Gl_glDisable(c.cap);
  EXPECT_FALSE(m_ctx->cullEnabled);
  EXPECT_FALSE(m_ctx->scissorEnabled);
  EXPECT_EQ(m_ctx->pipelineKey.renderFlags & kNotCull, kDx12GlRender_ColourWrite);
  EXPECT_EQ(m_ctx->pipelineKey.textureEnableMask, 0u);
}
} // namespace

// Pipeline states on real vkd3d: built from the key (cull side, blending, depth), cached so equal
// state shares one, and evicted with the objects that were bound when they were built.
#include "gl_on_d3d12/tests/layer_fixture.h"

#include <string_view>

namespace
{
class LayerPipelineTest : public LayerTest
{
protected:
  void SetUp() override
  {
    LayerTest::SetUp();
    CreateContext();
    // The default pipeline's shaders, under a key of their own: the frame begin has already
    // cached the default program's pipeline, which these tests leave alone.
    m_shaders = {m_ctx->pipelineDesc.VS, m_ctx->pipelineDesc.PS, m_ctx->pipelineDesc.InputLayout};
    Dx12Gl_NoOpEntry(); // a frame is recording
    m_ctx->pipelineKey.program = 1000;
    m_base = m_ctx->pipelineCache.size();
  }
  bool Apply(SDx12GlRecordBase* owner = nullptr) { return Dx12Gl_ApplyPipeline(m_ctx, m_shaders, &owner, 1); }
  SDx12GlPipelineShaders m_shaders;
  size_t m_base = 0;
};

TEST_F(LayerPipelineTest, CullSideFollowsGlWithFrontFacesClockwise)
{
  struct Case
  {
    std::string_view name;
    bool enabled;
    uint32_t glCullFace;
    D3D12_CULL_MODE expected;
  };
  static constexpr Case kCases[] = {
      {"GL_BACK culls Direct3D's front", true, 0x0405, D3D12_CULL_MODE_FRONT},
      {"GL_FRONT culls Direct3D's back", true, 0x0404, D3D12_CULL_MODE_BACK},
      {"culling off", false, 0x0404, D3D12_CULL_MODE_NONE},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    (c.enabled ? Dx12Gl_glEnable : Dx12Gl_glDisable)(0x0B44);
    Dx12Gl_glCullFace(c.glCullFace);
    Dx12Gl_ApplyCull(m_ctx);
    ASSERT_TRUE(Apply());
    EXPECT_EQ(m_ctx->pipelineDesc.RasterizerState.CullMode, c.expected);
  }
}

TEST_F(LayerPipelineTest, EqualStateSharesOnePipelineAndBlendTogglesBetweenTwo)
{
  // The factors are part of the key whether or not blending is on, as the renderer sets them.
  Dx12Gl_glBlendFunc(0x0302, 0x0303);
  ASSERT_TRUE(Apply());
  ID3D12PipelineState* const plain = m_ctx->currentPipeline;
  ASSERT_TRUE(Apply());
  EXPECT_EQ(m_ctx->pipelineCache.size(), m_base + 1);
  EXPECT_EQ(m_ctx->currentPipeline, plain);

  Dx12Gl_glEnable(0x0BE2);
  ASSERT_TRUE(Apply());
  ID3D12PipelineState* const blended = m_ctx->currentPipeline;
  EXPECT_NE(blended, plain);
  EXPECT_TRUE(m_ctx->pipelineDesc.BlendState.RenderTarget[0].BlendEnable);
  EXPECT_EQ(m_ctx->pipelineDesc.BlendState.RenderTarget[0].SrcBlend, D3D12_BLEND_SRC_ALPHA);
  EXPECT_EQ(m_ctx->pipelineDesc.BlendState.RenderTarget[0].DestBlendAlpha, D3D12_BLEND_INV_SRC_ALPHA);
  Dx12Gl_glDisable(0x0BE2);
  ASSERT_TRUE(Apply());
  EXPECT_EQ(m_ctx->currentPipeline, plain);
  Dx12Gl_glEnable(0x0BE2);
  ASSERT_TRUE(Apply());
  EXPECT_EQ(m_ctx->currentPipeline, blended);
  EXPECT_EQ(m_ctx->pipelineCache.size(), m_base + 2); // no third

  Dx12Gl_glEnable(0x0B71);
  Dx12Gl_glDepthMask(1);
  ASSERT_TRUE(Apply());
  EXPECT_TRUE(m_ctx->pipelineDesc.DepthStencilState.DepthEnable);
  EXPECT_EQ(m_ctx->pipelineDesc.DepthStencilState.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ALL);
  EXPECT_EQ(m_ctx->pipelineDesc.DepthStencilState.DepthFunc, D3D12_COMPARISON_FUNC_LESS_EQUAL);
}

TEST_F(LayerPipelineTest, DroppingAnObjectsKeysFallsBackToTheDefaultPipeline)
{
  SDx12GlRecordBase object;
  ASSERT_TRUE(Apply(&object));
  ASSERT_EQ(object.pipelineKeys.size(), 1u);
  Dx12Gl_DropPipelineKeys(m_ctx, &object);
  EXPECT_EQ(m_ctx->pipelineCache.size(), m_base);
  EXPECT_TRUE(object.pipelineKeys.empty());
  EXPECT_EQ(m_ctx->currentPipeline, m_ctx->defaultPipeline); // the list is recording
  // The frame still submits with the default pipeline set.
  static constexpr float kGrey[4] = {0.5f, 0.5f, 0.5f, 1};
  ClearAndPresent(kGrey);
}

TEST_F(LayerPipelineTest, EvictedPipelinesWaitForTheFramesThatMayUseThem)
{
  SDx12GlRecordBase object;
  ASSERT_TRUE(Apply(&object));
  ID3D12PipelineState* const pipeline = m_ctx->currentPipeline;
  pipeline->AddRef(); // to watch it
  Dx12Gl_EvictPipelineKeys(m_ctx, &object, false);
  EXPECT_EQ(m_ctx->pipelineCache.size(), m_base);
  ASSERT_EQ(m_ctx->deferredReleases.size(), 1u);
  EXPECT_EQ(m_ctx->deferredReleases[0].record->kind, Dx12GlKind_RetiredPipeline);
  for (int swap = 0; swap < 4; ++swap)
  {
    Dx12Gl_glClear(kGlColorBufferBit);
    Dx12Gl_SwapBuffers(m_ctx);
  }
  EXPECT_TRUE(m_ctx->deferredReleases.empty());
  EXPECT_EQ(pipeline->Release(), 0u); // the holder let go; the test's was the last reference
}
} // namespace

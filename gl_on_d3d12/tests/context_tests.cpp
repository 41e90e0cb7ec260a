// Context creation and teardown on real vkd3d: what a context is made of, how creation fails
// (and recovers), and that a second context shares the device.
#include "gl_on_d3d12/tests/layer_fixture.h"

#include <cstdlib>
#include <string>

namespace
{
using LayerContextTest = LayerTest;

TEST_F(LayerContextTest, CreationBuildsTheWindowSizedContextAndMakesItCurrent)
{
  gDx12GlCurrent = nullptr;
  m_ctx = Dx12Gl_CreateContext(m_window);
  ASSERT_NE(m_ctx, nullptr);
  EXPECT_EQ(gDx12GlCurrent, m_ctx); // none was current
  EXPECT_EQ(gDx12GlContextCount, 1u);
  EXPECT_EQ(m_ctx->backBufferWidth, 320u);
  EXPECT_EQ(m_ctx->backBufferHeight, 240u);
  EXPECT_EQ(m_ctx->backBufferFormat, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(m_ctx->depthFormat, DXGI_FORMAT_D32_FLOAT);
  ASSERT_NE(m_ctx->depthBuffer, nullptr);
  const D3D12_RESOURCE_DESC depth = m_ctx->depthBuffer->GetDesc();
  EXPECT_EQ(depth.Width, 320u);
  EXPECT_EQ(depth.Height, 240u);
  EXPECT_EQ(depth.Format, DXGI_FORMAT_D32_FLOAT);
  EXPECT_EQ(depth.SampleDesc.Count, 1u);
  EXPECT_EQ(depth.MipLevels, 9u); // the full chain of 320 x 240
  EXPECT_NE(m_ctx->defaultPipeline, nullptr);
  EXPECT_NE(m_ctx->rootSignature, nullptr);
  EXPECT_NE(m_ctx->computeRootSignature, nullptr);
  EXPECT_NE(m_ctx->constantBufferData[0], nullptr);
  EXPECT_NE(m_ctx->constantBufferData[1], nullptr);
  EXPECT_EQ(m_ctx->viewport.Width, 320.0f);
  EXPECT_EQ(m_ctx->scissorRect.bottom, 240);
  EXPECT_EQ(m_ctx->swapInterval, 1u);
  EXPECT_FALSE(m_ctx->commandListOpen); // creation submitted its list and waited
  EXPECT_EQ(m_ctx->frameCounter, 1u);
  // Free descriptor slots: the back buffers and the depth buffer hold the first ones.
  EXPECT_EQ(m_ctx->freeRtvSlots.front(), 2u);
  EXPECT_EQ(m_ctx->freeRtvSlots.size(), 510u);
  EXPECT_EQ(m_ctx->freeDsvSlots.front(), 1u);
  // The white texture holds the last SRV slot and its sampler the last sampler slot.
  EXPECT_EQ(m_ctx->freeSamplerSlots.size(), 511u);
  EXPECT_EQ(m_ctx->freeSrvSlots.size(), 32767u);
  // lavapipe offers 4 samples and no more.
  EXPECT_EQ(gDx12GlMaxSampleCount, 4u);
  EXPECT_TRUE(FakeHost_LogLines().empty());
}

TEST_F(LayerContextTest, AFloatBackBufferIsUsedEverywhere)
{
  gDx12GlFloatBackBuffer = 1;
  CreateContext();
  EXPECT_EQ(m_ctx->backBufferFormat, DXGI_FORMAT_R16G16B16A16_FLOAT);
  EXPECT_EQ(m_ctx->pipelineDesc.RTVFormats[0], DXGI_FORMAT_R16G16B16A16_FLOAT);
  SDxgiSwapChainDesc1 desc;
  ASSERT_EQ(m_ctx->swapChain->GetDesc1(&desc), S_OK);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_R16G16B16A16_FLOAT);
}

TEST_F(LayerContextTest, ASecondContextSharesTheDevice)
{
  CreateContext();
  ID3D12Device* const device = gDx12GlDevice;
  SPlatWindow* second = MakeWindow(64, 32);
  CGlD3D12Context* other = Dx12Gl_CreateContext(second);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(gDx12GlDevice, device);
  EXPECT_EQ(gDx12GlCurrent, m_ctx); // the current context stays
  EXPECT_EQ(gDx12GlContextCount, 2u);
  EXPECT_EQ(other->backBufferWidth, 64u);
  Dx12Gl_ReleaseContext(other);
  EXPECT_EQ(gDx12GlDevice, device); // still one context
  Plat_DestroyWindow(second);
}

TEST_F(LayerContextTest, NoWindowGivesNullWithoutAMessage)
{
  EXPECT_EQ(Dx12Gl_CreateContext(nullptr), nullptr);
  SPlatWindow* dead = MakeWindow(16, 16);
  Plat_DestroyWindow(dead);
  EXPECT_EQ(Dx12Gl_CreateContext(dead), nullptr);
  EXPECT_TRUE(FakeHost_LogLines().empty());
  EXPECT_EQ(gDx12GlContextCount, 0u);
}

TEST_F(LayerContextTest, NoVulkanDriverFailsWithTheFactoryMessageAndTheNextCreationWorks)
{
  const char* before = std::getenv("VK_ICD_FILENAMES");
  const std::string saved = before ? before : "";
  setenv("VK_ICD_FILENAMES", "/nonexistent/no_such_icd.json", 1);
  EXPECT_EQ(Dx12Gl_CreateContext(m_window), nullptr);
  EXPECT_TRUE(FakeHost_LogContains("CreateDXGIFactory2 failed: 80004005\n"));
  if (before)
    setenv("VK_ICD_FILENAMES", saved.c_str(), 1);
  else
    unsetenv("VK_ICD_FILENAMES");
  CreateContext();
  EXPECT_EQ(gDx12GlContextCount, 1u);
}

TEST_F(LayerContextTest, TheLastContextReleasesTheDevice)
{
  CreateContext();
  Dx12Gl_ReleaseContext(m_ctx);
  m_ctx = nullptr;
  EXPECT_EQ(gDx12GlCurrent, nullptr);
  EXPECT_EQ(gDx12GlContextCount, 0u);
  EXPECT_EQ(gDx12GlDevice, nullptr);
  EXPECT_EQ(gDx12GlFactory, nullptr);
}
} // namespace

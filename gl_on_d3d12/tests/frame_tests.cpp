// Frames through the layer on real vkd3d: the clear colour reaches the presented frame, resizes
// apply at the next frame begin, many frames run without a hang in both buffering modes, fence
// values never go down, retired objects go at the fourth submission, and the per-frame memory
// (upload pages, descriptor heaps) grows as it must.
#include "gl_on_d3d12/tests/layer_fixture.h"

#include <string_view>

namespace
{
using LayerFrameTest = LayerTest;

TEST_F(LayerFrameTest, TheClearColourIsPresented)
{
  struct Case
  {
    std::string_view name;
    bool floatBackBuffer;
    bool scissor;
    float colour[4];
    uint8_t shown[4];
  };
  static constexpr Case kCases[] = {
      {"RGBA8", false, false, {0.25f, 0.5f, 0.75f, 1.0f}, {64, 128, 191, 255}},
      // glClear ignores the scissor rectangle: the whole frame takes the colour
      {"scissor on", false, true, {1.0f, 0.0f, 0.0f, 1.0f}, {255, 0, 0, 255}},
      {"float back buffer at 0.5", true, false, {0.5f, 0.5f, 0.5f, 1.0f}, {128, 128, 128, 255}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    gDx12GlFloatBackBuffer = c.floatBackBuffer;
    CreateContext();
    if (c.scissor)
    {
      Dx12Gl_glEnable(0x0C11);
      Dx12Gl_glScissor(10, 10, 20, 20);
    }
    ClearAndPresent(c.colour);
    const SFrame f = LastFrame();
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, 240);
    EXPECT_TRUE(AllPixelsAre(f, c.shown));
    Dx12Gl_ReleaseContext(m_ctx);
    m_ctx = nullptr;
  }
}

TEST_F(LayerFrameTest, AResizeAppliesAtTheNextFrameBegin)
{
  CreateContext();
  static constexpr float kGreen[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  static constexpr uint8_t kShownGreen[4] = {0, 255, 0, 255};
  Plat_SetWindowSize(m_window, 640, 360);
  m_ctx->pendingWidth = 640;
  m_ctx->pendingHeight = 360;
  EXPECT_EQ(m_ctx->backBufferWidth, 320u); // not before the frame begins
  ClearAndPresent(kGreen);
  EXPECT_EQ(m_ctx->backBufferWidth, 640u);
  EXPECT_EQ(m_ctx->pendingWidth, 0u);
  const SFrame f = LastFrame();
  EXPECT_EQ(f.width, 640);
  EXPECT_EQ(f.height, 360);
  EXPECT_TRUE(AllPixelsAre(f, kShownGreen));

  // A pending size with a zero side is not applied; the same size keeps the buffers.
  ID3D12Resource* const before = m_ctx->backBuffers[0];
  m_ctx->pendingWidth = 0;
  m_ctx->pendingHeight = 100;
  ClearAndPresent(kGreen);
  EXPECT_EQ(m_ctx->backBufferHeight, 360u);
  EXPECT_TRUE(Dx12Gl_ResizeSwapChain(m_ctx, 640, 360));
  EXPECT_EQ(m_ctx->backBuffers[0], before);
  // One side the same is still a new size.
  EXPECT_TRUE(Dx12Gl_ResizeSwapChain(m_ctx, 640, 400));
  EXPECT_EQ(m_ctx->backBufferHeight, 400u);
  EXPECT_EQ(m_ctx->depthBuffer->GetDesc().Height, 400u);
  EXPECT_TRUE(Dx12Gl_ResizeSwapChain(m_ctx, 500, 400));
  EXPECT_EQ(m_ctx->backBufferWidth, 500u);
}

TEST_F(LayerFrameTest, TwoHundredFramesRunInBothBufferingModes)
{
  for (const bool single : {false, true})
  {
    SCOPED_TRACE(single ? "single-buffered" : "overlapping");
    gDx12GlSingleBuffered = single;
    CreateContext();
    const uint64_t start = m_ctx->frameCounter;
    for (int i = 0; i < 200; ++i)
    {
      const float grey = static_cast<float>(i % 2);
      const float colour[4] = {grey, grey, grey, 1.0f};
      ClearAndPresent(colour);
      if (i % 20 == 0)
        Dx12Gl_WaitForGpu(m_ctx);
    }
    EXPECT_EQ(m_ctx->frameCounter, start + 200);
    static constexpr uint8_t kLastShown[4] = {255, 255, 255, 255}; // frame 199 is odd
    EXPECT_TRUE(AllPixelsAre(LastFrame(), kLastShown));
    Dx12Gl_ReleaseContext(m_ctx);
    m_ctx = nullptr;
  }
}

TEST_F(LayerFrameTest, FenceValuesOnlyGrowSoWaitsAfterAFullWaitEnd)
{
  CreateContext();
  uint64_t last[2] = {m_ctx->frameFenceValues[0], m_ctx->frameFenceValues[1]};
  for (int i = 0; i < 6; ++i)
  {
    Dx12Gl_WaitForGpu(m_ctx);
    const uint64_t afterWait = m_ctx->frameFenceValues[0];
    Dx12Gl_glClear(kGlColorBufferBit);
    Dx12Gl_SwapBuffers(m_ctx);
    // A submission after a full wait signals past the wait's value, or its own wait would end
    // before the GPU ran it.
    EXPECT_GT(m_ctx->frameFenceValues[m_ctx->frameIndex], afterWait);
    for (uint32_t slot = 0; slot < 2; ++slot)
    {
      EXPECT_GE(m_ctx->frameFenceValues[slot], last[slot]);
      last[slot] = m_ctx->frameFenceValues[slot];
    }
    Dx12Gl_WaitForFrame(m_ctx, 0); // the old design's equality wait hung here
    Dx12Gl_WaitForFrame(m_ctx, 1);
    Dx12Gl_WaitForFrame(m_ctx, 2); // no such slot: nothing to wait for
  }
}

TEST_F(LayerFrameTest, ASecondSwapWithoutGlCallsStillSignals)
{
  CreateContext();
  Dx12Gl_glClear(kGlColorBufferBit);
  Dx12Gl_SwapBuffers(m_ctx);
  const uint64_t counter = m_ctx->frameCounter;
  Dx12Gl_SwapBuffers(m_ctx);
  EXPECT_EQ(m_ctx->frameCounter, counter + 1);
  EXPECT_EQ(m_ctx->frameFenceValues[m_ctx->frameIndex], m_ctx->lastFenceValue);
  EXPECT_TRUE(m_ctx->frameInFlight[m_ctx->frameIndex]);
}

TEST_F(LayerFrameTest, ARetiredObjectIsReleasedAtExactlyTheFourthSubmission)
{
  CreateContext();
  uint64_t offset = 0;
  ID3D12Resource* page = Dx12Gl_AllocUpload(m_ctx, 256, &offset); // any COM object will do
  ASSERT_NE(page, nullptr);
  page->AddRef(); // the test's own reference, to watch the count
  IUnknown* retired = page;
  Dx12Gl_RetireObject(m_ctx, &retired);
  EXPECT_EQ(retired, nullptr);
  auto refs = [page] {
    const ULONG n = page->AddRef();
    page->Release();
    return n - 1;
  };
  const ULONG held = refs(); // the page list, the holder and the test
  for (int swap = 1; swap <= 4; ++swap)
  {
    SCOPED_TRACE(swap);
    Dx12Gl_glClear(kGlColorBufferBit);
    Dx12Gl_SwapBuffers(m_ctx);
    EXPECT_EQ(refs(), swap < 4 ? held : held - 1);
  }
  page->Release();
}

TEST_F(LayerFrameTest, UploadPagesGrowBySizeAndCount)
{
  struct Case
  {
    std::string_view name;
    uint64_t sizes[2];
    size_t pages;
    uint64_t firstCapacity;
  };
  static constexpr Case kCases[] = {
      {"5 MiB takes one page of its own size", {5u << 20, 0}, 1, 5u << 20},
      {"two 3 MiB uploads take two pages", {3u << 20, 3u << 20}, 2, 4u << 20},
      {"small uploads share the first page", {100, 600}, 1, 4u << 20},
  };
  CreateContext();
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Dx12Gl_glClear(kGlColorBufferBit); // begins a frame
    std::vector<SDx12GlUploadPage>& pages = m_ctx->uploadPages[m_ctx->frameIndex];
    for (SDx12GlUploadPage& p : pages)
      p.resource->Release();
    pages.clear();
    uint64_t offsets[2] = {};
    for (int i = 0; i < 2; ++i)
    {
      if (c.sizes[i] == 0)
        continue;
      ID3D12Resource* r = Dx12Gl_AllocUpload(m_ctx, c.sizes[i], &offsets[i]);
      ASSERT_NE(r, nullptr);
      r->Release();
    }
    EXPECT_EQ(pages.size(), c.pages);
    EXPECT_EQ(pages[0].capacity, c.firstCapacity);
    if (c.pages == 1 && c.sizes[1] != 0)
    {
      EXPECT_EQ(offsets[1], 512u); // 100 bytes round up to one 512-byte granule
    }
    Dx12Gl_SwapBuffers(m_ctx);
  }
}

TEST_F(LayerFrameTest, Descriptor8193MovesToANewNullFilledHeapAndRebindsBothTables)
{
  CreateContext();
  Dx12Gl_glClear(kGlColorBufferBit);
  m_ctx->gpuSrvCursor = 8192;
  m_ctx->lastSrvCount = m_ctx->lastSamplerCount = 3;
  EXPECT_TRUE(Dx12Gl_EnsureDescriptorSpace(m_ctx, &m_ctx->gpuSrvHeaps, &m_ctx->gpuSrvHeapIndex, &m_ctx->gpuSrvCursor,
                                           1, 8192, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV));
  EXPECT_EQ(m_ctx->gpuSrvHeaps.size(), 2u);
  EXPECT_EQ(m_ctx->gpuSrvHeapIndex, 1u);
  EXPECT_EQ(m_ctx->gpuSrvCursor, 0u);
  EXPECT_EQ(m_ctx->lastSrvCount, 0u); // both tables are written again
  EXPECT_EQ(m_ctx->lastSamplerCount, 0u);
  // Room left: nothing moves.
  m_ctx->gpuSrvCursor = 8191;
  EXPECT_TRUE(Dx12Gl_EnsureDescriptorSpace(m_ctx, &m_ctx->gpuSrvHeaps, &m_ctx->gpuSrvHeapIndex, &m_ctx->gpuSrvCursor,
                                           1, 8192, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV));
  EXPECT_EQ(m_ctx->gpuSrvHeapIndex, 1u);
  EXPECT_EQ(m_ctx->gpuSrvCursor, 8191u);
  // The frame still submits and presents with the second heap bound.
  static constexpr float kBlue[4] = {0, 0, 1, 1};
  ClearAndPresent(kBlue);
}
} // namespace

namespace
{
using LayerResizeFailureTest = LayerTest;

// A caller that still holds a back buffer makes the swap chain refuse to resize (as DXGI does):
// a real way to make the resize at frame begin fail.
TEST_F(LayerResizeFailureTest, AFailedResizeRecordsNothingAndIsRetriedUntilItWorks)
{
  CreateContext();
  ID3D12Resource* held = nullptr;
  ASSERT_EQ(m_ctx->swapChain->GetBuffer(0, IID_ID3D12Resource, reinterpret_cast<void**>(&held)), S_OK);
  m_ctx->pendingWidth = 640;
  m_ctx->pendingHeight = 360;
  const uint64_t submitted = m_ctx->frameCounter;
  for (int frame = 0; frame < 3; ++frame)
  {
    SCOPED_TRACE(frame);
    Dx12Gl_glClear(kGlColorBufferBit);
    EXPECT_FALSE(m_ctx->frameBegun); // nothing may be recorded against missing buffers
    Dx12Gl_SwapBuffers(m_ctx);
    EXPECT_EQ(m_ctx->frameCounter, submitted); // and nothing is submitted
  }
  size_t messages = 0, resizeMessages = 0;
  for (const SFakeHostLogLine& line : FakeHost_LogLines())
  {
    messages += line.format.find("Resize to 640x360 failed") != std::string::npos;
    resizeMessages += line.format.find("SwapChain ResizeBuffers failed: 887A0001") != std::string::npos;
  }
  EXPECT_EQ(messages, 1u); // once per size, not once per frame
  EXPECT_EQ(resizeMessages, 1u);

  held->Release();
  static constexpr float kRed[4] = {1, 0, 0, 1};
  static constexpr uint8_t kShownRed[4] = {255, 0, 0, 255};
  ClearAndPresent(kRed); // the retry at this frame begin succeeds
  EXPECT_FALSE(m_ctx->resizeFailed);
  EXPECT_EQ(m_ctx->frameCounter, submitted + 1);
  const SFrame f = LastFrame();
  EXPECT_EQ(f.width, 640);
  EXPECT_EQ(f.height, 360);
  EXPECT_TRUE(AllPixelsAre(f, kShownRed));
}
} // namespace

namespace
{
using LayerDeviceLostTest = LayerTest;

// vkd3d on lavapipe cannot be made to lose its device on demand, so the test marks the loss the
// way a wait that saw it does, and checks what the context does afterwards.
TEST_F(LayerDeviceLostTest, ALostDeviceRecordsAndSubmitsNothingAndWaitsReturn)
{
  CreateContext();
  static constexpr float kBlue[4] = {0, 0, 1, 1};
  ClearAndPresent(kBlue);
  m_ctx->deviceLost = true;
  const uint64_t submitted = m_ctx->frameCounter;
  Dx12Gl_glClear(kGlColorBufferBit);
  EXPECT_FALSE(m_ctx->frameBegun);
  EXPECT_FALSE(m_ctx->commandListOpen);
  Dx12Gl_SwapBuffers(m_ctx);
  EXPECT_EQ(m_ctx->frameCounter, submitted);
  EXPECT_EQ(Dx12Gl_Present(m_ctx), DXGI_ERROR_DEVICE_REMOVED);
  Dx12Gl_WaitForGpu(m_ctx); // returns: there is nothing it could wait for
  Dx12Gl_WaitForFrame(m_ctx, 0);
}
} // namespace

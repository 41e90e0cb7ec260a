// The DXGI stand-in on real vkd3d: a cleared buffer must come back out of Present exactly as the
// window surface's RGBA8 frame, in every buffer format, from the buffer that was current, at the
// size of the last resize; and the factory must fail cleanly when no Vulkan driver loads.
#include "platform/test_support.h"
#include "platform/tests/d3d12_fixture.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace
{
// Checks swap chains by clearing a buffer to a known colour, presenting it and reading back the
// picture the window was given. The fixture's ClearCurrent and ReleasePending surround each
// Present, LastFrame fetches the result into an SFrame, and AllPixelsAre compares it byte by byte.
// Further tests cover resizing, refused descriptions and calls, and the factory itself, which is
// also tried with the Vulkan driver hidden through an environment variable. The factory tests need
// no window and so run without the fixture.
struct SFrame
{
  std::vector<uint8_t> rgba;
  int width = 0;
  int height = 0;
};

SFrame LastFrame(SPlatWindow* window)
{
  SFrame f;
  // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value. On failure the caller gets whatever the call left in f, normally an empty frame of size
  // 0.
  EXPECT_TRUE(Plat_GetLastPresentedFrame(window, &f.rgba, &f.width, &f.height));
  return f;
}

// Every pixel of the frame holds `expected` (R, G, B, A); the first one that does not is named.
::testing::AssertionResult AllPixelsAre(const SFrame& f, const uint8_t expected[4])
{
  // An empty frame has no pixel to fail on and so passes, which is why the tests also check the
  // frame's width.
  for (size_t i = 0; i + 4 <= f.rgba.size(); i += 4)
  {
    for (int c = 0; c < 4; ++c)
    {
      if (f.rgba[i + c] != expected[c])
        return ::testing::AssertionFailure() << "pixel " << i / 4 << " channel " << c << " is "
                                             << int(f.rgba[i + c]) << ", wanted " << int(expected[c]);
    }
  }
  return ::testing::AssertionSuccess();
}

using DxgiSwapChainTest = PlatD3D12Test;

TEST_F(DxgiSwapChainTest, PresentShowsTheClearColourAsRgba8InEveryFormat)
{
  struct Case
  {
    std::string_view name;
    DXGI_FORMAT format;
    float clear[4];
    uint8_t shown[4];
  };
  // Shown values are the clear colour clamped to 0..1, times 255, rounded to nearest: 0.25 gives
  // 63.75 and so 64, 0.75 gives 191.25 and so 191, and 0.2 gives 51. In the last row 2.0 clamps to
  // 255 and -1.0 to 0, and the alpha of 0 must come through rather than be forced opaque.
  static constexpr Case kCases[] = {
      {"RGBA8", DXGI_FORMAT_R8G8B8A8_UNORM, {0.25f, 0.5f, 0.75f, 1.0f}, {64, 128, 191, 255}},
      {"BGRA8 comes out in RGBA order", DXGI_FORMAT_B8G8R8A8_UNORM, {1.0f, 0.0f, 0.2f, 1.0f}, {255, 0, 51, 255}},
      {"half float 0.5 rounds to 128", DXGI_FORMAT_R16G16B16A16_FLOAT, {0.5f, 0.5f, 0.5f, 1.0f}, {128, 128, 128, 255}},
      {"half float clamps to 0..1", DXGI_FORMAT_R16G16B16A16_FLOAT, {2.0f, -1.0f, 0.25f, 0.0f}, {255, 0, 64, 0}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    CDxgiSwapChain* chain = nullptr;
    const SDxgiSwapChainDesc1 desc = ChainDesc(c.format);
    ASSERT_EQ(m_factory->CreateSwapChainForHwnd(m_queue, m_window, &desc, &chain), S_OK);
    ClearCurrent(chain, c.clear);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    // Only after Present, which has waited for the queue, may the frame's objects go.
    ReleasePending();
    const SFrame f = LastFrame(m_window);
    EXPECT_EQ(f.width, 320); // a zero size takes the window's
    EXPECT_EQ(f.height, 240);
    EXPECT_TRUE(AllPixelsAre(f, c.shown));
    // The next case makes a new chain on the same window, so this one is let go first.
    chain->Release();
  }
}

TEST_F(DxgiSwapChainTest, EachPresentShowsTheCurrentBufferAndMovesToTheOther)
{
  CDxgiSwapChain* chain = nullptr;
  const SDxgiSwapChainDesc1 desc = ChainDesc(DXGI_FORMAT_R8G8B8A8_UNORM, 32, 16);
  ASSERT_EQ(m_factory->CreateSwapChainForHwnd(m_queue, m_window, &desc, &chain), S_OK);
  // Three frames over two buffers make the first buffer come round again. A different colour each
  // time shows up a Present that reads the wrong buffer or repeats an old picture.
  static constexpr float kColours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  static constexpr uint8_t kShown[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  for (int frame = 0; frame < 3; ++frame)
  {
    SCOPED_TRACE(frame);
    // The index runs 0, 1, 0: each Present moves on by one and wraps at two.
    EXPECT_EQ(chain->GetCurrentBackBufferIndex(), static_cast<uint32_t>(frame % 2));
    ClearCurrent(chain, kColours[frame]);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    ReleasePending();
    const SFrame f = LastFrame(m_window);
    EXPECT_EQ(f.width, 32);
    EXPECT_TRUE(AllPixelsAre(f, kShown[frame]));
  }
  chain->Release();
}

TEST_F(DxgiSwapChainTest, ResizeTakesEffectForTheNextFrameUnlessABufferIsHeld)
{
  CDxgiSwapChain* chain = nullptr;
  const SDxgiSwapChainDesc1 desc = ChainDesc(DXGI_FORMAT_R8G8B8A8_UNORM);
  ASSERT_EQ(m_factory->CreateSwapChainForHwnd(m_queue, m_window, &desc, &chain), S_OK);
  static constexpr float kGrey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  static constexpr uint8_t kShown[4] = {128, 128, 128, 255};

  // A caller still holding a buffer would have its resource pulled away: refused, size kept.
  ID3D12Resource* held = nullptr;
  ASSERT_EQ(chain->GetBuffer(0, IID_ID3D12Resource, reinterpret_cast<void**>(&held)), S_OK);
  // Zero buffers and an unknown format mean "keep what the chain has", so only the size would
  // change.
  EXPECT_EQ(chain->ResizeBuffers(0, 640, 360, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL);
  held->Release();
  SDxgiSwapChainDesc1 now;
  ASSERT_EQ(chain->GetDesc1(&now), S_OK);
  // The refused call must leave the description at the window's 320, not half changed to 640.
  EXPECT_EQ(now.Width, 320u);

  ClearCurrent(chain, kGrey);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  // ClearCurrent's own reference to the buffer is among those released here. If it were kept, the
  // resize below would be refused just like the one above.
  ReleasePending();
  ASSERT_EQ(chain->ResizeBuffers(0, 640, 360, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  // The Present before the resize had moved the index to 1, so 0 here shows that resizing starts
  // again at the first buffer.
  EXPECT_EQ(chain->GetCurrentBackBufferIndex(), 0u);
  ClearCurrent(chain, kGrey);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  ReleasePending();
  const SFrame f = LastFrame(m_window);
  EXPECT_EQ(f.width, 640);
  EXPECT_EQ(f.height, 360);
  EXPECT_TRUE(AllPixelsAre(f, kShown));
  chain->Release();
}

TEST_F(DxgiSwapChainTest, RefusesWhatItCannotShow)
{
  struct Case
  {
    std::string_view name;
    SDxgiSwapChainDesc1 desc;
  };
  // Each description differs from an accepted one in a single respect, so a refusal can only come
  // from that.
  SDxgiSwapChainDesc1 three = ChainDesc(DXGI_FORMAT_R8G8B8A8_UNORM);
  three.BufferCount = 3;
  SDxgiSwapChainDesc1 multisampled = ChainDesc(DXGI_FORMAT_R8G8B8A8_UNORM);
  multisampled.SampleDesc.Count = 4;
  const Case cases[] = {
      {"a format the window cannot show", ChainDesc(DXGI_FORMAT_R32_FLOAT)},
      {"three buffers", three},
      {"multisampled buffers", multisampled},
      {"wider than a texture can be", ChainDesc(DXGI_FORMAT_R8G8B8A8_UNORM, 16385, 16)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A made-up non-null pointer, never followed, so that the null check below proves the failing
    // call wrote to it.
    CDxgiSwapChain* chain = reinterpret_cast<CDxgiSwapChain*>(1);
    EXPECT_EQ(m_factory->CreateSwapChainForHwnd(m_queue, m_window, &c.desc, &chain), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(chain, nullptr);
  }

  CDxgiSwapChain* chain = nullptr;
  const SDxgiSwapChainDesc1 desc = ChainDesc(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8);
  ASSERT_EQ(m_factory->CreateSwapChainForHwnd(m_queue, m_window, &desc, &chain), S_OK);
  // One past the largest interval allowed. The index check after it shows that a refused Present
  // does not move on to the other buffer.
  EXPECT_EQ(chain->Present(kDxgiMaxSwapInterval + 1, 0), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(chain->GetCurrentBackBufferIndex(), 0u);
  void* none = nullptr;
  // Two buffers make 0 and 1 the valid indexes, so 2 is the first one past the end.
  EXPECT_EQ(chain->GetBuffer(2, IID_ID3D12Resource, &none), DXGI_ERROR_INVALID_CALL);
  // The buffers are plain single 2D render targets of the asked size and format.
  ID3D12Resource* buffer = nullptr;
  ASSERT_EQ(chain->GetBuffer(1, IID_ID3D12Resource, reinterpret_cast<void**>(&buffer)), S_OK);
  const D3D12_RESOURCE_DESC tex = buffer->GetDesc();
  EXPECT_EQ(tex.Dimension, D3D12_RESOURCE_DIMENSION_TEXTURE2D);
  EXPECT_EQ(tex.Width, 8u);
  EXPECT_EQ(tex.Height, 8u);
  EXPECT_EQ(tex.DepthOrArraySize, 1u);
  EXPECT_EQ(tex.MipLevels, 1u);
  EXPECT_EQ(tex.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(tex.SampleDesc.Count, 1u);
  EXPECT_TRUE(tex.Flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
  buffer->Release();
  chain->Release();

  // A window that is gone has nothing to present to.
  Plat_DestroyWindow(m_window);
  EXPECT_EQ(m_factory->CreateSwapChainForHwnd(m_queue, m_window, &desc, &chain), DXGI_ERROR_INVALID_CALL);
  // The window is already destroyed, so the pointer is cleared to keep TearDown from passing it on
  // a second time.
  m_window = nullptr;
}

TEST(DxgiFactoryTest, AnswersTearingFalseAndListsTheSoftwareAdapter)
{
  CDxgiFactory* factory = nullptr;
  ASSERT_EQ(Plat_CreateDxgiFactory(&factory), S_OK);
  // Starts as TRUE so that FALSE afterwards must have been written by the call.
  BOOL tearing = TRUE;
  EXPECT_EQ(factory->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &tearing, sizeof(tearing)), S_OK);
  EXPECT_EQ(tearing, FALSE);
  // One byte is not the size of a BOOL, so the call must refuse it.
  EXPECT_EQ(factory->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &tearing, 1), E_INVALIDARG);
  EXPECT_EQ(factory->MakeWindowAssociation(nullptr, DXGI_MWA_NO_ALT_ENTER), S_OK);

  // The tests run on lavapipe alone: one adapter, a CPU device, so DXGI's software flag.
  CDxgiAdapter* adapter = nullptr;
  ASSERT_EQ(factory->EnumAdapterByGpuPreference(0, DXGI_GPU_PREFERENCE_UNSPECIFIED, &adapter), S_OK);
  SDxgiAdapterDesc1 desc;
  ASSERT_EQ(adapter->GetDesc1(&desc), S_OK);
  EXPECT_EQ(desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE, DXGI_ADAPTER_FLAG_SOFTWARE);
  EXPECT_NE(std::string(desc.Description).find("llvmpipe"), std::string::npos) << desc.Description;
  EXPECT_GT(desc.DedicatedVideoMemory, 0u); // lavapipe's one heap is device-local
  // With no place to put a device, the call only answers whether one could be made, and there is
  // nothing to release.
  EXPECT_EQ(adapter->CreateD3D12Device(D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device, nullptr), S_OK);
  adapter->Release();
  CDxgiAdapter* past = reinterpret_cast<CDxgiAdapter*>(1);
  // With a single adapter at index 0, index 1 is already past the end, which is how a caller's
  // enumeration loop stops.
  EXPECT_EQ(factory->EnumAdapters1(1, &past), DXGI_ERROR_NOT_FOUND);
  EXPECT_EQ(past, nullptr);
  factory->Release();
}

TEST(DxgiFactoryTest, FailsWithoutADriverAndWorksAgainAfterwards)
{
  const char* before = std::getenv("VK_ICD_FILENAMES");
  // Copied because setenv may invalidate the text getenv pointed to. Afterwards the old pointer
  // serves only to tell whether the variable was set at all.
  const std::string saved = before ? before : "";
  setenv("VK_ICD_FILENAMES", "/nonexistent/no_such_icd.json", 1);
  CDxgiFactory* factory = reinterpret_cast<CDxgiFactory*>(1);
  // EXPECT lets the test go on after a failure, so the variable is put back either way. It belongs
  // to the whole process, and later tests in the same run need their driver.
  EXPECT_EQ(Plat_CreateDxgiFactory(&factory), E_FAIL);
  EXPECT_EQ(factory, nullptr);
  if (before)
    setenv("VK_ICD_FILENAMES", saved.c_str(), 1);
  else
    unsetenv("VK_ICD_FILENAMES");
  // Succeeds only if the earlier failure left nothing behind that blocks a new attempt.
  ASSERT_EQ(Plat_CreateDxgiFactory(&factory), S_OK);
  factory->Release();
}
} // namespace

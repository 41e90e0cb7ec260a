// Fence waits on real vkd3d: the fence event is the platform's own event, so a wait can end
// without the signal, and Plat_D3D12WaitForFence must return exactly when the fence reaches the
// value (however many slices that takes, and not fooled by an older wait's signal).
// This test program's copy of the interface ids (the platform library keeps its own hidden).
#define INITGUID
#include "platform/d3d12.h"

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/tests/d3d12_fixture.h"

#include <thread>

namespace
{
class PlatFenceTest : public PlatD3D12Test
{
protected:
  void SetUp() override
  {
    PlatD3D12Test::SetUp();
    ASSERT_EQ(m_device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, reinterpret_cast<void**>(&m_fence)),
              S_OK);
    m_event = Plat_D3D12CreateFenceEvent();
  }
  void TearDown() override
  {
    if (m_fence)
      m_fence->Release();
    Plat_D3D12DestroyFenceEvent(m_event);
    PlatD3D12Test::TearDown();
  }
  ID3D12Fence* m_fence = nullptr;
  HANDLE m_event = nullptr;
};

TEST_F(PlatFenceTest, TheFenceEventIsSetOnlyWhenTheValueIsReached)
{
  ASSERT_EQ(m_fence->SetEventOnCompletion(2, m_event), S_OK);
  EXPECT_FALSE(Plat_D3D12WaitFenceEvent(m_event, 0.0)); // a poll: not yet
  ASSERT_EQ(m_fence->Signal(1), S_OK);
  EXPECT_FALSE(Plat_D3D12WaitFenceEvent(m_event, 20.0)); // still short of 2: the wait gives up
  ASSERT_EQ(m_fence->Signal(2), S_OK);
  EXPECT_TRUE(Plat_D3D12WaitFenceEvent(m_event, CPlatEvent::kInfinite));
}

TEST_F(PlatFenceTest, WaitForFenceReturnsOnceTheQueueReachesTheValue)
{
  struct Case
  {
    const char* name;
    uint64_t signalled;
    uint64_t waitedFor;
  };
  // The wait is for "at least": a later value also ends it.
  static constexpr Case kCases[] = {{"exact value", 5, 5}, {"value passed", 9, 7}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(m_queue->Signal(m_fence, c.signalled), S_OK);
    EXPECT_EQ(Plat_D3D12WaitForFence(m_device, m_fence, c.waitedFor, m_event), PlatFenceWait_Done);
    EXPECT_GE(m_fence->GetCompletedValue(), c.waitedFor);
  }
}

TEST_F(PlatFenceTest, WaitForFenceOutlastsSlicesAndStaleSignals)
{
  // A stale signal left by an earlier wait must not end this one early.
  ASSERT_EQ(m_fence->SetEventOnCompletion(0, m_event), S_OK);
  std::thread late([this] {
    Plat_SleepMs(30.0);
    m_fence->Signal(3);
  });
  // Slices far shorter than the delay: the device is healthy, so the wait goes on.
  EXPECT_EQ(Plat_D3D12WaitForFence(m_device, m_fence, 3, m_event, 1.0), PlatFenceWait_Done);
  EXPECT_EQ(m_fence->GetCompletedValue(), 3u);
  late.join();
}
} // namespace

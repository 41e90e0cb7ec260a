// The single-instance hand-off: framing and its checks, and two processes.
#include "host/core/single_instance.h"
#include "host/core/tests/startup_test_support.h"

#include "host/core/startup.h"
#include "platform/clock.h"
#include "platform/window.h"

#include <cstring>

namespace
{

// Checks the hand-off of a content path in two stages. The frame tests pass a path through
// framing, unframing and decoding in memory, then damage one thing at a time and expect a refusal.
// The process tests claim the instance here, start a second program and wait for its path at a
// real window. RecordingProc answers the hand-off message by delivering what is pending, and each
// copy-data message that decodes adds a path to s_received, which PumpFor watches.
TEST(SingleInstanceFrameTest, RoundTripAndRefusals)
{
  std::string frame = SingleInstance_Frame(u"/roms/game.rom");
  uint64_t tag = 0;
  std::string payload;
  ASSERT_TRUE(SingleInstance_Unframe(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), &tag, &payload));
  EXPECT_EQ(tag, kSingleInstanceTag);
  SPlatCopyData copy{tag, static_cast<uint32_t>(payload.size()), payload.data()};
  std::u16string path;
  ASSERT_TRUE(SingleInstance_DecodeContentPath(&copy, &path));
  EXPECT_EQ(path, u"/roms/game.rom");

  struct Case
  {
    const char* name;
    size_t cut;         // bytes dropped from the end of the frame
    int32_t countDelta; // added to the frame's byte count
  };
  static constexpr Case kFrameCases[] = {{"short frame", 1, 0}, {"count too large", 0, 2}, {"count too small", 0, -2}};
  for (const Case& c : kFrameCases)
  {
    SCOPED_TRACE(c.name);
    // The 32-bit byte count sits at offset 8 of the frame. Adding a delta of -2 to the unsigned
    // count wraps modulo 2^32, which comes out as two less.
    std::string bad = frame.substr(0, frame.size() - c.cut);
    uint32_t count = 0;
    std::memcpy(&count, bad.data() + 8, 4);
    count += c.countDelta;
    std::memcpy(bad.data() + 8, &count, 4);
    EXPECT_FALSE(SingleInstance_Unframe(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), &tag, &payload));
  }
  // 5000 units are at least 10000 bytes. Framing does not refuse them, so the size limit tested
  // here is the receiver's.
  std::string huge = SingleInstance_Frame(std::u16string(5000, u'a'));
  EXPECT_FALSE(SingleInstance_Unframe(reinterpret_cast<const uint8_t*>(huge.data()), huge.size(), &tag, &payload));
  EXPECT_FALSE(SingleInstance_Unframe(nullptr, 0, &tag, &payload));
}

TEST(SingleInstanceFrameTest, ContentPathNeedsTagTerminatorAndNoInnerZero)
{
  struct Case
  {
    const char* name;
    uint64_t tag;
    std::u16string units;
    uint32_t bytes; // 0: all of units
  };
  // Strings with a zero inside need the explicit length, since construction from the bare literal
  // would stop at the first zero. "odd byte count" passes 5 of the 6 bytes, ending in the middle
  // of a unit.
  const Case cases[] = {
      {"wrong tag", 1691, std::u16string(u"a\0", 2), 0},
      {"no terminator", kSingleInstanceTag, u"ab", 0},
      {"zero inside", kSingleInstanceTag, std::u16string(u"a\0b\0", 4), 0},
      {"only the terminator", kSingleInstanceTag, std::u16string(u"\0", 1), 0},
      {"odd byte count", kSingleInstanceTag, std::u16string(u"ab\0", 3), 5},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SPlatCopyData copy{c.tag, c.bytes != 0 ? c.bytes : static_cast<uint32_t>(c.units.size() * 2), c.units.data()};
    std::u16string path;
    EXPECT_FALSE(SingleInstance_DecodeContentPath(&copy, &path));
  }
  EXPECT_FALSE(SingleInstance_DecodeContentPath(nullptr, nullptr));
}

std::vector<std::u16string> s_received;

int64_t RecordingProc(SPlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam, void*)
{
  if (message == kSingleInstanceMessage)
  {
    SingleInstance_DeliverPending(window);
    return 0;
  }
  if (message == PlatMsg_CopyData)
  {
    std::u16string path;
    if (SingleInstance_DecodeContentPath(reinterpret_cast<const SPlatCopyData*>(lParam), &path))
      s_received.push_back(path);
    // The answer is 1 whether or not the path decoded, so a refused path shows just as s_received
    // staying empty.
    return 1;
  }
  return Plat_DefWindowProc(window, message, wParam, lParam);
}

class SingleInstanceTest : public CStartupTest
{
protected:
  void SetUp() override
  {
    CStartupTest::SetUp();
    s_received.clear();
    SPlatWindowDesc desc;
    desc.proc = RecordingProc;
    m_window = Plat_CreateWindow(desc, nullptr);
    ASSERT_NE(m_window, nullptr);
    g_Host.mainWindow = m_window;
  }
  void TearDown() override
  {
    // The claim is released while the window still exists, and mainWindow is cleared before the
    // window it points to is destroyed.
    SingleInstance_Release();
    g_Host.mainWindow = nullptr;
    Plat_DestroyWindow(m_window);
    CStartupTest::TearDown();
  }
  // Pumps the main thread's messages until a hand-off arrived or `ms` passed.
  static void PumpFor(double ms)
  {
    // Waiting in slices of 20 lets the deadline be checked even when no message comes. The loop
    // ends at the first path received.
    double end = Plat_GetTimeMs() + ms;
    while (s_received.empty() && Plat_GetTimeMs() < end)
      Plat_WaitMessages(20);
  }
  SPlatWindow* m_window = nullptr;
};

TEST_F(SingleInstanceTest, SecondInstanceHandsItsContentOverAndStops)
{
  ASSERT_TRUE(SingleInstance_Claim(u""));
  EXPECT_FALSE(SingleInstance_HandedOff());
  // This wait blocks the thread that owns the window, so the second program has to hand over its
  // path and exit before any message is pumped here.
  EXPECT_EQ(Test_WaitExit(Test_SpawnProgram({"/roms/some game.rom", "-singleinst"}, {})), 0);
  PumpFor(5000);
  EXPECT_EQ(s_received, std::vector<std::u16string>{u"/roms/some game.rom"});
}

TEST_F(SingleInstanceTest, SecondInstanceWithoutContentSendsNothing)
{
  ASSERT_TRUE(SingleInstance_Claim(u""));
  EXPECT_EQ(Test_WaitExit(Test_SpawnProgram({"", "-singleinst"}, {})), 0);
  // Nothing is expected, so this spends the full 200 ms giving a stray hand-off time to arrive.
  PumpFor(200);
  EXPECT_TRUE(s_received.empty());
}

} // namespace

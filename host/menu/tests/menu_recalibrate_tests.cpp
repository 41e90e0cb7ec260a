// The recalibration countdown on a manual clock: 3, 2, 1, one recentre at the end; a cancel
// closes it with none.
#include "host/menu/menu_recalibrate.h"
#include "host/menu/tests/menu_test_fixture.h"

#include "host/frontend/frontend.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Runs the recalibration countdown on a clock that moves only when a test changes s_now.
// Trigger_InputRecalibrate opens a dialog whose text function is Input_RecalibrateStep, so
// producing the text is also what advances the countdown and recentres at its end. The tests call
// that function through Step once per frame and count the recentres in s_recentres.
double s_now = 0;
int s_recentres = 0;
double ManualClock()
{
  return s_now;
}
bool CountRecentre()
{
  ++s_recentres;
  return true;
}

class RecalibrateTest : public MenuTest
{
protected:
  void SetUp() override
  {
    MenuTest::SetUp();
    s_now = 1000;
    s_recentres = 0;
    Input_SetRecalibrateHooks(ManualClock, CountRecentre);
  }
  void TearDown() override
  {
    Input_SetRecalibrateHooks(nullptr, nullptr);
    MenuTest::TearDown();
  }
  // The countdown's number in this frame's dialog text.
  std::u16string Step(CZorvaneFrontEnd& fe)
  {
    char16_t text[4096] = {};
    Input_RecalibrateStep(text, fe, 0);
    const std::u16string all(text);
    // The number stands between ")*" and "***", so the search for the end starts after the opening
    // mark: ")*3***" gives "3".
    const size_t open = all.find(u")*") + 2;
    return all.substr(open, all.find(u"***", open) - open);
  }
};
} // namespace

TEST_F(RecalibrateTest, CountsDownAndRecentresOnce)
{
  CZorvaneFrontEnd fe(nullptr);
  Trigger_InputRecalibrate(fe, nullptr);
  ASSERT_NE(fe.m_flags & kUIFlag_DialogOpen, 0u);
  EXPECT_EQ(fe.m_dialogText, Input_RecalibrateStep);
  struct SFrame
  {
    double elapsed;
    const char16_t* shown;
    int recentres;
  };
  // The number is the time left in thousands, rounded up: 999 leaves 2001 and shows 3, while 1001
  // leaves 1999 and shows 2. Frames after 3000 must not recentre again.
  const SFrame frames[] = {
    {0, u"3", 0}, {999, u"3", 0}, {1001, u"2", 0}, {2500, u"1", 0}, {3000, u"0", 1}, {3100, u"0", 1}, {9000, u"0", 1},
  };
  for (const SFrame& f : frames)
  {
    s_now = 1000 + f.elapsed;
    EXPECT_EQ(Step(fe), f.shown) << f.elapsed;
    EXPECT_EQ(s_recentres, f.recentres) << f.elapsed;
  }
  EXPECT_NE(fe.m_flags & kUIFlag_DialogClosing, 0u);
}

TEST_F(RecalibrateTest, ACancelClosesWithoutRecentre)
{
  CZorvaneFrontEnd fe(nullptr);
  Trigger_InputRecalibrate(fe, nullptr);
  s_now += 500;
  EXPECT_EQ(Step(fe), u"3");
  // Accept does not cancel; Back does.
  EXPECT_FALSE(Input_RecalibrateCancel(fe, 0, kUIInput_Accept, 0));
  EXPECT_TRUE(Input_RecalibrateCancel(fe, 0, kUIInput_Back, 0));
  Step(fe);
  EXPECT_NE(fe.m_flags & kUIFlag_DialogClosing, 0u);
  // Well past the full 3000, so a countdown still running would recentre here.
  s_now += 5000;
  Step(fe);
  EXPECT_EQ(s_recentres, 0);
  // A new start counts from 3 again.
  Trigger_InputRecalibrate(fe, nullptr);
  EXPECT_EQ(Step(fe), u"3");
}

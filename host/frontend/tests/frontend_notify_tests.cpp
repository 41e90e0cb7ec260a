// Notifications: the lists and their times, the clock text, the panel's line alphas, and posts from
// several threads while frames draw.
#include "frontend_test_fixture.h"

#include "host/core/log.h"
#include "host/frontend/ui_draw.h"
#include "host/plugins/host_notice.h"

#include <mutex>
#include <thread>

TEST_F(FrontEndTest, FiveNoticesShowTheLastFourAndTheHistoryKeepsThemAll)
{
  m_fe = Make();
  for (int i = 1; i <= 5; ++i)
    FrontEnd_Notify(*m_fe, u"line %i", i);
  ASSERT_EQ(m_fe->m_notifyShown.size(), 4u);
  EXPECT_EQ(m_fe->m_notifyShown.front().text, u"line 2");
  EXPECT_EQ(m_fe->m_notifyShown.back().text, u"line 5");
  EXPECT_EQ(m_fe->m_notifyHistory.size(), 5u);
  FrontEnd_Notify(*m_fe, u"line 6");
  FrontEnd_Notify(*m_fe, u"line 7");
  ASSERT_EQ(m_fe->m_notifyHistory.size(), 6u);
  EXPECT_EQ(m_fe->m_notifyHistory.front().text, u"line 2");
}

TEST_F(FrontEndTest, LongNoticesExtendTheDisplayTimeUpToThreeSeconds)
{
  struct Row
  {
    size_t first, second;
    double duration;
  } rows[] = {{50, 30, 6000}, {100, 100, 6000}, {20, 20, 3000}, {21, 20, 3075}, {0, 41, 3075}};
  for (const Row& row : rows)
  {
    m_fe = Make();
    FrontEnd_Notify(*m_fe, u"%ls", std::u16string(row.first, u'a').c_str());
    FrontEnd_Notify(*m_fe, u"%ls", std::u16string(row.second, u'b').c_str());
    EXPECT_DOUBLE_EQ(m_fe->m_notifyDuration, row.duration) << row.first << "+" << row.second;
  }
}

// Markers are not read, so only the characters shown count towards a long text: the coloured
// start-up line "Harrowquill version ..." is short and stays the base three seconds.
TEST_F(FrontEndTest, MarkupDoesNotCountTowardsALongNotice)
{
  const std::u16string red = u"***(color=[0.75,0.0,0.05])*", plain = u"***(color=default)*";
  struct Row
  {
    std::u16string text;
    double duration;
  } rows[] = {
    {red + u"Harrowquill" + plain + u" version " + red + u"1.01 " + plain, 3000},
    {red + std::u16string(50, u'a') + plain, 3750},
    {red + std::u16string(40, u'a'), 3000},
    // An unclosed marker is shown as written, so it counts.
    {u"***(color=" + std::u16string(40, u'a'), 3750},
  };
  for (const Row& row : rows)
  {
    m_fe = Make();
    FrontEnd_Notify(*m_fe, u"%ls", row.text.c_str());
    EXPECT_DOUBLE_EQ(m_fe->m_notifyDuration, row.duration) << "row " << (&row - rows);
  }
}

TEST_F(FrontEndTest, ANoticeWhileTheBoxIsUpJoinsWithoutAFreshFadeIn)
{
  m_fe = Make();
  s_now = 10000.0;
  FrontEnd_Notify(*m_fe, u"first");
  EXPECT_DOUBLE_EQ(m_fe->m_notifyTime, 10000.0);
  s_now = 11000.0;
  FrontEnd_Notify(*m_fe, u"second");
  EXPECT_DOUBLE_EQ(m_fe->m_notifyTime, 11000.0 - 200.0);
  s_now = 20000.0;
  FrontEnd_Notify(*m_fe, u"later");
  EXPECT_DOUBLE_EQ(m_fe->m_notifyTime, 20000.0);
}

TEST_F(FrontEndTest, TheNoticeIsLoggedWithThePanelsTimeAndLocalisedTextIsNeverAFormat)
{
  std::vector<std::string> lines;
  static std::vector<std::string>* s_lines = nullptr;
  s_lines = &lines;
  Log_SetConsoleSink([](int32_t, const char*, const char* text) { s_lines->push_back(text); });
  Log_SetEnabled(true, false);
  m_fe = Make();
  // The last frame was just before the second's boundary, the post just after it: the log and the
  // panel both show the time of the post.
  m_fe->m_uiClock.store(90060990.0);
  s_now = 90061000.0;
  FrontEnd_NotifyPlain(*m_fe, u"100%s ***(color=[1,0,0])*red");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Notify: [25:01:01] 100%s "), std::string::npos) << lines[0];
  EXPECT_EQ(UI_FormatTimeHMS(m_fe->m_notifyShown.back().time), u"25:01:01");
  // Outside text shows its markup as text.
  EXPECT_EQ(m_fe->m_notifyShown.back().text.find(u"***(color"), std::u16string::npos);
  Log_SetEnabled(false, false);
  s_lines = nullptr;
}

TEST(UIFormatTimeHMS, HoursDoNotWrap)
{
  struct Row
  {
    double ms;
    const char16_t* text;
  } rows[] = {{0, u"00:00:00"}, {999, u"00:00:00"}, {61000, u"00:01:01"}, {3599999, u"00:59:59"},
              {90061000, u"25:01:01"}, {360000000, u"100:00:00"}};
  for (const Row& row : rows)
    EXPECT_EQ(UI_FormatTimeHMS(row.ms), row.text) << row.ms;
}

TEST(UIRandom, StartsFromZeroAndRepeats)
{
  UI_SetRandomState(0);
  EXPECT_EQ(UI_Random(), 12345u);
  EXPECT_EQ(UI_Random(), (12345u * 1103515245u + 12345u) & 0x7FFFFFFFu);
  UI_SetRandomState(0);
  const uint32_t first = UI_Random();
  UI_SetRandomState(0);
  EXPECT_EQ(UI_Random(), first);
  EXPECT_FLOAT_EQ(UI_RandomUnit(), float(((first * 1103515245u + 12345u) & 0x7FFFFFFFu) & 0xFFFF) / 65535.0f);
}

TEST_F(FrontEndTest, ThePanelFadesAndEmptiesWhenItsTimeIsUp)
{
  m_fe = Make();
  s_now = 5000.0;
  FrontEnd_Notify(*m_fe, u"a");
  Frame(5000.0 + 100.0);
  EXPECT_EQ(m_fe->m_notifyShown.size(), 1u);
  Frame(5000.0 + 2999.0);
  EXPECT_EQ(m_fe->m_notifyShown.size(), 1u);
  Frame(5000.0 + 3000.0);
  EXPECT_TRUE(m_fe->m_notifyShown.empty());
  EXPECT_EQ(m_fe->m_notifyHistory.size(), 1u);
}

TEST_F(FrontEndTest, TheNoticePanelRisesAboveTheMenusHelpFooter)
{
  m_fe = Make();
  struct Row
  {
    const char* name;
    float helpTop, helpShown, bottom;
  } rows[] = {
      {"no footer this frame", 440.0f, 0.0f, 476.0f},
      {"a shown footer: 4 units above its box", 440.0f, 1.0f, 436.0f},
      {"a fading footer: part of the way", 440.0f, 0.5f, 456.0f},
      {"a footer lower than the panel's place changes nothing", 482.0f, 1.0f, 476.0f},
  };
  for (const Row& row : rows)
  {
    m_fe->m_inputHelpTop = row.helpTop;
    m_fe->m_inputHelpShown = row.helpShown;
    EXPECT_FLOAT_EQ(FrontEnd_NoticePanelBottom(*m_fe), row.bottom) << row.name;
  }
  // Every frame starts without a footer; only a frame that draws the help box sets it again.
  Frame(1000.0);
  EXPECT_FLOAT_EQ(m_fe->m_inputHelpShown, 0.0f);
}

TEST_F(FrontEndTest, FourThreadsNotifyWhileFramesDraw)
{
  m_fe = Make();
  std::mutex machineLock; // one poster holds a lock of its own throughout, as the machine's thread does
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      std::unique_lock hold(machineLock, std::defer_lock);
      if (t == 0)
        hold.lock();
      for (int i = 0; i < 200; ++i)
        FrontEnd_Notify(*m_fe, u"thread %i notice %i", t, i);
    });
  for (int f = 0; f < 200; ++f)
    Frame(1000.0 + f * 16.0);
  for (std::thread& thread : threads)
    thread.join();
  std::lock_guard lock(m_fe->m_notifyLock);
  EXPECT_EQ(m_fe->m_notifyHistory.size(), 6u);
  EXPECT_LE(m_fe->m_notifyShown.size(), 4u);
}

TEST_F(FrontEndTest, NoticesFromLowerLibrariesReachTheLiveFrontEndOnly)
{
  m_fe = Make();
  Host_PostNotice(u"%ls: %ls", u"Overlay", u"on");
  ASSERT_EQ(m_fe->m_notifyHistory.size(), 1u);
  EXPECT_EQ(m_fe->m_notifyHistory[0].text, u"Overlay: on");
  // A replaced front end no longer receives them; the new one does.
  auto next = Make();
  m_fe.reset();
  Host_PostNotice(u"after");
  ASSERT_EQ(next->m_notifyHistory.size(), 1u);
  next.reset();
  Host_PostNotice(u"to the log"); // no front end: nothing to crash into
}

// Dialogs: their fades and closing, the standard dialog pair, and the status banner's timing.
#include "frontend_test_fixture.h"

namespace
{
// Runs dialogs and the status banner against the front end's frame clock. Dialogs are opened with
// a text callback and a key executor; the tests then step frames or call the executor directly and
// read the open and closing flags, the stored times and the text buffer. Closing only starts a
// fade, so a dialog stays open until later frames have carried the menu clock past it. The banner
// is refreshed by repeated calls, which move its end but not its start.
int s_execCalls = 0;

bool CountingExec(CZorvaneFrontEnd& fe, uint32_t held, uint32_t pressed, uint64_t user)
{
  ++s_execCalls;
  return Dialog_CloseOnAnyKey(fe, held, pressed, user);
}

// Writes three units, the two characters and the terminator, so out must have room for them.
void BannerText(char16_t* out, CZorvaneFrontEnd&, uint64_t)
{
  std::u16string text = u">>";
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
}
} // namespace

TEST_F(FrontEndTest, ADialogWhoseClosingFadeEndsIsGoneInThatFrame)
{
  m_fe = Make();
  FrontEnd_OpenMenu(*m_fe);
  Frame(1000.0);
  FrontEnd_OpenDialog(*m_fe, Dialog_CopyText, CountingExec, uint64_t(uintptr_t(u"Delete?")), kDialogMode_AcceptCancel);
  EXPECT_EQ(m_fe->m_flags & (kUIFlag_DialogOpen | kUIFlag_DialogClosing), kUIFlag_DialogOpen);
  for (double t = 1016.0; t <= 1200.0; t += 16.0)
    Frame(t);
  // The last frame ran at 1192, so the dialog has been open long enough before Accept starts the
  // fade.
  EXPECT_TRUE(Dialog_CloseOnAnyKey(*m_fe, 0, kUIInput_Accept, 0));
  EXPECT_EQ(m_fe->m_flags & (kUIFlag_DialogOpen | kUIFlag_DialogClosing), kUIFlag_DialogOpen | kUIFlag_DialogClosing);
  const double closedAt = m_fe->m_dialogTime;
  // A second close while fading out changes nothing.
  Frame(1216.0);
  // Were the time stamped again here, repeated closes would keep restarting the fade.
  FrontEnd_CloseDialog(*m_fe);
  EXPECT_DOUBLE_EQ(m_fe->m_dialogTime, closedAt);
  double t = 1216.0;
  // The time limit ends the loop if the flag is never cleared. The menu clock moves 24 ms for the
  // frame at 1216 and then 16 ms a frame: 24, 40, 56, 72, 88, 104, and 104 is the first value past
  // the 100 ms fade.
  while ((m_fe->m_flags & kUIFlag_DialogOpen) && t < 1500.0)
    Frame(t += 16.0);
  EXPECT_EQ(m_fe->m_flags & (kUIFlag_DialogOpen | kUIFlag_DialogClosing), 0u);
  EXPECT_GE(m_fe->m_menuTime - closedAt, 100.0);
  EXPECT_LT(m_fe->m_menuTime - closedAt, 100.0 + 2 * 16.0);
}

TEST_F(FrontEndTest, TheCloseOnAnyKeyExecutorTakesOnlyAcceptBackAndEscape)
{
  struct Row
  {
    uint32_t pressed;
    bool consumed;
  } rows[] = {{kUIInput_Accept, true}, {kUIInput_Back, true}, {kUIInput_Escape, true},
              {kUIInput_Down, false},  {kUIInput_Help, false}, {0, false}};
  for (const Row& row : rows)
  {
    // A new object for each row, as a closing flag left by the row before would hide a key that
    // was not taken.
    m_fe = Make();
    FrontEnd_OpenMenu(*m_fe);
    FrontEnd_OpenDialog(*m_fe, Dialog_CopyText, Dialog_CloseOnAnyKey, 0, kDialogMode_Accept);
    EXPECT_EQ(Dialog_CloseOnAnyKey(*m_fe, row.pressed, row.pressed, 0), row.consumed) << row.pressed;
    EXPECT_EQ((m_fe->m_flags & kUIFlag_DialogClosing) != 0, row.consumed) << row.pressed;
  }
}

TEST_F(FrontEndTest, CopyTextStopsAtTheBufferWhateverTheSourceLength)
{
  m_fe = Make();
  const std::u16string longText(10000, u'x');
  std::vector<char16_t> out(kFrontEndTextUnits + 16, u'#');
  Dialog_CopyText(out.data(), *m_fe, uint64_t(uintptr_t(longText.c_str())));
  // The last unit is kept for the terminator, and the marker just past the buffer must survive.
  EXPECT_EQ(std::u16string(out.data()).size(), kFrontEndTextUnits - 1);
  EXPECT_EQ(out[kFrontEndTextUnits], u'#');
  // A zero user value is a null source and yields an empty string.
  Dialog_CopyText(out.data(), *m_fe, 0);
  EXPECT_EQ(out[0], 0);
  Dialog_CopyText(out.data(), *m_fe, uint64_t(uintptr_t(u"short")));
  EXPECT_EQ(std::u16string(out.data()), u"short");
}

TEST_F(FrontEndTest, ModesWithoutBindingsAddNoButtonLines)
{
  // Without any binding the text is the dialog's own, in every mode.
  for (uint32_t mode : {1u, 2u, 3u, 4u, 9u})
  {
    m_fe = Make();
    // The clock goes back to 1000 for each new object, since the previous mode ended at 1032.
    s_now = 1000.0;
    FrontEnd_OpenMenu(*m_fe);
    FrontEnd_OpenDialog(*m_fe, Dialog_CopyText, Dialog_CloseOnAnyKey, uint64_t(uintptr_t(u"Text")), mode);
    Frame(1016.0);
    Frame(1032.0);
    EXPECT_EQ(std::u16string(m_fe->m_textBuffer.get()), u"Text") << mode;
  }
}

TEST_F(FrontEndTest, TheBannerStartsOnceAndEndsASecondAfterTheLastRefresh)
{
  m_fe = Make();
  Frame(1000.0);
  FrontEnd_ShowBanner(*m_fe, BannerText, 0, 2, 1.25f, 16.0f, 16.0f);
  EXPECT_DOUBLE_EQ(m_fe->m_bannerStart, 1000.0);
  EXPECT_DOUBLE_EQ(m_fe->m_bannerEnd, 2000.0);
  Frame(1500.0);
  FrontEnd_ShowBanner(*m_fe, BannerText, 0, 2, 1.25f, 16.0f, 16.0f);
  EXPECT_DOUBLE_EQ(m_fe->m_bannerStart, 1000.0);
  EXPECT_DOUBLE_EQ(m_fe->m_bannerEnd, 2500.0);
  Frame(2600.0);
  // The end had moved to 2500, so at 2600 the banner is over and this call starts a new one.
  FrontEnd_ShowBanner(*m_fe, BannerText, 0, 2, 1.25f, 16.0f, 16.0f);
  EXPECT_DOUBLE_EQ(m_fe->m_bannerStart, 2600.0);
}

// The on-screen keyboard prompt driven through the host's typed-text queue, the clipboard and UI
// input bits.
#include "frontend_test_fixture.h"

#include "host/frontend/frontend_prompt.h"
#include "host/plugins/host_clipboard.h"
#include "host/shell/touch_input.h"
#include "host/text/text_system.h"

#include <string>

namespace
{
struct SDone
{
  int calls = 0;
  std::u16string text;
  uint64_t user = 0;
};
SDone s_done;

void RecordDone(const char16_t* text, CZorvaneFrontEnd&, uint64_t user)
{
  s_done.calls += 1;
  s_done.text = text;
  s_done.user = user;
}

class PromptTest : public FrontEndTest
{
protected:
  void SetUp() override
  {
    FrontEndTest::SetUp();
    m_text.m_strings[u"STR_CHARSEL_LO"] = u"abcdefgh*(";
    m_text.m_strings[u"STR_CHARSEL_UP"] = u"ABC";
    m_fe = Make(&m_text);
    s_done = {};
    Host_GetTouchInput().TextQueue().clear();
  }
  void TearDown() override
  {
    Host_GetTouchInput().TextQueue().clear();
    FrontEndTest::TearDown();
  }

  void Open(uint32_t maxLength = 31, const char16_t* initial = nullptr)
  {
    FrontEnd_OpenTextPrompt(*m_fe, u"Name", initial, maxLength, RecordDone);
  }
  /// One input step with `typed` in the host's text queue, which the frame step then empties.
  void Step(uint32_t pressed, const std::u16string& typed = u"", uint32_t held = 0)
  {
    for (char16_t unit : typed)
      Host_GetTouchInput().PushChar(unit);
    FrontEnd_TextPromptInput(*m_fe, held | pressed, pressed);
    Host_GetTouchInput().TextQueue().clear();
  }
  std::u16string Text() const { return m_fe->m_promptText.data(); }

  CZorvaneTextSystem m_text;
};

TEST_F(PromptTest, OpeningLimitsTheLengthComparedUnsignedAndGuardsTheInitialText)
{
  const std::u16string longText(300, u'a');
  struct SCase
  {
    uint32_t maxLength;
    const char16_t* initial;
    std::u16string text;
    uint32_t maxLen;
  };
  const SCase cases[] = {
      {1000, longText.c_str(), std::u16string(255, u'a'), 255},
      {0xFFFFFFFFu, u"ab", u"ab", 255},
      {2, u"abc", u"ab", 2},
      {31, u"x***(color=red)*", u"x***[color=red)*", 31},
      {31, nullptr, u"", 31},
  };
  for (const SCase& c : cases)
  {
    Open(c.maxLength, c.initial);
    EXPECT_EQ(Text(), c.text) << c.maxLength;
    EXPECT_EQ(m_fe->m_promptMaxLen, c.maxLen);
    EXPECT_EQ(m_fe->m_promptCaret, c.text.size());
    EXPECT_TRUE(m_fe->m_promptOpen);
    EXPECT_TRUE(m_fe->m_takesRawInput);
    EXPECT_FALSE(m_fe->m_promptWheelMode);
    EXPECT_EQ(m_fe->m_promptTitle, u"Name");
  }
}

TEST_F(PromptTest, TypedUnitsEditTheTextUnderTheGuard)
{
  struct SCase
  {
    uint32_t maxLength;
    std::u16string typed;
    std::u16string text;
  };
  const SCase cases[] = {
      {31, u"abc", u"abc"},
      {31, u"ab\bc", u"ac"},           // backspace deletes before the caret
      {31, u"\b\ba", u"a"},            // nothing to delete
      {31, u"aZb\x00E9!", u"ab"},      // characters outside the set are ignored
      {31, u"***(", u"***["},          // typing the opener after three asterisks
      {3, u"abcd", u"abc"},            // the full text takes nothing more
      {3, u"abcd\b", u"ab"},
  };
  for (const SCase& c : cases)
  {
    Open(c.maxLength);
    Step(0, c.typed);
    EXPECT_EQ(Text(), c.text) << std::string(c.typed.begin(), c.typed.end());
    EXPECT_EQ(m_fe->m_promptCaret, c.text.size());
    EXPECT_TRUE(m_fe->m_promptOpen);
  }
}

TEST_F(PromptTest, DeletingInsideTheTextReappliesTheGuard)
{
  Open(31);
  Step(0, u"***a(");
  Step(kUIInput_Left);
  Step(0, u"\b");
  // "***(" formed by the deletion is neutralised too.
  EXPECT_EQ(Text(), u"***[");
  EXPECT_EQ(m_fe->m_promptCaret, 3u);
}

TEST_F(PromptTest, OnlyAcceptCallsTheCompletionFunction)
{
  struct SCase
  {
    const char* name;
    bool wheel;     // enter wheel mode first
    int32_t steps;  // wheel steps right (negative: left) before the press
    uint32_t pressed;
    std::u16string typed;
    bool accepted;
  };
  // The wheel opens on entry 4; entries 2 and 3 are cancel and accept.
  const SCase cases[] = {
      {"return in text mode", false, 0, 0, u"\r", true},
      {"escape in text mode", false, 0, kUIInput_Escape, u"", false},
      {"back in text mode edits nothing", false, 0, kUIInput_Back, u"", false},
      {"back in wheel mode", true, 0, kUIInput_Back, u"", false},
      {"escape in wheel mode", true, 0, kUIInput_Escape, u"", false},
      {"wheel accept entry", true, -1, kUIInput_Accept, u"", true},
      {"wheel cancel entry", true, -2, kUIInput_Accept, u"", false},
  };
  for (const SCase& c : cases)
  {
    s_done = {};
    Open(31, u"ab");
    m_fe->m_promptUser = 77;
    if (c.wheel)
      Step(kUIInput_Down);
    for (int32_t i = 0; i < std::abs(c.steps); ++i)
      Step(c.steps > 0 ? kUIInput_Right : kUIInput_Left);
    Step(c.pressed, c.typed);
    const bool closes = c.accepted || c.pressed != kUIInput_Back || c.wheel;
    EXPECT_EQ(m_fe->m_promptOpen, !closes) << c.name;
    EXPECT_EQ(s_done.calls, c.accepted ? 1 : 0) << c.name;
    if (!closes)
      continue;
    EXPECT_EQ(m_fe->m_promptCancelled, !c.accepted) << c.name;
    EXPECT_FALSE(m_fe->m_takesRawInput) << c.name;
    if (c.accepted)
    {
      EXPECT_EQ(s_done.text, u"ab") << c.name;
      EXPECT_EQ(s_done.user, 77u) << c.name;
    }
  }
}

TEST_F(PromptTest, PasteInsertsOnlyCharactersOfTheSet)
{
  ASSERT_TRUE(Host_SetClipboardText(u"aZcde"));
  Open(31, u"x");
  Step(kUIInput_V, u"", kUIInput_Ctrl);
  EXPECT_EQ(Text(), u"xacde");
  Step(kUIInput_V); // without Ctrl held nothing is pasted
  EXPECT_EQ(Text(), u"xacde");
}

TEST_F(PromptTest, TheWheelStepsInsertsAndShiftsKeepingItsIndex)
{
  Open(31);
  ASSERT_EQ(m_fe->m_promptWheel.size(), 4u + 10u);
  EXPECT_EQ(m_fe->m_promptWheelSel, 4u); // the first character
  Step(kUIInput_Down);
  ASSERT_TRUE(m_fe->m_promptWheelMode);
  Step(kUIInput_Right);
  Step(kUIInput_Accept);
  EXPECT_EQ(Text(), u"b");
  Step(kUIInput_FastStep); // the fast-step input deletes
  EXPECT_EQ(Text(), u"");
  for (int i = 0; i < 5; ++i)
    Step(kUIInput_Left);
  EXPECT_EQ(m_fe->m_promptWheelSel, 0u);
  Step(kUIInput_Accept); // shift: the index stays, the characters change
  EXPECT_TRUE(m_fe->m_promptShift);
  EXPECT_EQ(m_fe->m_promptWheelSel, 0u);
  ASSERT_EQ(m_fe->m_promptWheel.size(), 4u + 3u);
  EXPECT_EQ(m_fe->m_promptWheel[4], u"A");
  Step(kUIInput_Left); // wraps from 0 to the last entry
  EXPECT_EQ(m_fe->m_promptWheelSel, 6u);
  Step(kUIInput_Accept);
  EXPECT_EQ(Text(), u"C");

  // A shift to a shorter set with the selection beyond it returns to entry 0.
  m_fe->m_promptShift = false;
  FrontEnd_BuildCharWheel(*m_fe);
  m_fe->m_promptWheelSel = 12;
  m_fe->m_promptWheelTime = 5.0;
  m_fe->m_promptShift = true;
  FrontEnd_BuildCharWheel(*m_fe);
  EXPECT_EQ(m_fe->m_promptWheelSel, 0u);
  EXPECT_EQ(m_fe->m_promptWheelTime, 0.0);
}

TEST_F(PromptTest, UpOrDownInTextModePutsTheCaretAtTheEnd)
{
  for (uint32_t key : {kUIInput_Up, kUIInput_Down})
  {
    Open(31, u"abc");
    Step(kUIInput_Left);
    Step(kUIInput_Left);
    EXPECT_EQ(m_fe->m_promptCaret, 1u);
    Step(key);
    EXPECT_TRUE(m_fe->m_promptWheelMode);
    EXPECT_EQ(m_fe->m_promptCaret, 3u);
    Step(key); // back to the text
    EXPECT_FALSE(m_fe->m_promptWheelMode);
  }
}

TEST_F(PromptTest, ItDrawsOnlyWhileOpen)
{
  Frame(2000.0);
  const size_t closed = Calls().size();
  ClearCalls();
  Open(31, u"abc");
  Frame(2016.0);
  EXPECT_GT(Calls().size(), closed);
  Step(kUIInput_Escape);
  ClearCalls();
  Frame(2032.0);
  EXPECT_EQ(Calls().size(), closed);
}
} // namespace

// Inline markup: marker length, pair parsing, colours and the neutralising of outside text.
#include "host/text/text_markup.h"

#include "base/utf.h"
#include "host/core/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// Feeds short marker strings through the parsing, colouring and neutralising functions and
// compares the resulting state with tables of expected values. Most tests go through the Parse
// helper, which measures one marker and parses it into a fresh state. One test keeps a single
// state across two markers, because a colour has to last until another marker changes it. The
// fixture sends log output into this vector, so the tests for unknown names can count and read the
// messages.
std::vector<std::string> s_log;

void CaptureLog(int32_t, const char*, const char* text)
{
  s_log.emplace_back(text);
}

// Installs the capture before each test and removes it afterwards, so no later test logs into this
// vector. Clearing in SetUp matters because the vector is global and would otherwise carry
// messages from one test to the next.
class MarkupTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    s_log.clear();
    Log_SetConsoleSink(CaptureLog);
  }
  void TearDown() override { Log_SetConsoleSink(nullptr); }
};

// Parses the one marker at the start of `text` into a fresh state.
STextMarkupState Parse(const std::string& text, int32_t flags = 0, const float* base = nullptr)
{
  STextMarkupState state;
  state.layoutFlags = flags;
  state.baseColour = base;
  std::u16string wide = Utf_ToUtf16(text);
  // EXPECT_GT reports a failure but does not stop the helper. With a length of -1 the parser's
  // loop, which starts at index 4, does not run, and the returned state is unchanged.
  int32_t length = TextSys_MarkerLength(wide.c_str());
  EXPECT_GT(length, 0) << text;
  TextSys_ParseMarker(state, wide.c_str(), length);
  return state;
}

TEST_F(MarkupTest, MarkerLength)
{
  struct Case
  {
    const char* text;
    int32_t length;
  };
  // The length counts the opening, the pairs and the closing: 4 + 13 + 2 = 19 for color=default.
  // Text after the first ")*" does not count, so the row with two markers gives 14, the length of
  // the first.
  static constexpr Case kCases[] = {
      {"***(color=default)*", 19},
      {"***(color=default)*abc", 19},
      {"***()*", 6},
      {"***(cglyph=4)* then ***(setx=1)*", 14},
      {"***(color=default)", -1}, // no closing ")*" before the end
      {"***(color=default) *", -1},
      {"**(color=default)*", -1},
      {"***[color=default)*", -1},
      {"x***(a=b)*", -1}, // must start at the text
      {"", -1},
      {"***(", -1},
      {"***)*", -1}, // ")*" must come after the opening
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextSys_MarkerLength(Utf_ToUtf16(c.text).c_str()), c.length);
  }
  EXPECT_EQ(TextSys_MarkerLength(nullptr), -1);
}

TEST_F(MarkupTest, PairsSetTheirFields)
{
  struct Case
  {
    const char* text;
    bool colourSet, alphaGiven;
    float r, g, b, a;
    int32_t cglyph;
    bool cglyphRequested, setxRequested, scaleRequested;
    float setx, scale;
  };
  // About 0.7297, the encoded form of a linear 0.5. Alpha is not encoded, which is why the row
  // with 0.25 expects exactly 0.25.
  static const float k05 = std::pow(0.5f, 0.45454544f);
  // A row lists the whole expected state, so a pair that touches a field of another pair fails
  // too. In the row with color and setx, "]" applies the colour and clears the name, then "setx"
  // is gathered as a new name and ")*" applies 3.5. In the last row the value is "5*", and the
  // number conversion stops at the asterisk.
  const Case kCases[] = {
      {"***(color=[1.0,1.0,0.0])*", true, false, 1, 1, 0, 1, -1, false, false, false, 0, 1},
      {"***(color=[0.5, 0, 1, 0.25])*", true, true, k05, 0, 1, 0.25f, -1, false, false, false, 0, 1},
      {"***(color=[2.0,-1.0,0.5])*", true, false, 2, -1, k05, 1, -1, false, false, false, 0, 1}, // outside 0..1 stays
      {"***(color=[0.0])*", true, false, 0, 1, 1, 1, -1, false, false, false, 0, 1},             // missing parts are 1
      {"***(color=default)*", false, false, 1, 1, 1, 1, -1, false, false, false, 0, 1},
      {"***(cglyph=25)*", false, false, 1, 1, 1, 1, 25, true, false, false, 0, 1},
      {"***(cglyph = 4)*", false, false, 1, 1, 1, 1, 4, true, false, false, 0, 1}, // whitespace skipped
      {"***(setx=10)*", false, false, 1, 1, 1, 1, -1, false, true, false, 10, 1},
      {"***(scale=2)*", false, false, 1, 1, 1, 1, -1, false, false, true, 0, 2},
      // A bracketed value may be followed by more pairs inside the same marker.
      {"***(color=[0,0,1]setx=3.5)*", true, false, 0, 0, 1, 1, -1, false, true, false, 3.5f, 1},
      {"***(Color=[0,0,0])*", false, false, 1, 1, 1, 1, -1, false, false, false, 0, 1}, // case-sensitive
      {"***(=5)*", false, false, 1, 1, 1, 1, -1, false, false, false, 0, 1},            // no name: nothing
      {"***(setx=5*)*", false, false, 1, 1, 1, 1, -1, false, true, false, 5, 1},        // only ")*" closes
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.text);
    STextMarkupState s = Parse(c.text);
    EXPECT_EQ(s.colourSet, c.colourSet);
    EXPECT_EQ(s.alphaGiven, c.alphaGiven);
    // The colour, setx and scale values are compared just where the row says they were set.
    // Elsewhere the flag alone decides whether layout uses them.
    if (c.colourSet)
    {
      EXPECT_NEAR(s.colour[0], c.r, 1e-6);
      EXPECT_NEAR(s.colour[1], c.g, 1e-6);
      EXPECT_NEAR(s.colour[2], c.b, 1e-6);
      EXPECT_NEAR(s.colour[3], c.a, 1e-6);
    }
    EXPECT_EQ(s.controllerGlyph, c.cglyph);
    EXPECT_EQ(s.controllerGlyphRequested, c.cglyphRequested);
    EXPECT_EQ(s.setxRequested, c.setxRequested);
    EXPECT_EQ(s.scaleRequested, c.scaleRequested);
    if (c.setxRequested)
    {
      EXPECT_FLOAT_EQ(s.setxValue, c.setx);
    }
    if (c.scaleRequested)
    {
      EXPECT_FLOAT_EQ(s.scaleValue, c.scale);
    }
  }
}

TEST_F(MarkupTest, UnknownNamesAreLoggedAndChangeNothing)
{
  STextMarkupState s = Parse("***(size=3)*");
  EXPECT_FALSE(s.colourSet || s.controllerGlyphRequested || s.setxRequested || s.scaleRequested);
  // Exactly one message is expected, so a name reported twice would fail as well.
  ASSERT_EQ(s_log.size(), 1u);
  EXPECT_NE(s_log[0].find("Unknown marker value: size"), std::string::npos);
  // Without this the second count would include the message about size.
  s_log.clear();
  Parse("***(Color=[1,0,0])*");
  ASSERT_EQ(s_log.size(), 1u);
  EXPECT_NE(s_log[0].find("Unknown marker value: Color"), std::string::npos);
}

TEST_F(MarkupTest, LongTokensAreCutNotOverrun)
{
  // A name of 300 letters keeps its first 255; the value after it still applies to nothing known.
  std::string text = "***(" + std::string(300, 'a') + "=1)*";
  Parse(text);
  ASSERT_EQ(s_log.size(), 1u);
  // Finding 255 letters but not 256 pins the cut to exactly 255 characters; either check alone
  // would allow a shorter or a longer name.
  EXPECT_NE(s_log[0].find(std::string(255, 'a')), std::string::npos);
  EXPECT_EQ(s_log[0].find(std::string(256, 'a')), std::string::npos);
  // A long value: "cglyph=" followed by 300 zeros and a 7 reads the zeros only.
  STextMarkupState s = Parse("***(cglyph=" + std::string(300, '0') + "7)*");
  // The value token keeps 255 of the 300 zeros, so the 7 is dropped. Uncut, the number would read
  // as 7.
  EXPECT_EQ(s.controllerGlyph, 0);
}

TEST_F(MarkupTest, TintMultipliesByTheBaseBeforeEncoding)
{
  const float base[4] = {0.5f, 1.0f, 1.0f, 0.5f};
  STextMarkupState tinted = Parse("***(color=[1.0,1.0,1.0,1.0])*", kTextLayoutFlag_TintMarkup, base);
  // Red is 1.0 * 0.5 = 0.5 and is then encoded to about 0.7297. Encoding first and multiplying
  // afterwards would give 0.5, so this value fixes the order.
  EXPECT_NEAR(tinted.colour[0], std::pow(0.5f, 0.45454544f), 1e-6);
  // Alpha is multiplied by the base but not encoded: 1.0 * 0.5 stays 0.5.
  EXPECT_FLOAT_EQ(tinted.colour[3], 0.5f);
  // The same base without the flag must leave the marker's colour alone.
  STextMarkupState plain = Parse("***(color=[1.0,1.0,1.0,1.0])*", 0, base);
  EXPECT_FLOAT_EQ(plain.colour[0], 1.0f);
  EXPECT_FLOAT_EQ(plain.colour[3], 1.0f);
  // The flag with a null base must neither read through the pointer nor change the colour.
  STextMarkupState noBase = Parse("***(color=[1.0,1.0,1.0,1.0])*", kTextLayoutFlag_TintMarkup, nullptr);
  EXPECT_FLOAT_EQ(noBase.colour[0], 1.0f);
}

TEST_F(MarkupTest, RecordColourRule)
{
  // The values tell the rules apart: 0.5 changes when encoded, 0 and 1 do not, and an alpha of
  // 0.25 differs from both the default 1 and the marker's 0.5.
  const float base[4] = {0.5f, 0.0f, 1.0f, 0.25f};
  const float k05 = std::pow(0.5f, 0.45454544f);
  struct Case
  {
    const char* name;
    const char* marker; // null: no marker in force
    const float* base;
    float r, g, b, a;
  };
  const Case kCases[] = {
      {"nothing, no base: white", nullptr, nullptr, 1, 1, 1, 1},
      {"nothing: the base, encoded", nullptr, base, k05, 0, 1, 0.25f},
      {"three parts keep the base alpha", "***(color=[1,1,0])*", base, 1, 1, 0, 0.25f},
      {"three parts, no base: alpha 1", "***(color=[1,1,0])*", nullptr, 1, 1, 0, 1},
      {"four parts give their alpha", "***(color=[1,1,1,0.50])*", base, 1, 1, 1, 0.5f},
      {"default goes back to the base", "***(color=default)*", base, k05, 0, 1, 0.25f},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // A default state stands for text before any marker. The flags are 0 here, so the base reaches
    // the record through the fallback rules and not through tinting.
    STextMarkupState s = c.marker != nullptr ? Parse(c.marker, 0, c.base) : STextMarkupState{};
    SDrawChar record{};
    TextSys_ApplyMarkupColour(s, record, c.base);
    EXPECT_NEAR(record.r, c.r, 1e-6);
    EXPECT_NEAR(record.g, c.g, 1e-6);
    EXPECT_NEAR(record.b, c.b, 1e-6);
    EXPECT_NEAR(record.a, c.a, 1e-6);
  }
}

TEST_F(MarkupTest, ColourThenDefaultWithinOneState)
{
  // Yellow, then default: the state returns to the base colour for what follows.
  STextMarkupState s;
  std::u16string yellow = u"***(color=[1.0,1.0,0.0])*";
  // The same state goes into both calls, as it does when layout meets two markers in one string.
  TextSys_ParseMarker(s, yellow.c_str(), TextSys_MarkerLength(yellow.c_str()));
  EXPECT_TRUE(s.colourSet);
  std::u16string reset = u"***(color=default)*";
  TextSys_ParseMarker(s, reset.c_str(), TextSys_MarkerLength(reset.c_str()));
  EXPECT_FALSE(s.colourSet);
  EXPECT_FALSE(s.alphaGiven);
}

TEST_F(MarkupTest, NeutraliseMarkup)
{
  struct Case
  {
    std::u16string in, out;
  };
  // In the second row one marker's closing asterisk touches the next opening, giving four in a
  // row. The scan must test each position: at the first of the four it finds no opening, at the
  // second it does. The third row has the same overlap at the start of the text.
  const Case kCases[] = {
      {u"hi ***(color=[1,0,0])*red", u"hi ***[color=[1,0,0])*red"},
      {u"***(a)****(b)*", u"***[a)****[b)*"},
      {u"****(x)*", u"****[x)*"},
      {u"***", u"***"},
      {u"", u""},
      {u"plain", u"plain"},
  };
  for (const Case& c : kCases)
  {
    // The function edits in place, so it works on a copy and the row stays intact.
    std::u16string text = c.in;
    TextSys_NeutraliseMarkup(text.data());
    EXPECT_EQ(Utf_ToUtf8(text), Utf_ToUtf8(c.out));
    // MarkerLength looks at the start of the text alone, so this covers the rows that open with
    // asterisks; markers further in are covered by the comparison above.
    EXPECT_EQ(TextSys_MarkerLength(text.c_str()), -1);
  }
  TextSys_NeutraliseMarkup(nullptr);
}

} // namespace

// Input hints: the help text in both forms, the ring of binding texts, the held-input hint's fade,
// the description item, and the controller type kept to what the machine supports.
#include "frontend_test_fixture.h"

#include "host/config/bindings.h"
#include "host/config/config_settings.h"
#include "host/config/prefs.h"
#include "host/frontend/frontend_private.h"

#include <string>

namespace
{
// Names of the bound keys: "K" and the code, or a very long name for code 999.
bool NameOfBinding(char16_t out[4096], const SInputBinding* binding)
{
  std::u16string name = binding->code == 999 ? std::u16string(300, u'n') : u"K";
  if (binding->code != 999)
    for (char c : std::to_string(binding->code))
      name += char16_t(c);
  std::copy(name.begin(), name.end(), out);
  out[name.size()] = 0;
  return true;
}

SZorvanePluginRecord s_input{};

class FrontEndHelpTest : public FrontEndTest
{
protected:
  void SetUp() override
  {
    FrontEndTest::SetUp();
    m_savedEnv = Bind_GetEnv();
    m_savedTable = g_BindTables[0];
    s_input = {};
    s_input.InputPlugin_GetBindingName = NameOfBinding;
    SBindEnv env;
    env.getInputPlugin = [] { return static_cast<const SZorvanePluginRecord*>(&s_input); };
    Bind_SetEnv(env);
    g_BindTables[0].inputs.assign(kBindRowCount, SEmuInputBinds{});
  }
  void TearDown() override
  {
    g_BindTables[0] = m_savedTable;
    Bind_SetEnv(m_savedEnv);
    FrontEndTest::TearDown();
  }
  // Binds keys `codes` (in order) to emulated input `row` of device 0.
  static void Bind(int32_t row, std::initializer_list<int32_t> codes)
  {
    for (int32_t code : codes)
    {
      SBindingPair pair;
      pair.base = Bind_Unset();
      pair.base.isKey = 1;
      pair.base.code = code;
      pair.modifier = Bind_Unset();
      g_BindTables[0].inputs[size_t(row)].pairs.push_back(pair);
    }
  }

  SBindEnv m_savedEnv;
  SDeviceBindTable m_savedTable;
};
} // namespace

TEST_F(FrontEndHelpTest, TheHelpTextNamesEachMenuInputsBindings)
{
  m_fe = Make();
  // Input 3 bound twice plus a third binding that is not shown; input 7 has no binding.
  Bind(3, {30, 31, 32});
  for (int32_t row : {0, 1, 2, 5, 6, 8})
    Bind(row, {100 + row});
  const std::u16string y = u"***(color=[1.0,1.0,0.0])*";
  const std::u16string d = u"***(color=default)* ***(setx=144.0)*";
  struct Row
  {
    bool expanded;
    std::u16string text;
  } rows[] = {
      {false, y + u"STR_MENU_INPUTHELP***(color=default)* ***(setx=108.0)*STR_HOLD K30 / K31"},
      {true, y + u"STR_MENU_INPUTHELP" + d + u"STR_HOLD K30 / K31\n" +      //
                 y + u"STR_MENU_INPUT_ACCEPTSEL" + d + u"K101\n" +          //
                 y + u"STR_MENU_INPUT_CANBACK" + d + u"K102\n" +            //
                 y + u"STR_MENU_INPUT_ACCEL" + d + u"K100\n" +              //
                 y + u"STR_MENU_INPUT_NEXTITEM" + d + u"K106\n" +           //
                 y + u"STR_MENU_INPUT_PREVIOUSITEM" + d + u"K105\n" +       //
                 y + u"STR_MENU_INPUT_NEXTVAL" + d + u"K108\n" +            //
                 y + u"STR_MENU_INPUT_PREVIOUSVAL" + d + u"<invalid>\n"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(FrontEnd_FormatInputHelp(*m_fe, row.expanded), row.text) << row.expanded;
}

TEST_F(FrontEndHelpTest, WithoutAHelpBindingThereIsNoHelpText)
{
  m_fe = Make();
  Bind(1, {40});
  EXPECT_EQ(FrontEnd_FormatInputHelp(*m_fe, false), u"");
  EXPECT_EQ(FrontEnd_FormatInputHelp(*m_fe, true), u"");
  // And without an input plug-in to name bindings, every binding text reads "<invalid>".
  Bind_SetEnv(SBindEnv{});
  EXPECT_EQ(std::u16string(UI_GetMenuInputBindingText(1)), u"<invalid>");
}

TEST_F(FrontEndHelpTest, BindingTextsStayValidForFifteenFurtherRequests)
{
  for (int32_t row = 0; row < 16; ++row)
    Bind(row, {row});
  const char16_t* texts[16];
  for (int32_t row = 0; row < 16; ++row)
    texts[row] = UI_GetMenuInputBindingText(row);
  for (int32_t row = 0; row < 16; ++row)
  {
    std::u16string expect = u"K";
    for (char c : std::to_string(row))
      expect += char16_t(c);
    EXPECT_EQ(std::u16string(texts[row]), expect) << row;
  }
  // The seventeenth request takes the first request's buffer again.
  EXPECT_EQ(UI_GetMenuInputBindingText(3), texts[0]);
  // A name longer than a buffer is cut to 255 units.
  Bind(20, {999});
  EXPECT_EQ(std::u16string(UI_GetMenuInputBindingText(20)), std::u16string(255, u'n'));
}

TEST_F(FrontEndTest, TheHeldHintFadesWithinFiftyMillisecondsAndOnlyForSeenDevices)
{
  m_fe = Make();
  Frame(1000.0);
  struct Row
  {
    uint64_t mask;
    double now;
    float bit0, bit2;
  } rows[] = {
      {0x5, 1025.0, 0.5f, 0.5f},  // a 25 ms frame closes half the gap
      {0x4, 1050.0, 0.25f, 0.75f}, // device 0 let go
      {0x4, 1100.0, 0.0f, 1.0f},   // a 50 ms frame closes all of it
      {0x0, 1125.0, 0.0f, 0.5f},
  };
  for (const Row& row : rows)
  {
    FrontEnd_SetHeldInputMask(*m_fe, row.mask);
    Frame(row.now);
    EXPECT_FLOAT_EQ(m_fe->m_heldBits[0], row.bit0) << row.now;
    EXPECT_FLOAT_EQ(m_fe->m_heldBits[2], row.bit2) << row.now;
    EXPECT_EQ(m_fe->m_heldBits[1], 0.0f) << row.now;
  }
  // Every device once seen keeps being faded.
  EXPECT_EQ(m_fe->m_heldSeen, 0x5u);
}

TEST_F(FrontEndTest, DescriptionItemsKeepTheirPopupTimeWhileTheSameRowIsOffered)
{
  m_fe = Make();
  int32_t value = 0;
  SSettingDesc stepped;
  stepped.value = &value;
  stepped.intStep = 1;
  SSettingDesc labelled;
  labelled.value = &value;
  static const char16_t* const kLabels[] = {u"A", u"B"};
  labelled.labels = kLabels;
  SSettingDesc noValue;
  noValue.intStep = 1;
  SSettingDesc noStep;
  noStep.value = &value;
  SSettingDesc uiScale = stepped;
  uiScale.value = &g_Settings.Video.UIScale;
  SSettingDesc contentScale = stepped;
  contentScale.value = &g_Settings.Video.ContentScale;
  struct Row
  {
    const char* name;
    const SSettingDesc* desc;
    bool kept;
  } rows[] = {
      {"stepped", &stepped, true},        {"labelled", &labelled, true},
      {"no value", &noValue, false},      {"no step and no labels", &noStep, false},
      {"UI scale", &uiScale, false},      {"content scale", &contentScale, false},
      {"none", nullptr, false},
  };
  for (const Row& row : rows)
  {
    FrontEnd_SetDescriptionItem(*m_fe, row.desc, 4, 7, 10.0f, 20.0f);
    EXPECT_EQ(m_fe->m_description.desc, row.kept ? row.desc : nullptr) << row.name;
  }

  Frame(1000.0);
  FrontEnd_SetDescriptionItem(*m_fe, &stepped, 4, 7, 10.0f, 20.0f);
  EXPECT_EQ(m_fe->m_description.startTime, 1000.0);
  // Offered again in later frames: the popup keeps running although every frame starts empty.
  Frame(1040.0);
  EXPECT_EQ(m_fe->m_description.desc, nullptr);
  FrontEnd_SetDescriptionItem(*m_fe, &stepped, 4, 7, 12.0f, 22.0f);
  EXPECT_EQ(m_fe->m_description.startTime, 1000.0);
  EXPECT_EQ(m_fe->m_description.x, 12.0f);
  // Another row (id) restarts it.
  Frame(1080.0);
  FrontEnd_SetDescriptionItem(*m_fe, &stepped, 4, 8, 12.0f, 22.0f);
  EXPECT_EQ(m_fe->m_description.startTime, 1080.0);
}

TEST(FrontEndControllerType, UnsupportedTypesStepOnInTheDirectionOfTheChange)
{
  // The machine takes types 0, 2 and 4.
  const auto evenOnly = [](int32_t type) { return type >= 0 && type <= 4 && type % 2 == 0; };
  const auto none = [](int32_t) { return false; };
  struct Row
  {
    const char* name;
    int32_t type, remembered;
    bool (*supported)(int32_t);
    int32_t expect;
  } rows[] = {
      {"supported stays", 2, 0, evenOnly, 2},
      {"nothing remembered yet", 3, -1, evenOnly, 3},
      {"up from 2 to 3 goes on to 4", 3, 2, evenOnly, 4},
      {"down from 2 to 1 goes on to 0", 1, 2, evenOnly, 0},
      {"up from 4 to 5 wraps to 0", 5, 4, evenOnly, 0},
      {"0 to 5 is a step down, to 4", 5, 0, evenOnly, 4},
      {"up from 0 to 1 goes on to 2", 1, 0, evenOnly, 2},
      {"nothing supported: back where it was", 3, 2, none, 3},
  };
  for (const Row& row : rows)
    EXPECT_EQ(FrontEnd_SupportedControllerType(row.type, row.remembered, row.supported), row.expect) << row.name;
}

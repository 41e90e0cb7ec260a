// Turning scripts on and off from their list: the mark, the toggle and its notice, and the
// confirmation asked while content runs.
#include "host/menu/menu_scripts_list.h"
#include "host/menu/tests/menu_test_fixture.h"

#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"

#include <gtest/gtest.h>

namespace
{
// Tests how scripts are turned on and off from their list. Choosing a row goes through
// Menu_OnScriptSelected, which changes g_Settings.ScriptsEnabled, shows a notice and sets
// m_scriptsChanged. When the isGameLoaded service reports running content, the choice only opens a
// dialog, and the change waits for the dialog's m_dialogExec to receive an accept, which also
// calls the powerOff service counted in s_powerOffs.
int s_powerOffs = 0;

class ScriptsListTest : public MenuTest
{
protected:
  void SetUp() override
  {
    MenuTest::SetUp();
    s_powerOffs = 0;
    SMenuServices services;
    services.isGameLoaded = [] { return s_gameLoaded; };
    services.powerOff = [] { ++s_powerOffs; };
    Menu_SetServices(services);
    m_fe = std::make_unique<CZorvaneFrontEnd>(nullptr);
  }
  // The newest notice, or an empty text when none has been shown.
  std::u16string LastNotice() const
  {
    return m_fe->m_notifyShown.empty() ? u"" : m_fe->m_notifyShown.back().text;
  }
  int32_t Choose(const char16_t* text, int32_t kind = kBrowserEntry_File)
  {
    SBrowserEntry row;
    row.path = text;
    row.kind = kind;
    return Menu_OnScriptSelected(*m_fe, u"", row, nullptr);
  }
  std::unique_ptr<CZorvaneFrontEnd> m_fe;
};
} // namespace

TEST_F(ScriptsListTest, TheMarkIsAddedOnlyForEnabledNamesAndNeverDoubled)
{
  const std::vector<std::u16string> enabled = {u"alpha", u"two words"};
  // The mark is exactly "* ". It is taken off before the name is looked up, so "* beta" loses it
  // when beta is not enabled. "*alpha" has no space and counts as a name of its own, and case
  // matters, so "Alpha" is not alpha.
  const struct
  {
    const char16_t* name;
    const char16_t* shown;
  } cases[] = {
    {u"alpha", u"* alpha"},  {u"* alpha", u"* alpha"}, {u"beta", u"beta"},     {u"* beta", u"beta"},
    {u"*alpha", u"*alpha"},  {u"Alpha", u"Alpha"},     {u"* two words", u"* two words"}, {u"", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Scripts_MarkEnabledName(c.name, enabled), c.shown);
}

TEST_F(ScriptsListTest, ChoosingTurnsTheScriptOverAndMarksTheScriptsChanged)
{
  g_Settings.ScriptsEnabled = {u"one", u"two", u"three"};
  // The cases build on each other: each starts from the list the one before left. "TWO" is added
  // beside "two" because names are compared with case.
  const struct
  {
    const char16_t* row;
    std::vector<std::u16string> after;
    const char16_t* notice;
  } cases[] = {
    {u"* two", {u"one", u"three"}, u"STR_SCRIPT_DISABLED two"},       // later names move up
    {u"two", {u"one", u"three", u"two"}, u"STR_SCRIPT_ENABLED two"}, // appended at the end
    {u"TWO", {u"one", u"three", u"two", u"TWO"}, u"STR_SCRIPT_ENABLED TWO"},
  };
  for (const auto& c : cases)
  {
    m_fe->m_scriptsChanged = 0;
    EXPECT_EQ(Choose(c.row), kBrowserSel_Stay) << "the list stays open";
    EXPECT_EQ(g_Settings.ScriptsEnabled, c.after);
    EXPECT_EQ(LastNotice(), c.notice);
    EXPECT_EQ(m_fe->m_scriptsChanged, 1);
    // The selected name is kept as the row showed it, with its mark.
    EXPECT_EQ(Scripts_GetSelectedName(), c.row);
  }
  // The notice row does nothing.
  m_fe->m_scriptsChanged = 0;
  EXPECT_EQ(Choose(u"No scripts", kBrowserEntry_Special), kBrowserSel_Stay);
  EXPECT_EQ(m_fe->m_scriptsChanged, 0);
  // Still the last script chosen, because the notice row does not replace it.
  EXPECT_EQ(Scripts_GetSelectedName(), u"TWO");
  // The settings are global, so the names are removed before other tests run.
  g_Settings.ScriptsEnabled.clear();
}

TEST_F(ScriptsListTest, WhileContentRunsOnlyAnAcceptedConfirmationTurnsItOverAndClosesTheContent)
{
  // The isGameLoaded service returns this, so choosing a row now asks first.
  s_gameLoaded = true;
  g_Settings.ScriptsEnabled = {};
  const struct
  {
    uint32_t pressed;
    bool handled;
    std::vector<std::u16string> after;
    int powerOffs;
  } cases[] = {
    {0, false, {}, 0},                       // no answer yet: the dialog stays
    {kUIInput_Back, true, {}, 0},            // declined
    {kUIInput_Escape, true, {}, 0},          // declined
    {kUIInput_Accept, true, {u"moon"}, 1},   // turned on, content closed
  };
  for (const auto& c : cases)
  {
    // Clears the open and closing bits of the previous round, so the checks below see only what
    // this round sets.
    m_fe->m_flags = 0;
    g_Settings.ScriptsEnabled.clear();
    s_powerOffs = 0;
    EXPECT_EQ(Choose(u"moon"), kBrowserSel_Stay);
    ASSERT_NE(m_fe->m_flags & kUIFlag_DialogOpen, 0u);
    EXPECT_EQ(m_fe->m_dialogMode, kDialogMode_AcceptCancel);
    EXPECT_TRUE(g_Settings.ScriptsEnabled.empty()) << "nothing changes before the answer";
    char16_t text[kFrontEndTextUnits] = {};
    m_fe->m_dialogText(text, *m_fe, m_fe->m_dialogUser);
    EXPECT_EQ(std::u16string(text), u"STR_SCRIPT_LOAD_CONF");
    // Plays the front end's part by passing the pressed bits to the dialog. It returns true once
    // they are an answer, and only then starts closing.
    EXPECT_EQ(m_fe->m_dialogExec(*m_fe, 0, c.pressed, m_fe->m_dialogUser), c.handled);
    EXPECT_EQ((m_fe->m_flags & kUIFlag_DialogClosing) != 0, c.handled);
    EXPECT_EQ(g_Settings.ScriptsEnabled, c.after);
    EXPECT_EQ(s_powerOffs, c.powerOffs);
    // The accepted case is the only one with a power-off, so its count is also the expected
    // changed mark.
    EXPECT_EQ(m_fe->m_scriptsChanged, c.powerOffs);
    m_fe->m_scriptsChanged = 0;
  }
  s_gameLoaded = false;
}

// Text-entry rows: what they show, what their prompts open with, and what a confirmed or
// cancelled prompt leaves in the setting.
#include "menu_test_fixture.h"

#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_prompt.h"
#include "host/menu/menu_text_entry.h"
#include "host/text/text_system.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Row(const char* textType)
{
  return std::string(R"({"ZorvaneMenu":{"MenuRoot":{"ItemType":"Directory","Children":[{"ItemType":"TextEntry","TextType":")") +
         textType + R"("}]}}})";
}

class MenuTextEntryTest : public MenuTest
{
protected:
  void SetUp() override
  {
    MenuTest::SetUp();
    m_saved = g_Settings.Network;
    m_fe = std::make_unique<CZorvaneFrontEnd>(Strings());
  }
  void TearDown() override
  {
    m_fe.reset();
    g_Settings.Network = m_saved;
    MenuTest::TearDown();
  }

  static std::u16string Localised(const char16_t* key) { return TextSys_GetString(Strings(), key, true); }

  CZorvaneMenuTextEntryHandler& Handler(const CZorvaneMenu& menu)
  {
    auto* handler = dynamic_cast<CZorvaneMenuTextEntryHandler*>(menu.nodes[menu.nodes[0].children[0]].handler.get());
    EXPECT_NE(handler, nullptr);
    return *handler;
  }

  // Confirms the open prompt through its wheel's accept command.
  void ConfirmPrompt()
  {
    FrontEnd_TextPromptInput(*m_fe, kUIInput_Down, kUIInput_Down);
    ASSERT_TRUE(m_fe->m_promptWheelMode);
    m_fe->m_promptWheelSel = 3;
    FrontEnd_TextPromptInput(*m_fe, kUIInput_Accept, kUIInput_Accept);
  }

  std::unique_ptr<CZorvaneFrontEnd> m_fe;
  SNetworkSettings m_saved{};
};

struct STextCase
{
  const char* textType;
  char16_t* setting;
  size_t capacity;
  const char16_t* titleKey;
  uint32_t maxLength;
  bool secret;
  const char16_t* emptyKey; ///< what an empty setting shows: a key, or null for nothing
};
} // namespace

TEST_F(MenuTextEntryTest, EachTextTypeEditsItsSettingAndHidesPasswords)
{
  auto& net = g_Settings.Network;
  const STextCase cases[] = {
    {"NetName", net.NetName, 32, u"STR_NET_NAMEPROMPT", 31, false, nullptr},
    {"ZorUserName", net.ZorUserName, 32, u"STR_NET_ZORUSERPROMPT", 31, false, u"STR_NONE"},
    {"ZorUserPass", net.ZorUserPass, 32, u"STR_NET_ZORPASSPROMPT", 31, true, u"STR_NONE"},
    {"NetHost", net.HostName, 128, u"STR_NET_HOSTNAMEPROMPT", 127, false, nullptr},
    {"NetPass", net.Password, 128, u"STR_NET_PASSWORDPROMPT", 127, true, nullptr},
  };
  for (const STextCase& c : cases)
  {
    SCOPED_TRACE(c.textType);
    const std::string text = Row(c.textType);
    auto menu = Build(&text, nullptr);
    CZorvaneMenuTextEntryHandler& handler = Handler(*menu);
    SMenuNode& node = menu->nodes[menu->nodes[0].children[0]];
    ASSERT_NE(handler.m_valueText, nullptr);

    // Empty: STR_NONE for the master-server rows, nothing for the others.
    c.setting[0] = 0;
    EXPECT_EQ(std::u16string(handler.m_valueText(Strings())), c.emptyKey ? Localised(c.emptyKey) : u"");

    // Set: a password shows only that one is set; other settings show as they are.
    std::u16string stored = u"sekrit";
    std::copy(stored.begin(), stored.end(), c.setting);
    c.setting[stored.size()] = 0;
    EXPECT_EQ(std::u16string(handler.m_valueText(Strings())), c.secret ? Localised(u"STR_PASSWORD_HIDDEN") : stored);

    // Accept opens the prompt: its title, limit and (never for a password) the current value.
    EXPECT_FALSE(handler.HandleInput(m_fe.get(), node, 0, kUIInput_Left));
    EXPECT_FALSE(m_fe->m_promptOpen);
    EXPECT_TRUE(handler.HandleInput(m_fe.get(), node, kUIInput_Accept, kUIInput_Accept));
    ASSERT_TRUE(m_fe->m_promptOpen);
    EXPECT_EQ(m_fe->m_promptTitle, Localised(c.titleKey));
    EXPECT_EQ(m_fe->m_promptMaxLen, c.maxLength);
    EXPECT_EQ(std::u16string(m_fe->m_promptText.data()), c.secret ? u"" : stored);

    // A second accept while the prompt is open opens nothing new and keeps what was typed.
    FrontEnd_PromptInsertChar(*m_fe, u'x');
    const std::u16string typed = m_fe->m_promptText.data();
    EXPECT_FALSE(handler.HandleInput(m_fe.get(), node, kUIInput_Accept, kUIInput_Accept));
    EXPECT_EQ(std::u16string(m_fe->m_promptText.data()), typed);

    // Cancel keeps the setting; confirm stores exactly the typed text.
    FrontEnd_CancelTextPrompt(*m_fe);
    EXPECT_FALSE(m_fe->m_promptOpen);
    EXPECT_EQ(std::u16string(c.setting), stored);
    EXPECT_TRUE(handler.HandleInput(m_fe.get(), node, kUIInput_Accept, kUIInput_Accept));
    FrontEnd_PromptInsertChar(*m_fe, u'z');
    const std::u16string confirmed = m_fe->m_promptText.data();
    ConfirmPrompt();
    EXPECT_FALSE(m_fe->m_promptOpen);
    EXPECT_EQ(std::u16string(c.setting), confirmed);

    // The full limit fits; more than the setting holds is cut at its capacity, terminated.
    const std::u16string longest(c.maxLength, u'a');
    handler.m_apply(longest.c_str(), *m_fe, 0);
    EXPECT_EQ(std::u16string(c.setting), longest);
    const std::u16string tooLong(300, u'b');
    handler.m_apply(tooLong.c_str(), *m_fe, 0);
    EXPECT_EQ(std::u16string(c.setting), std::u16string(c.capacity - 1, u'b'));
  }
}

TEST_F(MenuTextEntryTest, RowsWithoutAKnownTypeLeaveAcceptToTheMenu)
{
  for (const char* textType : {"Nope", ""})
  {
    SCOPED_TRACE(textType);
    const std::string text = Row(textType);
    auto menu = Build(&text, nullptr);
    CZorvaneMenuTextEntryHandler& handler = Handler(*menu);
    SMenuNode& node = menu->nodes[menu->nodes[0].children[0]];
    EXPECT_FALSE(handler.HandleInput(m_fe.get(), node, kUIInput_Accept, kUIInput_Accept));
    EXPECT_FALSE(m_fe->m_promptOpen);
    EXPECT_EQ(std::u16string(handler.m_valueText(Strings())), u"");
  }
}

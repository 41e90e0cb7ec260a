// The update check over a fake network plug-in record: the one request, the reply's result
// dialogs, cancel, and a plug-in replaced while the request is open.
#include "menu_test_fixture.h"

#include "host/frontend/frontend.h"
#include "host/menu/menu_update_check.h"
#include "host/plugins/host_state.h"
#include "host/plugins/plugin_loader.h"
#include "host/text/text_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct SFakeNetwork
{
  std::vector<std::string> urls;
  std::vector<ZorvRequestHandle> closed;
  std::string body;
  bool done = false;
  bool hasBody = true;
};
SFakeNetwork s_net;
std::shared_ptr<SLoadedPlugin> s_plugin;
const char* s_address = "https://updates.example.org/ki/multi_build_info.txt";

ZorvRequestHandle FakeHandle()
{
  static int s_anchor = 0;
  return reinterpret_cast<ZorvRequestHandle>(&s_anchor);
}

std::shared_ptr<SLoadedPlugin> MakeFakePlugin()
{
  auto plugin = std::make_shared<SLoadedPlugin>();
  plugin->record.NetworkPlugin_RequestUrl = [](const char* url) {
    s_net.urls.emplace_back(url);
    return FakeHandle();
  };
  plugin->record.NetworkPlugin_CloseRequest = [](ZorvRequestHandle h) { s_net.closed.push_back(h); };
  plugin->record.NetworkPlugin_IsRequestDone = [](ZorvRequestHandle) { return s_net.done; };
  plugin->record.NetworkPlugin_GetRequestData = [](ZorvRequestHandle, uint32_t* size) -> const void* {
    *size = uint32_t(s_net.body.size());
    return s_net.hasBody ? s_net.body.data() : nullptr;
  };
  return plugin;
}

class UpdateCheckTest : public MenuTest
{
protected:
  void SetUp() override
  {
    MenuTest::SetUp();
    s_net = {};
    s_plugin = MakeFakePlugin();
    s_address = "https://updates.example.org/ki/multi_build_info.txt";
    Update_SetHooks({[] { return s_plugin; }, [] { return s_address; }});
    std::strcpy(g_Host.versionText, "1.4.0");
    m_fe = std::make_unique<CZorvaneFrontEnd>(Strings());
    m_fe->m_flags |= kUIFlag_MenuShown;
  }
  void TearDown() override
  {
    Update_CloseRequest();
    Update_SetHooks({});
    m_fe.reset();
    s_plugin.reset();
    MenuTest::TearDown();
  }

  /// One frame of the open dialog: its text callback runs.
  void Frame()
  {
    std::vector<char16_t> text(kFrontEndTextUnits, 0);
    m_fe->m_dialogText(text.data(), *m_fe, m_fe->m_dialogUser);
  }
  bool Open() const { return (m_fe->m_flags & kUIFlag_DialogOpen) && !(m_fe->m_flags & kUIFlag_DialogClosing); }
  std::u16string DialogText() const
  {
    return Open() ? reinterpret_cast<const char16_t*>(uintptr_t(m_fe->m_dialogUser)) : u"";
  }
  std::u16string Text(const char16_t* key) const { return TextSys_GetString(Strings(), key, true); }

  std::unique_ptr<CZorvaneFrontEnd> m_fe;
};
} // namespace

TEST_F(UpdateCheckTest, OneRequestAndADialogForEachReply)
{
  struct SCase
  {
    std::string body;
    bool hasBody;
    const char16_t* dialog;
  };
  const SCase cases[] = {
    {"BUILD_INFO 1\nVERSION 1.4.0\n", true, u"STR_CHECKUPDATES_NOPE"},
    {"BUILD_INFO 1\nVERSION \"1.5.0\"\n", true, u"STR_CHECKUDPATES_YEP"},
    {"BUILD_INFO 1\nVERSION 1.3.9\n", true, u"STR_CHECKUDPATES_YEP"}, // older is offered too
    {"BUILD_INFO 2\nVERSION 1.5.0\n", true, u"STR_CHECKUPDATES_ERR"},
    {"BUILD_INFO 1\nVERSION 1.5.0\n" + std::string(4094, ' '), true, u"STR_CHECKUPDATES_ERR"},
    {"", false, u"STR_CHECKUPDATES_ERR"},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(&c - cases);
    s_net = {};
    s_net.body = c.body;
    s_net.hasBody = c.hasBody;
    Update_Begin(*m_fe, Strings());
    EXPECT_EQ(m_fe->m_dialogMode, kDialogMode_Cancel);
    // Accept does nothing in the checking dialog.
    EXPECT_FALSE(m_fe->m_dialogExec(*m_fe, kUIInput_Accept, kUIInput_Accept, 0));
    Frame();
    ASSERT_EQ(s_net.urls, std::vector<std::string>{s_address});
    Frame();
    Frame(); // no reply yet: it keeps waiting
    EXPECT_TRUE(Open());
    EXPECT_EQ(m_fe->m_dialogMode, kDialogMode_Cancel);
    s_net.done = true;
    Frame();
    EXPECT_EQ(DialogText(), Text(c.dialog));
    EXPECT_EQ(s_net.closed.size(), 1u);
    EXPECT_EQ(s_net.urls.size(), 1u);
    EXPECT_FALSE(Update_HasRequest());
    m_fe->m_dialogExec(*m_fe, kUIInput_Back, kUIInput_Back, m_fe->m_dialogUser);
  }
}

TEST_F(UpdateCheckTest, CancelAndMissingPartsEndTheCheck)
{
  // Back while waiting: the next frame closes the request and the dialog, without a message.
  Update_Begin(*m_fe, Strings());
  Frame();
  EXPECT_TRUE(m_fe->m_dialogExec(*m_fe, kUIInput_Back, kUIInput_Back, 0));
  Frame();
  EXPECT_FALSE(Open());
  EXPECT_EQ(s_net.closed.size(), 1u);
  // No address built in: no request at all, and the error.
  s_net = {};
  s_address = "";
  Update_Begin(*m_fe, Strings());
  Frame();
  Frame();
  EXPECT_TRUE(s_net.urls.empty());
  EXPECT_EQ(DialogText(), Text(u"STR_CHECKUPDATES_ERR"));
  // No network plug-in: the error.
  s_address = "https://updates.example.org/ki/multi_build_info.txt";
  s_plugin.reset();
  Update_Begin(*m_fe, Strings());
  Frame();
  EXPECT_EQ(DialogText(), Text(u"STR_CHECKUPDATES_ERR"));
}

// The request belongs to the instance that made it: after a reload the new instance is never
// asked to close it, and the old one's handle is only dropped.
TEST_F(UpdateCheckTest, APluginReloadMidRequestDropsTheHandle)
{
  Update_Begin(*m_fe, Strings());
  Frame();
  ASSERT_TRUE(Update_HasRequest());
  s_plugin = MakeFakePlugin(); // the old instance is gone
  Frame();
  EXPECT_TRUE(s_net.closed.empty());
  EXPECT_FALSE(Update_HasRequest());
  EXPECT_EQ(DialogText(), Text(u"STR_CHECKUPDATES_ERR"));
  // While the instance that made it is loaded, the menu's end closes it through that instance.
  s_net = {};
  {
    auto menu = Build(nullptr, nullptr);
    Update_Begin(*m_fe, Strings());
    Frame();
    ASSERT_TRUE(Update_HasRequest());
  }
  EXPECT_EQ(s_net.closed.size(), 1u);
  EXPECT_FALSE(Update_HasRequest());
}

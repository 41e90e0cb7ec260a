// The update check over a fake network plug-in record and over the fake network plug-in library:
// the one request, the reply's result dialogs, cancel, and a plug-in replaced while the request is
// open.
#include "menu_test_fixture.h"

#include "base/utf.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_update_check.h"
#include "host/plugins/host_state.h"
#include "host/plugins/plugin_loader.h"
#include "host/text/text_system.h"
#include "testing/fake_host/fake_host.h"
#include "testing/fake_network/fake_network.h"
#include "testing/plugin_loading/test_plugin.h"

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
/// A reply's body (none when `hasBody` is false) and the dialog it leads to.
struct SReplyCase
{
  std::string body;
  bool hasBody;
  const char16_t* dialog;
};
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
  plugin->record.NetworkPlugin_RequestUrl = [](const char* url)
  {
    s_net.urls.emplace_back(url);
    return FakeHandle();
  };
  plugin->record.NetworkPlugin_CloseRequest = [](ZorvRequestHandle h) { s_net.closed.push_back(h); };
  plugin->record.NetworkPlugin_IsRequestDone = [](ZorvRequestHandle) { return s_net.done; };
  plugin->record.NetworkPlugin_GetRequestData = [](ZorvRequestHandle, uint32_t* size) -> const void*
  {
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

// The same check through the process's plug-in loader and the fake network plug-in library: the
// reply travels through the plug-in's request slots, each request is closed once by the instance
// that made it, and a reload or an unload mid-request drops the handle without a stray close.
class UpdateCheckPluginTest : public UpdateCheckTest
{
protected:
  void SetUp() override
  {
    UpdateCheckTest::SetUp();
    // The test's own binding keeps the library, and so its recorded state, mapped across reloads.
    m_library = TestPlugin_Load(kFakeNetworkPluginName, FakeHost_GetApi());
    ASSERT_TRUE(m_library->IsLoaded()) << m_library->error;
    m_net = TestPlugin_GetExtension<SFakeNetworkControl>(*m_library, kFakeNetworkControlName);
    ASSERT_NE(m_net, nullptr);
    m_net->Reset();
    Plugin_SetLoader(std::make_unique<CZorvanePluginLoader>(Utf_ToUtf16(TestPlugin_Folder())));
    ASSERT_NE(LoadNetwork(), nullptr);
    // The loader's network plug-in, as in the program; only the address is the test's.
    Update_SetHooks({nullptr, [] { return s_address; }});
  }
  void TearDown() override
  {
    Update_CloseRequest();
    Plugin_SetLoader(nullptr);
    UpdateCheckTest::TearDown();
    m_library.reset();
  }

  static std::shared_ptr<SLoadedPlugin> LoadNetwork()
  {
    return Plugin_GetLoader()->LoadPlugin(Utf_ToUtf16(kFakeNetworkPluginName), kPluginTypeNetwork);
  }
  /// A new check whose request has gone out and waits for `body`.
  void StartCheck(const std::string& body, bool hasBody)
  {
    m_net->Reset();
    m_net->SetReply(body, hasBody, false);
    Update_Begin(*m_fe, Strings());
    Frame();
  }
  void CloseDialog() { m_fe->m_flags &= ~(kUIFlag_DialogOpen | kUIFlag_DialogClosing); }

  std::unique_ptr<STestPlugin> m_library;
  const SFakeNetworkControl* m_net = nullptr;
};
} // namespace

TEST_F(UpdateCheckTest, OneRequestAndADialogForEachReply)
{
  const SReplyCase cases[] = {
      {"BUILD_INFO 1\nVERSION 1.4.0\n", true, u"STR_CHECKUPDATES_NOPE"},
      {"BUILD_INFO 1\nVERSION \"1.5.0\"\n", true, u"STR_CHECKUDPATES_YEP"},
      {"BUILD_INFO 1\nVERSION 1.3.9\n", true, u"STR_CHECKUDPATES_YEP"}, // older is offered too
      {"BUILD_INFO 2\nVERSION 1.5.0\n", true, u"STR_CHECKUPDATES_ERR"},
      {"BUILD_INFO 1\nVERSION 1.5.0\n" + std::string(4094, ' '), true, u"STR_CHECKUPDATES_ERR"},
      {"", false, u"STR_CHECKUPDATES_ERR"},
  };
  for (const SReplyCase& c : cases)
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

TEST_F(UpdateCheckPluginTest, TheReplyComesThroughThePluginAndEachRequestIsClosedOnce)
{
  const std::string record = "BUILD_INFO 1\nVERSION 1.5.0\n";
  const SReplyCase cases[] = {
      {"BUILD_INFO 1\nVERSION 1.4.0\n", true, u"STR_CHECKUPDATES_NOPE"},
      {record + std::string(4093 - record.size(), ' '), true, u"STR_CHECKUDPATES_YEP"}, // the largest reply
      {record + std::string(4094 - record.size(), ' '), true, u"STR_CHECKUPDATES_ERR"},
      {"BUILD_INFO 2\nVERSION 1.5.0\n", true, u"STR_CHECKUPDATES_ERR"},
      {"", false, u"STR_CHECKUPDATES_ERR"},
  };
  for (const SReplyCase& c : cases)
  {
    SCOPED_TRACE(&c - cases);
    StartCheck(c.body, c.hasBody);
    Frame(); // not done yet: it waits
    EXPECT_EQ(m_net->GetOpenCount(), 1u);
    EXPECT_EQ(m_fe->m_dialogText, Update_Step) << "still the checking dialog";
    m_net->SetDone(true);
    Frame();
    EXPECT_EQ(DialogText(), Text(c.dialog));
    EXPECT_EQ(m_net->GetUrls(), std::vector<std::string>{s_address});
    EXPECT_EQ(m_net->GetCloseCount(), 1u);
    EXPECT_EQ(m_net->GetOpenCount(), 0u);
    EXPECT_EQ(m_net->GetStrayCloseCount(), 0u);
    CloseDialog();
  }
  // Cancelled while waiting: the request is closed through the plug-in, once, and no result shows.
  StartCheck("", true);
  EXPECT_TRUE(m_fe->m_dialogExec(*m_fe, kUIInput_Escape, kUIInput_Escape, 0));
  Frame();
  Frame();
  EXPECT_EQ(DialogText(), u"");
  EXPECT_EQ(m_net->GetCloseCount(), 1u);
  EXPECT_EQ(m_net->GetOpenCount(), 0u);
  EXPECT_EQ(m_net->GetUrls().size(), 1u);
}

TEST_F(UpdateCheckPluginTest, AReloadOrUnloadMidRequestDropsTheHandle)
{
  StartCheck("BUILD_INFO 1\nVERSION 1.5.0\n", true);
  ASSERT_TRUE(Update_HasRequest());
  // A new instance of the library replaces the one that made the request.
  const uint32_t unloads = m_net->GetUnloadCount();
  ASSERT_NE(LoadNetwork(), nullptr);
  EXPECT_EQ(m_net->GetUnloadCount(), unloads + 1) << "the old instance went";
  m_net->SetDone(true);
  Frame();
  EXPECT_EQ(DialogText(), Text(u"STR_CHECKUPDATES_ERR"));
  EXPECT_FALSE(Update_HasRequest());
  EXPECT_EQ(m_net->GetCloseCount(), 0u) << "the new instance is never asked to close the old handle";
  EXPECT_EQ(m_net->GetStrayCloseCount(), 0u);
  CloseDialog();

  // Unloaded mid-request: closing only forgets the handle and loads nothing.
  StartCheck("", true);
  ASSERT_TRUE(Update_HasRequest());
  Plugin_SetLoader(std::make_unique<CZorvanePluginLoader>(Utf_ToUtf16(TestPlugin_Folder())));
  Update_CloseRequest();
  EXPECT_FALSE(Update_HasRequest());
  EXPECT_EQ(Plugin_GetByType(kPluginTypeNetwork), nullptr) << "no plug-in is loaded just to close";
  EXPECT_EQ(m_net->GetCloseCount(), 0u);
  EXPECT_EQ(m_net->GetStrayCloseCount(), 0u);
}

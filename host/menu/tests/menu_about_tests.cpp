// The About dialog: its text with the version, the web button through xdg-open, and the typed
// words that start the shows.
#include "menu_test_fixture.h"

#include "host/frontend/frontend.h"
#include "host/menu/menu_about.h"
#include "host/menu/menu_update_check.h"
#include "host/plugins/host_state.h"
#include "host/shell/touch_input.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
// Puts a recording xdg-open first on PATH for the test's life; it writes its arguments to a file.
class CXdgOpenRecorder
{
public:
  CXdgOpenRecorder()
      : m_dir(std::filesystem::temp_directory_path() / ("zorv_xdg_" + std::to_string(::getpid()))),
        m_oldPath(std::getenv("PATH") ? std::getenv("PATH") : "")
  {
    std::filesystem::create_directories(m_dir);
    const std::filesystem::path script = m_dir / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" << Log().string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ::setenv("PATH", (m_dir.string() + ":" + m_oldPath).c_str(), 1);
  }
  ~CXdgOpenRecorder()
  {
    ::setenv("PATH", m_oldPath.c_str(), 1);
    std::filesystem::remove_all(m_dir);
  }
  std::filesystem::path Log() const { return m_dir / "calls.txt"; }
  /// The recorded calls' text once it holds `lines` lines (waits for the child to run).
  std::string WaitForLines(size_t lines) const
  {
    for (int i = 0; i < 500; ++i)
    {
      std::ifstream in(Log());
      std::stringstream s;
      s << in.rdbuf();
      const std::string text = s.str();
      if (size_t(std::count(text.begin(), text.end(), '\n')) >= lines)
        return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }

private:
  std::filesystem::path m_dir;
  std::string m_oldPath;
};
} // namespace

TEST(MenuAbout, TypedWordsStartTheirShowsAndABreakIsNoNewStart)
{
  struct SCase
  {
    const char16_t* typed;
    int32_t show;
  };
  const SCase cases[] = {
    {u"zorvane", 1},
    {u"ZorVANE", 1},
    {u"harrowquil", 2},
    {u"xxzorvane", 1},
    // The "z" that breaks "zo" is not counted as the start of a new word.
    {u"zozorvane", 0},
    {u"zorvan", 0},
    {u"zorv\u00e9ane", 0},
    {u"zorv\0ane", 0},
    {u"harrowquizorvane", 1},
  };
  for (const SCase& c : cases)
  {
    About_ResetMatchers();
    const size_t length = c.typed[4] == 0 ? 8 : std::char_traits<char16_t>::length(c.typed);
    EXPECT_EQ(About_MatchTyped(c.typed, length), c.show) << &c - cases;
  }
  // Matching goes on across frames.
  About_ResetMatchers();
  EXPECT_EQ(About_MatchTyped(u"zorv", 4), 0);
  EXPECT_EQ(About_MatchTyped(u"ane", 3), 1);
}

TEST_F(MenuTest, AboutShowsTheVersionAndItsButtonOpensTheWebPage)
{
  CXdgOpenRecorder recorder;
  std::strcpy(g_Host.versionText, "7.8.9-test");
  CZorvaneFrontEnd fe(Strings());
  fe.m_flags |= kUIFlag_MenuShown;
  for (uint32_t answer : {kUIInput_Accept, kUIInput_Escape, kUIInput_Back})
  {
    SCOPED_TRACE(answer);
    Trigger_About(fe, Strings());
    ASSERT_TRUE(fe.m_flags & kUIFlag_DialogOpen);
    EXPECT_EQ(fe.m_dialogMode, kDialogMode_AcceptWeb);
    const std::u16string text(reinterpret_cast<const char16_t*>(uintptr_t(fe.m_dialogUser)));
    EXPECT_NE(text.find(u"Version 7.8.9-test"), std::u16string::npos);
    EXPECT_FALSE(About_DialogExecute(fe, 0, kUIInput_Up, fe.m_dialogUser));
    EXPECT_TRUE(About_DialogExecute(fe, answer, answer, fe.m_dialogUser));
    EXPECT_TRUE(fe.m_flags & kUIFlag_DialogClosing);
  }
  // Only back opened the page: one call, with the page as its one argument.
  EXPECT_EQ(recorder.WaitForLines(2), "1\n" + std::string(About_WebPage()) + "\n");
}

// A typed word starts its show; while one runs no word starts another; closing the dialog ends it.
TEST_F(MenuTest, AWordTypedIntoTheAboutDialogStartsItsShowUntilTheDialogCloses)
{
  CZorvaneFrontEnd fe(Strings());
  fe.m_flags |= kUIFlag_MenuShown;
  Trigger_About(fe, Strings());
  std::u16string& typed = Host_GetTouchInput().TextQueue();
  typed = u"Harrow";
  EXPECT_FALSE(About_DialogExecute(fe, 0, 0, fe.m_dialogUser));
  EXPECT_EQ(fe.m_aboutShowType, 0);
  typed = u"quil";
  EXPECT_FALSE(About_DialogExecute(fe, 0, 0, fe.m_dialogUser));
  EXPECT_EQ(fe.m_aboutShowType, 2);
  typed = u"zorvane";
  EXPECT_FALSE(About_DialogExecute(fe, 0, 0, fe.m_dialogUser));
  EXPECT_EQ(fe.m_aboutShowType, 2) << "a running show is not replaced";
  typed.clear();
  EXPECT_TRUE(About_DialogExecute(fe, 0, kUIInput_Escape, fe.m_dialogUser));
  EXPECT_EQ(fe.m_aboutShowType, 0);
  // A word typed while the show ran was not kept half-matched for the next opening.
  Trigger_About(fe, Strings());
  typed = u"zorvane";
  EXPECT_FALSE(About_DialogExecute(fe, 0, 0, fe.m_dialogUser));
  EXPECT_EQ(fe.m_aboutShowType, 1);
  typed.clear();
}

TEST(PlatOpenUrl, OpensOnlyWebAddresses)
{
  for (const char* url : {"", "file:///etc/passwd", "javascript:alert(1)", "https://a b", "https://a\nb",
                          "--help", "ftp://host/"})
    EXPECT_FALSE(Plat_OpenUrl(url)) << url;
}

// "Another version is available": accept opens the same page, cancel opens nothing; nothing else
// is ever started.
TEST_F(MenuTest, TheUpdateOfferOpensOnlyTheWebPage)
{
  CXdgOpenRecorder recorder;
  CZorvaneFrontEnd fe(Strings());
  for (uint32_t answer : {kUIInput_Back, kUIInput_Escape, kUIInput_Accept})
  {
    FrontEnd_OpenDialog(fe, Dialog_CopyText, Update_OfferExecute, uint64_t(uintptr_t(u"offer")),
                        kDialogMode_AcceptCancel);
    EXPECT_FALSE(Update_OfferExecute(fe, 0, kUIInput_Left, 0));
    EXPECT_TRUE(Update_OfferExecute(fe, answer, answer, 0));
    EXPECT_TRUE(fe.m_flags & kUIFlag_DialogClosing);
  }
  EXPECT_EQ(recorder.WaitForLines(2), "1\n" + std::string(About_WebPage()) + "\n");
}

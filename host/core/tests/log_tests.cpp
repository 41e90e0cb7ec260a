// The log: file and console sinks, prefixes, the message cut, wide text and the folder fallback.
#include "host/plugins/host_api.h"
#include "host/core/log.h"
#include "host/files/tests/test_support.h"

#include "base/diag.h"
#include "base/utf.h"
#include "platform/log.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
std::string FileText(const std::filesystem::path& path)
{
  std::vector<uint8_t> bytes = ReadDiskFile(path);
  return std::string(bytes.begin(), bytes.end());
}

class LogTest : public ::testing::Test
{
protected:
  void SetUp() override { Log_SetFolders(m_dir.Folder(), m_fallback.Folder()); }
  // The log is process-wide, so each test leaves it closed, disabled and without a sink that could
  // outlive its use.
  void TearDown() override
  {
    Log_CloseFile();
    Log_SetEnabled(false, false);
    Log_SetConsoleSink(nullptr);
  }
  // Read while the log still has the file open, so the tests rely on each message reaching the
  // disk at once.
  std::string LogText() const { return FileText(m_dir.Path() / kLogFileName); }

  CScratchDir m_dir;
  CScratchDir m_fallback;
};

TEST_F(LogTest, OffWritesNothing)
{
  Log_Printf(2, "nothing %d\n", 1);
  EXPECT_FALSE(Log_IsEnabled());
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / kLogFileName));
}

// Level 2 gives "Error: ", 1 gives "Warning: " and 0 no prefix. `%ls` takes char16_t text here,
// not the wchar_t text of the standard printf.
TEST_F(LogTest, LevelsCarryTheirPrefixes)
{
  Log_SetEnabled(true, true);
  EXPECT_TRUE(Log_IsEnabled());
  Log_Printf(2, "Bad plugin API version on %ls: %i vs %i\n", u"Zorvane_Video_OpenGL_Multi", 66670, 66671);
  Log_Printf(1, "careful\n");
  Log_Printf(0, "plain %s", "text\n");
  EXPECT_EQ(LogText(), "Error: Bad plugin API version on Zorvane_Video_OpenGL_Multi: 66670 vs 66671\n"
                       "Warning: careful\nplain text\n");
}

TEST_F(LogTest, WideTextGoesOutAsUtf8)
{
  Log_SetEnabled(true, true);
  // The character is a surrogate pair in UTF-16 and has to come out as a single four-byte UTF-8
  // sequence, not as two separate halves.
  Log_PrintfW(0, u"smile %ls!\n", u"\U0001F600");
  Log_PrintfW(0, u"cut \xD800 here\n"); // stops at the unpaired surrogate
  EXPECT_EQ(LogText(), "smile \xF0\x9F\x98\x80!\ncut ");
}

TEST_F(LogTest, LongMessagesAreCut)
{
  Log_SetEnabled(true, true);
  Log_Printf(0, "%s", std::string(5000, 'x').c_str());
  EXPECT_EQ(LogText().size(), 4095u);
  // Opening the log again starts the file afresh. Without this the second size would include the
  // first 4095 bytes.
  Log_CloseFile();
  Log_SetEnabled(true, true);
  std::u16string wide(3000, u'\u00E9'); // two bytes each in UTF-8
  // 3000 characters would need 6000 bytes. 2047 of them fill 4094, and the next would end at 4096,
  // so the cut falls one byte under the limit and splits no character.
  Log_PrintfW(0, u"%ls", wide.c_str());
  std::string text = LogText();
  EXPECT_EQ(text.size(), 4094u); // cut before the character that would pass 4095 bytes
}

TEST_F(LogTest, ConsoleSinkGetsLevelPrefixAndText)
{
  // Static so that the sink can use it without a capture.
  static std::string s_seen;
  s_seen.clear();
  Log_SetConsoleSink([](int32_t level, const char* prefix, const char* text)
                     { s_seen += std::to_string(level) + "|" + prefix + "|" + text; });
  // The second flag asks for the file. Logging can be on with the console as its only target.
  Log_SetEnabled(true, false);
  Log_Printf(1, "w\n");
  EXPECT_EQ(s_seen, "1|Warning: |w\n");
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / kLogFileName)); // no file wanted
}

TEST_F(LogTest, FallsBackWhenTheProgramFolderIsNotWritable)
{
  // The first folder does not exist, so opening the file there fails and the second folder is
  // used.
  Log_SetFolders(m_dir.Folder() + u"missing-folder/", m_fallback.Folder());
  Log_SetEnabled(true, true);
  Log_Printf(0, "first\n");
  // Reopening empties the file, which drops "first" and the note written with it. As the note is
  // not repeated, "second" is all that remains.
  Log_CloseFile();
  Log_SetEnabled(true, true);
  Log_Printf(0, "second\n");
  std::string text = FileText(m_fallback.Path() / kLogFileName);
  EXPECT_EQ(text, "second\n"); // the note about the fallback appears once per run
  EXPECT_EQ(Log_GetFilePath(), m_fallback.Folder() + U16(kLogFileName));
}

TEST_F(LogTest, AFailedMountIsReportedOnce)
{
  Log_SetEnabled(true, true);
  m_dir.Write("broken.zarc", "not an archive");
  EXPECT_FALSE(Host_MountArchiveOrLog(m_dir.Folder() + u"broken.zarc"));
  // Comparing the whole file shows both that the reason follows the path and that no second line
  // was logged for the same failure.
  EXPECT_EQ(LogText(), "Error: Failed to mount archive on path: " + m_dir.Path().string() +
                           "/broken.zarc: too short for an archive header\n");
}

// Start-up reads the command line before it knows whether to log: what is logged meanwhile (a
// refused archive) is kept and written once logging is on, ahead of newer messages.
TEST_F(LogTest, MessagesFromBeforeLoggingStartsAreKept)
{
  Log_HoldEarlyMessages();
  Log_Printf(2, "early %d\n", 1);
  // With the error before them, 71 messages arrive while logging is off. 64 are kept, the oldest
  // first, and 7 are only counted. The file then has 64 lines, the notice and "late": 66 in all.
  for (int i = 0; i < 70; ++i)
    Log_Printf(0, "filler\n");
  Log_SetEnabled(true, true);
  // Logged before the release, yet it must land after the notice: the kept messages go out ahead
  // of the first one logged with logging on.
  Log_Printf(0, "late\n");
  Log_ReleaseEarlyMessages();
  const std::string text = LogText();
  EXPECT_EQ(text.rfind("Error: early 1\n", 0), 0u) << text;
  EXPECT_NE(text.find("Warning: 7 more early messages were not kept.\nlate\n"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 66);
}

TEST_F(LogTest, KeptMessagesAreDroppedWhenLoggingStaysOff)
{
  Log_HoldEarlyMessages();
  Log_Printf(2, "never written\n");
  // Releasing while logging is off discards what was held, so switching it on later does not bring
  // old messages back.
  Log_ReleaseEarlyMessages();
  Log_SetEnabled(true, true);
  Log_Printf(0, "after\n");
  EXPECT_EQ(LogText(), "after\n");
}

TEST_F(LogTest, BaseAndPlatformMessagesArriveWithTheirLevels)
{
  Log_SetEnabled(true, true);
  Log_ConnectLibrarySinks();
  Utf_ReportUtf8ToUtf16Error();
  Plat_Log(PlatLog_Warning, "from the platform");
  // The library sinks are global, so they are disconnected before the test ends.
  Base_SetDiagnosticSink(nullptr);
  Plat_SetLogSink(nullptr);
  EXPECT_EQ(LogText(), "Error: UTF-8 to UTF-16 encoding error.\nWarning: from the platform\n");
}

// The file is opened by the first message, and here eight threads race to send it. A second open
// would empty the file and lose lines, so all 8 * 50 = 400 must be present.
TEST_F(LogTest, FirstMessagesFromManyThreadsOpenOneFile)
{
  Log_SetEnabled(true, true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back(
        [t]
        {
          for (int i = 0; i < 50; ++i)
            Log_Printf(0, "thread %d line %d\n", t, i);
        });
  for (std::thread& thread : threads)
    thread.join();
  std::string text = LogText();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 400);
}
} // namespace

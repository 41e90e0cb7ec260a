// Diagnostics: the position prefix, counting, cuts and routing to the log sinks.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/script_compiler/input/cc_input.h"
#include "host/script_compiler/tests/cc_test_env.h"

namespace
{
// Sets up compiler state by hand, raises one message and compares the exact text that reaches the
// log. The position prefix is built from gCcInput, the token flags, the include stack and whether
// a compile is running, so the tests set these directly and need no source. Log lines are drained
// through TakeLog, which lets each check see only what was reported since the last one.
class ScriptCcDiag : public CcTest
{
protected:
  void TearDown() override
  {
    gCcInput = nullptr;
    gCcTokenFlags = 0;
    CcTest::TearDown();
  }

  // Files live in m_files until the fixture is destroyed, and each has its own allocation, so
  // pointers in gCcInput and prev stay valid as the vector grows.
  SCcInputFile* File(const char* name, int32_t line, SCcInputFile* prev = nullptr)
  {
    m_files.push_back(std::make_unique<SCcInputFile>());
    SCcInputFile* file = m_files.back().get();
    std::strcpy(file->fileName, name);
    file->line = line;
    file->prev = prev;
    return file;
  }

  // With any other number of lines it returns the count as text, so the caller's comparison fails
  // and shows how many there were. Warnings pass through here too: they are logged at level 2 like
  // errors.
  std::string OnlyLine()
  {
    const std::vector<SCcLogLine> log = TakeLog();
    if (log.size() != 1)
      return "lines: " + std::to_string(log.size());
    EXPECT_EQ(log[0].level, 2);
    return log[0].text;
  }

  std::vector<std::unique_ptr<SCcInputFile>> m_files;
};

TEST_F(ScriptCcDiag, PrefixSaysWhereTheCompileStood)
{
  struct Case
  {
    const char* name;
    bool compiling;
    bool atLineStart;
    bool included;
    bool pasteBuffer;
    const char* text;
  };
  static constexpr Case kCases[] = {
      {"no file", true, false, false, false, "(ZorvCC) zcc: error: boom 7\n"},
      {"file, no compile", false, false, false, false, "(ZorvCC) inner.h: error: boom 7\n"},
      {"inside a line", true, false, false, false, "(ZorvCC) inner.h:12: error: boom 7\n"},
      {"after a line end", true, true, false, false, "(ZorvCC) inner.h:11: error: boom 7\n"},
      {"start of a file", true, true, false, false, "(ZorvCC) inner.h:12: error: boom 7\n"},
      {"included", true, false, true, false,
       "(ZorvCC) In file included from main.c:3:\nIn file included from mid.h:5:\ninner.h:12: error: boom 7\n"},
      {"paste buffer skipped", true, false, false, true, "(ZorvCC) inner.h:12: error: boom 7\n"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    m_state->errorJumpArmed = c.compiling;
    gCcTokenFlags = c.atLineStart ? kCcTokFlagBol : 0;
    // This row has both flags set, which shows that the start-of-file flag overrides the step back
    // by one line.
    if (std::strcmp(c.name, "start of a file") == 0)
      gCcTokenFlags |= kCcTokFlagBof;
    // The state is shared by all rows, so entries pushed by the "included" row have to be dropped
    // before the next.
    m_state->includeStackTop = m_state->includeStack;
    gCcInput = nullptr;
    if (std::strcmp(c.name, "no file") != 0)
    {
      SCcInputFile* outer = File("main.c", 3);
      SCcInputFile* mid = File("mid.h", 5, outer);
      gCcInput = File("inner.h", 12, mid);
      // The prev chain is the same in every row with a file; only entries on the include stack
      // produce the "In file included from" lines, outermost first.
      if (c.included)
      {
        *m_state->includeStackTop++ = outer;
        *m_state->includeStackTop++ = mid;
      }
      // Puts a pseudo file on top of the real one; the prefix must look past it to inner.h.
      if (c.pasteBuffer)
        gCcInput = File(":paste:", 1, gCcInput);
    }
    Cc_ReportError("boom %d", 7);
    EXPECT_EQ(OnlyLine(), c.text);
  }
}

TEST_F(ScriptCcDiag, ErrorsAndWarningsAreCounted)
{
  struct Case
  {
    const char* name;
    bool warnError;
    bool warnNone;
    bool warning;
    int32_t counted;
    const char* text; // null: nothing printed
  };
  // Under warnError a warning counts as an error although its wording stays the same. warnNone
  // drops warnings before they are counted or printed and leaves errors alone.
  static constexpr Case kCases[] = {
      {"error", false, false, false, 1, "(ZorvCC) zcc: error: m\n"},
      {"warning", false, false, true, 0, "(ZorvCC) zcc: warning: m\n"},
      {"warning under -Werror still says warning", true, false, true, 1, "(ZorvCC) zcc: warning: m\n"},
      {"-w silences warnings", false, true, true, 0, nullptr},
      {"-w keeps errors", false, true, false, 1, "(ZorvCC) zcc: error: m\n"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    m_state->errorCount = 0;
    m_state->warnError = c.warnError;
    m_state->warnNone = c.warnNone;
    if (c.warning)
      Cc_Warning("m");
    else
      Cc_ReportError("m");
    EXPECT_EQ(m_state->errorCount, c.counted);
    if (c.text)
      EXPECT_EQ(OnlyLine(), c.text);
    else
      EXPECT_TRUE(TakeLog().empty());
  }
}

// The message has to be logged before the exception leaves, because whoever catches SCcFatal gets
// no text from it here. Fatal errors are counted like ordinary ones, hence 2 at the end.
TEST_F(ScriptCcDiag, FatalErrorsUnwindAfterReporting)
{
  EXPECT_THROW(Cc_Error("%s expected", "';'"), SCcFatal);
  EXPECT_EQ(OnlyLine(), "(ZorvCC) zcc: error: ';' expected\n");
  EXPECT_THROW(Cc_InlineAsmUnsupported(), SCcFatal);
  EXPECT_EQ(OnlyLine(), "(ZorvCC) zcc: error: inline asm() not supported\n");
  EXPECT_EQ(m_state->errorCount, 2);
}

// The limit includes the terminating zero and the "zcc: error: " prefix, so 2047 bytes remain,
// 2035 of them x. With the 9 bytes of "(ZorvCC) " and the line end, the logged line has 2057.
TEST_F(ScriptCcDiag, MessagesAreCutAt2048Bytes)
{
  const std::string longText(5000, 'x');
  Cc_ReportError("%s", longText.c_str());
  const std::string line = OnlyLine();
  // "(ZorvCC) " + 2047 bytes of message + the line end added by the sink.
  EXPECT_EQ(line.size(), std::strlen("(ZorvCC) ") + kCcMessageBytes - 1 + 1);
  // The cut must fall on the tail; the 21 bytes that say where the message comes from stay whole.
  EXPECT_EQ(line.compare(0, 21, "(ZorvCC) zcc: error: "), 0);
}

TEST_F(ScriptCcDiag, SinksCutAt4095AndUseTheirLevels)
{
  const std::string longText(6000, 'y');
  ZorvCC_LogInfo("%s", longText.c_str());
  ZorvCC_LogError("%d", 42);
  const std::vector<SCcLogLine> log = TakeLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].level, 0);
  // The bound covers the "(ZorvCC) " tag as well as the text.
  EXPECT_LE(log[0].text.size(), kCcLogBytes - 1);
  EXPECT_EQ(log[0].text.compare(0, 10, "(ZorvCC) y"), 0);
  EXPECT_EQ(log[1].level, 2);
  // Direct log calls add the tag but no line end, unlike reported errors.
  EXPECT_EQ(log[1].text, "(ZorvCC) 42");
}

TEST_F(ScriptCcDiag, PreprocessToStandardOutputStartsAFreshLine)
{
  // Preprocessed text may have left standard output in the middle of a line, so an empty line goes
  // out first, at level 0, and the error follows as a separate entry.
  m_state->outputType = kCcOutputPreprocess;
  Cc_ReportError("m");
  std::vector<SCcLogLine> log = TakeLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].level, 0);
  EXPECT_EQ(log[0].text, "(ZorvCC) \n");
  EXPECT_EQ(log[1].text, "(ZorvCC) zcc: error: m\n");

  m_state->preprocOut = nullptr; // into a file or memory: no extra line
  Cc_ReportError("m");
  EXPECT_EQ(OnlyLine(), "(ZorvCC) zcc: error: m\n");
}

TEST_F(ScriptCcDiag, AnErrorSinkTakesTheTextInsteadOfTheLog)
{
  std::vector<std::string> received;
  m_state->errorSinkContext = &received;
  // The lambda captures nothing and receives the vector through the context pointer, which must
  // stay valid while the sink is set.
  m_state->errorSink = [](void* context, const char* text)
  { static_cast<std::vector<std::string>*>(context)->push_back(text); };
  Cc_Warning("w%d", 1);
  EXPECT_TRUE(TakeLog().empty());
  ASSERT_EQ(received.size(), 1u);
  // The sink gets the bare message, without the "(ZorvCC) " tag or the line end that the log adds.
  EXPECT_EQ(received[0], "zcc: warning: w1");
}
} // namespace

// The compiler state's defaults, its one-at-a-time life, path lists and the memory helpers'
// limits.
#include <cstring>
#include <string>
#include <vector>

#include "host/script_compiler/tests/cc_test_env.h"

namespace
{
using ScriptCcState = CcTest;

// Copies the C strings into a vector so that a whole list can be compared at once. The list
// carries no terminator, so count alone bounds the read, and a count of 0 gives an empty vector.
std::vector<std::string> Strings(char** list, int32_t count)
{
  return std::vector<std::string>(list, list + count);
}

TEST_F(ScriptCcState, DefaultsAreSetAndEverythingElseIsZero)
{
  EXPECT_EQ(gCcState, m_state);
  EXPECT_EQ(m_state->noCommon, 1);
  EXPECT_EQ(m_state->warnImplicitFunction, 1);
  EXPECT_EQ(m_state->cVersion, 199901);
  EXPECT_EQ(m_state->msExtensions, 1);
  EXPECT_EQ(m_state->segmentSize, 32);
  EXPECT_EQ(m_state->preprocOut, stdout);
  EXPECT_EQ(m_state->outputType, 0);
  EXPECT_EQ(m_state->fileType, 0);
  EXPECT_EQ(m_state->errorCount, 0);
  // The include stack is empty when its top pointer equals the start of the array, so this must be
  // a pointer into the state itself and not zero like the remaining fields.
  EXPECT_EQ(m_state->includeStackTop, m_state->includeStack);
  EXPECT_STREQ(m_state->libDir, "/opt/zorvane");
}

TEST_F(ScriptCcState, ProgramFolderLosesEveryTrailingSeparator)
{
  struct Case
  {
    const char* folder;
    const char* libDir;
  };
  // Both kinds of slash are stripped, in any mix, until another character or the start is reached.
  // A folder made only of separators therefore becomes empty, while separators inside the path
  // stay as written.
  static constexpr Case kCases[] = {
      {"/a/b//\\/", "/a/b"}, {"/", ""}, {"", ""}, {"rel", "rel"}, {"C:\\Zorvane\\", "C:\\Zorvane"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.folder);
    // The folder is read when a state is created, so it has to be set before Cc_NewState; changing
    // it later would not reach libDir.
    m_programFolder = c.folder;
    Cc_DeleteState(m_state);
    m_state = Cc_NewState();
    ASSERT_NE(m_state, nullptr);
    EXPECT_STREQ(m_state->libDir, c.libDir);
  }
}

TEST_F(ScriptCcState, NewStateTidiesAnAbandonedOne)
{
  // The old pointer is kept because creating a new state does not free the old one: the live count
  // rises to 2 and this test must still delete it.
  SCcState* abandoned = m_state;
  m_state = Cc_NewState();
  ASSERT_NE(m_state, nullptr);
  EXPECT_EQ(gCcState, m_state);
  EXPECT_EQ(Cc_LiveStateCount(), 2);
  Cc_DeleteState(abandoned);
  EXPECT_EQ(gCcState, m_state); // freeing the old one leaves the current one in place
  EXPECT_EQ(Cc_LiveStateCount(), 1);
}

TEST_F(ScriptCcState, NewStateFailsCleanlyWhenMemoryRunsOut)
{
  for (int32_t n = 1; n <= 2; ++n)
  {
    SCOPED_TRACE(n);
    // On the second pass m_state is null from the failed creation before it, so this call also
    // relies on Cc_DeleteState accepting null.
    Cc_DeleteState(m_state);
    TakeLog();
    FailAllocation(n);
    m_state = Cc_NewState();
    // Running out of memory here is reported by a null result and one logged line, not by an
    // exception reaching the caller. The live count of 0 shows that the half-built state is not
    // counted.
    EXPECT_EQ(m_state, nullptr);
    EXPECT_EQ(Cc_LiveStateCount(), 0);
    const std::vector<SCcLogLine> log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "(ZorvCC) zcc: error: memory full (malloc)\n");
    EXPECT_EQ(log[0].level, 2);
  }
  // Zero switches the forced failure off, and creation must then work again, so nothing left by
  // the failed attempts may block it.
  FailAllocation(0);
  m_state = Cc_NewState();
  ASSERT_NE(m_state, nullptr);
}

TEST_F(ScriptCcState, PathListsSplitAndReplaceTheBaseFolder)
{
  struct Case
  {
    const char* text;
    std::vector<std::string> paths;
  };
  const Case kCases[] = {
      {"{B}/include", {"/opt/zorvane/include"}},
      {"a;b;;c;", {"a", "b", "c"}},
      {"{B}/include;{B}/include/winapi", {"/opt/zorvane/include", "/opt/zorvane/include/winapi"}},
      {"x{R}y;{Q}", {"xy"}},  // other one-letter braces vanish, and an element left empty is skipped
      {"{BB}/z", {"{BB}/z"}}, // only a single character between braces is a placeholder
      {"", {}},
      {"ab{", {"ab{"}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.text);
    // Cc_AddPathList appends to what is there, so the list is emptied first or each row would also
    // see the paths of earlier ones.
    Cc_ArrayFree(&m_state->includePaths, &m_state->includePathCount);
    Cc_AddPathList(m_state, &m_state->includePaths, &m_state->includePathCount, c.text);
    EXPECT_EQ(Strings(m_state->includePaths, m_state->includePathCount), c.paths);
  }
}

// The 1100 items pass 1024, so the append crosses each power of two from 1 to 1024.
TEST_F(ScriptCcState, ArraysGrowThroughEveryPowerOfTwo)
{
  // Each stored element is read back after all appends, so a capacity one short of the count
  // at any power of two shows up under the address checker.
  for (int32_t i = 0; i < 1100; ++i)
    Cc_AppendOwned(&m_state->targetDeps, &m_state->targetDepCount, Cc_StrDup(std::to_string(i).c_str()));
  ASSERT_EQ(m_state->targetDepCount, 1100);
  for (int32_t i = 0; i < 1100; ++i)
    EXPECT_EQ(m_state->targetDeps[i], std::to_string(i));
}

TEST_F(ScriptCcState, BoundedAppendsCutAndStayTerminated)
{
  char buffer[8] = "abc";
  // The size passed is that of the whole buffer, not the room left. With 8 bytes and 3 used, four
  // more characters fit before the terminator; a further append to the full buffer changes
  // nothing.
  Cc_StrCat(buffer, sizeof(buffer), "defghij");
  EXPECT_STREQ(buffer, "abcdefg");
  Cc_StrCat(buffer, sizeof(buffer), "x");
  EXPECT_STREQ(buffer, "abcdefg");
  char formatted[10] = "n=";
  // The full text "n=1234:wxyz" has 11 characters, but 10 bytes hold 9 and the terminator, so the
  // last two are dropped.
  Cc_AppendFormat(formatted, sizeof(formatted), "%d:%s", 1234, "wxyz");
  EXPECT_STREQ(formatted, "n=1234:wx");
}

TEST_F(ScriptCcState, OversizedAndRefusedAllocationsAreFatal)
{
  struct Case
  {
    const char* name;
    bool realloc;
    size_t bytes;
    int32_t failAt;
    const char* message;
  };
  // The first two rows force no failure, so the size limit alone must stop them, one byte above
  // it. The other two ask for just 16 bytes, so the forced failure is the sole cause.
  static constexpr Case kCases[] = {
      {"malloc above the cap", false, kCcMaxBufferBytes + 1, 0, "(ZorvCC) zcc: error: memory full (malloc)\n"},
      {"realloc above the cap", true, kCcMaxBufferBytes + 1, 0, "(ZorvCC) zcc: error: memory full (realloc)\n"},
      {"malloc refused", false, 16, 1, "(ZorvCC) zcc: error: memory full (malloc)\n"},
      {"realloc refused", true, 16, 1, "(ZorvCC) zcc: error: memory full (realloc)\n"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    TakeLog();
    FailAllocation(c.failAt);
    void* keep = nullptr;
    // The exception leaves before the assignment takes place, so keep must still be null
    // afterwards.
    EXPECT_THROW(keep = c.realloc ? Cc_Realloc(nullptr, c.bytes) : Cc_Malloc(c.bytes), SCcFatal);
    EXPECT_EQ(keep, nullptr);
    const std::vector<SCcLogLine> log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, c.message);
  }
}

TEST_F(ScriptCcState, PathListSurvivesEveryAllocationFailure)
{
  // Every allocation of a three-element list fails once in turn; the list keeps what was
  // appended so far and nothing leaks.
  for (int32_t n = 1;; ++n)
  {
    SCOPED_TRACE(n);
    Cc_ArrayFree(&m_state->libraryPaths, &m_state->libraryPathCount);
    FailAllocation(n);
    bool failed = false;
    try
    {
      Cc_AddPathList(m_state, &m_state->libraryPaths, &m_state->libraryPathCount, "{B}/lib;b;c");
    }
    catch (const SCcFatal&)
    {
      failed = true;
    }
    // The loop ends at the first n larger than the number of allocations the call makes, when all
    // three paths arrive. A new allocation inside Cc_AddPathList is thus covered without changing
    // the test.
    if (!failed)
    {
      EXPECT_EQ(m_state->libraryPathCount, 3);
      break;
    }
    EXPECT_LT(m_state->libraryPathCount, 3);
  }
  FailAllocation(0);
}
} // namespace

// Option words into state fields, every option message, option text splitting, @listfile and
// the linker options given through -Wl,.
#include <string>
#include <vector>

#include "host/script_compiler/cc_options.h"
#include "host/script_compiler/tests/cc_test_env.h"

namespace
{
// Runs short command lines through Cc_ParseArgs and compares the returned action, the state's
// fields and the log with literal expectations. Parse builds a writable argument array from the
// words and turns a thrown SCcFatal into -1, so that fatal rows can stand in a table beside
// ordinary ones. The count and the array pointer are members because the parser may change both
// and some tests read them afterwards. Options accumulate in m_state and messages in the log, so
// the table tests on command lines call Fresh before each row; without it a row would see what
// earlier rows left.
class ScriptCcOptions : public CcTest
{
protected:
  // Parses the words after a program name; returns the action, or -1 after a fatal error.
  int32_t Parse(std::vector<const char*> words)
  {
    m_words.assign(1, "zorvcc");
    for (const char* word : words)
      m_words.push_back(word);
    m_vector.clear();
    // Pointers are taken in a second pass, once m_words has its final size: a push_back that
    // reallocates moves the strings, and a short string keeps its characters inside the object, so
    // earlier pointers would dangle.
    for (std::string& word : m_words)
      m_vector.push_back(word.data());
    m_argc = static_cast<int32_t>(m_vector.size());
    m_argv = m_vector.data();
    try
    {
      return Cc_ParseArgs(m_state, m_argc, m_argv, 1);
    }
    catch (const SCcFatal&)
    {
      return -1;
    }
  }

  // Replaces the state in the middle of a test and drops what was logged so far. ASSERT_NE needs a
  // function returning void, and on failure it leaves this helper, not the calling test.
  void Fresh()
  {
    Cc_DeleteState(m_state);
    m_state = Cc_NewState();
    ASSERT_NE(m_state, nullptr);
    TakeLog();
  }

  std::vector<std::string> Log()
  {
    std::vector<std::string> texts;
    for (const SCcLogLine& line : TakeLog())
      texts.push_back(line.text);
    return texts;
  }

  std::vector<std::string> m_words;
  std::vector<char*> m_vector;
  int32_t m_argc = 0;
  char** m_argv = nullptr;
};

// Copies the C strings so that lists compare by content rather than by pointer. A count of 0 gives
// an empty vector without reading the list, even when it is null.
std::vector<std::string> Strings(char** list, int32_t count)
{
  return std::vector<std::string>(list, list + count);
}

TEST_F(ScriptCcOptions, WordsSetTheirFields)
{
  struct Case
  {
    std::vector<const char*> words;
    int32_t SCcState::*field;
    int32_t value;
  };
  // Rows with several words show how they combine: -v then -vv adds 1 and 2 to reach 3, while
  // -funsigned-char then -fsigned-char ends at 0 because the later word wins. -r has two rows
  // because it sets two fields.
  const Case kCases[] = {
      {{"-v"}, &SCcState::verbosity, 1},
      {{"-vvv"}, &SCcState::verbosity, 3},
      {{"-v", "-vv"}, &SCcState::verbosity, 3},
      {{"-P"}, &SCcState::lineMarkerMode, 1},
      {{"-P1"}, &SCcState::lineMarkerMode, 2},
      {{"-bench"}, &SCcState::benchmark, 1},
      {{"-g"}, &SCcState::debugInfo, 1},
      {{"-g3"}, &SCcState::debugInfo, 1},
      {{"-c"}, &SCcState::outputType, kCcOutputObject},
      {{"-static"}, &SCcState::staticLink, 1},
      {{"-std=c11"}, &SCcState::cVersion, 201112},
      {{"-std=c99"}, &SCcState::cVersion, 199901},
      {{"-shared"}, &SCcState::outputType, kCcOutputShared},
      {{"-pthread"}, &SCcState::pthread, 1},
      {{"-rdynamic"}, &SCcState::exportAllSymbols, 1},
      {{"-r"}, &SCcState::relocatableOutput, 1},
      {{"-r"}, &SCcState::outputType, kCcOutputObject},
      {{"-nostdinc"}, &SCcState::noStdInc, 1},
      {{"-nostdlib"}, &SCcState::noStdLib, 1},
      {{"-w"}, &SCcState::warnNone, 1},
      {{"-E"}, &SCcState::outputType, kCcOutputPreprocess},
      {{"-MD"}, &SCcState::genDeps, 1},
      {{"-targetdsp"}, &SCcState::targetDsp, 1},
      {{"-xc"}, &SCcState::fileType, kCcFileTypeC},
      {{"-x", "assembler"}, &SCcState::fileType, kCcFileTypeAsmPp},
      {{"-xb", "-xn"}, &SCcState::fileType, 0},
      {{"-Wl,-whole-archive", "-xb"}, &SCcState::fileType, 0xC0},
      {{"-Wunsupported"}, &SCcState::warnUnsupported, 1},
      {{"-Wwrite-strings"}, &SCcState::warnWriteStrings, 1},
      {{"-Werror"}, &SCcState::warnError, 1},
      {{"-Wgcc-compat"}, &SCcState::warnGccCompat, 1},
      {{"-Wno-implicit-function-declaration"}, &SCcState::warnImplicitFunction, 0},
      {{"-Wno-all"}, &SCcState::warnImplicitFunction, 0},
      {{"-Wno-all", "-Wall"}, &SCcState::warnImplicitFunction, 1},
      {{"-Wall"}, &SCcState::warnError, 0}, // "all" reaches only the entries marked for it
      {{"-funsigned-char"}, &SCcState::charIsUnsigned, 1},
      {{"-funsigned-char", "-fsigned-char"}, &SCcState::charIsUnsigned, 0},
      {{"-fno-common"}, &SCcState::noCommon, 1},
      {{"-fcommon"}, &SCcState::noCommon, 0},
      {{"-fleading-underscore"}, &SCcState::leadingUnderscore, 1},
      {{"-fno-ms-extensions"}, &SCcState::msExtensions, 0},
      {{"-fdollars-in-identifiers"}, &SCcState::dollarsInIdentifiers, 1},
      {{"-mms-bitfields"}, &SCcState::msBitfields, 1},
      {{"-Wp,-E"}, &SCcState::outputType, kCcOutputPreprocess},
      {{"-Wl,-Bsymbolic"}, &SCcState::bindSymbolic, 1},
      {{"-Wl,-nostdlib"}, &SCcState::noStdLib, 1},
      {{"-Wl,--export-all-symbols"}, &SCcState::exportAllSymbols, 1},
      {{"-Wl,-export-dynamic"}, &SCcState::exportAllSymbols, 1},
      {{"-Wl,-enable-new-dtags"}, &SCcState::newDtags, 1},
      {{"-Wl,-subsystem=console"}, &SCcState::peSubsystem, 666},
      {{"-Wl,-oformat=binary"}, &SCcState::outputFormat, 1},
      {{"-Wl,-oformat=binary,-oformat=pe-i386"}, &SCcState::outputFormat, 0},
      {{"-Wl,-as-needed,-O"}, &SCcState::errorCount, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.words[0]);
    Fresh();
    // Only a fatal end is ruled out here, because some rows return an action of their own, such as
    // kCcArgsVersion for -v.
    EXPECT_NE(Parse(c.words), -1);
    EXPECT_EQ(m_state->*c.field, c.value);
    EXPECT_TRUE(Log().empty());
  }
}

TEST_F(ScriptCcOptions, LinkerNumbersAndTextsReachTheirFields)
{
  struct Case
  {
    std::vector<const char*> words;
    uint32_t SCcState::*field;
    uint32_t value;
  };
  // Addresses and alignments are read as hexadecimal without a prefix, so 400000 becomes 0x400000
  // and abc becomes 0xABC; the stack size is read as decimal, so 200 stays 200. A value may follow
  // an equals sign or a comma, or come in the next -Wl, word.
  const Case kCases[] = {
      {{"-Wl,-image-base=400000"}, &SCcState::textAddress, 0x400000},
      {{"-Wl,-Ttext,1000"}, &SCcState::textAddress, 0x1000},
      {{"-Wl,-Ttext", "-Wl,abc"}, &SCcState::textAddress, 0xABC},
      {{"-Wl,-section-alignment=200"}, &SCcState::sectionAlign, 0x200},
      {{"-Wl,-file-alignment=200"}, &SCcState::peFileAlign, 0x200},
      {{"-Wl,-stack=200"}, &SCcState::peStackSize, 200},
      {{"-Wl,-large-address-aware"}, &SCcState::peCharacteristics, 0x20},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.words[0]);
    Fresh();
    EXPECT_EQ(Parse(c.words), 0);
    EXPECT_EQ(m_state->*c.field, c.value);
  }
  Fresh();
  // The first -rpath takes its value from the next -Wl, word; the second is appended to it with a
  // colon, giving /x:/y.
  EXPECT_EQ(Parse({"-Wl,-rpath", "-Wl,/x", "-Wl,-rpath=/y,-soname=s.so,-init=i,-fini=f"}), 0);
  EXPECT_STREQ(m_state->runPath, "/x:/y");
  EXPECT_STREQ(m_state->soName, "s.so");
  EXPECT_STREQ(m_state->initSymbol, "i");
  EXPECT_STREQ(m_state->finiSymbol, "f");
  EXPECT_EQ(m_state->hasTextAddress, 0);
}

TEST_F(ScriptCcOptions, PathsNamesAndRecordedFiles)
{
  EXPECT_EQ(Parse({"-Ifoo",
                   "-I",
                   "foo",
                   "-I{B}/inc;x",
                   "-L",
                   "l1",
                   "-Ll2",
                   "-isystem",
                   "s",
                   "-include",
                   "f.h",
                   "-o",
                   "out",
                   "-MF",
                   "deps",
                   "-soname",
                   "so",
                   "-Bbase",
                   "main.c",
                   "-",
                   "-lm",
                   "-xb",
                   "-Wl,-whole-archive",
                   "-lz"}),
            0);
  // A repeated path is kept, so foo appears twice. {B}/inc;x is split at the semicolon and its {B}
  // replaced, giving two entries; the later -Bbase does not change the path already stored.
  EXPECT_EQ(Strings(m_state->includePaths, m_state->includePathCount),
            (std::vector<std::string>{"foo", "foo", "/opt/zorvane/inc", "x"}));
  EXPECT_EQ(Strings(m_state->libraryPaths, m_state->libraryPathCount), (std::vector<std::string>{"l1", "l2"}));
  EXPECT_EQ(Strings(m_state->sysIncludePaths, m_state->sysIncludePathCount), (std::vector<std::string>{"s"}));
  EXPECT_EQ(Strings(m_state->forcedIncludes, m_state->forcedIncludeCount), (std::vector<std::string>{"f.h"}));
  EXPECT_STREQ(m_state->outFile, "out");
  EXPECT_STREQ(m_state->depsOutFile, "deps");
  EXPECT_STREQ(m_state->soName, "so");
  EXPECT_STREQ(m_state->libDir, "base");
  ASSERT_EQ(m_state->inputFileCount, 4);
  EXPECT_STREQ(m_state->inputFiles[0]->name, "main.c");
  EXPECT_EQ(m_state->inputFiles[0]->type, 0);
  EXPECT_STREQ(m_state->inputFiles[1]->name, "-");
  EXPECT_STREQ(m_state->inputFiles[2]->name, "m");
  EXPECT_EQ(m_state->inputFiles[2]->type, kCcFileTypeLib);
  EXPECT_STREQ(m_state->inputFiles[3]->name, "z");
  // -l sets the library type in place of the one -xb chose, but keeps the whole-archive flag in
  // force at that point; -lm came before the flag and lacks it.
  EXPECT_EQ(m_state->inputFiles[3]->type, kCcFileTypeLib | kCcFileTypeWholeArchive);
  EXPECT_EQ(m_state->libraryCount, 2);
}

TEST_F(ScriptCcOptions, ResultsAndToolOptions)
{
  struct Case
  {
    std::vector<const char*> words;
    int32_t result;
    int32_t wordsLeft; // words after a tool option; -1: unchanged
  };
  // On their own, -v gives the version, -vv the search directories and -vvv the version again.
  // -m64 returns without a complaint about -bogus, which is fatal elsewhere. A tool option drops
  // itself and everything ahead of it: -v -m32 -impdef x.dll leaves one word, x.dll, and
  // -print-search-dirs alone leaves none.
  const Case kCases[] = {
      {{}, kCcArgsHelp, -1},
      {{"-h"}, kCcArgsHelp, -1},
      {{"--help"}, kCcArgsHelp, -1},
      {{"-?"}, kCcArgsHelp, -1},
      {{"-hh"}, kCcArgsLongHelp, -1},
      {{"-v"}, kCcArgsVersion, -1},
      {{"-vv"}, kCcArgsPrintSearchDirs, -1},
      {{"-vvv"}, kCcArgsVersion, -1},
      {{"-m32"}, kCcArgsHelp, -1},
      {{"-m64", "-bogus"}, kCcArgsM64, -1},
      {{"-c"}, kCcArgsNormal, -1},
      {{"-ar", "rcs", "lib.a", "x.o"}, kCcArgsArchiveTool, 3},
      {{"-v", "-m32", "-impdef", "x.dll"}, kCcArgsImportDefTool, 1},
      {{"-print-search-dirs"}, kCcArgsPrintSearchDirs, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0]);
    Fresh();
    EXPECT_EQ(Parse(c.words), c.result);
    if (c.wordsLeft >= 0)
    {
      EXPECT_EQ(m_argc, c.wordsLeft);
    }
    else
    {
      EXPECT_EQ(m_argc, static_cast<int32_t>(c.words.size()) + 1);
    }
  }
  Fresh();
  // Words after -ar are left for the tool, yet -vv among them still raises the verbosity. It also
  // stays in the list, now at index 0 because the program name is gone.
  EXPECT_EQ(Parse({"-ar", "-vv", "x"}), kCcArgsArchiveTool);
  EXPECT_EQ(m_state->verbosity, 2);
  EXPECT_STREQ(m_argv[0], "-vv");
}

TEST_F(ScriptCcOptions, EveryMessage)
{
  struct Case
  {
    std::vector<const char*> words;
    bool fatal;
    std::vector<std::string> log;
  };
  // -Wfoo and its neighbours are silent in one row and give five warnings in the next, where
  // -Wunsupported stands in front. A linker warning quotes the -Wl, text from the option to the
  // end, which is why the first one also contains -fini=f. -dumpversion counts as fatal because it
  // ends the parse by the same exception, though its text is no error. -ar is refused after
  // main.c, while -v and -m32 may precede a tool option.
  const Case kCases[] = {
      {{"-bogus"}, true, {"(ZorvCC) zcc: error: invalid option -- '-bogus'\n"}},
      {{"-staticx"}, true, {"(ZorvCC) zcc: error: invalid option -- '-staticx'\n"}},
      {{"-I"}, true, {"(ZorvCC) zcc: error: argument to '-I' is missing\n"}},
      {{"main.c", "-ar"}, true, {"(ZorvCC) zcc: error: cannot parse -ar here\n"}},
      {{"-c", "-print-search-dirs"}, true, {"(ZorvCC) zcc: error: cannot parse -print-search-dirs here\n"}},
      {{"-run"}, true, {"(ZorvCC) zcc: error: -run is not available in a cross compiler\n"}},
      {{"@missing.txt"}, true, {"(ZorvCC) zcc: error: listfile 'missing.txt' not found\n"}},
      {{"-Wl,-bogus"}, true, {"(ZorvCC) zcc: error: unsupported linker option '-bogus'\n"}},
      {{"-Wl,x"}, true, {"(ZorvCC) zcc: error: unsupported linker option 'x'\n"}},
      {{"-Wl,-oformat=elf"}, true, {"(ZorvCC) zcc: error: unsupported linker option '-oformat=elf'\n"}},
      {{"-Wl,-rpath"}, true, {"(ZorvCC) zcc: error: argument to '-rpath' is missing\n"}},
      {{"-dumpversion"}, true, {"(ZorvCC) 0.9.27\n"}},
      {{"-Wfoo", "-ffoo", "-mfoo", "-dX", "--param", "x"}, false, {}},
      {{"-Wunsupported", "-Wfoo", "-ffoo", "-mfoo", "-dX", "--param", "x"},
       false,
       {"(ZorvCC) zcc: warning: unsupported option '-Wfoo'\n", "(ZorvCC) zcc: warning: unsupported option '-ffoo'\n",
        "(ZorvCC) zcc: warning: unsupported option '-mfoo'\n", "(ZorvCC) zcc: warning: unsupported option '-dX'\n",
        "(ZorvCC) zcc: warning: unsupported option '--param'\n"}},
      {{"-Wunsupported", "-Wl,-as-needed,-fini=f"},
       false,
       {"(ZorvCC) zcc: warning: unsupported linker option '-as-needed,-fini=f'\n",
        "(ZorvCC) zcc: warning: unsupported linker option '-fini=f'\n"}},
      {{"-c", "-E"}, false, {"(ZorvCC) zcc: warning: -E: overriding compiler action already specified\n"}},
      // Preprocessing to standard output: the message starts on a line of its own.
      {{"-E", "-r"},
       false,
       {"(ZorvCC) \n", "(ZorvCC) zcc: warning: -r: overriding compiler action already specified\n"}},
      {{"-xq"}, false, {"(ZorvCC) zcc: warning: unsupported language 'q'\n"}},
      {{"-o", "a", "-ob"}, false, {"(ZorvCC) zcc: warning: multiple -o option\n"}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.words[0]);
    Fresh();
    const int32_t result = Parse(c.words);
    EXPECT_EQ(result == -1, c.fatal);
    EXPECT_EQ(Log(), c.log);
  }
}

TEST_F(ScriptCcOptions, OptionTextSplitsAtSpacesOutsideQuotes)
{
  struct Case
  {
    const char* text;
    std::vector<std::string> words;
  };
  // Quotes group characters without ending a word, so x"y z"w is the single word xy zw. A
  // backslash is removed before a quote or another backslash but kept in e\f. An empty pair of
  // quotes is still a word, whereas blanks alone give none.
  const Case kCases[] = {
      {"a \"b c\"", {"a", "b c"}},
      {"  \t\n", {}},
      {"x\"y z\"w", {"xy zw"}},
      {"a\\\"b c\\\\d e\\f", {"a\"b", "c\\d", "e\\f"}},
      {"\"unterminated quote", {"unterminated quote"}},
      {"\"\"", {""}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.text);
    char** words = nullptr;
    int32_t count = Cc_SplitOptionText(c.text, &words);
    EXPECT_EQ(Strings(words, count), c.words);
    Cc_ArrayFree(&words, &count);
  }
  Cc_SetOptions(m_state, "-DX \"-I/a b\" -c");
  EXPECT_EQ(Strings(m_state->includePaths, m_state->includePathCount), (std::vector<std::string>{"/a b"}));
  EXPECT_EQ(m_state->outputType, kCcOutputObject);
}

TEST_F(ScriptCcOptions, ListFilesExpandInPlace)
{
  s_files["opts"] = "-c\n-Iin  @more b.c";
  s_files["more"] = "-Imore";
  EXPECT_EQ(Parse({"a.c", "@opts", "-Ilast", "@"}), 0);
  EXPECT_EQ(m_state->outputType, kCcOutputObject);
  EXPECT_EQ(Strings(m_state->includePaths, m_state->includePathCount),
            (std::vector<std::string>{"in", "more", "last"}));
  ASSERT_EQ(m_state->inputFileCount, 2);
  EXPECT_STREQ(m_state->inputFiles[0]->name, "a.c");
  EXPECT_STREQ(m_state->inputFiles[1]->name, "b.c");
  EXPECT_EQ(m_state->argCount, 8); // zorvcc a.c -c -Iin -Imore b.c -Ilast @
  // After an expansion m_argv no longer points into m_vector but at the state's own array, so it
  // must not be used once Fresh has deleted that state.
  EXPECT_EQ(m_argv, m_state->argVector);
}

TEST_F(ScriptCcOptions, EveryAllocationFailureEndsInMemoryFull)
{
  s_files["opts"] = "-Ia -Wl,-rpath=/r -lm";
  // n is the number of the allocation that fails. The loop has no bound of its own: it ends at the
  // first n beyond the last allocation, when the parse succeeds.
  for (int32_t n = 1;; ++n)
  {
    SCOPED_TRACE(n);
    Fresh();
    // Armed after Fresh, so that creating the state is not counted, and disarmed straight after
    // the parse, so that reading the log and the next Fresh run normally.
    FailAllocation(n);
    const int32_t result = Parse({"x.c", "@opts", "-o", "out"});
    FailAllocation(0);
    if (result == 0)
      break;
    ASSERT_EQ(result, -1);
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("(ZorvCC) zcc: error: memory full (", 0), 0u);
  }
}
} // namespace

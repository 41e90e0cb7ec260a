// The option table and its walk. Options are matched in table order by prefix, so an option
// without an argument matches only the whole word ("-static" is never "-s" with "tatic"), and
// the order decides between prefixes ("-dumpversion" before "-d", "-Wl," before "-W").
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/script_compiler/cc_options.h"
#include "host/script_compiler/cc_private.h"

namespace
{
// Turns command words into settings, input files and an action code for the compiler state.
// Cc_ParseArgs walks the vector and replaces @file words by their contents; ParseWord then splits
// input names from options. ParseOption finds the table row, fetches the argument and lets Apply
// change the state. An SWalk carries what must outlast one word, such as unfinished linker text
// and the chosen tool. Because it refers to the caller's argc and argv, both a list file and a
// tool option change what the caller sees. Bad options throw SCcFatal, which Cc_ParseArgsChecked
// turns into -1.
enum class EArg
{
  None,
  // The value is the rest of the word or, if that is empty, the following word: "-Idir" and "-I
  // dir" give the same argument.
  JoinedOrNext,
  // The value is whatever follows the name, possibly an empty string; the next word is never
  // taken, so handlers must cope with "".
  Joined,
};

// Several table names may share one id, as "h", "-help" and "?" do. Apply handles the ids, except
// that the three tool ids are taken out earlier by ParseOption.
enum class EOpt
{
  Help,
  LongHelp,
  Verbose,
  Include,
  Define,
  Undefine,
  LineMarkers,
  LibPath,
  BaseDir,
  Library,
  Bench,
  Debug,
  Compile,
  DumpVersion,
  Dump,
  Static,
  Std,
  Shared,
  SoName,
  Output,
  Param,
  // Accepted without a warning, yet still counted as an effect, so a line holding just "-pipe"
  // gives kCcArgsNormal rather than the help.
  Ignored,
  Pthread,
  Run,
  Rdynamic,
  Relocatable,
  LinkerText,
  Preprocessor,
  Warning,
  Optimize,
  Machine,
  Feature,
  SysInclude,
  ForcedInclude,
  NoStdInc,
  NoStdLib,
  PrintSearchDirs,
  NoWarnings,
  Preprocess,
  Deps,
  DepsFile,
  Language,
  ArchiveTool,
  TargetDsp,
  ImportDefTool,
};

struct SCcOption
{
  // Stored without the leading '-', which ParseOption skips before the lookup; "-help" here
  // therefore matches the word "--help".
  const char* name;
  EOpt id;
  EArg arg;
};

constexpr SCcOption kCcOptionTable[] = {
    {"h", EOpt::Help, EArg::None},
    {"-help", EOpt::Help, EArg::None},
    {"?", EOpt::Help, EArg::None},
    {"hh", EOpt::LongHelp, EArg::None},
    {"v", EOpt::Verbose, EArg::Joined},
    {"I", EOpt::Include, EArg::JoinedOrNext},
    {"D", EOpt::Define, EArg::JoinedOrNext},
    {"U", EOpt::Undefine, EArg::JoinedOrNext},
    {"P", EOpt::LineMarkers, EArg::Joined},
    {"L", EOpt::LibPath, EArg::JoinedOrNext},
    {"B", EOpt::BaseDir, EArg::JoinedOrNext},
    {"l", EOpt::Library, EArg::JoinedOrNext},
    {"bench", EOpt::Bench, EArg::None},
    {"g", EOpt::Debug, EArg::Joined},
    {"c", EOpt::Compile, EArg::None},
    {"dumpversion", EOpt::DumpVersion, EArg::None},
    {"d", EOpt::Dump, EArg::Joined},
    {"static", EOpt::Static, EArg::None},
    {"std", EOpt::Std, EArg::Joined},
    {"shared", EOpt::Shared, EArg::None},
    {"soname", EOpt::SoName, EArg::JoinedOrNext},
    {"o", EOpt::Output, EArg::JoinedOrNext},
    {"-param", EOpt::Param, EArg::JoinedOrNext},
    {"pedantic", EOpt::Ignored, EArg::None},
    {"pthread", EOpt::Pthread, EArg::None},
    {"run", EOpt::Run, EArg::Joined},
    {"rdynamic", EOpt::Rdynamic, EArg::None},
    {"r", EOpt::Relocatable, EArg::None},
    {"s", EOpt::Ignored, EArg::None},
    {"traditional", EOpt::Ignored, EArg::None},
    {"Wl,", EOpt::LinkerText, EArg::Joined},
    {"Wp,", EOpt::Preprocessor, EArg::Joined},
    {"W", EOpt::Warning, EArg::Joined},
    {"O", EOpt::Optimize, EArg::Joined},
    {"m", EOpt::Machine, EArg::Joined},
    {"f", EOpt::Feature, EArg::Joined},
    {"isystem", EOpt::SysInclude, EArg::JoinedOrNext},
    {"include", EOpt::ForcedInclude, EArg::JoinedOrNext},
    {"nostdinc", EOpt::NoStdInc, EArg::None},
    {"nostdlib", EOpt::NoStdLib, EArg::None},
    {"print-search-dirs", EOpt::PrintSearchDirs, EArg::None},
    {"w", EOpt::NoWarnings, EArg::None},
    {"pipe", EOpt::Ignored, EArg::None},
    {"E", EOpt::Preprocess, EArg::None},
    {"MD", EOpt::Deps, EArg::None},
    {"MF", EOpt::DepsFile, EArg::JoinedOrNext},
    {"x", EOpt::Language, EArg::JoinedOrNext},
    {"ar", EOpt::ArchiveTool, EArg::None},
    {"targetdsp", EOpt::TargetDsp, EArg::None},
    {"impdef", EOpt::ImportDefTool, EArg::None},
};
// Catches a row lost or added by accident; it can't check the order, which must be kept by hand.
static_assert(std::size(kCcOptionTable) == 50);

struct SCcFlag
{
  const char* name;
  int32_t SCcState::*field;
  // The field means the opposite of the name: "-fno-common" gives value 0, which is stored as
  // noCommon = 1.
  bool inverted;
  // Marks the flags that "-Wall" and "-Wno-all" switch together; the others change only by their
  // own name.
  bool byAll;
};

constexpr SCcFlag kWarningFlags[] = {
    {"unsupported", &SCcState::warnUnsupported, false, false},
    {"write-strings", &SCcState::warnWriteStrings, false, false},
    {"error", &SCcState::warnError, false, false},
    {"gcc-compat", &SCcState::warnGccCompat, false, false},
    {"implicit-function-declaration", &SCcState::warnImplicitFunction, false, true},
};
// "unsigned-char" and "signed-char" write the same field with opposite sense, so the later of the
// two on the line wins.
constexpr SCcFlag kFeatureFlags[] = {
    {"unsigned-char", &SCcState::charIsUnsigned, false, false},
    {"signed-char", &SCcState::charIsUnsigned, true, false},
    {"common", &SCcState::noCommon, true, false},
    {"leading-underscore", &SCcState::leadingUnderscore, false, false},
    {"ms-extensions", &SCcState::msExtensions, false, false},
    {"dollars-in-identifiers", &SCcState::dollarsInIdentifiers, false, false},
};
constexpr SCcFlag kMachineFlags[] = {
    {"ms-bitfields", &SCcState::msBitfields, false, false},
};

// The walk over one vector of words.
struct SWalk
{
  SWalk(SCcState* s, int32_t& count, char**& vector, int32_t first) : state(s), argc(count), argv(vector), index(first)
  {
  }
  SCcState* state;
  // References to the caller's variables: narrowing for a tool option or expanding a list file is
  // visible after the call.
  int32_t& argc;
  char**& argv;
  int32_t index;
  // Zero while no help or tool option was met, otherwise the kCcArgs code to return.
  int32_t tool = 0;
  // Stays false when the words were only -v and -m32; the result then depends on the verbosity.
  bool hadEffect = false;
  bool seenOtherWord = false; // anything but -v and -m32: a tool option must come first
  int32_t optimize = 0;
  // Linker text whose last option still waits for its value; it must be empty when the walk ends.
  std::string linkerText;
  bool stop = false;
  int32_t result64 = 0;
};

// Sets one flag by name, with "no-" in front for off. Returns false for an unknown name, empty
// text included, and leaves the warning to the caller. For "no-error" the value becomes 0, the
// text moves on to "error", and warnError is cleared.
template<size_t N> bool SetFlag(SCcState* state, const SCcFlag (&table)[N], const char* text, bool allowAll)
{
  int32_t value = 1;
  if (std::strncmp(text, "no-", 3) == 0)
  {
    value = 0;
    text += 3;
  }
  if (allowAll && std::strcmp(text, "all") == 0)
  {
    for (const SCcFlag& flag : table)
      if (flag.byAll)
        state->*flag.field = flag.inverted ? !value : value;
    return true;
  }
  for (const SCcFlag& flag : table)
  {
    if (std::strcmp(flag.name, text) == 0)
    {
      state->*flag.field = flag.inverted ? !value : value;
      return true;
    }
  }
  return false;
}

void Unsupported(SCcState* state, const char* word)
{
  if (state->warnUnsupported)
    Cc_Warning("unsupported option '%s'", word);
}

// The last action wins. The warning comes for any earlier action, even the same one, so "-c -r"
// and "-c -c" both warn.
void SetOutputType(SCcState* state, const char* name, int32_t type)
{
  if (state->outputType)
    Cc_Warning("-%s: overriding compiler action already specified", name);
  state->outputType = type;
}

// Only the first letter decides, so "c" and "c++" both give the C type. Zero clears the type bits,
// both for 'n' and after the warning for an unknown letter.
int32_t LanguageType(SCcState* state, const char* text)
{
  switch (text[0])
  {
  case 'c': return kCcFileTypeC;
  case 'a': return kCcFileTypeAsmPp;
  case 'b': return kCcFileTypeBinary;
  case 'n': return 0;
  default: Cc_Warning("unsupported language '%s'", text); return 0;
  }
}

void AppendCopy(char*** list, int32_t* count, const char* text)
{
  Cc_AppendOwned(list, count, Cc_StrDup(text));
}

void ParseWord(SWalk& walk, const char* word);

// Applies one matched option; returns true when it had an effect.
bool Apply(SWalk& walk, const SCcOption& option, const char* word, const char* arg)
{
  SCcState* state = walk.state;
  switch (option.id)
  {
  case EOpt::Help: walk.tool = walk.tool ? walk.tool : kCcArgsHelp; return true;
  case EOpt::LongHelp: walk.tool = walk.tool ? walk.tool : kCcArgsLongHelp; return true;
  case EOpt::Verbose:
    // The option name has used up the first 'v', so only the further ones are counted here: "-vv"
    // arrives with "v" and adds 2 in all.
    ++state->verbosity;
    for (const char* p = arg; *p == 'v'; ++p)
      ++state->verbosity;
    return false;
  case EOpt::Include: Cc_AddPathList(state, &state->includePaths, &state->includePathCount, arg); return true;
  case EOpt::Define: Cc_DefineOption(state, arg); return true;
  case EOpt::Undefine: Cc_UndefineSymbol(state, arg); return true;
  // Adding one keeps a bare "-P" distinct from an unset 0: atoi("") is 0, giving mode 1, while
  // "-P1" gives 2.
  case EOpt::LineMarkers: state->lineMarkerMode = std::atoi(arg) + 1; return true;
  case EOpt::LibPath: AppendCopy(&state->libraryPaths, &state->libraryPathCount, arg); return true;
  case EOpt::BaseDir: Cc_SetString(&state->libDir, arg); return true;
  case EOpt::Library:
    // Replaces the type bits by the library type but keeps the other bits of the current fileType,
    // for this entry alone; state->fileType itself is unchanged.
    Cc_RecordInputFile(state, arg, kCcFileTypeLib | (state->fileType & ~kCcFileTypeMask));
    ++state->libraryCount;
    return true;
  case EOpt::Bench: state->benchmark = 1; return true;
  case EOpt::Debug: state->debugInfo = 1; return true;
  case EOpt::Compile: SetOutputType(state, option.name, kCcOutputObject); return true;
  case EOpt::DumpVersion:
    ZorvCC_LogInfo("%s\n", "0.9.27");
    throw SCcFatal{}; // the call ends as after a fatal error, with nothing more to report
  case EOpt::Dump:
    // A digit after "-d" is accepted and leaves the mode alone; a bare "-d" has '\0' here and is
    // reported as unsupported.
    if (arg[0] == 'D')
      state->defineDumpMode = 3;
    else if (arg[0] == 'M')
      state->defineDumpMode = 7;
    else if (arg[0] == 't')
      state->defineDumpMode = 16;
    else if (!(arg[0] >= '0' && arg[0] <= '9'))
      Unsupported(state, word);
    return true;
  case EOpt::Static: state->staticLink = 1; return true;
  case EOpt::Std:
    if (std::strcmp(arg, "=c11") == 0)
      state->cVersion = 201112;
    return true;
  case EOpt::Shared: SetOutputType(state, option.name, kCcOutputShared); return true;
  case EOpt::SoName: Cc_SetString(&state->soName, arg); return true;
  case EOpt::Output:
    if (state->outFile)
      Cc_Warning("multiple -o option");
    Cc_SetString(&state->outFile, arg);
    return true;
  case EOpt::Param: Unsupported(state, word); return true;
  case EOpt::Ignored: return true;
  case EOpt::Pthread: state->pthread = 1; return true;
  case EOpt::Run: Cc_Error("-run is not available in a cross compiler");
  case EOpt::Rdynamic: state->exportAllSymbols = 1; return true;
  case EOpt::Relocatable:
    state->relocatableOutput = 1;
    SetOutputType(state, option.name, kCcOutputObject);
    return true;
  case EOpt::LinkerText:
    // Joins the pieces of an option split over two words: "-Wl,-rpath" leaves "-rpath" waiting,
    // and "-Wl,/lib" makes it "-rpath,/lib", which can then be applied.
    walk.linkerText = walk.linkerText.empty() ? std::string(arg) : walk.linkerText + "," + arg;
    if (Cc_SetLinkerOptions(state, walk.linkerText.c_str()) == 1)
      walk.linkerText.clear();
    return true;
  // The text after "-Wp," is handled as a word of its own, so "-Wp,-DX=1" defines X. An inner
  // option that needs a separate value takes it from the next word of the outer vector. A tool
  // option is refused here, since seenOtherWord is already set.
  case EOpt::Preprocessor: ParseWord(walk, arg); return true;
  case EOpt::Warning:
    if (!SetFlag(state, kWarningFlags, arg, true))
      Unsupported(state, word);
    return true;
  case EOpt::Optimize: walk.optimize = std::atoi(arg); return true;
  case EOpt::Machine:
    if (SetFlag(state, kMachineFlags, arg, false))
      return true;
    // Reports no effect, so "-m32" alone still leads to the help and may stand before a tool
    // option.
    if (std::strcmp(arg, "32") == 0)
      return false;
    if (std::strcmp(arg, "64") == 0)
    {
      // Ends the walk at once; the words after "-m64" are not parsed, and argc and argv are not
      // narrowed.
      walk.stop = true;
      walk.result64 = kCcArgsM64;
      return true;
    }
    Unsupported(state, word);
    return true;
  case EOpt::Feature:
    if (!SetFlag(state, kFeatureFlags, arg, false))
      Unsupported(state, word);
    return true;
  case EOpt::SysInclude: AppendCopy(&state->sysIncludePaths, &state->sysIncludePathCount, arg); return true;
  case EOpt::ForcedInclude: AppendCopy(&state->forcedIncludes, &state->forcedIncludeCount, arg); return true;
  case EOpt::NoStdInc: state->noStdInc = 1; return true;
  case EOpt::NoStdLib: state->noStdLib = 1; return true;
  case EOpt::NoWarnings: state->warnNone = 1; return true;
  case EOpt::Preprocess: SetOutputType(state, option.name, kCcOutputPreprocess); return true;
  case EOpt::Deps: state->genDeps = 1; return true;
  case EOpt::DepsFile: Cc_SetString(&state->depsOutFile, arg); return true;
  // Applies to the input files named after it, because each one records the fileType in force when
  // its word is reached.
  case EOpt::Language: state->fileType = (state->fileType & ~kCcFileTypeMask) | LanguageType(state, arg); return true;
  case EOpt::TargetDsp: state->targetDsp = 1; return true;
  // ParseOption returns before calling Apply for these three; the cases only complete the switch.
  case EOpt::PrintSearchDirs:
  case EOpt::ArchiveTool:
  case EOpt::ImportDefTool: break;
  }
  return true;
}

// Zero means an ordinary option, which works because the tool codes start at
// kCcArgsPrintSearchDirs, 4.
int32_t ToolAction(EOpt id)
{
  switch (id)
  {
  case EOpt::PrintSearchDirs: return kCcArgsPrintSearchDirs;
  case EOpt::ArchiveTool: return kCcArgsArchiveTool;
  case EOpt::ImportDefTool: return kCcArgsImportDefTool;
  default: return 0;
  }
}

// Returns the first row that fits, with rest pointing into text just after the name; rest is
// meaningful only when a row is returned. For "hh", the row "h" leaves "h" over and is passed by,
// so the later row "hh" is found.
const SCcOption* Lookup(const char* text, const char*& rest)
{
  for (const SCcOption& option : kCcOptionTable)
  {
    const size_t length = std::strlen(option.name);
    if (std::strncmp(text, option.name, length) != 0)
      continue;
    rest = text + length;
    if (option.arg == EArg::None && *rest)
      continue;
    return &option;
  }
  return nullptr;
}

// Needs a word that starts with '-' and has at least one more character, as ParseWord ensures.
void ParseOption(SWalk& walk, const char* word)
{
  const char* rest = nullptr;
  const SCcOption* option = Lookup(word + 1, rest);
  if (!option)
    Cc_Error("invalid option -- '%s'", word);
  const int32_t tool = ToolAction(option->id);
  if (tool)
  {
    if (walk.seenOtherWord)
      Cc_Error("cannot parse %s here", word);
    walk.tool = tool;
    // The words after a tool option are the tool's own.
    walk.argv += walk.index + 1;
    walk.argc -= walk.index + 1;
    walk.index = -1;
    return;
  }
  const char* arg = rest;
  if (option->arg == EArg::JoinedOrNext && !*rest)
  {
    if (walk.index + 1 >= walk.argc)
      Cc_Error("argument to '%s' is missing", word);
    // Moving the index keeps the walk from reading the value again as an option, an input or a
    // list file, even if it starts with '-' or '@'.
    arg = walk.argv[++walk.index];
  }
  const bool isV = option->id == EOpt::Verbose;
  const bool isM32 = option->id == EOpt::Machine && std::strcmp(arg, "32") == 0;
  // Must come before Apply, which may parse an inner word through "-Wp," that tests this flag.
  if (!isV && !isM32)
    walk.seenOtherWord = true;
  if (Apply(walk, *option, word, arg))
    walk.hadEffect = true;
}

void ParseWord(SWalk& walk, const char* word)
{
  // A lone "-" is an input name, not an option.
  if (word[0] != '-' || word[1] == '\0')
  {
    walk.seenOtherWord = true;
    walk.hadEffect = true;
    if (word[0] == '@') // a bare '@' names no list file and no input
      return;
    Cc_RecordInputFile(walk.state, word, walk.state->fileType);
    return;
  }
  ParseOption(walk, word);
}

// After a tool option only -v still counts.
void WalkToolWords(SWalk& walk)
{
  for (int32_t i = 0; i < walk.argc; ++i)
  {
    // Runs on the narrowed vector and only counts; the words stay in place for the tool. "-vv"
    // adds 2 here, as it does before the tool option.
    if (std::strncmp(walk.argv[i], "-v", 2) == 0)
      for (const char* p = walk.argv[i] + 1; *p == 'v'; ++p)
        ++walk.state->verbosity;
  }
}
} // namespace

void Cc_RecordInputFile(SCcState* state, const char* name, int32_t type)
{
  // Cc_Malloc zero-fills, so name is null until the copy succeeds, and the handler never frees an
  // unset pointer. The call stands outside the try because nothing needs freeing if it fails.
  SCcRecordedFile* file = static_cast<SCcRecordedFile*>(Cc_Malloc(sizeof(SCcRecordedFile)));
  try
  {
    file->type = type;
    file->name = Cc_StrDup(name);
    Cc_ArrayAppend(&state->inputFiles, &state->inputFileCount, file);
  }
  catch (const SCcFatal&)
  {
    Cc_Free(file->name);
    Cc_Free(file);
    throw;
  }
}

int32_t Cc_ParseArgs(SCcState* state, int32_t& argc, char**& argv, int32_t first)
{
  SWalk walk{state, argc, argv, first};
  for (; walk.index < walk.argc && !walk.stop; ++walk.index)
  {
    const char* word = walk.argv[walk.index];
    if (word[0] == '@' && word[1])
    {
      // The vector that word points into may be freed by this call, so word must not be used
      // afterwards; the next turn reads argv afresh.
      Cc_ExpandListFile(state, word + 1, walk.index, walk.argc, walk.argv);
      // The loop's own increment undoes this step, so inserted words are parsed like typed ones,
      // including further @file words. An empty list simply lets the next old word move up.
      --walk.index; // go on at the first inserted word
      continue;
    }
    ParseWord(walk, word);
    // Only tool codes stop the walk; after a help option the remaining words are still parsed and
    // can still raise errors.
    if (walk.tool >= kCcArgsPrintSearchDirs)
    {
      WalkToolWords(walk);
      break;
    }
  }
  if (!walk.linkerText.empty())
    Cc_Error("argument to '%s' is missing", walk.linkerText.c_str());
  // The order of these tests is the priority: -m64 beats help, and help beats ordinary options,
  // which also set hadEffect.
  if (walk.result64)
    return walk.result64;
  if (walk.tool)
    return walk.tool;
  if (walk.hadEffect)
    return kCcArgsNormal;
  // Reached only when nothing had an effect: "-vv" or "-v -v" asks for the search folders, no -v
  // at all gives the help, and other counts give the version.
  if (state->verbosity == 2)
    return kCcArgsPrintSearchDirs;
  return state->verbosity == 0 ? kCcArgsHelp : kCcArgsVersion;
}

// The action code is dropped, so only changes to the state remain; a bad option still throws to
// the caller, after the split words are freed.
void Cc_SetOptions(SCcState* state, const char* text)
{
  char** words = nullptr;
  int32_t total = Cc_SplitOptionText(text, &words);
  // The walk may narrow or replace its vector; the split words are freed from their own count.
  int32_t count = total;
  char** vector = words;
  try
  {
    Cc_ParseArgs(state, count, vector, 0);
  }
  catch (const SCcFatal&)
  {
    Cc_ArrayFree(&words, &total);
    throw;
  }
  Cc_ArrayFree(&words, &total);
}

// The value -1 can't be confused with an action code, as those are 0 to 6 and 64. Changes made by
// words before the failing one stay in the state.
int32_t Cc_ParseArgsChecked(SCcState* state, int32_t& argc, char**& argv, int32_t first)
{
  try
  {
    return Cc_ParseArgs(state, argc, argv, first);
  }
  catch (const SCcFatal&)
  {
    return -1;
  }
}

// The compiler's doors for the script host: a script into a module image, the run-time source
// into the run-time object. Each call makes its own state and deletes it on every way out.
#include <string>
#include <vector>

#include "base/utf.h"
#include "host/script_compiler/cc_options.h"
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/output/cc_obj_file.h"
#include "host/script_compiler/output/cc_pe.h"

namespace
{
// Runs a compile from input paths to an output file behind entry points that return 0 or -1.
// ZorvCC_CompileScript converts its UTF-16 paths, copies the host's defines and hands over to
// ZorvCC_CompileModule; ZorvCC_BuildRuntime is a separate route for the runtime object. Both
// routes take the options first, then search paths and defines, the output type, AddStandardPaths,
// the sources through Cc_AddFile and finally WriteOutput. The catch-all in each entry point keeps
// exceptions, SCcFatal among them, from reaching the caller.
constexpr size_t kDefineChars = 256;
constexpr const char* kRuntimeSources[] = {"zorvcrt.c"};

// UTF-16 to UTF-8 up to the first lone or reversed surrogate.
std::string PathText(const char16_t* path)
{
  std::string out;
  if (!path)
    return out;
  for (const char16_t* p = path; *p; ++p)
  {
    char32_t cp = *p;
    if (cp >= 0xDC00 && cp <= 0xDFFF)
      break;
    if (cp >= 0xD800 && cp <= 0xDBFF)
    {
      // Reading one unit ahead stays inside the string, since at worst it is the final zero, which
      // fails this range check.
      if (p[1] < 0xDC00 || p[1] > 0xDFFF)
        break;
      // D83D DE00 gives 0x3D << 10 = 0xF400, joined with 0x200 to 0xF600, and so U+1F600.
      cp = 0x10000 + (((cp & 0x3FF) << 10) | (p[1] & 0x3FF));
      ++p;
    }
    char bytes[4];
    out.append(bytes, Utf_EncodeUtf8(cp, bytes));
  }
  return out;
}

// Keep it a local and don't copy it: a copy would delete the same state twice.
struct SOwnedState
{
  SCcState* state = Cc_NewState();
  ~SOwnedState() { Cc_DeleteState(state); }
};

int32_t WriteOutput(SCcState* state, const char* output)
{
  if (state->outputType == kCcOutputObject)
    return CcObj_Output(state, output) == 0 ? 0 : -1;
  return CcPe_OutputModule(state, output) == 0 ? 0 : -1;
}

// Steps shared by scripts and the runtime after the output type is set.
void AddStandardPaths(SCcState* state)
{
  // The flags tested in this function must be final by now, so it runs after the options are
  // parsed.
  if (state->charIsUnsigned)
    Cc_DefineMacroText("__CHAR_UNSIGNED__", "1");
  if (!state->noStdInc)
    Cc_AddPathList(state, &state->sysIncludePaths, &state->sysIncludePathCount, "{B}/include;{B}/include/winapi");
  if (state->debugInfo)
    CcObj_InitDebugSections(state);
  // Appended last, and Cc_AddLibrary searches front to back, so libraries in the script's own
  // folder come first.
  Cc_AddPathList(state, &state->libraryPaths, &state->libraryPathCount, "{B}/lib");
}

void AddPath(char*** list, int32_t* count, const std::string& path)
{
  Cc_AppendOwned(list, count, Cc_StrDup(path.c_str()));
}
} // namespace

int ZorvCC_CompileModule(const char* source, const char* baseFolder, const char* output, char** argv, int argc,
                         const SZorvCcDefine* defines, int count)
{
  try
  {
    SOwnedState owned;
    SCcState* state = owned.state;
    if (!state || !source || !output)
      return -1;
    int32_t words = argc;
    char** vector = argv;
    // Word 0 is the program name, so a count of 1 means there are no options to parse.
    if (argv && argc > 1)
      Cc_ParseArgs(state, words, vector, 1);
    if (baseFolder && *baseFolder)
    {
      const std::string base = baseFolder;
      AddPath(&state->sysIncludePaths, &state->sysIncludePathCount, base + "/include");
      AddPath(&state->includePaths, &state->includePathCount, base);
      AddPath(&state->libraryPaths, &state->libraryPathCount, base + "/include");
    }
    if (ZorvCC_AddMachineDefines(state, defines, count) != 0)
      return -1;
    // Set after the options, so it replaces any output type they chose and WriteOutput takes the
    // module branch.
    state->outputType = kCcOutputShared;
    AddStandardPaths(state);
    if (Cc_AddFile(state, source) != 0)
      return -1;
    return WriteOutput(state, output);
  }
  catch (...)
  {
    return -1;
  }
}

int ZorvCC_BuildRuntime(const char* baseFolder, const char* output, char** argv, void* unused,
                        const SZorvCcDefine* defines, int count)
{
  (void)unused;
  try
  {
    SOwnedState owned;
    SCcState* state = owned.state;
    if (!state || !output)
      return -1;
    // Two words at most: a program name and one option; a null word ends the vector early.
    int32_t words = 0;
    while (argv && words < 2 && argv[words])
      ++words;
    char** vector = argv;
    if (words > 1)
      Cc_ParseArgs(state, words, vector, 1);
    // These are not in the common predefines, so a script module lacks them unless its options or
    // defines name them.
    for (const char* name : {"_WIN64", "_AMD64_", "_M_AMD64"})
      Cc_DefineMacroText(name, "1");
    if (ZorvCC_AddMachineDefines(state, defines, count) != 0)
      return -1;
    const std::string base = baseFolder ? baseFolder : "";
    AddPath(&state->sysIncludePaths, &state->sysIncludePathCount, base + "/include");
    AddPath(&state->sysIncludePaths, &state->sysIncludePathCount, base);
    AddPath(&state->includePaths, &state->includePathCount, base);
    AddPath(&state->libraryPaths, &state->libraryPathCount, base);
    state->outputType = kCcOutputObject;
    state->outputFormat = 0;
    AddStandardPaths(state);
    // Every source goes into the same state, so another name in the list would end up in the same
    // object.
    for (const char* name : kRuntimeSources)
      if (Cc_AddFile(state, (base + "/" + name).c_str()) != 0)
        return -1;
    return WriteOutput(state, output);
  }
  catch (...)
  {
    return -1;
  }
}

int ZorvCC_CompileScript(const char16_t* source, const char16_t* baseFolder, const char16_t* output, char** argv,
                         int argc)
{
  try
  {
    const std::string sourceText = PathText(source);
    const std::string baseText = PathText(baseFolder);
    const std::string outputText = PathText(output);
    // The machine's predefines, copied out of its fixed-size records.
    std::vector<std::string> texts;
    std::vector<SZorvCcDefine> defines;
    const SZorvCcHost* host = Cc_GetHost();
    // Both callbacks are needed; if either is missing, the script compiles without machine
    // defines.
    const int32_t count = host && host->scriptDefineCount && host->scriptDefine ? host->scriptDefineCount(host->context) : 0;
    if (count > 0)
    {
      texts.reserve(size_t(count) * 2);
      for (int32_t i = 0; i < count; ++i)
      {
        char name[kDefineChars] = {};
        char value[kDefineChars] = {};
        host->scriptDefine(host->context, uint32_t(i), name, value);
        // Ends both texts even if the host filled the whole buffer, which leaves at most 255
        // characters.
        name[kDefineChars - 1] = value[kDefineChars - 1] = 0;
        texts.emplace_back(name);
        texts.emplace_back(value);
      }
      // A second pass, because the pointers are good only once texts has stopped growing: a short
      // string can keep its characters inside the object, which moves on reallocation. Define 1
      // uses texts[2] and texts[3].
      for (int32_t i = 0; i < count; ++i)
        defines.push_back({texts[size_t(i) * 2].c_str(), texts[size_t(i) * 2 + 1].c_str()});
    }
    // The defines point into local strings, which outlive this call but not this function.
    return ZorvCC_CompileModule(sourceText.c_str(), baseText.c_str(), outputText.c_str(), argv, argc,
                                count > 0 ? defines.data() : nullptr, count > 0 ? count : 0);
  }
  catch (...)
  {
    return -1;
  }
}

// A compile of one file: the predefined macros, macros from options, the start of the
// preprocessor for the file and the recovery point that every fatal error returns to.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_sym.h"
#include "host/script_compiler/input/cc_pp.h"
#include "host/script_compiler/output/cc_obj.h"
#include "host/script_compiler/output/cc_obj_file.h"
#include "host/script_compiler/output/cc_pe.h"

namespace
{
// Brings one file into a compile state: source is compiled, binaries go to the loaders. Cc_AddFile
// chooses the type, opens the input, passes it to Cc_Compile or LoadBinary and closes what was
// opened. Macros with a fixed text go through Cc_DefineMacroText, which lexes them as a nested
// input. The input stack gCcInput and the scanner flags are global, so code that opens an input
// has to unwind to the one it found. Fatal errors arrive as SCcFatal, which Cc_AddFile, Cc_Compile
// and Cc_DefineSymbol turn into a failure result.
struct SPredefine
{
  const char* name;
  const char* value;
};

// In this order; the version macro is "0.9.27" as a*10000 + b*100 + c.
constexpr SPredefine kPredefines[] = {
    {"__ZORVCC__", "927"},
    {"__STDC__", "1"},
    {"__STDC_VERSION__", "199901L"},
    {"__STDC_HOSTED__", "1"},
    {"__ZORVANE__", "1"},
    {"__ZORVVM__", "1"},
    {"__ZORVVM_NATIVELE__", "1"},
    {"_WIN32", "1"},
    {"__SIZE_TYPE__", "unsigned int"},
    {"__PTRDIFF_TYPE__", "int"},
    {"__ILP32__", "1"},
    {"__WCHAR_TYPE__", "unsigned short"},
    {"__WINT_TYPE__", "unsigned short"},
};

// __LINE__, __FILE__, __DATE__, __TIME__, __COUNTER__: their text is made on use.
constexpr int32_t kBuiltins[] = {330, 331, 332, 333, 336};

// Restores the scanner's modes around a nested in-memory input.
struct SScanModes
{
  // The initializers take the current flags, so the object must be made before the flags change.
  // The destructor also restores them when a fatal error unwinds the scope.
  int32_t parse = gCcParseFlags;
  int32_t token = gCcTokenFlags;
  ~SScanModes()
  {
    gCcParseFlags = parse;
    gCcTokenFlags = token;
  }
};

std::string BaseFileText(const char* name)
{
  std::string text = "\"";
  for (const char* p = name; *p; ++p)
  {
    // The result is lexed as a string literal, so dir\a.c has to become "dir\\a.c", quotes
    // included.
    if (*p == '"' || *p == '\\')
      text += '\\';
    text += *p;
  }
  return text + "\"";
}

void StartFile(SCcState* state, bool assembler)
{
  SCcInputFile* source = gCcInput;
  state->includeStackTop = state->includeStack;
  state->ifStackTop = state->ifStack;
  source->ifStackAtOpen = state->ifStack;
  CcPp_ResetCounter();
  CcPp_NextCompileNumber();
  // Starts from a single zero entry, so a pack value left by an earlier file does not reach this
  // one.
  state->packStack[0] = 0;
  state->packStackTop = state->packStack;
  Cc_DefineMacroText("__BASE_FILE__", BaseFileText(source->fileName).c_str());
  if (assembler)
    Cc_DefineMacroText("__ASSEMBLER__", "1");
  if (state->forcedIncludeCount > 0)
  {
    std::string text;
    for (int32_t i = 0; i < state->forcedIncludeCount; ++i)
      text += std::string("#include \"") + state->forcedIncludes[i] + "\"\n";
    // Opened on top of the source, so the forced includes are read first and the source follows
    // when this text ends. The source goes on the include stack as it would for an include written
    // in it.
    CcLex_OpenText("<command line>", text.data(), text.size());
    gCcInput->ifStackAtOpen = state->ifStack;
    *state->includeStackTop++ = source;
  }
  gCcParseFlags = assembler ? kCcParseAsmFile : 0;
  // The first token counts as the start of a line and of the file. AppendPosition relies on the
  // second flag to avoid stepping back a line there.
  gCcTokenFlags = kCcTokFlagBol | kCcTokFlagBof;
}

// An object, an archive, or a link input of the module linker (definition file, DLL, resource).
int32_t LoadBinary(SCcState* state, const char* path, const SCcInputFile* in)
{
  const uint8_t* bytes = in->buffer;
  const size_t size = size_t(in->end - in->buffer);
  try
  {
    switch (CcObj_GetType(bytes, size))
    {
    case kCcFileObject: return CcObj_Load(state, bytes, size, 0);
    case kCcFileArchive: return CcObj_LoadArchive(state, bytes, size, !(state->fileType & kCcFileTypeWholeArchive));
    default: break;
    }
    if (CcPe_LoadDefFile(state, path, bytes, size) == 0)
      return 0;
    // This reports without throwing, so control leaves the try block and reaches the -1 below.
    Cc_ReportError("unrecognized file type");
  }
  catch (const SCcFatal&)
  {
  }
  return -1;
}

int32_t TypeOfPath(const char* path)
{
  const char* base = path;
  for (const char* p = path; *p; ++p)
  {
    // The extension is looked for after the last separator only, so "lib.d/readme" has none and
    // counts as C.
    if (*p == '/' || *p == '\\')
      base = p + 1;
  }
  const char* dot = std::strrchr(base, '.');
  if (!dot)
    return kCcFileTypeC;
  const std::string ext = dot + 1;
  if (ext == "S")
    return kCcFileTypeAsmPp;
  if (ext == "s")
    return kCcFileTypeAsm;
  if (ext == "c" || ext == "i")
    return kCcFileTypeC;
  return kCcFileTypeBinary;
}
} // namespace

void Cc_DefineMacroText(const char* name, const char* value)
{
  // The text has the form that follows #define: a null value gives "NAME 1", while an empty string
  // leaves the macro with an empty body.
  std::string text = std::string(name) + " " + (value ? value : "1");
  SScanModes modes;
  SCcInputFile* outer = gCcInput;
  CcLex_OpenText("<define>", text.data(), text.size());
  try
  {
    gCcParseFlags = 0;
    CcLex_NextToken();
    CcPp_ParseDefine();
  }
  catch (const SCcFatal&)
  {
    // The error may strike while the nested text is open. Closing down to the outer input before
    // rethrowing leaves the caller with the input it had.
    while (gCcInput && gCcInput != outer)
      CcLex_Close();
    throw;
  }
  CcLex_Close();
}

void Cc_DefineOption(SCcState* state, const char* text)
{
  (void)state;
  // Splits at the first equals sign: "A=b=c" defines A as b=c, "A=" defines it as empty and "A" as
  // 1.
  const char* equals = std::strchr(text, '=');
  if (!equals)
  {
    Cc_DefineMacroText(text, nullptr);
    return;
  }
  const std::string name(text, size_t(equals - text));
  Cc_DefineMacroText(name.c_str(), equals + 1);
}

void Cc_DefinePredefined(SCcState* state)
{
  (void)state;
  for (int32_t token : kBuiltins)
    CcPp_DefinePush(token, 0, nullptr, {}, false)->builtin = true;
  for (const SPredefine& define : kPredefines)
    Cc_DefineMacroText(define.name, define.value);
}

int32_t Cc_DefineSymbol(SCcState* state, const char* name, const char* value)
{
  try
  {
    Cc_DefineOption(state, (std::string(name) + "=" + (value ? value : "1")).c_str());
    return 0;
  }
  catch (const SCcFatal&)
  {
    return -1;
  }
}

int32_t ZorvCC_AddMachineDefines(SCcState* state, const SZorvCcDefine* defines, int32_t count)
{
  // Without machine defines the platform macro below is left out too.
  if (!defines || count < 1)
    return 0;
  if (Cc_DefineSymbol(state, "_ZORV_PLATFORM_NEW_", "1") != 0)
    return -1;
  for (int32_t i = 0; i < count; ++i)
  {
    // An empty value becomes 1 here, whereas Cc_DefineSymbol would keep it empty.
    const char* value = defines[i].value && defines[i].value[0] ? defines[i].value : "1";
    if (!defines[i].name || Cc_DefineSymbol(state, defines[i].name, value) != 0)
      return -1;
  }
  return 0;
}

void Cc_UndefineSymbol(SCcState* state, const char* name)
{
  (void)state;
  try
  {
    CcPp_DefineUndef(CcPp_DefineFind(CcLex_FindIdent(name, static_cast<int32_t>(std::strlen(name)))->token));
  }
  catch (const SCcFatal&)
  {
  }
}

int32_t Cc_Compile(SCcState* state, int32_t type)
{
  const bool assembler = (type & (kCcFileTypeAsm | kCcFileTypeAsmPp)) != 0;
  SCcInputFile* source = gCcInput;
  // Taken before StartFile, so __BASE_FILE__ and the file's own macros lie above the mark and are
  // dropped at the end, while the predefined ones stay for the next file.
  const int32_t mark = CcPp_DefineMark();
  state->errorCount = 0;
  // While this is set, messages carry a line number; without it they name just the file.
  state->errorJumpArmed = 1;
  try
  {
    CcObj_BeginFile(state);
    StartFile(state, assembler);
    if (state->outputType == kCcOutputPreprocess)
      CcPp_Preprocess(state);
    else if (assembler)
      Cc_ReportError("asm not supported");
    else
      Cc_GenerateUnit(state);
  }
  catch (const SCcFatal&)
  {
  }
  // Reached after success and after a fatal error alike, so the cleanup below must cope with a
  // unit that stopped halfway.
  state->errorJumpArmed = 0;
  CcPp_End();
  // A fatal error may leave included files open above the source.
  while (gCcInput && gCcInput != source)
    CcLex_Close();
  state->includeStackTop = state->includeStack;
  state->ifStackTop = state->ifStack;
  CcPp_FreeDefines(mark);
  gCcParseFlags = 0;
  CcSym_EndUnit();
  // Merging the file's symbols can run out of memory; that is one more error of this compile.
  try
  {
    CcObj_EndFile(state);
  }
  catch (const SCcFatal&)
  {
  }
  // The count was reset at the start, so the result speaks for this file alone. Warnings under
  // -Werror count too.
  return state->errorCount ? -1 : 0;
}

int32_t Cc_AddFile(SCcState* state, const char* path)
{
  int32_t type = state->fileType & kCcFileTypeMask;
  if (!type)
    type = TypeOfPath(path);
  SCcInputFile* outer = gCcInput;
  try
  {
    if (CcLex_OpenFile(path) != 0)
    {
      Cc_ReportError("file '%s' not found", path);
      return -1;
    }
    // Recorded only once the file has opened. Cc_AppendOwned frees the copy if the list can't
    // grow.
    Cc_AppendOwned(&state->targetDeps, &state->targetDepCount, Cc_StrDup(path));
  }
  catch (const SCcFatal&)
  {
    while (gCcInput && gCcInput != outer)
      CcLex_Close();
    return -1;
  }
  int32_t result = -1;
  // LoadBinary reads straight from the input's buffer, so the input is closed only after it
  // returns.
  if (type & kCcFileTypeBinary)
    result = LoadBinary(state, path, gCcInput);
  else
    result = Cc_Compile(state, type);
  while (gCcInput && gCcInput != outer)
    CcLex_Close();
  return result;
}

int32_t Cc_AddLibrary(SCcState* state, const char* name)
{
  static const char* const kForms[] = {"%s/%s.def", "%s/lib%s.def", "%s/%s.dll", "%s/lib%s.dll", "%s/lib%s.a"};
  const int32_t savedType = state->fileType;
  for (int32_t i = 0; i < state->libraryPathCount; ++i)
  {
    // All forms are tried in one folder before the next, so an earlier folder wins whatever the
    // form. For folder "x" and name "m" the order is x/m.def, x/libm.def, x/m.dll, x/libm.dll,
    // x/libm.a.
    for (const char* form : kForms)
    {
      const std::string folder = state->libraryPaths[i];
      char path[kCcFileNameBytes];
      std::snprintf(path, sizeof path, form, folder.c_str(), name);
      state->fileType = kCcFileTypeBinary;
      const int32_t result = Cc_AddFileIfPresent(state, path);
      state->fileType = savedType;
      // 1 means absent and moves on to the next form. A file that is present but fails to load
      // ends the search with its error.
      if (result != 1)
        return result;
    }
  }
  Cc_ReportError("library '%s' not found", name);
  return -1;
}

int32_t Cc_AddFileIfPresent(SCcState* state, const char* path)
{
  const SZorvCcHost* host = Cc_GetHost();
  std::string probe;
  const auto append = [](void* sink, const void* bytes, size_t count) {
    (void)sink;
    (void)bytes;
    (void)count;
  };
  // Only the reader's answer matters here; the bytes are dropped and Cc_AddFile opens the file
  // anew. Without a host or a reader every file counts as absent.
  if (!host || !host->readFile || !host->readFile(host->context, path, append, &probe))
    return 1;
  return Cc_AddFile(state, path);
}

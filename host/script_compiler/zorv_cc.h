// The script compiler's public surface: the hooks the script host installs, the compiler state
// and the calls that set one up. One compile at a time: the state and the front end's tables are
// process-wide, and no call is reentrant.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

/// What the compiler needs from the program around it. The script host fills one record; tests
/// install doubles. Every entry may be null: the compiler then does without it.
struct SZorvCcHost
{
  void* context; ///< handed back to every entry
  /// The program folder as UTF-8 (null or "" when unknown); trailing separators are allowed.
  const char* (*programFolder)(void* context);
  /// Asked before each allocation of the compiler; true makes that allocation fail as if the
  /// heap were exhausted (so every "memory full" path can be driven by a test).
  bool (*allocationFails)(void* context, size_t bytes);
  /// Reads a whole regular file, handing its bytes to append (any number of calls). False when
  /// the file cannot be opened or is not a regular file (a FIFO or terminal would block).
  bool (*readFile)(void* context, const char* path, void (*append)(void* sink, const void* bytes, size_t count),
                   void* sink);
  /// The local time for __DATE__ and __TIME__: year, month 1..12, day, hour, minute, second.
  /// Null: the macros give the first second of 1970.
  void (*localTime)(void* context, int32_t fields[6]);
  /// The machine's script predefines: how many there are, and one of them by index into two
  /// 256-byte buffers (an empty value stands for 1). Null: the machine gives none.
  int32_t (*scriptDefineCount)(void* context);
  void (*scriptDefine)(void* context, uint32_t index, char name[256], char value[256]);
};

/// Installs the hooks (null: none). The record must outlive its installation.
void Cc_SetHost(const SZorvCcHost* host);
const SZorvCcHost* Cc_GetHost();

/// The two sinks every printed line of the compiler goes through: "(ZorvCC) %s" into the log,
/// info at level 0, errors at level 2; the text is cut at 4095 bytes. Both return 0.
int ZorvCC_LogInfo(const char* format, ...);
int ZorvCC_LogError(const char* format, ...);

struct SCcSection;
struct SCcInputFile;
struct SCcOnceFile;
struct SCcInlineFunc;
struct SCcDll;
struct SCcSymAttr;

/// A file or library named in option text: recorded, never compiled here.
struct SCcRecordedFile
{
  int32_t type;
  char* name;
};

inline constexpr int32_t kCcIncludeDepth = 32;
inline constexpr int32_t kCcIfDepth = 64;
inline constexpr int32_t kCcPackDepth = 8;
inline constexpr int32_t kCcOnceHashSize = 32;

inline constexpr int32_t kCcFileTypeC = 0x01;
inline constexpr int32_t kCcFileTypeAsm = 0x02;
inline constexpr int32_t kCcFileTypeAsmPp = 0x04;
inline constexpr int32_t kCcFileTypeLib = 0x08;
inline constexpr int32_t kCcFileTypeReportMissing = 0x10;
inline constexpr int32_t kCcFileTypeBinary = 0x40;
inline constexpr int32_t kCcFileTypeMask = 0x4F;
inline constexpr int32_t kCcFileTypeWholeArchive = 0x80;

inline constexpr int32_t kCcOutputProgram = 2;
inline constexpr int32_t kCcOutputShared = 3;
inline constexpr int32_t kCcOutputObject = 4;
inline constexpr int32_t kCcOutputPreprocess = 5;

/// The compiler state: zero-filled at creation, one at a time, reached through gCcState. Paths
/// and names are heap copies owned by the state; lists are a pointer and a count whose capacity
/// is the next power of two (Cc_ArrayAppend).
struct SCcState
{
  int32_t verbosity;
  int32_t noStdInc;
  int32_t noStdLib;
  int32_t noCommon;
  int32_t staticLink;
  int32_t exportAllSymbols;
  int32_t bindSymbolic;
  int32_t fileType;
  int32_t cVersion;
  char* libDir;
  char* soName;
  char* runPath;
  int32_t newDtags;
  int32_t outputType;
  int32_t outputFormat;
  int32_t charIsUnsigned;
  int32_t leadingUnderscore;
  int32_t msExtensions;
  int32_t dollarsInIdentifiers;
  int32_t msBitfields;
  int32_t warnWriteStrings;
  int32_t warnUnsupported;
  int32_t warnError;
  int32_t warnNone;
  int32_t warnImplicitFunction;
  int32_t warnGccCompat;
  int32_t targetDsp;
  int32_t debugInfo;
  uint32_t textAddress;
  int32_t hasTextAddress;
  uint32_t sectionAlign;
  char* initSymbol;
  char* finiSymbol;
  int32_t segmentSize;
  SCcDll** loadedDlls;
  int32_t loadedDllCount;
  char** includePaths;
  int32_t includePathCount;
  char** sysIncludePaths;
  int32_t sysIncludePathCount;
  char** libraryPaths;
  int32_t libraryPathCount;
  char** crtPaths;
  int32_t crtPathCount;
  char** forcedIncludes;
  int32_t forcedIncludeCount;
  void* errorSinkContext;
  /// When set, receives every diagnostic instead of the log.
  void (*errorSink)(void* context, const char* message);
  int32_t errorJumpArmed; ///< 1 while a compile runs under its recovery point
  int32_t errorCount;
  FILE* preprocOut;
  int32_t lineMarkerMode;
  uint8_t defineDumpMode;
  char** targetDeps;
  int32_t targetDepCount;
  SCcInputFile* includeStack[kCcIncludeDepth];
  SCcInputFile** includeStackTop;
  int32_t ifStack[kCcIfDepth];
  int32_t* ifStackTop;
  int32_t onceHash[kCcOnceHashSize];
  SCcOnceFile** onceFiles;
  int32_t onceFileCount;
  int32_t packStack[kCcPackDepth];
  int32_t* packStackTop;
  char** pragmaLibs;
  int32_t pragmaLibCount;
  SCcInlineFunc** inlineFuncs;
  int32_t inlineFuncCount;
  SCcSection** sections;
  int32_t sectionCount;
  SCcSection** privateSections;
  int32_t privateSectionCount;
  SCcSection* gotSection;
  SCcSection* pltSection;
  SCcSection* dynSymTabSection;
  SCcSection* dynSymSection;
  SCcSection* symTabSection;
  SCcSymAttr** symAttrs;
  int32_t symAttrCount;
  int32_t peSubsystem;
  uint32_t peCharacteristics;
  uint32_t peFileAlign;
  uint32_t peStackSize;
  uint32_t peImageBase;
  SCcRecordedFile** inputFiles;
  int32_t inputFileCount;
  int32_t libraryCount;
  char* outFile;
  int32_t relocatableOutput;
  int32_t benchmark;
  int32_t genDeps;
  char* depsOutFile;
  int32_t pthread;
  int32_t argCount;
  char** argVector;
};

/// The state of the running compile, or null.
extern SCcState* gCcState;

/// Makes the state (tidying one left by an abandoned call first) and sets gCcState. Null when
/// memory runs out; the message is logged.
SCcState* Cc_NewState();
/// Frees the state and everything it owns; null is allowed.
void Cc_DeleteState(SCcState* state);
/// Live states (0 or 1 outside a call).
int32_t Cc_LiveStateCount();

/// Defines a macro as "#define name value" would (value null: 1); -1 on a fatal error.
int32_t Cc_DefineSymbol(SCcState* state, const char* name, const char* value);
/// One macro the machine gives its scripts: an empty value means 1; a value may be several tokens.
struct SZorvCcDefine
{
  const char* name;
  const char* value;
};

/// Defines _ZORV_PLATFORM_NEW_ (1) and then each record in order; nothing when defines is null
/// or count < 1. -1 when a record is not a valid macro (the message is logged).
int32_t ZorvCC_AddMachineDefines(SCcState* state, const SZorvCcDefine* defines, int32_t count);
/// Removes the current definition of name, if any.
void Cc_UndefineSymbol(SCcState* state, const char* name);
/// Opens and compiles one file (type from fileType or the extension); 0, or -1 after an error.
int32_t Cc_AddFile(SCcState* state, const char* path);
/// Compiles the open input with the given type flags; 0, or -1 after an error.
int32_t Cc_Compile(SCcState* state, int32_t type);

/// The two words the script host sets before each compile of a script (word 32 with bit 0 set);
/// the module writer copies them unchanged into the image header at 0x28 and 0x30.
extern uint64_t gScriptHeaderWord64;
extern uint32_t gScriptHeaderWord32;

/// Compiles one script into a module image at output (UTF-16 paths; a lone or reversed surrogate
/// ends a path there), with the machine's predefines from the host hooks. 0, or -1 after the
/// messages; nothing escapes.
int ZorvCC_CompileScript(const char16_t* source, const char16_t* baseFolder, const char16_t* output, char** argv,
                         int argc);
/// The same with UTF-8 paths and the predefines given (null or count 0: none).
int ZorvCC_CompileModule(const char* source, const char* baseFolder, const char* output, char** argv, int argc,
                         const SZorvCcDefine* defines, int count);
/// Compiles zorvcrt.c of the base folder into the run-time object at output. argv holds a
/// program name and one option word (a null word ends it); unused is not read.
int ZorvCC_BuildRuntime(const char* baseFolder, const char* output, char** argv, void* unused,
                        const SZorvCcDefine* defines, int count);

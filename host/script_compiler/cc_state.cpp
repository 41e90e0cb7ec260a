// Making and freeing the compiler state. One state exists at a time; a call abandoned halfway
// (a fatal error outside any compile) leaves its state for the next Cc_NewState to tidy.
#include <cstring>
#include <initializer_list>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_sym.h"
#include "host/script_compiler/input/cc_lex.h"
#include "host/script_compiler/input/cc_pp.h"
#include "host/script_compiler/output/cc_obj.h"

// Sets up and tears down the compiler state together with the global scanner, preprocessor and
// symbol data. Cc_NewState clears those globals, allocates the state and fills it through the
// other modules' initialisers. Cc_DeleteState clears the globals if the state is still the current
// one, then frees what the state owns and the state itself.
SCcState* gCcState = nullptr;

namespace
{
const SZorvCcHost* s_host = nullptr;
int32_t s_liveStates = 0;

// Clears the globals only: the SCcState is neither freed nor taken off s_liveStates, which is left
// to Cc_DeleteState.
void Tidy()
{
  if (!gCcState)
    return;
  while (gCcInput)
    CcLex_Close();
  gCcTokenFlags = 0;
  gCcParseFlags = 0;
  CcPp_End();
  CcPp_FreeAllDefines();
  CcSym_FreeAll();
  CcLex_Free();
  gCcState = nullptr;
}

// Returns a copy the caller owns; libDir holds it until FreeOwned. Trailing separators are cut, so
// "/opt/cc//" becomes "/opt/cc" and "/" becomes empty.
char* ProgramFolder()
{
  const char* folder = (s_host && s_host->programFolder) ? s_host->programFolder(s_host->context) : nullptr;
  char* copy = Cc_StrDup(folder ? folder : "");
  size_t length = std::strlen(copy);
  while (length > 0 && (copy[length - 1] == '/' || copy[length - 1] == '\\'))
    copy[--length] = '\0';
  return copy;
}

void FreeRecordedFiles(SCcState* state)
{
  for (int32_t i = 0; i < state->inputFileCount; ++i)
  {
    Cc_Free(state->inputFiles[i]->name);
    Cc_Free(state->inputFiles[i]);
  }
  Cc_Free(state->inputFiles);
  state->inputFiles = nullptr;
  state->inputFileCount = 0;
}

void FreeOwned(SCcState* state)
{
  Cc_ArrayFree(&state->libraryPaths, &state->libraryPathCount);
  Cc_ArrayFree(&state->crtPaths, &state->crtPathCount);
  Cc_ArrayFree(&state->includePaths, &state->includePathCount);
  Cc_ArrayFree(&state->sysIncludePaths, &state->sysIncludePathCount);
  Cc_ArrayFree(&state->forcedIncludes, &state->forcedIncludeCount);
  Cc_ArrayFree(&state->targetDeps, &state->targetDepCount);
  Cc_ArrayFree(&state->pragmaLibs, &state->pragmaLibCount);
  Cc_ArrayFree(&state->argVector, &state->argCount);
  for (char** text : {&state->libDir, &state->soName, &state->runPath, &state->initSymbol, &state->finiSymbol,
                      &state->outFile, &state->depsOutFile})
  {
    Cc_Free(*text);
    *text = nullptr;
  }
  FreeRecordedFiles(state);
  CcPp_FreeOnceFiles(state);
}
} // namespace

void Cc_SetHost(const SZorvCcHost* host)
{
  s_host = host;
}

const SZorvCcHost* Cc_GetHost()
{
  return s_host;
}

int32_t Cc_LiveStateCount()
{
  return s_liveStates;
}

SCcState* Cc_NewState()
{
  Tidy();
  SCcState* state = nullptr;
  try
  {
    state = static_cast<SCcState*>(Cc_Malloc(sizeof(SCcState)));
    // Set and counted before the later steps can throw, so that Cc_DeleteState in the catch block
    // tidies the globals and evens out the count. If the allocation itself throws, state is still
    // null and nothing was counted.
    gCcState = state;
    ++s_liveStates;
    state->noCommon = 1;
    state->warnImplicitFunction = 1;
    state->cVersion = 199901;
    state->msExtensions = 1;
    state->segmentSize = 32;
    state->preprocOut = stdout;
    // These point into the state's own arrays, so the struct must not be copied or moved in
    // memory.
    state->includeStackTop = state->includeStack;
    state->ifStackTop = state->ifStack;
    state->packStackTop = state->packStack;
    state->libDir = ProgramFolder();
    CcLex_Init();
    CcObj_InitSections(state);
    Cc_DefinePredefined(state);
    return state;
  }
  catch (const SCcFatal&)
  {
    Cc_DeleteState(state);
    return nullptr;
  }
}

void Cc_DeleteState(SCcState* state)
{
  if (!state)
    return;
  // Skipped for a state that is no longer current, as it would wipe the globals of its successor.
  if (gCcState == state)
    Tidy();
  FreeOwned(state);
  CcObj_FreeSections(state);
  Cc_Free(state);
  --s_liveStates;
}

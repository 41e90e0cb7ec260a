// One translation unit: the generator's per-unit words, the standard types, the declarations of
// the unit and the stab records of the unit and its functions.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_sym.h"
#include "host/script_compiler/gen/cc_value.h"
#include "host/script_compiler/input/cc_input.h"
#include "host/script_compiler/input/cc_pp.h"
#include "host/script_compiler/output/cc_obj.h"
#include "host/script_compiler/parse/cc_parse.h"

int32_t gCcNoCode = 0;
int32_t gCcConstWanted = 0;
int32_t gCcUnevaluated = 0;
int32_t gCcPpCondition = 0;
const char* gCcFuncName = "";
SCcSection* gCcCurTextSection = nullptr;
SCcType kCcIntType = {};
SCcType kCcCharPointerType = {};
SCcType kCcSizeType = {};
SCcType kCcPtrdiffType = {};
SCcType kCcOldFuncType = {};

namespace
{
constexpr int32_t kStabSourceFile = 0x64;
constexpr int32_t kStabFunction = 0x24;
constexpr int32_t kStabSourceLine = 0x44;
constexpr int32_t kRelocAbsolute = 1;
constexpr size_t kFolderBytes = 512;
constexpr int32_t kNoCodeOutsideFunctions = int32_t(0x80000000u);

// Symbol-table index of the text section's own symbol, which the stab records are relocated by.
int32_t s_textSectionSymbol = 0;
// The last line record of the current function: its line and code offset from the start.
int32_t s_lastLine = -1;
int32_t s_lastOffset = -1;
int32_t s_functionStart = 0;

bool DebugOn(const SCcState* state)
{
  return state->debugInfo && gCcStabSection;
}

// A stab whose value is relocated against a symbol (by its table index).
void PutRelocatedStab(const char* text, int32_t type, int32_t description, uint32_t value, int32_t symbolIndex)
{
  CcObj_PutStab(text, type, description, value);
  CcObj_PutReloc(gCcSymtabSection, gCcStabSection, gCcStabSection->dataOffset - 4, kRelocAbsolute, symbolIndex);
}

} // namespace

void CcSym_BuildStandardTypes()
{
  kCcIntType = {kCcTypeInt, nullptr};
  kCcCharPointerType = {kCcTypeByte, nullptr};
  CcType_MakePointer(&kCcCharPointerType);
  kCcPtrdiffType = {kCcTypeInt, nullptr};
  kCcSizeType = {kCcTypeInt | kCcTypeUnsigned, nullptr};
  SCcSym* prototype = CcSym_Push(kCcSymFieldBit, &kCcIntType, 0, 0);
  prototype->funcAttr = CcFunc_Attr(kCcCallCdecl, kCcFuncOld, 0);
  kCcOldFuncType = {kCcTypeFunc, prototype};
}

namespace
{

const char* SourceName()
{
  return gCcInput ? gCcInput->fileName : "";
}

} // namespace

void Cc_DebugBeginUnit(SCcState* state)
{
  s_textSectionSymbol = 0;
  const char* name = SourceName();
  if (DebugOn(state))
  {
    s_textSectionSymbol = CcObj_PutSymbol(gCcSymtabSection, 0, 0, CcSym_Info(kCcBindLocal, 3), 0,
                                          uint16_t(gCcTextSection->number), nullptr);
    std::error_code error;
    std::string folder = std::filesystem::current_path(error).string();
    if (error)
      folder.clear();
    char text[kFolderBytes] = "";
    Cc_StrCat(text, sizeof text, folder.c_str());
    for (char* p = text; *p; ++p)
    {
      if (*p == '\\')
        *p = '/';
    }
    Cc_StrCat(text, sizeof text, "/");
    const uint32_t here = gCcTextSection->dataOffset;
    PutRelocatedStab(text, kStabSourceFile, 0, here, s_textSectionSymbol);
    PutRelocatedStab(name, kStabSourceFile, 0, here, s_textSectionSymbol);
  }
  // The file symbol is written whether or not debug records are.
  CcObj_PutSymbol(gCcSymtabSection, 0, 0, CcSym_Info(kCcBindLocal, 4), 0, kCcShnAbs, name);
}

void Cc_DebugBeginFunction(SCcState* state, SCcSym* sym)
{
  if (!DebugOn(state))
    return;
  if (!sym->value)
    CcSym_EmitObjectSymbol(sym, kCcShnUndef, 0, 0, true);
  const int32_t line = gCcInput ? gCcInput->line : 0;
  char text[kFolderBytes];
  std::snprintf(text, sizeof text, "%s:%c1", gCcFuncName, (sym->type.word & kCcStorageStatic) ? 'f' : 'F');
  PutRelocatedStab(text, kStabFunction, line, 0, sym->value);
  CcObj_PutStab(nullptr, kStabSourceLine, line, 0);
  s_functionStart = gCcCodePos;
  s_lastLine = line;
  s_lastOffset = 0;
}

void Cc_DebugLine(SCcState* state)
{
  if (!DebugOn(state))
    return;
  const int32_t line = gCcInput ? gCcInput->line : 0;
  const int32_t offset = gCcCodePos - s_functionStart;
  if (line == s_lastLine && offset == s_lastOffset)
    return;
  // Line records are relative to the function's start, so they need no relocation.
  CcObj_PutStab(nullptr, kStabSourceLine, line, uint32_t(offset));
  s_lastLine = line;
  s_lastOffset = offset;
}

void Cc_DebugEndUnit(SCcState* state)
{
  if (!DebugOn(state))
    return;
  PutRelocatedStab(nullptr, kStabSourceFile, 0, gCcTextSection->dataOffset, s_textSectionSymbol);
}

int32_t Cc_GenerateUnit(SCcState* state)
{
  gCcCurTextSection = nullptr;
  gCcFuncName = "";
  s_textSectionSymbol = 0;
  gCcAnonCounter = kCcSymFirstAnon;
  gCcConstWanted = 0;
  gCcUnevaluated = 0;
  gCcNoCode = kNoCodeOutsideFunctions;
  CcVal_Reset();
  CcSym_BuildStandardTypes();
  Cc_DebugBeginUnit(state);
  gCcParseFlags = kCcParsePreprocess | kCcParseTokNum | kCcParseTokStr;
  CcParse_BeginUnit();
  CcPp_NextConverted();
  CcParse_Declarations(kCcDeclFile, false);
  CcParse_EmitInlineFunctions();
  if (CcVal_Depth() != 0)
    Cc_Error("internal compiler error: vstack leak (%d)", CcVal_Depth());
  Cc_DebugEndUnit(state);
  return 0;
}

// Declarations at file and block scope and function definitions: each declarator becomes a
// function, a typedef, an external or an object given storage in the frame, .data or .bss.
#include <cstring>
#include <string>
#include <vector>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/input/cc_input.h"
#include "host/script_compiler/output/cc_obj.h"
#include "host/script_compiler/parse/cc_parse.h"

namespace
{
constexpr int32_t kNoCodeOutsideFunctions = int32_t(0x80000000u);

// A name given to another's place by the alias attribute, kept so that it can follow a
// tentative definition that a later one completes elsewhere.
struct SAlias
{
  SCcSym* sym;
  const SCcSym* target;
  int32_t targetToken;
};
std::vector<SAlias> s_aliases;

// The natural alignment, raised by an aligned attribute.
int32_t AlignmentOf(const SCcDeclAttr& attr, int32_t natural)
{
  const int32_t bits = attr.attrs & kCcAttrAlignedMask;
  const int32_t wanted = bits ? 1 << (bits - 1) : 1;
  return wanted > natural ? wanted : (natural < 1 ? 1 : natural);
}

bool IsFunction(const SCcType& type)
{
  return CcType_Basic(type.word) == kCcTypeFunc;
}

bool IsArray(const SCcType& type)
{
  return (type.word & kCcTypeArray) != 0;
}

void StaticAssert()
{
  CcPp_NextConverted();
  CcParse_Skip('(');
  const int32_t value = CcParse_ConstExpr32();
  CcParse_Skip(',');
  if (!value)
    Cc_Error("%s", CcLex_TokenText(gCcToken, &gCcTokenValue));
  CcPp_NextConverted();
  CcParse_Skip(')');
  CcParse_Skip(';');
}

void StaticObject(int32_t token, SCcType type, const SCcDeclAttr& attr, bool fileScope)
{
  const bool initialized = gCcToken == '=';
  if (initialized)
    CcPp_NextConverted();
  int32_t align = 1;
  const int32_t size = CcType_Size(&type, &align);
  if (size < 0 && !(initialized && (type.word & kCcTypeArray)))
    Cc_Error("storage size of '%s' is unknown", CcSym_Name(token));
  const uint16_t lvalue = IsArray(type) ? 0 : CcParse_LvalueFlags(type.word);
  SCcSym* sym;
  if (fileScope)
  {
    sym = CcSym_Find(token);
    const bool defined = sym && sym->value && !(sym->type.word & kCcStorageExtern) &&
                         CcType_Basic(sym->type.word) != kCcTypeFunc;
    if (defined)
    {
      // "int x; int x = 3;" is one object: a tentative definition (in .bss) is completed by the
      // one with an initializer; two initializers are a redefinition.
      const SCcSymEntry* entry = CcObj_Symbol(gCcSymtabSection, uint32_t(sym->value));
      const bool tentative = entry && (entry->st_shndx == gCcBssSection->number || entry->st_shndx == kCcShnCommon);
      if (!initialized)
        return;
      if (!tentative)
        Cc_Error("redefinition of '%s'", CcSym_Name(token));
      if (!CcType_Compatible(&sym->type, &type))
        Cc_Error("conflicting types for '%s'", CcSym_Name(token));
    }
    else
    {
      sym = CcSym_External(token, &type, lvalue, &attr);
      sym->type.word &= ~kCcStorageExtern;
    }
  }
  else
    sym = CcSym_Push(token, &type, uint16_t(kCcLocGlobal | lvalue), 0);
  if (initialized)
  {
    CcParse_StaticInitializer(&type, attr.section ? attr.section : gCcDataSection, sym, AlignmentOf(attr, 1));
    // A tentative definition completed here has moved: its aliases follow it.
    for (const SAlias& alias : s_aliases)
    {
      if (alias.target == sym)
        CcSym_MakeAlias(alias.sym, alias.targetToken);
    }
    return;
  }
  if (fileScope && !attr.section && !(type.word & kCcStorageStatic) && gCcState && !gCcState->noCommon)
  {
    // With -fcommon an object without initializer is a common symbol (its value the
    // alignment); the linker places it in .bss unless a definition elsewhere gives it a home.
    CcSym_EmitObjectSymbol(sym, kCcShnCommon, uint32_t(AlignmentOf(attr, align)), uint32_t(size), true);
    return;
  }
  SCcSection* section = attr.section ? attr.section : gCcBssSection;
  const uint32_t offset = CcObj_SectionAdd(section, uint32_t(size), uint32_t(AlignmentOf(attr, align)));
  if (section->type != kCcSecNoBits && size > 0)
    std::memset(section->data + offset, 0, size_t(size));
  CcSym_EmitObjectSymbol(sym, section->number, offset, uint32_t(size), true);
}

void FrameObject(int32_t token, SCcType type, const SCcDeclAttr& attr)
{
  if (type.word & kCcTypeVla)
  {
    if (gCcToken == '=')
      Cc_Error("variable length array cannot be initialized");
    // The object is a pointer slot; alloca's block, sized from the type's slot, is its value.
    gCcFrameOffset = (gCcFrameOffset - 4) & -4;
    const int32_t slot = gCcFrameOffset;
    SCcSym* sym = CcSym_Push(token, &type, uint16_t(kCcLocLocal | kCcLocLvalue), slot);
    CcVal_Set(&kCcIntType, uint16_t(kCcLocLocal | kCcLocLvalue), type.ref->value);
    CcGen_VlaAlloc(slot);
    if (attr.cleanupFunc)
      CcParse_AddCleanup(sym, attr.cleanupFunc);
    return;
  }
  if (gCcToken == '=')
  {
    CcPp_NextConverted();
    SCcSym* sym = CcParse_FrameInitializer(&type, token, AlignmentOf(attr, 1));
    if (attr.cleanupFunc)
      CcParse_AddCleanup(sym, attr.cleanupFunc);
    return;
  }
  int32_t align = 1;
  const int32_t size = CcType_Size(&type, &align);
  if (size < 0)
    Cc_Error("storage size of '%s' is unknown", CcSym_Name(token));
  gCcFrameOffset = (gCcFrameOffset - size) & -AlignmentOf(attr, align);
  const uint16_t lvalue = IsArray(type) ? 0 : CcParse_LvalueFlags(type.word);
  SCcSym* sym = CcSym_Push(token, &type, uint16_t(kCcLocLocal | lvalue), gCcFrameOffset);
  if (attr.cleanupFunc)
    CcParse_AddCleanup(sym, attr.cleanupFunc);
}

// A static inline function's body, kept as tokens until the unit's end: only a function that
// was referenced by then is generated.
struct SInlineBody
{
  SCcSym* sym;
  std::vector<SCcPpToken> tokens; // from "{" to the closing "}", with line markers
  int32_t alignment;
  SCcSection* section;
  bool emitted;
  std::string fileName; // where the body was read, for its messages
};
std::vector<SInlineBody> s_inlineBodies;

// The input's line and the token's flags as they stand now: what a message or a line record
// read, so that the replay gives them the same.
int64_t LinePlace()
{
  return (gCcInput ? int64_t(gCcInput->line) : 0) | (int64_t(gCcTokenFlags & (kCcTokFlagBol | kCcTokFlagBof)) << 32);
}

// Messages name the file the input reads; a kept body's name it while it is generated.
void SetInputName(const std::string& name)
{
  if (!gCcInput)
    return;
  gCcInput->fileName[0] = '\0';
  Cc_StrCat(gCcInput->fileName, sizeof gCcInput->fileName, name.c_str());
}

void KeepInlineBody(SCcSym* sym, const SCcDeclAttr& attr)
{
  SInlineBody body = {sym, {}, AlignmentOf(attr, 1), attr.section ? attr.section : gCcTextSection, false,
                      gCcInput ? gCcInput->fileName : ""};
  int32_t depth = 0;
  int64_t place = -1;
  do
  {
    if (gCcToken == kCcTokEof)
      Cc_Error("unexpected end of file");
    if (LinePlace() != place)
    {
      place = LinePlace();
      SCcPpToken marker;
      marker.code = kCcTokLineNum;
      marker.value.i = place;
      body.tokens.push_back(marker);
    }
    if (gCcToken == '{')
      ++depth;
    else if (gCcToken == '}')
      --depth;
    body.tokens.push_back(CcPp_CurrentToken());
    CcPp_NextConverted();
  } while (depth > 0);
  s_inlineBodies.push_back(std::move(body));
}

void FunctionDefinition(int32_t token, const SCcType& type, const SCcDeclAttr& attr, uint16_t mode)
{
  if (mode != kCcDeclFile)
    Cc_Error("cannot use local functions");
  for (const SCcSym* param = type.ref->next; param; param = param->next)
  {
    if ((param->token & ~kCcSymFieldBit) == 0)
      CcLex_Expect("identifier");
  }
  SCcType definition = type;
  const bool keptInline = (type.word & kCcStorageInline) && (type.word & (kCcStorageStatic | kCcStorageExtern));
  definition.word &= ~kCcStorageExtern;
  if (keptInline)
    definition.word |= kCcStorageStatic; // extern inline is static inline here
  SCcSym* sym = CcSym_External(token, &definition, 0, &attr);
  if (sym->type.ref != type.ref)
    sym->type.ref = type.ref; // the definition's parameter names are the ones the body uses
  if (keptInline)
  {
    KeepInlineBody(sym, attr);
    return;
  }
  CcParse_FunctionBody(sym, attr.section ? attr.section : gCcTextSection, AlignmentOf(attr, 1));
}

// int f(a, b) int a; char *b; { ... }: the declarations between the head and the body give the
// listed parameters their types; a parameter never declared is int.
void OldStyleParameters(SCcSym* prototype)
{
  SCcType base;
  SCcDeclAttr attr = {};
  while (CcParse_BaseType(&base, &attr))
  {
    for (;;)
    {
      SCcType type = base;
      int32_t token = 0;
      CcParse_Declarator(&type, &token, false);
      SCcSym* param = prototype->next;
      while (param && (param->token & ~kCcSymFieldBit) != token)
        param = param->next;
      if (!param)
        Cc_Error("declaration for parameter '%s' but no such parameter", CcSym_Name(token));
      if (type.word & kCcStorageMask)
        Cc_Error("storage class specified for '%s'", CcSym_Name(token));
      if (param->type.word != kCcTypeVoid || param->type.ref)
        Cc_Error("redefinition of parameter '%s'", CcSym_Name(token));
      if (type.word & kCcTypeArray)
      {
        type = type.ref->type;
        CcType_MakePointer(&type);
      }
      else if (IsFunction(type))
        CcType_MakePointer(&type);
      param->type = type;
      if (gCcToken != ',')
        break;
      CcPp_NextConverted();
    }
    CcParse_Skip(';');
  }
  int32_t words = 0;
  for (SCcSym* param = prototype->next; param; param = param->next)
  {
    if (param->type.word == kCcTypeVoid && !param->type.ref)
      param->type = kCcIntType;
    int32_t align = 4;
    words += (CcType_Size(&param->type, &align) + 3) / 4;
  }
  prototype->funcAttr = CcFunc_Attr(CcFunc_CallConv(prototype->funcAttr), kCcFuncOld, words);
}

// One declarator and what it declares; true when it was a function definition, which ends the
// declaration.
bool Declarator(const SCcType& base, const SCcDeclAttr& baseAttr, uint16_t mode)
{
  SCcType type = base;
  SCcDeclAttr attr = baseAttr;
  int32_t token = 0;
  CcParse_Declarator(&type, &token, false);
  if (IsFunction(type) && mode == kCcDeclFile && CcFunc_Type(type.ref->funcAttr) == kCcFuncOld)
    OldStyleParameters(type.ref);
  if (gCcToken >= kCcKwAsm && gCcToken <= kCcKwAsm + 2)
  {
    attr.asmLabel = CcParse_AsmLabel();
    if (gCcToken == '{')
      CcLex_Expect("';'");
  }
  CcParse_Attributes(&attr);
  CcParse_ApplyMode(&type, attr); // typedef int di __attribute__((mode(DI)));
  if (attr.attrs & (kCcAttrDllImport | kCcAttrDllExport))
  {
    if (type.word & (kCcStorageStatic | kCcStorageTypedef))
      Cc_Error("cannot have dll linkage with static or typedef");
    // An imported function is reached through the linker's thunk; an imported object is
    // declared here and defined in the other module.
    if (attr.attrs & kCcAttrDllImport)
    {
      if (IsFunction(type))
        attr.attrs &= uint16_t(~kCcAttrDllImport);
      else
        type.word |= kCcStorageExtern;
    }
  }
  if (IsFunction(type) && (attr.funcAttr & kCcAttrConventionSet))
    type.ref->funcAttr = (type.ref->funcAttr & ~7u) | (attr.funcAttr & 7u);
  const int32_t storage = type.word & kCcStorageMask;
  if (IsFunction(type) && (storage & kCcStorageStatic) && mode != kCcDeclFile)
    Cc_Error("function without file scope cannot be static");
  if (gCcToken == '{')
  {
    if (!IsFunction(type))
      CcLex_Expect("function definition");
    FunctionDefinition(token, type, attr, mode);
    return true;
  }
  if (storage & kCcStorageTypedef)
  {
    const SCcSym* old = CcSym_Find(token);
    if (old && old->scope == gCcScopeLevel && (old->type.word & kCcStorageTypedef))
    {
      if (!CcType_Compatible(&old->type, &type))
        Cc_Error("incompatible redefinition of '%s'", CcSym_Name(token));
      return false;
    }
    CcSym_Push(token, &type, 0, 0);
    return false;
  }
  if (CcType_Basic(type.word) == kCcTypeVoid && !IsArray(type) && !(storage & kCcStorageExtern))
    Cc_Error("declaration of void object");
  if (IsFunction(type) || ((storage & kCcStorageExtern) && gCcToken != '='))
  {
    const uint16_t lvalue = IsFunction(type) || IsArray(type) ? 0 : CcParse_LvalueFlags(type.word);
    if (mode != kCcDeclFile && !IsFunction(type) && CcSym_Find(token) &&
        CcSym_Find(token)->scope == gCcScopeLevel)
      Cc_Error("redeclaration of '%s'", CcSym_Name(token));
    // A function declared without its body is external until a definition comes.
    if (IsFunction(type))
      type.word |= kCcStorageExtern;
    SCcSym* sym = CcSym_External(token, &type, lvalue, &attr);
    if (attr.aliasTarget)
      s_aliases.push_back({sym, CcSym_MakeAlias(sym, attr.aliasTarget), attr.aliasTarget});
    return false;
  }
  if (mode == kCcDeclFile || (storage & kCcStorageStatic))
    StaticObject(token, type, attr, mode == kCcDeclFile);
  else
    FrameObject(token, type, attr);
  return false;
}
} // namespace

int32_t CcParse_Declarations(uint16_t mode, bool forInit)
{
  int32_t parsed = 0;
  for (;;)
  {
    if (gCcToken == kCcKwStaticAssert)
    {
      StaticAssert();
      parsed = 1;
      continue;
    }
    SCcType base;
    SCcDeclAttr attr = {};
    if (!CcParse_BaseType(&base, &attr))
    {
      if (forInit || mode != kCcDeclFile)
        return parsed;
      if (gCcToken == ';')
      {
        CcPp_NextConverted();
        continue;
      }
      if (gCcToken == kCcTokEof)
        return parsed;
      if (gCcToken >= kCcKwAsm && gCcToken <= kCcKwAsm + 2)
        Cc_Error("inline asm() not supported");
      if (gCcToken < kCcFirstName)
        CcLex_Expect("declaration");
      base = kCcIntType; // implicit int at file scope
    }
    parsed = 1;
    if (gCcToken == ';')
    {
      CcPp_NextConverted();
      continue;
    }
    bool definition = false;
    for (;;)
    {
      definition = Declarator(base, attr, mode);
      if (definition || gCcToken != ',')
        break;
      CcPp_NextConverted();
    }
    if (definition)
      continue;
    if (forInit)
      return 1;
    CcParse_Skip(';');
    if (mode != kCcDeclFile)
      return 1;
  }
}

void CcParse_FunctionBody(SCcSym* function, SCcSection* text, int32_t alignment)
{
  gCcNoCode = 0;
  gCcCurTextSection = text;
  gCcCodePos = int32_t(text->dataOffset);
  // An aligned function starts after no-op bytes, in a section at least as aligned.
  while (gCcCodePos % alignment)
    CcGen_EmitByte(0x90);
  if (text->alignment < alignment)
    text->alignment = alignment;
  const int32_t start = gCcCodePos;
  CcSym_EmitObjectSymbol(function, text->number, uint32_t(start), 0, true);
  // The name text is copied: the lexer's token text is only valid until its next use.
  static std::string s_name;
  s_name = CcSym_Name(function->token);
  gCcFuncName = s_name.c_str();
  gCcVlaSpSlot = -1;
  gCcVlaSpRootSlot = -1;
  Cc_DebugBeginFunction(gCcState, function);
  SCcSym* mark = gCcLocalStack;
  CcSym_PushRaw(&gCcLocalStack, kCcSymFieldBit, 0, 0);
  gCcScopeLevel = 1;
  CcGen_Prologue(&function->type);
  gCcScopeLevel = 1;
  gCcReturnChain = 0;
  gCcTempLocalCount = 0;
  CcParse_Statement(nullptr, nullptr);
  const SCcType& result = function->type.ref->type;
  if (CcType_Basic(result.word) == kCcTypeInt && std::strcmp(gCcFuncName, "main") == 0)
  {
    // Falling off the end of main returns 0.
    CcVal_PushInt(0);
    CcVal_ToReg(kCcRcEax);
    --gCcValueTop;
  }
  CcGen_PatchChainHere(gCcReturnChain);
  CcGen_Epilogue();
  text->dataOffset = uint32_t(gCcCodePos);
  CcSym_PopLabels(&gCcGlobalLabelStack, nullptr, false);
  CcSym_Pop(&gCcLocalStack, mark, false);
  gCcLocalStack = mark;
  gCcScopeLevel = 0;
  CcSym_EmitObjectSymbol(function, text->number, uint32_t(start), uint32_t(gCcCodePos - start), true);
  gCcCurTextSection = nullptr;
  gCcFuncName = "";
  gCcFuncReturnType = {};
  gCcFuncVariadic = 0;
  gCcCodePos = 0;
  gCcNoCode = kNoCodeOutsideFunctions;
  if (CcVal_Depth() != 0)
    Cc_Error("internal compiler error: vstack leak (%d)", CcVal_Depth());
}

void CcParse_ResetAliases()
{
  s_aliases.clear();
  s_inlineBodies.clear();
}

void CcParse_EmitInlineFunctions()
{
  // An emitted body may reference other kept functions: passes go on until one emits nothing.
  const int32_t line = gCcInput ? gCcInput->line : 0;
  const int32_t flags = gCcTokenFlags;
  const std::string fileName = gCcInput ? gCcInput->fileName : "";
  bool emitted = true;
  while (emitted)
  {
    emitted = false;
    for (size_t i = 0; i < s_inlineBodies.size(); ++i)
    {
      if (s_inlineBodies[i].emitted || s_inlineBodies[i].sym->value == 0)
        continue;
      s_inlineBodies[i].emitted = true;
      emitted = true;
      SCcSym* sym = s_inlineBodies[i].sym;
      sym->type.word &= ~kCcStorageInline;
      // A copy: the body's generation may keep more bodies, which can move the list.
      std::vector<SCcPpToken> tokens = s_inlineBodies[i].tokens;
      SCcPpToken end;
      end.code = kCcTokEof;
      tokens.push_back(end);
      const int32_t alignment = s_inlineBodies[i].alignment;
      SCcSection* section = s_inlineBodies[i].section;
      SetInputName(s_inlineBodies[i].fileName);
      const size_t mark = CcPp_BeginReplay(std::move(tokens));
      CcPp_NextConverted();
      CcParse_FunctionBody(sym, section, alignment);
      CcPp_EndReplay(mark);
    }
  }
  if (gCcInput)
    gCcInput->line = line;
  SetInputName(fileName);
  gCcTokenFlags = flags;
}

// C types and the symbol records of every namespace: the type word, the one symbol record, the
// symbol stacks with their scopes and labels, and the object symbols that C symbols get.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/script_compiler/zorv_cc.h"

// The type word.
inline constexpr int32_t kCcTypeBasicMask = 0x000F;
inline constexpr int32_t kCcTypeVoid = 0;
inline constexpr int32_t kCcTypeByte = 1;
inline constexpr int32_t kCcTypeShort = 2;
inline constexpr int32_t kCcTypeInt = 3;
inline constexpr int32_t kCcTypeLLong = 4;
inline constexpr int32_t kCcTypePtr = 5;
inline constexpr int32_t kCcTypeFunc = 6;
inline constexpr int32_t kCcTypeStruct = 7;
inline constexpr int32_t kCcTypeFloat = 8;
inline constexpr int32_t kCcTypeDouble = 9;
inline constexpr int32_t kCcTypeLDouble = 10;
inline constexpr int32_t kCcTypeBool = 11;
inline constexpr int32_t kCcTypeQLong = 13;
inline constexpr int32_t kCcTypeQFloat = 14;
inline constexpr int32_t kCcTypeUnsigned = 0x0010;
inline constexpr int32_t kCcTypeDefSign = 0x0020;
inline constexpr int32_t kCcTypeArray = 0x0040;
inline constexpr int32_t kCcTypeBitfield = 0x0080;
inline constexpr int32_t kCcTypeConst = 0x0100;
inline constexpr int32_t kCcTypeVolatile = 0x0200;
inline constexpr int32_t kCcTypeVla = 0x0400;
inline constexpr int32_t kCcTypeLong = 0x0800;
inline constexpr int32_t kCcStorageExtern = 0x1000;
inline constexpr int32_t kCcStorageStatic = 0x2000;
inline constexpr int32_t kCcStorageTypedef = 0x4000;
inline constexpr int32_t kCcStorageInline = 0x8000;
inline constexpr int32_t kCcStorageMask = 0xF000;
inline constexpr int32_t kCcTypeUnion = (1 << 20) | kCcTypeStruct;
inline constexpr int32_t kCcTypeEnum = 2 << 20;
inline constexpr int32_t kCcTypeEnumValue = 3 << 20;
inline constexpr int32_t kCcTypeStructMask = int32_t(0xFFF00080u);
inline constexpr int32_t kCcTypeCompareMask = 0x000F0F7F;
inline constexpr int32_t kCcTypeCompareUnqualifiedMask = 0x000F0C7F;
inline constexpr int32_t kCcTypeAsmSymbol = kCcTypeVoid | kCcTypeUnsigned;
inline constexpr int32_t kCcTypeKindShift = 20;

// Symbol tokens.
inline constexpr int32_t kCcSymTagBit = 0x40000000;
inline constexpr int32_t kCcSymFieldBit = 0x20000000;
inline constexpr int32_t kCcSymFirstAnon = 0x10000000;

// Value locations a symbol is given (the full set belongs to the value stack).
inline constexpr uint16_t kCcLocConst = 0x0030;
inline constexpr uint16_t kCcLocLocal = 0x0032;
inline constexpr uint16_t kCcLocLvalue = 0x0100;
inline constexpr uint16_t kCcLocSym = 0x0200;
inline constexpr uint16_t kCcLocGlobal = kCcLocConst | kCcLocSym;

// Label states, held in a label's location.
inline constexpr uint16_t kCcLabelDefined = 0;
inline constexpr uint16_t kCcLabelForward = 1;
inline constexpr uint16_t kCcLabelDeclared = 2;

// Symbol attribute bits.
inline constexpr uint16_t kCcAttrAlignedMask = 0x001F;
inline constexpr uint16_t kCcAttrPacked = 0x0020;
inline constexpr uint16_t kCcAttrWeak = 0x0040;
inline constexpr uint16_t kCcAttrVisibilityMask = 0x0180;
inline constexpr int32_t kCcAttrVisibilityShift = 7;
inline constexpr uint16_t kCcAttrDllExport = 0x0200;
inline constexpr uint16_t kCcAttrNoDecorate = 0x0400;
inline constexpr uint16_t kCcAttrDllImport = 0x0800;

// Function attributes: calling convention, prototype kind and argument words.
inline constexpr int32_t kCcCallCdecl = 0;
inline constexpr int32_t kCcCallStdcall = 1;
inline constexpr int32_t kCcCallRegparm1 = 2;
inline constexpr int32_t kCcCallRegparm2 = 3;
inline constexpr int32_t kCcCallRegparm3 = 4;
inline constexpr int32_t kCcCallFastcall = 5;
inline constexpr int32_t kCcFuncNew = 1;
inline constexpr int32_t kCcFuncOld = 2;
inline constexpr int32_t kCcFuncEllipsis = 3;

inline int32_t CcFunc_CallConv(uint32_t funcAttr)
{
  return int32_t(funcAttr & 7);
}
inline int32_t CcFunc_Type(uint32_t funcAttr)
{
  return int32_t((funcAttr >> 3) & 3);
}
inline int32_t CcFunc_ArgWords(uint32_t funcAttr)
{
  return int32_t((funcAttr >> 5) & 0xFF);
}
inline uint32_t CcFunc_Attr(int32_t callConv, int32_t funcType, int32_t argWords)
{
  return uint32_t(callConv & 7) | (uint32_t(funcType & 3) << 3) | (uint32_t(argWords & 0xFF) << 5);
}

struct SCcSym;

/// A C type: the type word and the symbol that describes the rest (tag, holder or prototype).
struct SCcType
{
  int32_t word;
  SCcSym* ref;
};

/// One record for every kind of symbol: objects, functions, tags, labels, members, parameters,
/// type holders and cleanup entries. The unions overlay fields no one kind uses together.
struct SCcSym
{
  int32_t token;
  uint16_t location;
  uint16_t attrs;
  union
  {
    int32_t value;
    int64_t enumValue;
    void* macroBody;
    SCcSym* nextCleanup;
  };
  union
  {
    int32_t aux;
    int32_t scope;
    int32_t labelPos;
    uint32_t funcAttr;
    int32_t bitfieldAccess;
  };
  SCcType type;
  union
  {
    SCcSym* next;
    int32_t asmLabel;
    void* cleanupState;
  };
  SCcSym* prev;
  SCcSym* prevSameToken;
};

/// The attributes of one declaration, as the declaration reader gathers them.
struct SCcDeclAttr
{
  uint16_t attrs;
  uint32_t funcAttr;
  SCcSection* section;
  SCcSym* cleanupFunc;
  int32_t aliasTarget;
  int32_t asmLabel;
  uint8_t mode;
};

inline constexpr int32_t kCcSymBlockRecords = 146;

// The symbol stacks of one compile (tops; null when empty).
extern SCcSym* gCcGlobalStack;
extern SCcSym* gCcLocalStack;
extern SCcSym* gCcGlobalLabelStack;
extern SCcSym* gCcLocalLabelStack;
extern SCcSym* gCcAllCleanups;
extern SCcSym* gCcCleanups;
extern int32_t gCcCleanupDepth;
extern int32_t gCcScopeLevel;
extern int32_t gCcAnonCounter;

// The standard types of the unit.
extern SCcType kCcIntType;
extern SCcType kCcCharPointerType;
extern SCcType kCcSizeType;
extern SCcType kCcPtrdiffType;
extern SCcType kCcOldFuncType;

// Generator words the declarations share with the code generator.
extern int32_t gCcNoCode;
extern int32_t gCcConstWanted;
/// Above 0 while an operand that is never evaluated is parsed (the decided side of && or ||,
/// the arm ?: does not choose): a constant division by zero there is no error.
extern int32_t gCcUnevaluated;
/// Above 0 while a #if or #elif line is evaluated.
extern int32_t gCcPpCondition;
extern const char* gCcFuncName;
/// The text section code goes to (null outside functions).
extern SCcSection* gCcCurTextSection;

/// Frees every symbol block and empties the stacks (state tidy).
void CcSym_FreeAll();
/// Records in use (taken from the pool and not given back); for tests.
int32_t CcSym_LiveCount();

SCcSym* CcSym_PushRaw(SCcSym** stack, int32_t token, int32_t typeWord, int32_t value);
SCcSym* CcSym_Push(int32_t token, const SCcType* type, uint16_t location, int32_t value);
SCcSym* CcSym_Find(int32_t token);
SCcSym* CcSym_FindTag(int32_t token);
SCcSym* CcSym_FindLabel(int32_t token);
void CcSym_Pop(SCcSym** stack, SCcSym* mark, bool keep);
/// A label in the given state on a label stack, entered in the token's label slot.
SCcSym* CcSym_PushLabel(SCcSym** stack, int32_t token, uint16_t state);
void CcSym_PopLabels(SCcSym** stack, SCcSym* mark, bool keep);
/// A cleanup entry for variable calling function; it becomes the head of gCcCleanups.
SCcSym* CcSym_PushCleanup(SCcSym* variable, SCcSym* function);
void CcSym_ResetLocalScope();
/// Pops every stack of the unit, labels without their checks (also after a fatal error).
void CcSym_EndUnit();
/// The token's text without the tag bit, for messages.
const char* CcSym_Name(int32_t token);

int32_t CcType_Size(const SCcType* type, int32_t* outAlign);
void CcType_MakePointer(SCcType* type);
bool CcType_Compare(const SCcType* a, const SCcType* b, bool ignoreQualifiers);
bool CcType_Compatible(const SCcType* a, const SCcType* b);
bool CcType_CompatibleUnqualified(const SCcType* a, const SCcType* b);
/// The C text of a type; varName null: none. Cut to bufSize (256 in messages).
void CcType_ToString(char* buf, size_t bufSize, const SCcType* type, const char* varName);
/// The pointed-to or element type.
inline SCcType* CcType_Pointed(const SCcType* type)
{
  return &type->ref->type;
}

// Object symbols of C symbols.
void CcSym_EmitObjectSymbol(SCcSym* sym, int32_t sectionNumber, uint32_t value, uint32_t size, bool mayDecorate);
/// sym names the same place as the file-scope symbol targetToken, which must already be
/// defined (else "unsupported forward __alias__ attribute"). Returns the target.
const SCcSym* CcSym_MakeAlias(SCcSym* sym, int32_t targetToken);
void CcSym_UpdateObjectSymbol(SCcSym* sym);
void CcSym_AddReloc(SCcSection* section, SCcSym* sym, uint32_t offset, int32_t relocType);
SCcSym* CcSym_ExternalGlobal(int32_t token, const SCcType* type);
SCcSym* CcSym_External(int32_t token, const SCcType* type, uint16_t location, const SCcDeclAttr* declAttr);
void CcSym_PatchStorage(SCcSym* sym, const SCcDeclAttr* declAttr, const SCcType* type);
void CcSym_PatchType(SCcSym* sym, const SCcType* type);
void CcSym_MergeAttrs(uint16_t* attrs, uint16_t newAttrs);

// The unit.
/// The standard types of a unit, their holders pushed on the current stack.
void CcSym_BuildStandardTypes();
/// Compiles the open source file as one unit; 0 (errors leave through the recovery point).
int32_t Cc_GenerateUnit(SCcState* state);
void Cc_DebugBeginUnit(SCcState* state);
void Cc_DebugBeginFunction(SCcState* state, SCcSym* sym);
/// A line record at a statement's start, when the line or the code offset moved since the last.
void Cc_DebugLine(SCcState* state);
void Cc_DebugEndUnit(SCcState* state);

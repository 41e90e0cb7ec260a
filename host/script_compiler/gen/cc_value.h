// The value stack of the one-pass code generator, its register allocation, and the i386 back end
// that turns stack entries into machine code in the current text section.
#pragma once

#include <cstdint>

#include "host/script_compiler/gen/cc_sym.h"
#include "host/script_compiler/input/cc_lex.h"

// Locations: registers below 0x30, the other kinds from 0x30 on.
inline constexpr uint16_t kCcLocMask = 0x003F;
inline constexpr uint16_t kCcRegEax = 0;
inline constexpr uint16_t kCcRegEcx = 1;
inline constexpr uint16_t kCcRegEdx = 2;
inline constexpr uint16_t kCcRegEbx = 3;
inline constexpr uint16_t kCcRegSt0 = 4;
inline constexpr uint16_t kCcLocLLocal = 0x0031;
inline constexpr uint16_t kCcLocCmp = 0x0033;
inline constexpr uint16_t kCcLocJmp = 0x0034;
inline constexpr uint16_t kCcLocJmpInv = 0x0035;
inline constexpr uint16_t kCcLocMustCast = 0x0400;
inline constexpr uint16_t kCcLocLvalByte = 0x1000;
inline constexpr uint16_t kCcLocLvalShort = 0x2000;
inline constexpr uint16_t kCcLocLvalUnsigned = 0x4000;
inline constexpr uint16_t kCcLocLvalWidthMask = kCcLocLvalByte | kCcLocLvalShort | kCcLocLvalUnsigned;
inline constexpr uint16_t kCcLocBounded = 0x8000;

// Register classes.
inline constexpr int32_t kCcRcInt = 0x01;
inline constexpr int32_t kCcRcFloat = 0x02;
inline constexpr int32_t kCcRcEax = 0x04;
inline constexpr int32_t kCcRcSt0 = 0x08;
inline constexpr int32_t kCcRcEcx = 0x10;
inline constexpr int32_t kCcRcEdx = 0x20;
inline constexpr int32_t kCcRegCount = 5;
extern const int32_t kCcRegClasses[kCcRegCount];

// Operator codes beyond the token codes of the lexer.
inline constexpr int32_t kCcOpShr = 0xC9;
inline constexpr int32_t kCcOpUDiv = 0xB0;
inline constexpr int32_t kCcOpUMod = 0xB1;
inline constexpr int32_t kCcOpPDiv = 0xB2;
inline constexpr int32_t kCcOpUMull = 0xC2;
inline constexpr int32_t kCcOpAddC1 = 0xC3;
inline constexpr int32_t kCcOpAddC2 = 0xC4;
inline constexpr int32_t kCcOpSubC1 = 0xC5;
inline constexpr int32_t kCcOpSubC2 = 0xC6;
inline constexpr int32_t kCcOpULt = 0x92;
inline constexpr int32_t kCcOpUGe = 0x93;
inline constexpr int32_t kCcOpULe = 0x96;
inline constexpr int32_t kCcOpUGt = 0x97;

inline constexpr int32_t kCcValueStackSize = 256;
inline constexpr int32_t kCcTempLocalSlots = 4;

/// One value-stack entry.
struct SCcValue
{
  SCcType type;
  uint16_t location;
  uint16_t location2;
  SCcConstValue constant;
  SCcSym* sym;
};

struct SCcTempLocal
{
  int32_t offset;
  int16_t size;
  int16_t align;
};

/// Index 0 is the sentinel below the first entry.
extern SCcValue gCcValueStack[kCcValueStackSize + 1];
extern SCcValue* gCcValueTop;
extern int32_t gCcCodePos;
extern int32_t gCcFrameOffset;
extern SCcTempLocal gCcTempLocals[kCcTempLocalSlots];
extern int32_t gCcTempLocalCount;
// The function being generated.
extern int32_t gCcFuncPrologPos;
extern SCcType gCcFuncReturnType;
extern int32_t gCcFuncVariadic;
extern int32_t gCcFuncRetPtrOffset;
extern int32_t gCcFuncPopBytes;
extern int32_t gCcVlasInScope;
extern int32_t gCcVlaSpSlot;
extern int32_t gCcVlaSpRootSlot;

/// A constant with no symbol and not an lvalue.
inline bool CcVal_IsPlainConstant(const SCcValue* entry)
{
  return (entry->location & (kCcLocMask | kCcLocLvalue | kCcLocSym)) == kCcLocConst;
}

/// Empties the stack (unit start).
void CcVal_Reset();
int32_t CcVal_Depth();
/// The location bits of an lvalue of this type.
uint16_t CcVal_LvalueBits(int32_t typeWord);
bool CcType_IsFloat(int32_t typeWord);

void CcVal_Push(const SCcType* type, uint16_t location, const SCcConstValue* constant);
void CcVal_PushInt(int32_t value);
void CcVal_PushSize(uint32_t value);
void CcVal_PushConst64(int32_t basicType, int64_t value);
void CcVal_Set(const SCcType* type, uint16_t location, int64_t value);
void CcVal_PushSymbol(const SCcType* type, SCcSym* sym);
void CcVal_PushGlobalSym(const SCcType* type, int32_t token);
void CcVal_PushDataRef(const SCcType* type, SCcSection* section, uint32_t offset, uint32_t size);
void CcVal_PushCopy(const SCcValue* entry);
void CcVal_Dup();
void CcVal_Pop();
void CcVal_Swap();
void CcVal_RotateDown(int32_t n);
void CcVal_RotateUp(int32_t n);

int32_t CcVal_GetReg(int32_t regClass);
void CcVal_SaveReg(int32_t reg);
void CcVal_SaveRegUpstack(int32_t reg, int32_t n);
void CcVal_SaveRegs(int32_t n);
int32_t CcVal_ToReg(int32_t regClass);
void CcVal_ToReg2(int32_t class1, int32_t class2);
void CcVal_AddressOf();
void CcVal_SplitLong();
void CcVal_JoinLong(int32_t typeWord);
/// Pushes a copy of the top value held in registers of its own (a 64-bit value in two).
void CcVal_DupInReg();
/// The access type of a bit-field entry (-1 declared type, a basic type, or kCcTypeStruct for
/// byte-wise access; 0 without a holder); a basic access type becomes the entry's own.
int32_t CcVal_AdjustBitfield(SCcValue* entry);
/// Reads a bit-field byte by byte: the field lvalue on top becomes its value of the given type.
/// The bit-field lvalue on top becomes its value: int, unsigned int or 64-bit by its type.
void CcVal_BitfieldToValue();
void CcVal_LoadPackedBitfield(int32_t typeWord, int32_t pos, int32_t width);
/// Writes a bit-field byte by byte; stack: field lvalue, value (both popped).
void CcVal_StorePackedBitfield(int32_t pos, int32_t width);
/// The bit position and width a bit-field's type word carries.
inline int32_t CcType_BitPos(int32_t word)
{
  return (word >> 20) & 0x3F;
}
inline int32_t CcType_BitWidth(int32_t word)
{
  return int32_t(uint32_t(word) >> 26);
}

// The back end.
void CcGen_EmitByte(int32_t byte);
void CcGen_EmitOp(uint32_t op);
void CcGen_EmitWord32(uint32_t value);
int32_t CcGen_EmitOpAddr(uint32_t op, int32_t value);
void CcGen_EmitAddr32(uint16_t location, SCcSym* sym, int32_t value);
void CcGen_EmitModRm(int32_t regField, uint16_t location, SCcSym* sym, int32_t offset);
void CcGen_PatchChainTo(int32_t chain, int32_t target);
void CcGen_PatchChainHere(int32_t chain);
void CcGen_Load(int32_t reg, SCcValue* entry);
/// A value of a symbol imported from another module (dllimport), rewritten into spare to reach
/// the symbol through the address in its import slot (loaded into a register); any other value
/// is returned as it is.
SCcValue* CcPe_GetImport(SCcValue* value, SCcValue* spare);
/// An int lvalue in the frame slot at EBP + slot.
SCcValue CcVal_FrameInt(int32_t slot);
/// MOV reg, [EBP+slot]: the address an lvalue spilled there.
void CcGen_LoadSpilledAddress(int32_t reg, int32_t slot);
void CcGen_Store(int32_t reg, SCcValue* entry);
void CcGen_IntOp(int32_t op);
void CcGen_FloatOp(int32_t op);
void CcGen_IntToFloat(int32_t typeWord);
void CcGen_FloatToInt(int32_t typeWord);
void CcGen_CallOrJump(bool isJump);
void CcGen_FuncCall(int32_t argCount);
/// Which parameters travel in registers, decided one parameter at a time in declaration order as
/// gcc -m32 decides it (see cc_calls.cpp).
struct SCcRegParams
{
  int32_t convention;
  int32_t left; // register words still available
  int32_t next; // index of the next register in the convention's table
};
void CcGen_BeginRegisterParams(SCcRegParams* state, int32_t convention, bool variadic);
/// The registers the next parameter of this type arrives in (low word first) and their count;
/// 0 when it is passed on the stack.
int32_t CcGen_NextRegisterParam(SCcRegParams* state, const SCcType* type, int32_t registers[3]);
/// Whether a struct of this size comes back in EAX or EDX:EAX.
bool CcGen_StructInRegisters(int32_t size);
void CcGen_Prologue(const SCcType* funcType);
void CcGen_Epilogue();
void CcGen_AddSp(int32_t bytes);
void CcGen_VlaSaveSp(int32_t slot);
void CcGen_VlaRestoreSp();
void CcGen_VlaRestoreRootSp();
/// The array's byte size is the top entry (popped); slot receives ESP after the allocation.
void CcGen_VlaAlloc(int32_t slot);
int32_t CcGen_Jump(int32_t chain);
void CcGen_JumpTo(int32_t target);
int32_t CcGen_TestJump(int32_t invert, int32_t chain);
void CcGen_JumpToIfTrue(int32_t target);

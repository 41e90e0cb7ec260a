// Integer and x87 operators on the two top entries, and the conversions between integers and
// floating values.
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_value.h"

namespace
{
// Emits 32-bit x86 and x87 instructions for operators on the value stack. A binary operator pops
// one of the two top entries and leaves the other describing the result, which is in a register,
// in ST0 or in the processor flags. CcGen_IntOp dispatches to the ALU, shift and divide emitters;
// CcGen_FloatOp first arranges its operands so that one is in ST0. A comparison leaves only a
// condition in the entry, and the operator codes 0x92 to 0x9F double as the second opcode byte of
// SETcc. Conversions go through the machine stack or a run-time routine.
bool IsComparison(int32_t op)
{
  return op >= 0x92 && op <= 0x9F;
}

// The processor sign-extends a one-byte immediate, hence the signed range: 127 fits, but 128 would
// be read back as -128.
bool FitsIn8(int32_t value)
{
  return value >= -128 && value <= 127;
}

// The /digit of the ALU group for an operator; -1 when it is not one.
int32_t AluDigit(int32_t op)
{
  switch (op)
  {
  case '+':
  case kCcOpAddC1:
    return 0;
  case '|':
    return 1;
  case kCcOpAddC2:
    return 2;
  case kCcOpSubC2:
    return 3;
  case '&':
    return 4;
  case '-':
  case kCcOpSubC1:
    return 5;
  case '^':
    return 6;
  default:
    // Digit 7 is CMP, which sets the flags like a subtraction but leaves the register unchanged.
    return IsComparison(op) ? 7 : -1;
  }
}

// The digit selects the operation in both encodings. With a constant it sits in the middle field
// of the ModRM byte, so subtracting 5 from register 1 gives 83 E9 05; between registers it forms
// the opcode, 0x29 for digit 5.
void AluOp(int32_t op, int32_t digit)
{
  if (CcVal_IsPlainConstant(gCcValueTop))
  {
    CcVal_Swap();
    const int32_t reg = CcVal_ToReg(kCcRcInt);
    CcVal_Swap();
    const int32_t c = int32_t(gCcValueTop->constant.i);
    // INC and DEC do not touch the carry flag. kCcOpAddC1 and kCcOpSubC1 share digits 0 and 5 but
    // must keep the full form, since the high-word operation that follows reads their carry.
    if (c == 1 && digit == 0 && op == '+')
      CcGen_EmitByte(0x40 + reg); // INC
    else if (c == 1 && digit == 5 && op == '-')
      CcGen_EmitByte(0x48 + reg); // DEC
    else if (FitsIn8(c))
    {
      CcGen_EmitByte(0x83);
      CcGen_EmitByte(0xC0 + digit * 8 + reg);
      CcGen_EmitByte(c);
    }
    else
    {
      CcGen_EmitByte(0x81);
      CcGen_EmitByte(0xC0 + digit * 8 + reg);
      CcGen_EmitWord32(uint32_t(c));
    }
  }
  else
  {
    CcVal_ToReg2(kCcRcInt, kCcRcInt);
    const int32_t reg = gCcValueTop[-1].location & kCcLocMask;
    const int32_t from = gCcValueTop->location & kCcLocMask;
    CcGen_EmitByte(digit * 8 + 0x01);
    CcGen_EmitByte(0xC0 + reg + from * 8);
  }
  --gCcValueTop;
  if (IsComparison(op))
  {
    // From here the result exists only in the flags, so nothing emitted before they are read may
    // change them.
    gCcValueTop->location = kCcLocCmp;
    gCcValueTop->constant.i = op;
  }
}

void Shift(int32_t digit)
{
  if (CcVal_IsPlainConstant(gCcValueTop))
  {
    CcVal_Swap();
    const int32_t reg = CcVal_ToReg(kCcRcInt);
    CcVal_Swap();
    CcGen_EmitByte(0xC1);
    CcGen_EmitByte(0xC0 + digit * 8 + reg);
    // The processor also uses just the low five bits of CL, so constant and variable counts agree:
    // 33 shifts by 1.
    CcGen_EmitByte(int32_t(gCcValueTop->constant.i) & 31);
  }
  else
  {
    // A variable shift count can only be taken from CL.
    CcVal_ToReg2(kCcRcInt, kCcRcEcx);
    const int32_t reg = gCcValueTop[-1].location & kCcLocMask;
    CcGen_EmitByte(0xD3);
    CcGen_EmitByte(0xC0 + digit * 8 + reg);
  }
  --gCcValueTop;
}

// The instructions fix the registers: the dividend or first factor is in EAX, and EDX receives the
// remainder or the high half of the product.
void Divide(int32_t op)
{
  CcVal_ToReg2(kCcRcEax, kCcRcEcx);
  const int32_t divisor = gCcValueTop->location & kCcLocMask;
  --gCcValueTop;
  // EDX and EAX are both overwritten below, so other entries still living in them have to be saved
  // before any of it is emitted.
  CcVal_SaveReg(kCcRegEdx);
  CcVal_SaveRegUpstack(kCcRegEax, 1);
  if (op == kCcOpUMull)
  {
    CcGen_EmitByte(0xF7);
    CcGen_EmitByte(0xE0 + divisor); // MUL
    gCcValueTop->location = kCcRegEax;
    gCcValueTop->location2 = kCcRegEdx;
    return;
  }
  if (op == kCcOpUDiv || op == kCcOpUMod)
  {
    CcGen_EmitOp(0xD231); // XOR EDX, EDX
    CcGen_EmitByte(0xF7);
    CcGen_EmitByte(0xF0 + divisor); // DIV
  }
  else
  {
    // CDQ copies the sign of EAX through EDX. For -7 / 2 a zero EDX would make the dividend
    // 4294967289 instead.
    CcGen_EmitByte(0x99); // CDQ
    CcGen_EmitByte(0xF7);
    CcGen_EmitByte(0xF8 + divisor); // IDIV
  }
  gCcValueTop->location = (op == '%' || op == kCcOpUMod) ? kCcRegEdx : kCcRegEax;
}

// A routine of the run-time library with the value on top as its one argument.
void CallRoutine(const char* name)
{
  CcVal_PushGlobalSym(&kCcOldFuncType, CcLex_FindIdent(name, int32_t(std::strlen(name)))->token);
  // Puts the callee below its argument, the order in which CcGen_FuncCall gets them here.
  CcVal_Swap();
  CcGen_FuncCall(1);
}
} // namespace

void CcGen_IntOp(int32_t op)
{
  const int32_t digit = AluDigit(op);
  if (digit >= 0)
  {
    AluOp(op, digit);
    return;
  }
  switch (op)
  {
  case '*':
  {
    CcVal_ToReg2(kCcRcInt, kCcRcInt);
    const int32_t reg = gCcValueTop[-1].location & kCcLocMask;
    const int32_t from = gCcValueTop->location & kCcLocMask;
    --gCcValueTop;
    CcGen_EmitOp(0xAF0F);
    // IMUL names its destination in the middle ModRM field, the reverse of the ALU forms, so the
    // two registers trade places.
    CcGen_EmitByte(0xC0 + from + reg * 8);
    return;
  }
  case kCcTokShl:
    Shift(4);
    return;
  case kCcOpShr:
    Shift(5);
    return;
  case kCcTokSar:
    Shift(7);
    return;
  case '/':
  case '%':
  case kCcOpUDiv:
  case kCcOpUMod:
  case kCcOpPDiv:
  case kCcOpUMull:
    Divide(op);
    return;
  default:
    Cc_Error("internal compiler error: integer operator 0x%x", op);
  }
}

void CcGen_FloatOp(int32_t op)
{
  // x87 arithmetic has no immediate operands, so a constant must be loaded before it can take
  // part.
  auto isConstant = [](const SCcValue* entry) {
    return (entry->location & (kCcLocMask | kCcLocLvalue)) == kCcLocConst;
  };
  if (isConstant(gCcValueTop - 1))
  {
    CcVal_Swap();
    CcVal_ToReg(kCcRcFloat);
    CcVal_Swap();
  }
  if (isConstant(gCcValueTop))
    CcVal_ToReg(kCcRcFloat);
  // At least one operand must be in ST0.
  if ((gCcValueTop[-1].location & kCcLocLvalue) && (gCcValueTop->location & kCcLocLvalue))
  {
    CcVal_Swap();
    CcVal_ToReg(kCcRcFloat);
    CcVal_Swap();
  }
  bool swapped = false;
  // The register operand goes below and the memory operand on top; swapped remembers this for the
  // operators where order matters.
  if (gCcValueTop[-1].location & kCcLocLvalue)
  {
    CcVal_Swap();
    swapped = true;
  }
  if (IsComparison(op))
  {
    CcGen_Load(kCcRegSt0, gCcValueTop);
    CcVal_SaveReg(kCcRegEax); // FNSTSW writes AX
    // After the load ST0 holds the right operand and ST1 the left, unless swapped. The tests below
    // ask whether ST0 is greater, or not less, which answers < and <=; > and >= use the same tests
    // with the operands exchanged. Equality does not depend on order.
    if (op == kCcTokGe || op == kCcTokGt)
      swapped = !swapped;
    else if (op == kCcTokEq || op == kCcTokNe)
      swapped = false;
    if (swapped)
      CcGen_EmitOp(0xC9D9); // FXCH ST1
    CcGen_EmitOp((op == kCcTokEq || op == kCcTokNe) ? 0xE9DA : 0xD9DE); // FUCOMPP / FCOMPP
    CcGen_EmitOp(0xE0DF); // FNSTSW AX
    int32_t condition = kCcTokEq;
    if (op == kCcTokEq)
    {
      // In AH, 01h means less, 04h unordered and 40h equal. Equal operands leave exactly 40h,
      // while a NaN sets all three bits and so compares unequal.
      CcGen_EmitOp(0x45E480); // AND AH, 45h
      CcGen_EmitOp(0x40FC80); // CMP AH, 40h
    }
    else if (op == kCcTokNe)
    {
      CcGen_EmitOp(0x45E480);
      CcGen_EmitOp(0x40F480); // XOR AH, 40h
      condition = kCcTokNe;
    }
    else if (op == kCcTokGe || op == kCcTokLe)
      CcGen_EmitOp(0x05C4F6); // TEST AH, 05h
    else
      CcGen_EmitOp(0x45C4F6); // TEST AH, 45h
    --gCcValueTop;
    gCcValueTop->location = kCcLocCmp;
    gCcValueTop->constant.i = condition;
    return;
  }
  const bool isLong = (gCcValueTop->type.word & kCcTypeBasicMask) == kCcTypeLDouble;
  if (isLong)
  {
    CcGen_Load(kCcRegSt0, gCcValueTop);
    // The load pushed the other operand on top, so the roles of ST0 and the operand are reversed
    // for subtraction and division.
    swapped = !swapped;
  }
  int32_t digit = 0;
  if (op == '*')
    digit = 1;
  else if (op == '-')
    digit = swapped ? 5 : 4;
  else if (op == '/')
    digit = swapped ? 7 : 6;
  SCcValue* operand = gCcValueTop;
  if (isLong)
  {
    CcGen_EmitByte(0xDE);
    CcGen_EmitByte(0xC1 + digit * 8);
  }
  else
  {
    uint16_t location = operand->location;
    int32_t offset = int32_t(operand->constant.i);
    if ((location & kCcLocMask) == kCcLocLLocal)
    {
      // Reloading the address is an instruction of its own and has to be complete before the
      // opcode byte below.
      const int32_t reg = CcVal_GetReg(kCcRcInt);
      CcGen_LoadSpilledAddress(reg, offset);
      location = uint16_t(reg | kCcLocLvalue);
      offset = 0;
    }
    CcGen_EmitByte((operand->type.word & kCcTypeBasicMask) == kCcTypeDouble ? 0xDC : 0xD8);
    CcGen_EmitModRm(digit, location, operand->sym, offset);
  }
  --gCcValueTop;
}

void CcGen_IntToFloat(int32_t typeWord)
{
  const int32_t source = gCcValueTop->type.word;
  const int32_t basic = source & kCcTypeBasicMask;
  // FILD reads signed integers only, so values from 2^63 up would turn negative; a run-time
  // routine converts them.
  if (basic == kCcTypeLLong && (source & kCcTypeUnsigned))
  {
    const int32_t target = typeWord & kCcTypeBasicMask;
    CallRoutine(target == kCcTypeFloat ? "__floatundisf" : target == kCcTypeDouble ? "__floatundidf" : "__floatundixf");
    const SCcType result = {typeWord, nullptr};
    CcVal_Set(&result, kCcRegSt0, 0);
    return;
  }
  // FILD pushes onto the x87 stack, so a value already in ST0 is saved first.
  CcVal_SaveReg(kCcRegSt0);
  const int32_t reg = CcVal_ToReg(kCcRcInt);
  if (basic == kCcTypeLLong)
  {
    // The high word is pushed first so that the low word ends up at ESP, as a 64-bit operand in
    // memory requires.
    CcGen_EmitByte(0x50 + (gCcValueTop->location2 & kCcLocMask));
    CcGen_EmitByte(0x50 + reg);
    CcGen_EmitOp(0x242CDF);   // FILD QWORD [ESP]
    CcGen_EmitOp(0x08C483);   // ADD ESP, 8
  }
  else if ((source & (kCcTypeBasicMask | kCcTypeUnsigned)) == (kCcTypeInt | kCcTypeUnsigned))
  {
    // Read as a signed 32-bit integer, 4294967295 would become -1.
    CcGen_EmitByte(0x6A); // PUSH 0: the value as a non-negative 64-bit integer
    CcGen_EmitByte(0x00);
    CcGen_EmitByte(0x50 + reg);
    CcGen_EmitOp(0x242CDF);
    CcGen_EmitOp(0x08C483);
  }
  else
  {
    CcGen_EmitByte(0x50 + reg);
    CcGen_EmitOp(0x2404DB);   // FILD DWORD [ESP]
    CcGen_EmitOp(0x04C483);   // ADD ESP, 4
  }
  gCcValueTop->location = kCcRegSt0;
  gCcValueTop->location2 = kCcLocConst;
  gCcValueTop->type = {typeWord, nullptr};
}

// The result is a 64-bit integer in EDX:EAX whatever the target width. An unsigned 32-bit target
// can use the signed routine: 3000000000.0 fits in 64 signed bits and its low word is right.
void CcGen_FloatToInt(int32_t typeWord)
{
  const int32_t source = gCcValueTop->type.word & kCcTypeBasicMask;
  const bool toUnsigned64 = (typeWord & (kCcTypeBasicMask | kCcTypeUnsigned)) == (kCcTypeLLong | kCcTypeUnsigned);
  static const char* const kSigned[] = {"__fixsfdi", "__fixdfdi", "__fixxfdi"};
  static const char* const kUnsigned[] = {"__fixunssfdi", "__fixunsdfdi", "__fixunsxfdi"};
  const int32_t index = source == kCcTypeFloat ? 0 : source == kCcTypeDouble ? 1 : 2;
  CallRoutine(toUnsigned64 ? kUnsigned[index] : kSigned[index]);
  const SCcType result = {kCcTypeLLong | (toUnsigned64 ? kCcTypeUnsigned : 0), nullptr};
  CcVal_Set(&result, kCcRegEax, 0);
  gCcValueTop->location2 = kCcRegEdx;
}

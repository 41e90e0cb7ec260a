// Calls: arguments pushed last to first, register conventions popping their words, the call
// itself with its relocation, the caller's clean-up and the widening of narrow results.
#include <algorithm>
#include <vector>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"

namespace
{
constexpr int32_t kRelocPcRelative = 2;
constexpr int32_t kRegparmRegisters[3] = {kCcRegEax, kCcRegEdx, kCcRegEcx};
constexpr int32_t kFastcallRegisters[2] = {kCcRegEcx, kCcRegEdx};

// The prototype of a callee entry: a function, or a pointer to one.
const SCcSym* PrototypeOf(const SCcType* type)
{
  if ((type->word & kCcTypeBasicMask) == kCcTypePtr && type->ref)
    type = &type->ref->type;
  if ((type->word & kCcTypeBasicMask) == kCcTypeFunc)
    return type->ref;
  return nullptr;
}

// Pushes the top entry onto the machine stack and pops it from the value stack; its size there.
int32_t PushArgument()
{
  int32_t argBytes = 0;
  const int32_t word = gCcValueTop->type.word;
  const int32_t basic = word & kCcTypeBasicMask;
  if (basic == kCcTypeStruct)
  {
    // Room on the machine stack, then the struct assigned into it (a memmove call whose own
    // arguments go below the room).
    int32_t align = 1;
    const int32_t size = (CcType_Size(&gCcValueTop->type, &align) + 3) & ~3;
    CcGen_EmitOp(0xEC81); // SUB ESP, size
    CcGen_EmitWord32(uint32_t(size));
    const int32_t reg = CcVal_GetReg(kCcRcInt);
    CcGen_EmitByte(0x89); // MOV reg, ESP
    CcGen_EmitByte(0xE0 + reg);
    const SCcType type = gCcValueTop->type;
    CcVal_Set(&type, uint16_t(reg | kCcLocLvalue), 0);
    CcVal_Swap();
    CcOp_Store();
    argBytes += size;
  }
  else if (CcType_IsFloat(word))
  {
    CcVal_ToReg(kCcRcFloat);
    const int32_t size = basic == kCcTypeFloat ? 4 : basic == kCcTypeDouble ? 8 : 12;
    CcGen_EmitOp(0xEC81); // SUB ESP, size
    CcGen_EmitWord32(uint32_t(size));
    if (basic == kCcTypeFloat)
      CcGen_EmitWord32(0x00245CD9); // FSTP DWORD [ESP]
    else if (basic == kCcTypeDouble)
      CcGen_EmitWord32(0x00245CDD); // FSTP QWORD [ESP]
    else
      CcGen_EmitWord32(0x00247CDB); // FSTP TBYTE [ESP]
    argBytes += size;
  }
  else if (basic == kCcTypeLLong)
  {
    CcVal_ToReg(kCcRcInt);
    CcGen_EmitByte(0x50 + (gCcValueTop->location2 & kCcLocMask));
    CcGen_EmitByte(0x50 + (gCcValueTop->location & kCcLocMask));
    argBytes += 8;
  }
  else
  {
    const int32_t reg = CcVal_ToReg(kCcRcInt);
    CcGen_EmitByte(0x50 + reg);
    argBytes += 4;
  }
  --gCcValueTop; // its value is on the machine stack now
  return argBytes;
}

void WidenResult(const SCcValue* callee);
} // namespace

// Register parameters follow gcc -m32 so that calls work in both directions: every parameter
// that is not floating takes as many register words as it has 4-byte words, or, when fewer are
// left, goes on the stack and ends register passing for the rest of the list. Floating
// parameters always go on the stack and take no register. Variadic functions take none. Under
// fastcall only parameters of at most 4 bytes that are neither structs nor 64-bit travel in
// registers, but the others still use up the words they would have taken.
void CcGen_BeginRegisterParams(SCcRegParams* state, int32_t convention, bool variadic)
{
  state->convention = convention;
  state->next = 0;
  state->left = 0;
  if (variadic)
    return;
  if (convention >= kCcCallRegparm1 && convention <= kCcCallRegparm3)
    state->left = convention - kCcCallRegparm1 + 1;
  else if (convention == kCcCallFastcall)
    state->left = 2;
}

int32_t CcGen_NextRegisterParam(SCcRegParams* state, const SCcType* type, int32_t registers[3])
{
  const int32_t basic = type->word & kCcTypeBasicMask;
  if (state->left <= 0 || CcType_IsFloat(type->word))
    return 0;
  int32_t align = 1;
  const int32_t size = CcType_Size(type, &align);
  const int32_t words = (size + 3) / 4;
  if (size <= 0)
    return 0;
  if (words > state->left)
  {
    state->left = 0;
    return 0;
  }
  const int32_t first = state->next;
  state->next += words;
  state->left -= words;
  const bool fastcall = state->convention == kCcCallFastcall;
  if (fastcall && (basic == kCcTypeStruct || basic == kCcTypeLLong))
    return 0;
  for (int32_t i = 0; i < words; ++i)
    registers[i] = fastcall ? kFastcallRegisters[first + i] : kRegparmRegisters[first + i];
  return words;
}

bool CcGen_StructInRegisters(int32_t size)
{
  return size == 1 || size == 2 || size == 4 || size == 8;
}

void CcGen_AddSp(int32_t bytes)
{
  if (bytes >= -128 && bytes <= 127)
  {
    CcGen_EmitOp(0xC483);
    CcGen_EmitByte(bytes);
  }
  else
  {
    CcGen_EmitOp(0xC481);
    CcGen_EmitWord32(uint32_t(bytes));
  }
}

void CcGen_CallOrJump(bool isJump)
{
  SCcValue* callee = gCcValueTop;
  if ((callee->location & (kCcLocMask | kCcLocLvalue | kCcLocSym)) == (kCcLocConst | kCcLocSym))
  {
    CcSym_AddReloc(gCcCurTextSection, callee->sym, uint32_t(gCcCodePos + 1), kRelocPcRelative);
    CcGen_EmitByte(isJump ? 0xE9 : 0xE8);
    CcGen_EmitWord32(uint32_t(int32_t(callee->constant.i) - 4));
  }
  else
  {
    const int32_t reg = CcVal_ToReg(kCcRcInt);
    CcGen_EmitByte(0xFF);
    CcGen_EmitByte((isJump ? 0xE0 : 0xD0) + reg);
  }
  if (!isJump)
    WidenResult(callee);
}

namespace
{
// A char or short result comes back widened to the full register.
void WidenResult(const SCcValue* callee)
{
  const SCcSym* prototype = PrototypeOf(&callee->type);
  if (!prototype)
    return;
  const int32_t result = prototype->type.word;
  const int32_t basic = result & kCcTypeBasicMask;
  const bool isUnsigned = (result & kCcTypeUnsigned) != 0;
  if (basic == kCcTypeByte || basic == kCcTypeBool)
    CcGen_EmitOp(isUnsigned ? 0xC0B60F : 0xC0BE0F);
  else if (basic == kCcTypeShort)
    CcGen_EmitOp(isUnsigned ? 0xC0B70F : 0xC0BF0F);
}
} // namespace

void CcGen_FuncCall(int32_t argCount)
{
  if (argCount < 0 || argCount >= CcVal_Depth())
    Cc_Error("internal compiler error: call without its callee");
  const uint16_t topKind = gCcValueTop->location & kCcLocMask;
  if (topKind == kCcLocCmp || topKind == kCcLocJmp || topKind == kCcLocJmpInv)
    CcVal_ToReg(kCcRcInt); // the entries are reordered below, and flags may only be on top
  SCcValue* const args = gCcValueTop - argCount + 1;
  const SCcSym* prototype = PrototypeOf(&args[-1].type);
  const int32_t convention = prototype ? CcFunc_CallConv(prototype->funcAttr) : kCcCallCdecl;
  SCcRegParams place;
  CcGen_BeginRegisterParams(&place, convention, prototype && CcFunc_Type(prototype->funcAttr) == kCcFuncEllipsis);

  // Register arguments are pushed last, so that after all pushes they lie on top of the machine
  // stack in order and are popped into their registers; the stack arguments keep their order.
  int32_t popRegisters[3];
  int32_t popCount = 0;
  std::vector<SCcValue> inRegisters;
  std::vector<SCcValue> onStack;
  for (int32_t i = 0; i < argCount; ++i)
  {
    int32_t registers[3];
    const int32_t words = CcGen_NextRegisterParam(&place, &args[i].type, registers);
    for (int32_t w = 0; w < words; ++w)
      popRegisters[popCount++] = registers[w];
    (words ? inRegisters : onStack).push_back(args[i]);
  }
  std::copy(inRegisters.begin(), inRegisters.end(), args);
  std::copy(onStack.begin(), onStack.end(), args + inRegisters.size());

  int32_t argBytes = 0;
  for (int32_t i = 0; i < argCount; ++i)
    argBytes += PushArgument();
  CcVal_SaveRegs(0);
  const bool direct = (gCcValueTop->location & (kCcLocMask | kCcLocLvalue | kCcLocSym)) == (kCcLocConst | kCcLocSym);
  const bool throughSlot = popCount && !direct;
  if (throughSlot)
  {
    // The pops below fill the argument registers: the callee's address waits in a slot and the
    // call reads it from there.
    CcVal_SaveReg(CcVal_ToReg(kCcRcInt));
  }
  for (int32_t i = 0; i < popCount; ++i)
    CcGen_EmitByte(0x58 + popRegisters[i]); // POP reg: the first argument word is on top
  argBytes -= popCount * 4;
  if (throughSlot)
  {
    CcGen_EmitByte(0xFF); // CALL [EBP+slot]
    CcGen_EmitModRm(2, gCcValueTop->location, nullptr, int32_t(gCcValueTop->constant.i));
    WidenResult(gCcValueTop);
  }
  else
  {
    CcGen_CallOrJump(false);
  }
  if (argBytes && convention != kCcCallStdcall && convention != kCcCallFastcall)
    CcGen_AddSp(argBytes);
  --gCcValueTop; // the callee
}

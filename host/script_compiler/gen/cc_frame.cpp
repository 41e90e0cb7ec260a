// Function frames: the prologue reserved at the start and written at the end, parameters in
// their slots, the return, and the stack pointer around variable-length arrays.
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_value.h"

int32_t gCcFuncPrologPos = 0;
SCcType gCcFuncReturnType = {};
int32_t gCcFuncVariadic = 0;
int32_t gCcFuncRetPtrOffset = 0;
int32_t gCcFuncPopBytes = 0;
int32_t gCcVlasInScope = 0;
int32_t gCcVlaSpSlot = -1;
int32_t gCcVlaSpRootSlot = -1;

namespace
{
constexpr int32_t kPrologueBytes = 10;

bool ReturnsThroughPointer(const SCcType* result)
{
  if ((result->word & kCcTypeBasicMask) != kCcTypeStruct)
    return false;
  int32_t align = 1;
  return !CcGen_StructInRegisters(CcType_Size(result, &align));
}

// MOV [EBP+slot], reg.
void StoreToSlot(int32_t reg, int32_t slot)
{
  SCcValue target = CcVal_FrameInt(slot);
  CcGen_Store(reg, &target);
}

void MoveSp(int32_t opcode, int32_t slot)
{
  CcGen_EmitByte(opcode);
  if (slot >= -128 && slot <= 127)
  {
    CcGen_EmitByte(0x65);
    CcGen_EmitByte(slot);
  }
  else
  {
    CcGen_EmitByte(0xA5);
    CcGen_EmitWord32(uint32_t(slot));
  }
}
} // namespace

void CcGen_Prologue(const SCcType* funcType)
{
  const SCcSym* prototype = funcType->ref;
  gCcFrameOffset = 0;
  gCcFuncRetPtrOffset = 0;
  gCcCodePos += kPrologueBytes;
  gCcFuncPrologPos = gCcCodePos;
  gCcFuncReturnType = prototype->type;
  gCcFuncVariadic = CcFunc_Type(prototype->funcAttr) == kCcFuncEllipsis;
  const int32_t convention = CcFunc_CallConv(prototype->funcAttr);
  SCcRegParams place;
  CcGen_BeginRegisterParams(&place, convention, gCcFuncVariadic != 0);
  int32_t registers[3];
  int32_t address = 8;
  if (ReturnsThroughPointer(&gCcFuncReturnType))
  {
    // The caller pops the hidden pointer into the first register, as gcc does; here it is kept
    // in a slot and the visible parameters start at the second register.
    if (CcGen_NextRegisterParam(&place, &kCcCharPointerType, registers))
    {
      gCcFrameOffset -= 4;
      StoreToSlot(registers[0], gCcFrameOffset);
      gCcFuncRetPtrOffset = gCcFrameOffset;
    }
    else
    {
      gCcFuncRetPtrOffset = 8;
      address = 12;
    }
  }
  for (const SCcSym* param = prototype->next; param; param = param->next)
  {
    int32_t align = 4;
    const int32_t size = (CcType_Size(&param->type, &align) + 3) & ~3;
    int32_t offset;
    const int32_t words = CcGen_NextRegisterParam(&place, &param->type, registers);
    if (words)
    {
      // A value of several words keeps them in order in consecutive slots, low word first.
      gCcFrameOffset -= 4 * words;
      for (int32_t w = 0; w < words; ++w)
        StoreToSlot(registers[w], gCcFrameOffset + 4 * w);
      offset = gCcFrameOffset;
    }
    else
    {
      offset = address;
      address += size;
    }
    CcSym_Push(param->token & ~kCcSymFieldBit, &param->type,
               uint16_t(kCcLocLocal | CcVal_LvalueBits(param->type.word)), offset);
  }
  gCcFuncPopBytes = (convention == kCcCallStdcall || convention == kCcCallFastcall) ? address - 8 : 0;
}

void CcGen_Epilogue()
{
  if (gCcNoCode)
    return;
  const int32_t frame = (-gCcFrameOffset + 3) & -4;
  CcGen_EmitByte(0xC9); // LEAVE
  if (gCcFuncPopBytes == 0)
    CcGen_EmitByte(0xC3);
  else
  {
    CcGen_EmitByte(0xC2);
    CcGen_EmitByte(gCcFuncPopBytes & 0xFF);
    CcGen_EmitByte((gCcFuncPopBytes >> 8) & 0xFF);
  }
  const int32_t end = gCcCodePos;
  // No stack probe: every frame size gets the same ten bytes.
  gCcCodePos = gCcFuncPrologPos - kPrologueBytes;
  CcGen_EmitByte(0x55);   // PUSH EBP
  CcGen_EmitOp(0xE589);   // MOV EBP, ESP
  CcGen_EmitOp(0xEC81);   // SUB ESP, frame
  CcGen_EmitWord32(uint32_t(frame));
  CcGen_EmitByte(0x90);
  gCcCodePos = end;
}

void CcGen_VlaSaveSp(int32_t slot)
{
  MoveSp(0x89, slot);
}

void CcGen_VlaRestoreSp()
{
  if (gCcVlasInScope)
    MoveSp(0x8B, gCcVlaSpSlot);
}

void CcGen_VlaRestoreRootSp()
{
  if (gCcVlasInScope)
    MoveSp(0x8B, gCcVlaSpRootSlot);
}

void CcGen_VlaAlloc(int32_t slot)
{
  if (!gCcVlasInScope)
  {
    if (gCcVlaSpRootSlot == -1)
    {
      gCcFrameOffset = (gCcFrameOffset - 4) & -4;
      gCcVlaSpRootSlot = gCcFrameOffset;
    }
    CcGen_VlaSaveSp(gCcVlaSpRootSlot);
  }
  // alloca(size), cdecl: the routine leaves ESP at the new block after our ADD ESP, 4.
  static const char kAlloca[] = "alloca";
  CcVal_PushGlobalSym(&kCcOldFuncType, CcLex_FindIdent(kAlloca, int32_t(sizeof kAlloca - 1))->token);
  CcVal_Swap();
  CcGen_FuncCall(1);
  CcGen_VlaSaveSp(slot);
  gCcVlaSpSlot = slot;
  ++gCcVlasInScope;
}

// Loads and stores between registers and the places a value-stack entry describes, by width.
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_value.h"

namespace
{
// Turns a value-stack entry into the instruction that moves it to or from a register. CcGen_Load
// and CcGen_Store first let CcPe_GetImport replace an imported symbol by an access through its
// address, then resolve an address that was spilled to the frame, and only then write the opcode.
// That order matters because both steps may emit instructions of their own. These qualifier bits
// are masked off since they have no bearing on the width.
constexpr int32_t kWidthMask = ~(kCcTypeConst | kCcTypeVolatile | kCcTypeDefSign);

struct SMemoryOperand
{
  uint16_t location;
  int32_t offset;
};

// An lvalue whose address was spilled: the address comes back into an integer register first
// and the value is then the memory that register points at.
SMemoryOperand MemoryOperand(int32_t preferred, const SCcValue* entry)
{
  if ((entry->location & kCcLocMask) != kCcLocLLocal)
    return {entry->location, int32_t(entry->constant.i)};
  // A load may reuse its own destination for the address, which is not needed once the value
  // arrives. An x87 register cannot address memory, so an integer one is allocated instead.
  int32_t addressReg = preferred;
  if (addressReg >= kCcRegSt0)
    addressReg = CcVal_GetReg(kCcRcInt);
  CcGen_LoadSpilledAddress(addressReg, int32_t(entry->constant.i));
  return {uint16_t(addressReg | kCcLocLvalue), 0};
}

void LoadLvalue(int32_t reg, const SCcValue* entry)
{
  const int32_t word = entry->type.word & kWidthMask;
  const int32_t basic = word & kCcTypeBasicMask;
  const bool isUnsigned = (word & kCcTypeUnsigned) != 0;
  // For integer loads the middle ModRM field names the register; for x87 loads it extends the
  // opcode, 0 for the 32-bit and 64-bit FLD and 5 for the 80-bit one.
  int32_t field = reg;
  if (basic == kCcTypeFloat)
  {
    CcGen_EmitByte(0xD9);
    field = 0;
  }
  else if (basic == kCcTypeDouble)
  {
    CcGen_EmitByte(0xDD);
    field = 0;
  }
  else if (basic == kCcTypeLDouble)
  {
    CcGen_EmitByte(0xDB);
    field = 5;
  }
  else if (basic == kCcTypeByte || basic == kCcTypeBool)
    CcGen_EmitOp((basic == kCcTypeByte && isUnsigned) ? 0xB60F : 0xBE0F);
  else if (basic == kCcTypeShort)
    CcGen_EmitOp(isUnsigned ? 0xB70F : 0xBF0F);
  else
    CcGen_EmitByte(0x8B);
  // The entry must not have a spilled address here: reloading it would put an instruction between
  // the opcode above and its ModRM byte. CcGen_Load resolves that case beforehand.
  const SMemoryOperand operand = MemoryOperand(reg, entry);
  CcGen_EmitModRm(field, operand.location, entry->sym, operand.offset);
}
} // namespace

SCcValue CcVal_FrameInt(int32_t slot)
{
  SCcValue entry = {};
  entry.type = kCcIntType;
  entry.location = kCcLocLocal | kCcLocLvalue;
  entry.location2 = kCcLocConst;
  entry.constant.i = slot;
  return entry;
}

void CcGen_LoadSpilledAddress(int32_t reg, int32_t slot)
{
  // The slot is described as an ordinary local, so CcGen_Load does not take the spilled-address
  // path again and the recursion ends after one level.
  SCcValue address = CcVal_FrameInt(slot);
  CcGen_Load(reg, &address);
}

void CcGen_Load(int32_t reg, SCcValue* given)
{
  SCcValue spare;
  SCcValue* entry = CcPe_GetImport(given, &spare);
  const uint16_t location = entry->location;
  const uint16_t kind = location & kCcLocMask;
  const int32_t constant = int32_t(entry->constant.i);
  if (location & kCcLocLvalue)
  {
    if (kind == kCcLocLLocal)
    {
      // The operand's register must be chosen before the opcode is written.
      const SMemoryOperand operand = MemoryOperand(reg, entry);
      SCcValue direct = *entry;
      direct.location = operand.location;
      direct.constant.i = operand.offset;
      LoadLvalue(reg, &direct);
      return;
    }
    LoadLvalue(reg, entry);
    return;
  }
  if (kind == kCcLocConst)
  {
    CcGen_EmitByte(0xB8 + reg);
    CcGen_EmitAddr32(location, entry->sym, constant);
  }
  else if (kind == kCcLocLocal)
  {
    if (constant)
    {
      CcGen_EmitByte(0x8D);
      CcGen_EmitModRm(reg, kCcLocLocal, nullptr, constant);
    }
    else
    {
      // At offset zero the address is EBP itself, and a two-byte MOV does.
      CcGen_EmitByte(0x89);
      CcGen_EmitByte(0xE8 + reg);
    }
  }
  else if (kind == kCcLocCmp)
  {
    // SETcc writes only the low byte, so the register is zeroed first, with MOV because XOR would
    // destroy the flags being read. The constant is the second opcode byte, for example 94h for
    // SETE.
    CcGen_EmitByte(0xB8 + reg);
    CcGen_EmitWord32(0);
    CcGen_EmitByte(0x0F);
    CcGen_EmitByte(constant);
    CcGen_EmitByte(0xC0 + reg);
  }
  else if (kind == kCcLocJmp || kind == kCcLocJmpInv)
  {
    // For kCcLocJmp the code is MOV 0, a jump over the next five bytes, then MOV 1 where the chain
    // lands: falling through gives 0, jumping gives 1. kCcLocJmpInv exchanges the two values.
    const uint32_t taken = kind == kCcLocJmp ? 1 : 0;
    CcGen_EmitByte(0xB8 + reg);
    CcGen_EmitWord32(1 - taken);
    CcGen_EmitOp(0x05EB);
    CcGen_PatchChainHere(constant);
    CcGen_EmitByte(0xB8 + reg);
    CcGen_EmitWord32(taken);
  }
  else if (kind != reg)
  {
    CcGen_EmitByte(0x89);
    CcGen_EmitByte(0xC0 + reg + kind * 8);
  }
}

void CcGen_Store(int32_t reg, SCcValue* entry)
{
  SCcValue spare;
  SCcValue target = *CcPe_GetImport(entry, &spare);
  if ((target.location & kCcLocMask) == kCcLocLLocal)
  {
    // Passing ST0 makes MemoryOperand allocate a register for the address; passing reg would load
    // the address over the integer about to be stored.
    const SMemoryOperand operand = MemoryOperand(kCcRegSt0, &target);
    target.location = operand.location;
    target.constant.i = operand.offset;
  }
  const int32_t word = target.type.word & kWidthMask;
  const int32_t basic = word & kCcTypeBasicMask;
  int32_t field = reg;
  if (basic == kCcTypeFloat)
  {
    CcGen_EmitByte(0xD9);
    // Field 2 is FST, which stores without popping, so the value remains in ST0 after the store.
    field = 2;
  }
  else if (basic == kCcTypeDouble)
  {
    CcGen_EmitByte(0xDD);
    field = 2;
  }
  else if (basic == kCcTypeLDouble)
  {
    CcGen_EmitOp(0xC0D9); // FLD ST0: the FSTP below keeps a copy in ST0
    CcGen_EmitByte(0xDB);
    // The 80-bit store exists only in the popping form, hence the duplicate pushed above.
    field = 7;
  }
  else if (basic == kCcTypeShort)
    CcGen_EmitOp(0x8966);
  else if (basic == kCcTypeByte || basic == kCcTypeBool)
    CcGen_EmitByte(0x88);
  else
    CcGen_EmitByte(0x89);
  const uint16_t kind = target.location & kCcLocMask;
  if (kind == kCcLocConst || kind == kCcLocLocal || (target.location & kCcLocLvalue))
    CcGen_EmitModRm(field, target.location, target.sym, int32_t(target.constant.i));
  else if (kind != reg)
    CcGen_EmitByte(0xC0 + kind + reg * 8);
}

/*
 * Packs operands into 24-bit instruction words by masking them to their field width and OR-ing
 * them onto the constant of the instruction class. The functions keep no state and report no
 * errors: an operand too wide for its field loses its high bits, so ranges are the caller's job.
 * The multifunction forms work in two steps, taking a word already built by Alu() or Mac() and
 * lifting its operation fields into a new word.
 */
#include "tools/adsp_encode/adsp_encode.h"

namespace adspenc
{
namespace
{
constexpr uint32_t kAddressMask = 0x3FFF;

// The address fills bits 17-4 and so overlaps the low two bits of topByte, which must be zero.
// Jump(0x123) gives 0x180000 | 0x1230 | 15 = 0x18123F.
uint32_t WithAddress(uint32_t topByte, uint32_t address, ECondition cond)
{
  return (topByte << 16) | ((address & kAddressMask) << 4) | (cond & 15);
}

// Operation fields shared by every class that carries an ALU or MAC function.
uint32_t Operation(uint32_t amf, uint32_t x, uint32_t y, bool secondResult)
{
  // Alu(kAluXPlusY, kAX0, kAY1) puts 19 << 13 = 0x26000 and 1 << 11 = 0x800 here, for the word
  // 0x22680F.
  return (secondResult ? 1u << 18 : 0) | ((amf & 31) << 13) | ((y & 3) << 11) | ((x & 7) << 8);
}

uint32_t ShiftFields(EShift function, uint32_t x)
{
  return ((function & 15) << 11) | ((x & 7) << 8);
}

uint32_t DagFields(uint32_t reg, uint32_t i, uint32_t m)
{
  return ((reg & 15) << 4) | ((i & 3) << 2) | (m & 3);
}

constexpr uint32_t kOperationFields = 0x07FF00; // bits 18-8: result, AMF, Y, X

// Bit of the value half of each mode control pair, by MSTAT bit; the change bit sits just above.
constexpr uint32_t kModeValueBits[7] = {4, 6, 8, 10, 12, 14, 2};
} // namespace

uint32_t Nop()
{
  return 0;
}

uint32_t Escape(uint32_t argument)
{
  return 0x010000 | (argument & 0xFFFF);
}

uint32_t Jump(uint32_t target, ECondition cond)
{
  return WithAddress(0x18, target, cond);
}

uint32_t Call(uint32_t target, ECondition cond)
{
  return WithAddress(0x1C, target, cond);
}

uint32_t JumpIndirect(uint32_t n, ECondition cond)
{
  return 0x0B0000 | ((n & 3) << 6) | (cond & 15);
}

uint32_t CallIndirect(uint32_t n, ECondition cond)
{
  // Bit 4 turns the jump into a call; n sits in bits 7-6, clear of it.
  return JumpIndirect(n, cond) | 0x10;
}

uint32_t Return(ECondition cond)
{
  return 0x0A0000 | (cond & 15);
}

uint32_t ReturnFromInterrupt(ECondition cond)
{
  return Return(cond) | 0x10;
}

uint32_t DoUntil(uint32_t loopEnd, ECondition cond)
{
  return WithAddress(0x14, loopEnd, cond);
}

uint32_t ModeControl(uint32_t setBits, uint32_t clearBits)
{
  uint32_t word = 0x0C0000;
  // A bit in neither mask leaves its pair at 00. A bit in both masks is set, as setBits is tested
  // first. ModeControl(1, 0x40) gives 0x0C0000 | 0x30 | 0x08 = 0x0C0038.
  for (uint32_t bit = 0; bit < 7; ++bit)
  {
    const uint32_t value = kModeValueBits[bit];
    if (setBits & (1u << bit))
      word |= 3u << value;
    else if (clearBits & (1u << bit))
      word |= 2u << value;
  }
  return word;
}
uint32_t Alu(EAluFunction function, uint32_t x, uint32_t y, bool toAF, ECondition cond)
{
  // Alu() and Mac() share one class constant; the function code alone tells them apart, 16 and up
  // being ALU, so the enum values matter.
  return 0x200000 | Operation(function, x, y, toAF) | (cond & 15);
}

uint32_t Mac(EMacFunction function, uint32_t x, uint32_t y, bool toMF, ECondition cond)
{
  return 0x200000 | Operation(function, x, y, toMF) | (cond & 15);
}

uint32_t SatMR()
{
  return 0x050000;
}

uint32_t Divs(uint32_t y, uint32_t x)
{
  return 0x060000 | ((y & 3) << 11) | ((x & 7) << 8);
}

uint32_t Divq(uint32_t x)
{
  return 0x070000 | ((x & 7) << 8);
}
uint32_t Shift(EShift function, uint32_t x, ECondition cond)
{
  return 0x0E0000 | ShiftFields(function, x) | (cond & 15);
}

uint32_t ShiftImmediate(EShift function, uint32_t x, int32_t amount)
{
  // Keeps the low byte in two's complement: -3 becomes 0xFD.
  return 0x0F0000 | ShiftFields(function, x) | (static_cast<uint32_t>(amount) & 0xFF);
}

uint32_t ShiftMove(EShift function, uint32_t x, ERegister dst, ERegister src)
{
  return 0x100000 | ShiftFields(function, x) | ((dst & 15) << 4) | (src & 15);
}

uint32_t ShiftDag(EShift function, uint32_t x, bool dag2, bool write, ERegister reg, uint32_t i, uint32_t m)
{
  return 0x120000 | (dag2 ? 1u << 16 : 0) | (write ? 1u << 15 : 0) | ShiftFields(function, x) | DagFields(reg, i, m);
}

uint32_t LoadData(ERegister reg, uint32_t value)
{
  return 0x400000 | ((value & 0xFFFF) << 4) | (reg & 15);
}

uint32_t LoadRegister(uint32_t group, uint32_t code, uint32_t value)
{
  return 0x300000 | ((group & 3) << 18) | ((value & kAddressMask) << 4) | (code & 15);
}

uint32_t Move(uint32_t dstGroup, uint32_t dst, uint32_t srcGroup, uint32_t src)
{
  return 0x0D0000 | ((dstGroup & 3) << 10) | ((srcGroup & 3) << 8) | ((dst & 15) << 4) | (src & 15);
}

uint32_t LoadDirect(uint32_t group, uint32_t code, uint32_t address)
{
  return 0x800000 | ((group & 3) << 18) | ((address & kAddressMask) << 4) | (code & 15);
}

uint32_t StoreDirect(uint32_t group, uint32_t code, uint32_t address)
{
  return 0x900000 | ((group & 3) << 18) | ((address & kAddressMask) << 4) | (code & 15);
}

uint32_t StoreImmediateDag(bool dag2, uint32_t i, uint32_t m, uint32_t value)
{
  return 0xA00000 | (dag2 ? 1u << 20 : 0) | ((value & 0xFFFF) << 4) | ((i & 3) << 2) | (m & 3);
}

uint32_t ModifyAddress(bool dag2, uint32_t i, uint32_t m)
{
  return 0x090000 | (dag2 ? 1u << 4 : 0) | ((i & 3) << 2) | (m & 3);
}

uint32_t ComputeMove(uint32_t operation, ERegister dst, ERegister src)
{
  // The mask drops the class constant and the condition of the passed word, so a condition given
  // to Alu() has no effect here. 0x22680F contributes 0x026800.
  return 0x280000 | (operation & kOperationFields) | ((dst & 15) << 4) | (src & 15);
}

uint32_t ComputePMRead(uint32_t operation, ERegister reg, uint32_t i, uint32_t m)
{
  return 0x500000 | (operation & kOperationFields) | DagFields(reg, i, m);
}

uint32_t MacPMWrite(uint32_t operation, ERegister reg, uint32_t i, uint32_t m)
{
  return 0x580000 | (operation & kOperationFields) | DagFields(reg, i, m);
}

uint32_t ComputeDM(uint32_t operation, bool dag2, bool write, ERegister reg, uint32_t i, uint32_t m)
{
  // The operation fields end at bit 18, just below the write flag in bit 19 and the DAG flag in
  // bit 20.
  return 0x600000 | (dag2 ? 1u << 20 : 0) | (write ? 1u << 19 : 0) | (operation & kOperationFields) |
         DagFields(reg, i, m);
}
} // namespace adspenc

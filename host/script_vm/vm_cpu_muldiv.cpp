// The unary group F6/F7 (TEST, NOT, NEG, MUL, IMUL, DIV, IDIV) and IMUL r32, r/m32.
//
// There is no divide-error exception: a zero divisor or a quotient that does not fit leaves every
// register and flag as it was (the cycles are still added) and execution goes on. Both are tested
// before the host divides, so no guest value can make the host trap (0x80000000:00000000 / -1
// included).
//
// Deliberate choices where the chip leaves flags undefined: MUL/IMUL keep SF, ZF, AF and PF; the
// 32-bit divides change no flag, the 8-bit ones set CF = 1 after storing; TEST clears AF.
// Reg field 1 of the group is no instruction: only its ModRM byte is consumed, so a memory form's
// displacement runs as the next instruction.
#include "host/script_vm/vm_cpu_private.h"

namespace vmcpu
{
namespace
{

// Cycles per reg field: [register form, memory form] for 8 and 32 bits.
constexpr uint8_t kCycles8[8][2] = {{2, 5}, {0, 0}, {2, 6}, {2, 6}, {17, 20}, {17, 20}, {14, 17}, {19, 22}};
constexpr uint8_t kCycles32[8][2] = {{2, 5}, {0, 0}, {2, 6}, {2, 6}, {41, 44}, {41, 44}, {38, 41}, {43, 46}};

// Quotient and remainder of a dividend held in 64 bits, by a nonzero divisor; false when the
// quotient does not fit the destination.
template<uint32_t W> bool DivideUnsigned(uint64_t dividend, uint32_t divisor, uint32_t* q, uint32_t* r)
{
  const uint64_t quotient = dividend / divisor;
  if (quotient > kMask<W>)
    return false;
  *q = static_cast<uint32_t>(quotient);
  *r = static_cast<uint32_t>(dividend % divisor);
  return true;
}

template<uint32_t W> bool DivideSigned(int64_t dividend, int32_t divisor, uint32_t* q, uint32_t* r)
{
  // EDX:EAX = 0x80000000:00000000 by -1 is the one host division that would trap; its quotient
  // 2^63 does not fit anyway.
  if (divisor == -1 && dividend == INT64_MIN)
    return false;
  const int64_t quotient = dividend / divisor;
  constexpr int64_t kMax = W == 8 ? 127 : 2147483647;
  if (quotient > kMax || quotient < -kMax - 1)
    return false;
  *q = static_cast<uint32_t>(quotient) & kMask<W>;
  *r = static_cast<uint32_t>(dividend % divisor) & kMask<W>;
  return true;
}

template<uint32_t W> void Divide(SVMCpuState* s, uint32_t x, bool isSigned)
{
  if (x == 0)
    return;
  uint32_t q = 0, r = 0;
  bool fits = false;
  if constexpr (W == 8)
  {
    const uint32_t ax = s->regs[kVMReg_EAX] & 0xFFFFu;
    fits = isSigned ? DivideSigned<8>(static_cast<int16_t>(ax), Signed<8>(x), &q, &r)
                    : DivideUnsigned<8>(ax, x, &q, &r);
  }
  else
  {
    const uint64_t pair = (uint64_t{s->regs[kVMReg_EDX]} << 32) | s->regs[kVMReg_EAX];
    fits = isSigned ? DivideSigned<32>(static_cast<int64_t>(pair), Signed<32>(x), &q, &r)
                    : DivideUnsigned<32>(pair, x, &q, &r);
  }
  if (!fits)
    return;
  if constexpr (W == 8)
  {
    SetReg16(s, kVMReg_EAX, (r << 8) | q);
    s->flags[kVMFlag_CF] = 1;
  }
  else
  {
    s->regs[kVMReg_EAX] = q;
    s->regs[kVMReg_EDX] = r;
  }
}

template<uint32_t W> void Grp3(SVMCpuState* s)
{
  const uint32_t modrm = Fetch8(s), op = (modrm >> 3) & 7u;
  if (op == 1)
    return;
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const bool reg = modrm >= 0xC0;
  const uint32_t address = reg ? 0u : VMCpu_DecodeEA(s, modrm);
  const uint32_t x = reg ? ReadReg<W>(s, RmField<W>(m)) : ReadMem<W>(s, address);
  AddCycles(s, (W == 8 ? kCycles8 : kCycles32)[op][reg ? 0 : 1]);
  uint32_t result = 0;
  switch (op)
  {
  case 0:
    SetSZP<W>(s, x & (W == 8 ? Fetch8(s) : Fetch32(s)));
    s->flags[kVMFlag_CF] = s->flags[kVMFlag_OF] = s->flags[kVMFlag_AF] = 0;
    return;
  case 2: result = ~x & kMask<W>; break;
  case 3: result = Negate<W>(s, x); break;
  case 4: return Multiply<W>(s, x, false);
  case 5: return Multiply<W>(s, x, true);
  case 6: return Divide<W>(s, x, false);
  default: return Divide<W>(s, x, true);
  }
  reg ? WriteReg<W>(s, RmField<W>(m), result) : WriteMem<W>(s, address, result);
}

void Op_Grp3Eb(SVMCpuState* s, uint32_t)
{
  Grp3<8>(s);
} // F6
void Op_Grp3Ev(SVMCpuState* s, uint32_t)
{
  Grp3<32>(s);
} // F7

// The product is formed in 64 bits, so 0x80000000 * -1 cannot trap.
void Op_ImulGvEv(SVMCpuState* s, uint32_t) // 0F AF
{
  const uint32_t modrm = Fetch8(s);
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const uint32_t x = modrm >= 0xC0 ? s->regs[m.rm32] : Rd32(s, VMCpu_DecodeEA(s, modrm));
  const int64_t product = int64_t{static_cast<int32_t>(s->regs[m.reg32])} * static_cast<int32_t>(x);
  const uint32_t low = static_cast<uint32_t>(product);
  SetMulFlags(s, product != int64_t{static_cast<int32_t>(low)});
  s->regs[m.reg32] = low;
  AddCycles(s, 41);
}

} // namespace

void RegisterMulDivOps(VMCpuOpHandler* t)
{
  t[0xF6] = Op_Grp3Eb;
  t[0xF7] = Op_Grp3Ev;
  t[0x1AF] = Op_ImulGvEv;
}

} // namespace vmcpu

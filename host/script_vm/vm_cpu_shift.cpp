// Shifts and rotates: the group C0/C1/D0-D3 (eight operations picked by the ModRM reg field) and
// the double-precision shifts SHLD/SHRD.
//
// Every flag is defined for every count 0-31, including those the chip leaves undefined, so runs
// are reproducible bit for bit:
// - A count of 0 changes no flag; a memory operand is still read and written back.
// - Shifts by more than 1 keep OF; the rotates keep ZF, SF and PF; nothing here touches AF.
// - On 8 bits, SHL/SHR/SAR by more than 8 give CF = 0 (so an 8-bit SAR by 9-31 of a negative
//   value clears CF although the result is all ones).
// - RCL/RCR on 8 bits rotate by the count mod 9, so 9, 18 and 27 change nothing but OF.
#include "host/script_vm/vm_cpu_private.h"

namespace vmcpu
{
namespace
{

// Each operation takes a nonzero count (already cut to 0-31) and writes its flags.
using ShiftFn = uint32_t (*)(SVMCpuState* s, uint32_t x, uint32_t c);

template<uint32_t W> uint32_t Rotate(uint32_t x, uint32_t n, bool left)
{
  n %= W;
  if (n == 0)
    return x;
  return left ? ((x << n) | (x >> (W - n))) & kMask<W> : ((x >> n) | (x << (W - n))) & kMask<W>;
}

template<uint32_t W> uint32_t OpRol(SVMCpuState* s, uint32_t x, uint32_t c)
{
  const uint32_t r = Rotate<W>(x, c, true);
  s->flags[kVMFlag_CF] = r & 1u;
  s->flags[kVMFlag_OF] = TopBit<W>(r) ^ (r & 1u);
  return r;
}

template<uint32_t W> uint32_t OpRor(SVMCpuState* s, uint32_t x, uint32_t c)
{
  const uint32_t r = Rotate<W>(x, c, false);
  s->flags[kVMFlag_CF] = TopBit<W>(r);
  s->flags[kVMFlag_OF] = TopBit<W>(r) ^ ((r >> (W - 2)) & 1u);
  return r;
}

// The rotates through carry work on the (W + 1)-bit value CF:x in 64 bits.
template<uint32_t W> uint32_t OpRcl(SVMCpuState* s, uint32_t x, uint32_t c)
{
  constexpr uint64_t kWide = (uint64_t{1} << (W + 1)) - 1;
  const uint32_t n = c % (W + 1);
  const uint64_t v = (uint64_t{s->flags[kVMFlag_CF] != 0} << W) | x;
  const uint64_t rot = n == 0 ? v : ((v << n) | (v >> (W + 1 - n))) & kWide;
  const uint32_t r = static_cast<uint32_t>(rot) & kMask<W>;
  s->flags[kVMFlag_CF] = static_cast<uint8_t>((rot >> W) & 1u);
  s->flags[kVMFlag_OF] = TopBit<W>(r) ^ s->flags[kVMFlag_CF];
  return r;
}

template<uint32_t W> uint32_t OpRcr(SVMCpuState* s, uint32_t x, uint32_t c)
{
  constexpr uint64_t kWide = (uint64_t{1} << (W + 1)) - 1;
  const uint32_t n = c % (W + 1);
  const uint64_t v = (uint64_t{s->flags[kVMFlag_CF] != 0} << W) | x;
  const uint64_t rot = n == 0 ? v : ((v >> n) | (v << (W + 1 - n))) & kWide;
  const uint32_t r = static_cast<uint32_t>(rot) & kMask<W>;
  s->flags[kVMFlag_CF] = static_cast<uint8_t>((rot >> W) & 1u);
  s->flags[kVMFlag_OF] = TopBit<W>(r) ^ ((r >> (W - 2)) & 1u);
  return r;
}

// Counts up to 31 fit a 64-bit shift, so the last bit out falls out of one formula; past the
// width it is a zero that was shifted in.
// [reg field][0 = 8-bit, 1 = 32-bit]; SAL (6) is SHL.
constexpr ShiftFn kShift[8][2] = {
    {OpRol<8>, OpRol<32>}, {OpRor<8>, OpRor<32>}, {OpRcl<8>, OpRcl<32>}, {OpRcr<8>, OpRcr<32>},
    {OpShl<8>, OpShl<32>}, {OpShr<8>, OpShr<32>}, {OpShl<8>, OpShl<32>}, {OpSar<8>, OpSar<32>},
};

} // namespace

uint32_t Shift32(SVMCpuState* s, uint32_t operation, uint32_t x, uint32_t count)
{
  return kShift[operation & 7u][1](s, x, count);
}

namespace
{

enum class Count
{
  One,
  Imm8,
  CL
};

// The count byte follows the displacement; a memory operand is read and written back once, also
// for a count of 0.
template<uint32_t W, Count C> void ShiftGroup(SVMCpuState* s)
{
  const uint32_t modrm = Fetch8(s);
  const ShiftFn fn = kShift[(modrm >> 3) & 7u][W == 32];
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const bool reg = modrm >= 0xC0;
  const uint32_t address = reg ? 0u : VMCpu_DecodeEA(s, modrm);
  uint32_t c = 1;
  if constexpr (C == Count::Imm8)
    c = Fetch8(s) & 31u;
  else if constexpr (C == Count::CL)
    c = s->regs[kVMReg_ECX] & 31u;
  AddCycles(s, 2);
  if (reg)
  {
    if (c != 0)
      WriteReg<W>(s, RmField<W>(m), fn(s, ReadReg<W>(s, RmField<W>(m)), c));
    return;
  }
  const uint32_t x = ReadMem<W>(s, address);
  WriteMem<W>(s, address, c != 0 ? fn(s, x, c) : x);
}

void Op_Grp2EbIb(SVMCpuState* s, uint32_t)
{
  ShiftGroup<8, Count::Imm8>(s);
} // C0
void Op_Grp2EvIb(SVMCpuState* s, uint32_t)
{
  ShiftGroup<32, Count::Imm8>(s);
} // C1
void Op_Grp2Eb1(SVMCpuState* s, uint32_t)
{
  ShiftGroup<8, Count::One>(s);
} // D0
void Op_Grp2Ev1(SVMCpuState* s, uint32_t)
{
  ShiftGroup<32, Count::One>(s);
} // D1
void Op_Grp2EbCL(SVMCpuState* s, uint32_t)
{
  ShiftGroup<8, Count::CL>(s);
} // D2
void Op_Grp2EvCL(SVMCpuState* s, uint32_t)
{
  ShiftGroup<32, Count::CL>(s);
} // D3

// ---- SHLD/SHRD: the reg field is the source register.

template<bool Left, bool Imm> void ShiftDouble(SVMCpuState* s)
{
  const uint32_t modrm = Fetch8(s);
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const bool reg = modrm >= 0xC0;
  const uint32_t address = reg ? 0u : VMCpu_DecodeEA(s, modrm);
  const uint32_t c = (Imm ? Fetch8(s) : s->regs[kVMReg_ECX]) & 31u;
  AddCycles(s, reg ? 3 : 7);
  if (c == 0)
    return;
  const uint32_t src = s->regs[m.reg32];
  if (reg)
    s->regs[m.rm32] = DoubleShift(s, s->regs[m.rm32], src, c, Left);
  else
    Wr32(s, address, DoubleShift(s, Rd32(s, address), src, c, Left));
}

void Op_ShldEvGvIb(SVMCpuState* s, uint32_t)
{
  ShiftDouble<true, true>(s);
} // 0F A4
void Op_ShldEvGvCL(SVMCpuState* s, uint32_t)
{
  ShiftDouble<true, false>(s);
} // 0F A5
void Op_ShrdEvGvIb(SVMCpuState* s, uint32_t)
{
  ShiftDouble<false, true>(s);
} // 0F AC
void Op_ShrdEvGvCL(SVMCpuState* s, uint32_t)
{
  ShiftDouble<false, false>(s);
} // 0F AD

} // namespace

void RegisterShiftOps(VMCpuOpHandler* t)
{
  t[0xC0] = Op_Grp2EbIb;
  t[0xC1] = Op_Grp2EvIb;
  t[0xD0] = Op_Grp2Eb1;
  t[0xD1] = Op_Grp2Ev1;
  t[0xD2] = Op_Grp2EbCL;
  t[0xD3] = Op_Grp2EvCL;
  t[0x1A4] = Op_ShldEvGvIb;
  t[0x1A5] = Op_ShldEvGvCL;
  t[0x1AC] = Op_ShrdEvGvIb;
  t[0x1AD] = Op_ShrdEvGvCL;
}

} // namespace vmcpu

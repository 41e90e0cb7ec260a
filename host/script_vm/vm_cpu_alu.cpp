// Integer arithmetic with exact flags: the [op][width] ALU table, increment and decrement, the
// eight-operation family of opcodes 0x00-0x3F, the immediate group 0x80-0x83, TEST, the
// three-operand IMUL and the decimal and ASCII adjusts.
//
// Flags the chip leaves alone stay alone here: logic ops and TEST keep AF, INC/DEC keep CF, and
// IMUL 69/6B keeps SF, ZF, AF and PF.
#include "host/script_vm/vm_cpu_private.h"

namespace vmcpu
{
namespace
{

// The eight Alu functions share one signature so that kAlu can hold them. Each takes both operands
// by value, sets flags through s and returns the result, leaving it to the caller whether and
// where to store it.
template<uint32_t W> uint32_t AluAdd(SVMCpuState* s, uint32_t a, uint32_t b)
{
  return AddWithCarry<W>(s, a, b, 0);
}
template<uint32_t W> uint32_t AluOr(SVMCpuState* s, uint32_t a, uint32_t b)
{
  return Logic<W>(s, a | b);
}
// CF is read while the arguments are built, before AddWithCarry can replace it, and the comparison
// turns the flag byte into a carry of 0 or 1.
template<uint32_t W> uint32_t AluAdc(SVMCpuState* s, uint32_t a, uint32_t b)
{
  return AddWithCarry<W>(s, a, b, s->flags[kVMFlag_CF] != 0);
}
template<uint32_t W> uint32_t AluSbb(SVMCpuState* s, uint32_t a, uint32_t b)
{
  return SubWithBorrow<W>(s, a, b, s->flags[kVMFlag_CF] != 0);
}
template<uint32_t W> uint32_t AluAnd(SVMCpuState* s, uint32_t a, uint32_t b)
{
  return Logic<W>(s, a & b);
}
template<uint32_t W> uint32_t AluSub(SVMCpuState* s, uint32_t a, uint32_t b)
{
  return SubWithBorrow<W>(s, a, b, 0);
}
template<uint32_t W> uint32_t AluXor(SVMCpuState* s, uint32_t a, uint32_t b)
{
  return Logic<W>(s, a ^ b);
}

// ---- Opcodes 0x00-0x3F, low bits 0-5: the eight operations in six encodings.

uint32_t Operation(uint32_t op)
{
  return (op >> 3) & 7u;
}

// r/m := r/m op reg; CMP writes nothing back and costs less with memory.
template<uint32_t W> void AluEG(SVMCpuState* s, uint32_t op)
{
  const uint32_t modrm = Fetch8(s), alu = Operation(op);
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const uint32_t b = ReadReg<W>(s, RegField<W>(m));
  // ModRM 0xC0 and up names a register. VMCpu_DecodeEA takes mod 0-2 only, so this form has to be
  // split off before it is called.
  if (modrm >= 0xC0)
  {
    const uint32_t r = kAlu[alu][W == 32](s, ReadReg<W>(s, RmField<W>(m)), b);
    if (alu != kAluCmp)
      WriteReg<W>(s, RmField<W>(m), r);
    return AddCycles(s, 2);
  }
  // The address is decoded once and kept for the write. Decoding moves EIP past SIB and
  // displacement, so a second call would consume bytes of the next instruction.
  const uint32_t address = VMCpu_DecodeEA(s, modrm);
  // Outside VM memory the read gives 0 and the later write is dropped, yet the flags are still
  // set, computed from that 0.
  const uint32_t r = kAlu[alu][W == 32](s, ReadMem<W>(s, address), b);
  if (alu != kAluCmp)
    WriteMem<W>(s, address, r);
  AddCycles(s, alu == kAluCmp ? 5 : 7);
}

// reg := reg op r/m; a memory source is read once.
template<uint32_t W> void AluGE(SVMCpuState* s, uint32_t op)
{
  const uint32_t modrm = Fetch8(s), alu = Operation(op);
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const bool reg = modrm >= 0xC0;
  const uint32_t src = reg ? ReadReg<W>(s, RmField<W>(m)) : ReadMem<W>(s, VMCpu_DecodeEA(s, modrm));
  const uint32_t r = kAlu[alu][W == 32](s, ReadReg<W>(s, RegField<W>(m)), src);
  if (alu != kAluCmp)
    WriteReg<W>(s, RegField<W>(m), r);
  AddCycles(s, reg ? 2 : 6);
}

void Op_AluEbGb(SVMCpuState* s, uint32_t op)
{
  AluEG<8>(s, op);
} // 00 08 10 18 20 28 30 38
void Op_AluEvGv(SVMCpuState* s, uint32_t op)
{
  AluEG<32>(s, op);
} // 01 09 11 19 21 29 31 39
void Op_AluGbEb(SVMCpuState* s, uint32_t op)
{
  AluGE<8>(s, op);
} // 02 0A 12 1A 22 2A 32 3A
void Op_AluGvEv(SVMCpuState* s, uint32_t op)
{
  AluGE<32>(s, op);
} // 03 0B 13 1B 23 2B 33 3B

void Op_AluAlIb(SVMCpuState* s, uint32_t op) // 04 0C 14 1C 24 2C 34 3C
{
  const uint32_t alu = Operation(op);
  uint32_t r = kAlu[alu][0](s, GetReg8(s, 0), Fetch8(s));
  if (alu != kAluCmp)
    SetReg8(s, 0, r);
  AddCycles(s, 2);
}

void Op_AluEaxId(SVMCpuState* s, uint32_t op) // 05 0D 15 1D 25 2D 35 3D
{
  const uint32_t alu = Operation(op);
  uint32_t r = kAlu[alu][1](s, s->regs[kVMReg_EAX], Fetch32(s));
  if (alu != kAluCmp)
    s->regs[kVMReg_EAX] = r;
  AddCycles(s, 2);
}

// ---- Immediate group 0x80-0x83: the operation is the reg field; memory decodes before the
// immediate is read.

template<uint32_t W, uint32_t ImmBytes> void Grp1(SVMCpuState* s)
{
  const uint32_t modrm = Fetch8(s), alu = (modrm >> 3) & 7u;
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const bool reg = modrm >= 0xC0;
  const uint32_t address = reg ? 0 : VMCpu_DecodeEA(s, modrm);
  const uint32_t a = reg ? ReadReg<W>(s, RmField<W>(m)) : ReadMem<W>(s, address);
  uint32_t b = ImmBytes == 4 ? Fetch32(s) : Fetch8(s);
  // Opcode 83 sign-extends its byte: 0xF0 becomes 0xFFFFFFF0, so ADD with it subtracts 16. The
  // 8-bit forms use the byte as it is.
  if (W == 32 && ImmBytes == 1)
    b = static_cast<uint32_t>(static_cast<int8_t>(b));
  const uint32_t r = kAlu[alu][W == 32](s, a, b);
  if (alu != kAluCmp)
    reg ? WriteReg<W>(s, RmField<W>(m), r) : WriteMem<W>(s, address, r);
  AddCycles(s, reg ? 2 : (alu == kAluCmp ? 5 : 7));
}

void Op_Grp1EbIb(SVMCpuState* s, uint32_t)
{
  Grp1<8, 1>(s);
} // 80 82
void Op_Grp1EvId(SVMCpuState* s, uint32_t)
{
  Grp1<32, 4>(s);
} // 81
void Op_Grp1EvIb(SVMCpuState* s, uint32_t)
{
  Grp1<32, 1>(s);
} // 83

// ---- TEST: AND into the flags only; AF stays.

template<uint32_t W> void TestEG(SVMCpuState* s)
{
  const uint32_t modrm = Fetch8(s);
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const bool reg = modrm >= 0xC0;
  const uint32_t a = reg ? ReadReg<W>(s, RmField<W>(m)) : ReadMem<W>(s, VMCpu_DecodeEA(s, modrm));
  // The result of Logic is dropped; only its effect on the flags is wanted, so neither operand is
  // written.
  Logic<W>(s, a & ReadReg<W>(s, RegField<W>(m)));
  AddCycles(s, reg ? 2 : 5);
}

void Op_TestEbGb(SVMCpuState* s, uint32_t)
{
  TestEG<8>(s);
} // 84
void Op_TestEvGv(SVMCpuState* s, uint32_t)
{
  TestEG<32>(s);
} // 85

void Op_TestAlIb(SVMCpuState* s, uint32_t) // A8
{
  Logic<8>(s, GetReg8(s, 0) & Fetch8(s));
  AddCycles(s, 2);
}

void Op_TestEaxId(SVMCpuState* s, uint32_t) // A9
{
  Logic<32>(s, s->regs[kVMReg_EAX] & Fetch32(s));
  AddCycles(s, 2);
}

// ---- IMUL r32, r/m32, imm: the product is formed in 64 bits, so 0x80000000 * -1 cannot trap.

void ImulGvEvImm(SVMCpuState* s, bool imm32)
{
  const uint32_t modrm = Fetch8(s);
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const bool reg = modrm >= 0xC0;
  const uint32_t src = reg ? s->regs[m.rm32] : Rd32(s, VMCpu_DecodeEA(s, modrm));
  // The immediate follows SIB and displacement, so it can be fetched only after the source address
  // has been decoded. The one-byte form is sign-extended.
  const int32_t imm = imm32 ? static_cast<int32_t>(Fetch32(s)) : static_cast<int8_t>(Fetch8(s));
  const int64_t product = int64_t{static_cast<int32_t>(src)} * imm;
  const uint32_t low = static_cast<uint32_t>(product);
  // CF and OF report that the product does not fit in 32 signed bits. For 0x80000000 * -1 the
  // product is +2^31, but its low half reads back as -2^31, so both are set.
  const uint8_t overflow = product != int64_t{static_cast<int32_t>(low)};
  s->regs[m.reg32] = low;
  s->flags[kVMFlag_CF] = overflow;
  s->flags[kVMFlag_OF] = overflow;
  AddCycles(s, reg ? 42 : 43);
}

void Op_ImulGvEvId(SVMCpuState* s, uint32_t)
{
  ImulGvEvImm(s, true);
} // 69
void Op_ImulGvEvIb(SVMCpuState* s, uint32_t)
{
  ImulGvEvImm(s, false);
} // 6B

// ---- Decimal and ASCII adjusts.

void Op_Daa(SVMCpuState* s, uint32_t) // 27
{
  const uint32_t oldAl = GetReg8(s, 0);
  const bool oldCf = s->flags[kVMFlag_CF] != 0;
  uint32_t al = oldAl;
  if (s->flags[kVMFlag_AF] || (al & 0xFu) > 9)
  {
    if (al + 6 > 0xFF)
      s->flags[kVMFlag_CF] = 1;
    al = (al + 6) & 0xFFu;
    s->flags[kVMFlag_AF] = 1;
  }
  // Tests the values from before the low-digit step. With AL 0x94 and AF set, AL is 0x9A by now,
  // and testing that instead would add 0x60 wrongly.
  if (oldCf || oldAl > 0x99)
  {
    al = (al + 0x60) & 0xFFu;
    s->flags[kVMFlag_CF] = 1;
  }
  SetReg8(s, 0, al);
  SetSZP<8>(s, al);
  AddCycles(s, 4);
}

// Mirror of Op_Daa for subtraction: 0x41 - 0x28 leaves 0x19 with AF set, and taking 6 away gives
// 0x13.
void Op_Das(SVMCpuState* s, uint32_t) // 2F
{
  const uint32_t oldAl = GetReg8(s, 0);
  const bool oldCf = s->flags[kVMFlag_CF] != 0;
  uint32_t al = oldAl;
  if (s->flags[kVMFlag_AF] || (al & 0xFu) > 9)
  {
    if (al < 6)
      s->flags[kVMFlag_CF] = 1;
    al = (al - 6) & 0xFFu;
    s->flags[kVMFlag_AF] = 1;
  }
  // Uses the saved CF because the low-digit step may just have set the flag: AL 0x02 with AF set
  // and CF clear borrows to 0xFC and sets CF, but must not lose another 0x60.
  if (oldCf || oldAl > 0x99)
  {
    al = (al - 0x60) & 0xFFu;
    s->flags[kVMFlag_CF] = 1;
  }
  SetReg8(s, 0, al);
  SetSZP<8>(s, al);
  AddCycles(s, 4);
}

void AsciiAdjust(SVMCpuState* s, bool add)
{
  // Decided once, before AF is overwritten below; the same answer then goes into both AF and CF.
  const bool adjust = s->flags[kVMFlag_AF] || (s->regs[kVMReg_EAX] & 0xFu) > 9;
  if (adjust)
  {
    uint32_t ax = s->regs[kVMReg_EAX] & 0xFFFFu;
    // AL and AH change in one 16-bit step, so a carry or borrow out of AL reaches AH. AAA on AX
    // 0x000B gives 0x0111, then 0x0101 once AL is masked; AAS on 0x02FE gives 0x01F8, then 0x0108.
    ax = add ? ax + 6 + 0x100 : ax - 6 - 0x100;
    SetReg16(s, kVMReg_EAX, ax);
  }
  s->flags[kVMFlag_AF] = adjust;
  s->flags[kVMFlag_CF] = adjust;
  // Runs without an adjustment too, so AL always ends as a single digit with its high nibble
  // clear.
  SetReg8(s, 0, GetReg8(s, 0) & 0xFu);
  AddCycles(s, 4);
}

void Op_Aaa(SVMCpuState* s, uint32_t)
{
  AsciiAdjust(s, true);
} // 37
void Op_Aas(SVMCpuState* s, uint32_t)
{
  AsciiAdjust(s, false);
} // 3F

// AAM 0 is a no-op that costs nothing, rather than a divide fault.
void Op_AamIb(SVMCpuState* s, uint32_t) // D4
{
  const uint32_t d = Fetch8(s);
  if (d == 0)
    return;
  const uint32_t al = GetReg8(s, 0);
  // Byte register 4 is AH. With AL 63 and a divisor of 10, AH becomes 6 and AL 3.
  SetReg8(s, 4, al / d);
  SetReg8(s, 0, al % d);
  SetSZP<8>(s, al % d);
  AddCycles(s, 17);
}

void Op_AadIb(SVMCpuState* s, uint32_t) // D5
{
  const uint32_t m = Fetch8(s);
  // Joins two digits into one byte, modulo 256: AH 2, AL 5 and a base of 10 give 25. Storing that
  // as 16 bits also clears AH.
  const uint32_t al = (GetReg8(s, 0) + GetReg8(s, 4) * m) & 0xFFu;
  SetReg16(s, kVMReg_EAX, al);
  SetSZP<8>(s, al);
  AddCycles(s, 19);
}

// ---- INC/DEC of a register, 40-4F.

template<uint32_t W> void IncDecRm(SVMCpuState* s, uint32_t modrm)
{
  const bool inc = ((modrm >> 3) & 7u) == 0;
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  if (modrm >= 0xC0)
  {
    WriteReg<W>(s, RmField<W>(m), IncDec<W>(s, ReadReg<W>(s, RmField<W>(m)), inc));
    return AddCycles(s, 2);
  }
  const uint32_t address = VMCpu_DecodeEA(s, modrm);
  WriteMem<W>(s, address, IncDec<W>(s, ReadMem<W>(s, address), inc));
  AddCycles(s, 6);
}

void Op_IncGv(SVMCpuState* s, uint32_t op) // 40-47
{
  s->regs[op & 7u] = IncDec<32>(s, s->regs[op & 7u], true);
  AddCycles(s, 2);
}

void Op_DecGv(SVMCpuState* s, uint32_t op) // 48-4F
{
  s->regs[op & 7u] = IncDec<32>(s, s->regs[op & 7u], false);
  AddCycles(s, 2);
}

} // namespace

// Rows follow the operation number in opcode bits 3-5 and in the ModRM reg field; column 0 is
// 8-bit, column 1 is 32-bit. CMP in row 7 reuses SUB, and callers skip the store by checking
// kAluCmp. Xadd relies on row 0 being ADD.
const AluFn kAlu[8][2] = {
    {AluAdd<8>, AluAdd<32>}, {AluOr<8>, AluOr<32>},   {AluAdc<8>, AluAdc<32>}, {AluSbb<8>, AluSbb<32>},
    {AluAnd<8>, AluAnd<32>}, {AluSub<8>, AluSub<32>}, {AluXor<8>, AluXor<32>}, {AluSub<8>, AluSub<32>},
};

void IncDecRm8(SVMCpuState* s, uint32_t modrm)
{
  IncDecRm<8>(s, modrm);
}
void IncDecRm32(SVMCpuState* s, uint32_t modrm)
{
  IncDecRm<32>(s, modrm);
}

void RegisterAluOps(VMCpuOpHandler* t)
{
  static constexpr VMCpuOpHandler kFamily[6] = {Op_AluEbGb, Op_AluEvGv, Op_AluGbEb,
                                                Op_AluGvEv, Op_AluAlIb, Op_AluEaxId};
  // Low bits 0-5 choose the encoding, and each handler recovers the operation from the opcode it
  // is passed. Low bits 6 and 7 are not part of the family; of those slots only the four adjusts
  // are filled below.
  for (uint32_t op = 0; op < 0x40; ++op)
    if ((op & 7u) < 6)
      t[op] = kFamily[op & 7u];
  t[0x27] = Op_Daa;
  t[0x2F] = Op_Das;
  t[0x37] = Op_Aaa;
  t[0x3F] = Op_Aas;
  for (uint32_t r = 0; r < 8; ++r)
  {
    t[0x40 + r] = Op_IncGv;
    t[0x48 + r] = Op_DecGv;
  }
  t[0x69] = Op_ImulGvEvId;
  t[0x6B] = Op_ImulGvEvIb;
  t[0x80] = Op_Grp1EbIb;
  t[0x81] = Op_Grp1EvId;
  t[0x82] = Op_Grp1EbIb;
  t[0x83] = Op_Grp1EvIb;
  t[0x84] = Op_TestEbGb;
  t[0x85] = Op_TestEvGv;
  t[0xA8] = Op_TestAlIb;
  t[0xA9] = Op_TestEaxId;
  t[0xD4] = Op_AamIb;
  t[0xD5] = Op_AadIb;
}

} // namespace vmcpu

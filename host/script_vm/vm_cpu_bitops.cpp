// Bit tests and scans, SETcc, MOVZX/MOVSX, CMPXCHG, XADD and BSWAP (the 0x0F-prefixed integer
// instructions that are neither control transfer, shifts nor system instructions).
//
// Deliberate differences from the chip:
// - BT/BTS/BTR/BTC with a register bit offset read the offset unsigned, so a negative offset
//   addresses memory far above the operand instead of below it. Under 0x67 the offset plus the
//   dword step is cut to 16 bits before the segment base is added.
// - Reg fields 0-3 of group 0xBA are no instruction: only the ModRM byte is consumed.
// - BSF/BSR keep every flag but ZF, and keep the destination when the source is 0; their cycles
//   grow with the distance scanned.
// - CMPXCHG sets only ZF; the chip sets all six arithmetic flags as a compare would.
#include "host/script_vm/vm_cpu_private.h"

namespace vmcpu
{
namespace
{

enum BitOp : uint32_t
{
  kBitTest,
  kBitSet,
  kBitReset,
  kBitComplement
};

// Tests bit n of v into CF and returns v with the operation applied.
uint32_t ApplyBitOp(SVMCpuState* s, uint32_t v, uint32_t n, uint32_t op)
{
  const uint32_t bit = 1u << (n & 31u);
  s->flags[kVMFlag_CF] = (v & bit) != 0;
  switch (op)
  {
  case kBitSet: return v | bit;
  case kBitReset: return v & ~bit;
  case kBitComplement: return v ^ bit;
  default: return v;
  }
}

// 0F A3 BT, AB BTS, B3 BTR, BB BTC: the operation is opcode bits 3-4.
void Op_BtEvGv(SVMCpuState* s, uint32_t opcode)
{
  const uint32_t op = (opcode >> 3) & 3u;
  const uint32_t modrm = Fetch8(s);
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const uint32_t n = s->regs[m.reg32];
  if (modrm >= 0xC0)
  {
    s->regs[m.rm32] = ApplyBitOp(s, s->regs[m.rm32], n, op);
    return AddCycles(s, op == kBitTest ? 3 : 6);
  }
  uint32_t segment = kVMSeg_DS;
  uint32_t offset = VMCpu_DecodeEAOffset(s, modrm, &segment) + 4 * (n >> 5);
  if (!s->addrSize32)
    offset &= 0xFFFFu;
  const uint32_t address = s->seg[segment].base + offset;
  const uint32_t v = ApplyBitOp(s, Rd32(s, address), n, op);
  if (op != kBitTest)
    Wr32(s, address, v);
  AddCycles(s, op == kBitTest ? 12 : 13);
}

// 0F BA: the bit index is the immediate within the operand itself; no dword step.
void Op_Grp8EvIb(SVMCpuState* s, uint32_t)
{
  const uint32_t modrm = Fetch8(s), field = (modrm >> 3) & 7u;
  if (field < 4)
    return;
  const uint32_t op = field - 4;
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  if (modrm >= 0xC0)
  {
    s->regs[m.rm32] = ApplyBitOp(s, s->regs[m.rm32], Fetch8(s), op);
    return AddCycles(s, op == kBitTest ? 3 : 6);
  }
  const uint32_t address = VMCpu_DecodeEA(s, modrm);
  const uint32_t v = ApplyBitOp(s, Rd32(s, address), Fetch8(s), op);
  if (op != kBitTest)
    Wr32(s, address, v);
  AddCycles(s, op == kBitTest ? 6 : 8);
}

uint32_t SourceEv(SVMCpuState* s, uint32_t modrm)
{
  return modrm >= 0xC0 ? s->regs[VMCpu_ModRMTable[modrm].rm32] : Rd32(s, VMCpu_DecodeEA(s, modrm));
}

void Op_BsfGvEv(SVMCpuState* s, uint32_t) // 0F BC
{
  const uint32_t modrm = Fetch8(s);
  const uint32_t x = SourceEv(s, modrm);
  s->flags[kVMFlag_ZF] = x == 0;
  if (x == 0)
    return AddCycles(s, 11);
  const uint32_t index = static_cast<uint32_t>(std::countr_zero(x));
  s->regs[VMCpu_ModRMTable[modrm].reg32] = index;
  AddCycles(s, 11 + 3 * index);
}

void Op_BsrGvEv(SVMCpuState* s, uint32_t) // 0F BD
{
  const uint32_t modrm = Fetch8(s);
  const uint32_t x = SourceEv(s, modrm);
  s->flags[kVMFlag_ZF] = x == 0;
  if (x == 0)
    return AddCycles(s, 9);
  const uint32_t index = 31u - static_cast<uint32_t>(std::countl_zero(x));
  s->regs[VMCpu_ModRMTable[modrm].reg32] = index;
  AddCycles(s, 9 + 3 * (31 - index));
}

void Op_SetccEb(SVMCpuState* s, uint32_t op) // 0F 90-9F: the reg field is ignored
{
  const uint32_t modrm = Fetch8(s);
  const uint32_t v = Condition(s, op) ? 1u : 0u;
  if (modrm >= 0xC0)
  {
    SetReg8(s, VMCpu_ModRMTable[modrm].rm8, v);
    return AddCycles(s, 4);
  }
  Wr8(s, VMCpu_DecodeEA(s, modrm), v);
  AddCycles(s, 5);
}

// 0F B6 MOVZX r/m8, B7 r/m16, BE MOVSX r/m8, BF r/m16.
void Op_MovxGvE(SVMCpuState* s, uint32_t op)
{
  const uint32_t modrm = Fetch8(s);
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const bool word = (op & 1u) != 0;
  const bool reg = modrm >= 0xC0;
  uint32_t v = 0;
  if (reg)
    v = word ? s->regs[m.rm16] & 0xFFFFu : GetReg8(s, m.rm8);
  else
  {
    const uint32_t address = VMCpu_DecodeEA(s, modrm);
    v = word ? Rd16(s, address) : Rd8(s, address);
  }
  s->regs[m.reg32] = ExtendMovx(op, v);
  AddCycles(s, reg ? 3 : 6);
}

// Only ZF changes; a memory destination is written only when the compare succeeds.
template<uint32_t W> void CmpXchg(SVMCpuState* s)
{
  const uint32_t modrm = Fetch8(s);
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const bool reg = modrm >= 0xC0;
  const uint32_t address = reg ? 0u : VMCpu_DecodeEA(s, modrm);
  const uint32_t dest = reg ? ReadReg<W>(s, RmField<W>(m)) : ReadMem<W>(s, address);
  const bool equal = dest == ReadReg<W>(s, 0);
  s->flags[kVMFlag_ZF] = equal;
  if (equal)
  {
    const uint32_t src = ReadReg<W>(s, RegField<W>(m));
    reg ? WriteReg<W>(s, RmField<W>(m), src) : WriteMem<W>(s, address, src);
    return AddCycles(s, reg ? 6 : 7);
  }
  WriteReg<W>(s, 0, dest);
  AddCycles(s, reg ? 9 : 10);
}

void Op_CmpxchgEbGb(SVMCpuState* s, uint32_t)
{
  CmpXchg<8>(s);
} // 0F B0
void Op_CmpxchgEvGv(SVMCpuState* s, uint32_t)
{
  CmpXchg<32>(s);
} // 0F B1

// The source register takes the old destination before the sum is stored, so XADD of a register
// with itself leaves the sum.
template<uint32_t W> void Xadd(SVMCpuState* s)
{
  const uint32_t modrm = Fetch8(s);
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const bool reg = modrm >= 0xC0;
  const uint32_t address = reg ? 0u : VMCpu_DecodeEA(s, modrm);
  const uint32_t dest = reg ? ReadReg<W>(s, RmField<W>(m)) : ReadMem<W>(s, address);
  const uint32_t sum = kAlu[0][W == 32](s, dest, ReadReg<W>(s, RegField<W>(m)));
  WriteReg<W>(s, RegField<W>(m), dest);
  reg ? WriteReg<W>(s, RmField<W>(m), sum) : WriteMem<W>(s, address, sum);
  AddCycles(s, reg ? 10 : 20);
}

void Op_XaddEbGb(SVMCpuState* s, uint32_t)
{
  Xadd<8>(s);
} // 0F C0
void Op_XaddEvGv(SVMCpuState* s, uint32_t)
{
  Xadd<32>(s);
} // 0F C1

void Op_BswapZv(SVMCpuState* s, uint32_t op) // 0F C8-CF
{
  s->regs[op & 7u] = __builtin_bswap32(s->regs[op & 7u]);
  AddCycles(s, 1);
}

} // namespace

void RegisterBitOps(VMCpuOpHandler* t)
{
  for (uint32_t op : {0x1A3u, 0x1ABu, 0x1B3u, 0x1BBu})
    t[op] = Op_BtEvGv;
  t[0x1BA] = Op_Grp8EvIb;
  t[0x1BC] = Op_BsfGvEv;
  t[0x1BD] = Op_BsrGvEv;
  for (uint32_t cc = 0; cc < 16; ++cc)
    t[0x190 + cc] = Op_SetccEb;
  for (uint32_t op : {0x1B6u, 0x1B7u, 0x1BEu, 0x1BFu})
    t[op] = Op_MovxGvE;
  t[0x1B0] = Op_CmpxchgEbGb;
  t[0x1B1] = Op_CmpxchgEvGv;
  t[0x1C0] = Op_XaddEbGb;
  t[0x1C1] = Op_XaddEvGv;
  for (uint32_t r = 0; r < 8; ++r)
    t[0x1C8 + r] = Op_BswapZv;
}

} // namespace vmcpu

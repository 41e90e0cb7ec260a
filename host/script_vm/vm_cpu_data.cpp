// Data movement of opcodes 0x86-0xFE: XCHG, the MOV forms, LEA, the sign extensions, the
// memory-offset moves, the immediate loads, SALC, XLAT, the carry and direction flag
// instructions and the 0xFE group.
//
// Only MOV r/m, r (0x89) and the 0xFE byte push read the 0x66 prefix; every other instruction here
// runs its 32-bit form. XLAT does not cut EBX + AL to 16 bits under 0x67.
#include "host/script_vm/vm_cpu_private.h"

namespace vmcpu
{
namespace
{

void Op_XchgEbGb(SVMCpuState* s, uint32_t) // 86
{
  const uint32_t modrm = Fetch8(s);
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const uint32_t r = GetReg8(s, m.reg8);
  if (modrm >= 0xC0)
  {
    SetReg8(s, m.reg8, GetReg8(s, m.rm8));
    SetReg8(s, m.rm8, r);
    return AddCycles(s, 3);
  }
  const uint32_t address = VMCpu_DecodeEA(s, modrm);
  const uint32_t v = Rd8(s, address);
  Wr8(s, address, r);
  SetReg8(s, m.reg8, v);
  AddCycles(s, 5);
}

void Op_XchgEvGv(SVMCpuState* s, uint32_t) // 87
{
  const uint32_t modrm = Fetch8(s);
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const uint32_t r = s->regs[m.reg32];
  if (modrm >= 0xC0)
  {
    s->regs[m.reg32] = s->regs[m.rm32];
    s->regs[m.rm32] = r;
    return AddCycles(s, 3);
  }
  const uint32_t address = VMCpu_DecodeEA(s, modrm);
  const uint32_t v = Rd32(s, address);
  Wr32(s, address, r);
  s->regs[m.reg32] = v;
  AddCycles(s, 5);
}

void Op_MovEbGb(SVMCpuState* s, uint32_t) // 88
{
  const uint32_t modrm = Fetch8(s);
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  if (modrm >= 0xC0)
    SetReg8(s, m.rm8, GetReg8(s, m.reg8));
  else
    Wr8(s, VMCpu_DecodeEA(s, modrm), GetReg8(s, m.reg8));
  AddCycles(s, 2);
}

// The compiler's 16-bit stores are 66 89: the only 16-bit form it emits.
void Op_MovEvGv(SVMCpuState* s, uint32_t) // 89
{
  const uint32_t modrm = Fetch8(s);
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const uint32_t v = s->regs[m.reg32];
  if (modrm >= 0xC0)
  {
    if (s->opSize32)
      s->regs[m.rm32] = v;
    else
      SetReg16(s, m.rm16, v);
  }
  else
  {
    const uint32_t address = VMCpu_DecodeEA(s, modrm);
    s->opSize32 ? Wr32(s, address, v) : Wr16(s, address, v);
  }
  AddCycles(s, 2);
}

void Op_MovGbEb(SVMCpuState* s, uint32_t) // 8A
{
  const uint32_t modrm = Fetch8(s);
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const bool reg = modrm >= 0xC0;
  SetReg8(s, m.reg8, reg ? GetReg8(s, m.rm8) : Rd8(s, VMCpu_DecodeEA(s, modrm)));
  AddCycles(s, reg ? 2 : 4);
}

void Op_MovGvEv(SVMCpuState* s, uint32_t) // 8B
{
  const uint32_t modrm = Fetch8(s);
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const bool reg = modrm >= 0xC0;
  s->regs[m.reg32] = reg ? s->regs[m.rm32] : Rd32(s, VMCpu_DecodeEA(s, modrm));
  AddCycles(s, reg ? 2 : 4);
}

void Op_LeaGvM(SVMCpuState* s, uint32_t) // 8D: the register form yields 0
{
  const uint32_t modrm = Fetch8(s);
  uint32_t offset = 0;
  if (modrm < 0xC0)
  {
    offset = VMCpu_DecodeEAOffset(s, modrm, nullptr);
    if (!s->addrSize32)
      offset &= 0xFFFFu;
  }
  s->regs[VMCpu_ModRMTable[modrm].reg32] = offset;
  AddCycles(s, 2);
}

void Op_XchgEaxGv(SVMCpuState* s, uint32_t op) // 90-97; 90 is NOP
{
  const uint32_t r = op & 7u;
  const uint32_t v = s->regs[r];
  s->regs[r] = s->regs[kVMReg_EAX];
  s->regs[kVMReg_EAX] = v;
  AddCycles(s, 3);
}

void Op_Cwde(SVMCpuState* s, uint32_t) // 98
{
  s->regs[kVMReg_EAX] = static_cast<uint32_t>(static_cast<int16_t>(s->regs[kVMReg_EAX] & 0xFFFFu));
  AddCycles(s, 3);
}

void Op_Cdq(SVMCpuState* s, uint32_t) // 99
{
  s->regs[kVMReg_EDX] = (s->regs[kVMReg_EAX] & 0x80000000u) ? 0xFFFFFFFFu : 0u;
  AddCycles(s, 2);
}

uint32_t FetchMoffs(SVMCpuState* s)
{
  const uint32_t offset = s->addrSize32 ? Fetch32(s) : Fetch16(s);
  return DataSegmentBase(s) + offset;
}

void Op_MovAlOb(SVMCpuState* s, uint32_t) // A0
{
  SetReg8(s, 0, Rd8(s, FetchMoffs(s)));
  AddCycles(s, 4);
}

void Op_MovEaxOv(SVMCpuState* s, uint32_t) // A1
{
  s->regs[kVMReg_EAX] = Rd32(s, FetchMoffs(s));
  AddCycles(s, 4);
}

void Op_MovObAl(SVMCpuState* s, uint32_t) // A2
{
  Wr8(s, FetchMoffs(s), GetReg8(s, 0));
  AddCycles(s, 2);
}

void Op_MovOvEax(SVMCpuState* s, uint32_t) // A3
{
  Wr32(s, FetchMoffs(s), s->regs[kVMReg_EAX]);
  AddCycles(s, 2);
}

void Op_MovZbIb(SVMCpuState* s, uint32_t op) // B0-B7
{
  SetReg8(s, op & 7u, Fetch8(s));
  AddCycles(s, 2);
}

void Op_MovZvId(SVMCpuState* s, uint32_t op) // B8-BF
{
  s->regs[op & 7u] = Fetch32(s);
  AddCycles(s, 2);
}

void Op_MovEbIb(SVMCpuState* s, uint32_t) // C6: the reg field is ignored
{
  const uint32_t modrm = Fetch8(s);
  if (modrm >= 0xC0)
    SetReg8(s, VMCpu_ModRMTable[modrm].rm8, Fetch8(s));
  else
  {
    const uint32_t address = VMCpu_DecodeEA(s, modrm);
    Wr8(s, address, Fetch8(s));
  }
  AddCycles(s, 2);
}

void Op_MovEvId(SVMCpuState* s, uint32_t) // C7: the reg field is ignored
{
  const uint32_t modrm = Fetch8(s);
  if (modrm >= 0xC0)
    s->regs[VMCpu_ModRMTable[modrm].rm32] = Fetch32(s);
  else
  {
    const uint32_t address = VMCpu_DecodeEA(s, modrm);
    Wr32(s, address, Fetch32(s));
  }
  AddCycles(s, 2);
}

void Op_Salc(SVMCpuState* s, uint32_t) // D6
{
  SetReg8(s, 0, s->flags[kVMFlag_CF] ? 0xFFu : 0u);
  AddCycles(s, 3);
}

void Op_Xlat(SVMCpuState* s, uint32_t) // D7
{
  const uint32_t bx = s->addrSize32 ? s->regs[kVMReg_EBX] : (s->regs[kVMReg_EBX] & 0xFFFFu);
  SetReg8(s, 0, Rd8(s, DataSegmentBase(s) + bx + GetReg8(s, 0)));
  AddCycles(s, 5);
}

void Op_Cmc(SVMCpuState* s, uint32_t) // F5
{
  s->flags[kVMFlag_CF] = !s->flags[kVMFlag_CF];
  AddCycles(s, 2);
}

void Op_SetFlag(SVMCpuState* s, uint32_t op) // F8 CLC, F9 STC, FC CLD, FD STD
{
  s->flags[op < 0xFC ? kVMFlag_CF : kVMFlag_DF] = op & 1u;
  AddCycles(s, 2);
}

// ---- Group 0xFE, by the reg field.

using GroupFn = void (*)(SVMCpuState* s, uint32_t modrm);

void Grp4PushEb(SVMCpuState* s, uint32_t modrm)
{
  const uint32_t v = modrm >= 0xC0 ? GetReg8(s, VMCpu_ModRMTable[modrm].rm8) : Rd8(s, VMCpu_DecodeEA(s, modrm));
  s->opSize32 ? Push32(s, v) : Push16(s, v);
  AddCycles(s, 5);
}

// Reg fields without an instruction consume the ModRM byte alone, displacement bytes included.
void Grp4None(SVMCpuState*, uint32_t) {}

constexpr GroupFn kGrp4[8] = {IncDecRm8, IncDecRm8, Grp4None, Grp4None, Grp4None, Grp4None, Grp4PushEb, Grp4None};

void Op_Grp4Eb(SVMCpuState* s, uint32_t) // FE
{
  const uint32_t modrm = Fetch8(s);
  kGrp4[(modrm >> 3) & 7u](s, modrm);
}

} // namespace

void RegisterDataOps(VMCpuOpHandler* t)
{
  t[0x86] = Op_XchgEbGb;
  t[0x87] = Op_XchgEvGv;
  t[0x88] = Op_MovEbGb;
  t[0x89] = Op_MovEvGv;
  t[0x8A] = Op_MovGbEb;
  t[0x8B] = Op_MovGvEv;
  t[0x8D] = Op_LeaGvM;
  for (uint32_t r = 0; r < 8; ++r)
  {
    t[0x90 + r] = Op_XchgEaxGv;
    t[0xB0 + r] = Op_MovZbIb;
    t[0xB8 + r] = Op_MovZvId;
  }
  t[0x98] = Op_Cwde;
  t[0x99] = Op_Cdq;
  t[0xA0] = Op_MovAlOb;
  t[0xA1] = Op_MovEaxOv;
  t[0xA2] = Op_MovObAl;
  t[0xA3] = Op_MovOvEax;
  t[0xC6] = Op_MovEbIb;
  t[0xC7] = Op_MovEvId;
  t[0xD6] = Op_Salc;
  t[0xD7] = Op_Xlat;
  t[0xF5] = Op_Cmc;
  for (uint32_t op : {0xF8u, 0xF9u, 0xFCu, 0xFDu})
    t[op] = Op_SetFlag;
  t[0xFE] = Op_Grp4Eb;
}

} // namespace vmcpu

// Segment, system and port instructions. Scripts run in one flat address space with no
// descriptor tables, ports or interrupts, so these exist only to decode to their full length and
// leave predictable state:
// - Segment registers can be read but are never loaded: MOV Sreg and the far-pointer loads (LES,
//   LDS, LSS, LFS, LGS) do their reads and are then refused.
// - The control and debug registers are plain storage. A CR0 value with bit 0 set turns on the
//   protected-mode checks, after which the stack instructions are refused.
// - IN reads 0, OUT goes nowhere, and no I/O permission is checked.
// - The descriptor-table group 0F 00 and the test-register moves do nothing.
//
// Encodings that name no register read as 0: MOV r/m, Sreg with reg field 6 or 7 and MOV r32,
// CR5-CR7 (the chip faults there; indexing past the register arrays would read other state).
#include "host/script_vm/vm_cpu_private.h"

namespace vmcpu
{
namespace
{

// Refused when protected mode is on and the privilege level is not 0; the instruction still
// takes effect afterwards, and its cycles are counted past the end of the slice.
void PrivilegedCycles(SVMCpuState* s, uint32_t cycles)
{
  if ((s->cr[0] & 1u) != 0 && s->cpl != 0)
    Refuse(s, cycles);
  else
    AddCycles(s, cycles);
}

void Op_MovEwSw(SVMCpuState* s, uint32_t) // 8C
{
  const uint32_t modrm = Fetch8(s), n = (modrm >> 3) & 7u;
  const uint32_t selector = n < 6 ? s->seg[n].selector : 0u;
  if (modrm < 0xC0)
    Wr16(s, VMCpu_DecodeEA(s, modrm), selector);
  else if (s->opSize32)
    s->regs[modrm & 7u] = selector;
  else
    SetReg16(s, modrm & 7u, selector);
  AddCycles(s, 2);
}

void Op_MovSwEw(SVMCpuState* s, uint32_t) // 8E: the source is read, the segment never loaded
{
  const uint32_t modrm = Fetch8(s);
  if (modrm < 0xC0)
    Rd16(s, VMCpu_DecodeEA(s, modrm));
  Refuse(s, 0);
}

// C4 LES, C5 LDS, 0F B2 LSS, 0F B4 LFS, 0F B5 LGS: the offset is loaded, the selector read and
// dropped, and the instruction refused.
void Op_LoadFarPointer(SVMCpuState* s, uint32_t)
{
  const uint32_t modrm = Fetch8(s);
  if (modrm >= 0xC0)
    return AddCycles(s, 22);
  const uint32_t address = VMCpu_DecodeEA(s, modrm);
  s->regs[VMCpu_ModRMTable[modrm].reg32] = Rd32(s, address);
  Rd16(s, address + 4);
  Refuse(s, 22);
}

void Op_ModRMOnly(SVMCpuState* s, uint32_t) // 0F 00: SLDT STR LLDT LTR VERR VERW
{
  Fetch8(s);
}

// 0F 02 LAR, 0F 03 LSL: with protected mode on, every access check fails (there are no
// descriptors), so ZF is cleared and the destination never written.
void Op_LarLslGvEw(SVMCpuState* s, uint32_t op)
{
  const uint32_t modrm = Fetch8(s);
  if (!ProtectedMode(s))
    return;
  const bool memory = modrm < 0xC0;
  if (memory)
    Rd16(s, VMCpu_DecodeEA(s, modrm));
  s->flags[kVMFlag_ZF] = 0;
  if (op == 0x02)
    AddCycles(s, memory ? 16 : 15);
}

void Op_Clts(SVMCpuState* s, uint32_t) // 0F 06
{
  PrivilegedCycles(s, 6);
  s->cr[0] &= ~8u;
}

// The register moves take the general register from the r/m field whatever the mod field says
// and read no displacement.
void Op_MovRdCd(SVMCpuState* s, uint32_t) // 0F 20
{
  const uint32_t modrm = Fetch8(s), n = (modrm >> 3) & 7u;
  PrivilegedCycles(s, 6);
  s->regs[modrm & 7u] = n < 5 ? s->cr[n] : 0u;
}

void Op_MovCdRd(SVMCpuState* s, uint32_t) // 0F 22: CR1 and CR5-CR7 store nothing
{
  static constexpr uint8_t kCycles[8] = {11, 0, 4, 5, 1, 0, 0, 0};
  const uint32_t modrm = Fetch8(s), n = (modrm >> 3) & 7u;
  PrivilegedCycles(s, kCycles[n]);
  if (n == 0 || (n >= 2 && n <= 4))
    s->cr[n] = s->regs[modrm & 7u];
}

void Op_MovRdDd(SVMCpuState* s, uint32_t) // 0F 21
{
  static constexpr uint8_t kCycles[8] = {22, 22, 22, 22, 0, 0, 16, 16};
  const uint32_t modrm = Fetch8(s), n = (modrm >> 3) & 7u;
  PrivilegedCycles(s, kCycles[n]);
  s->regs[modrm & 7u] = s->dr[n];
}

void Op_MovDdRd(SVMCpuState* s, uint32_t) // 0F 23: DR4 and DR5 store nothing
{
  static constexpr uint8_t kCycles[8] = {22, 22, 22, 22, 0, 0, 14, 14};
  const uint32_t modrm = Fetch8(s), n = (modrm >> 3) & 7u;
  PrivilegedCycles(s, kCycles[n]);
  if (n != 4 && n != 5)
    s->dr[n] = s->regs[modrm & 7u];
}

void Op_MovTestReg(SVMCpuState* s, uint32_t) // 0F 24, 0F 26
{
  Fetch8(s);
  AddCycles(s, 1);
}

// FA CLI, FB STI: refused when protected mode is on and IOPL < CPL; IF changes either way.
void Op_CliSti(SVMCpuState* s, uint32_t op)
{
  const uint32_t iopl = s->flags[kVMFlag_IOPL0] | (s->flags[kVMFlag_IOPL1] << 1);
  if ((s->cr[0] & 1u) != 0 && iopl < s->cpl)
    Refuse(s, 8);
  else
    AddCycles(s, 8);
  s->flags[kVMFlag_IF] = op == 0xFB;
}

// E4-E7 and EC-EF: input reads 0 into AL or EAX; output goes nowhere.
void Op_InOut(SVMCpuState* s, uint32_t op)
{
  const bool immediatePort = op < 0xE8;
  if (immediatePort)
    Fetch8(s);
  const bool input = (op & 2u) == 0;
  if (input)
  {
    if (op & 1u)
      s->regs[kVMReg_EAX] = 0;
    else
      SetReg8(s, 0, 0);
  }
  AddCycles(s, immediatePort ? (input ? 27 : 25) : (input ? 25 : 24));
}

} // namespace

void RegisterSystemOps(VMCpuOpHandler* t)
{
  t[0x8C] = Op_MovEwSw;
  t[0x8E] = Op_MovSwEw;
  for (uint32_t op : {0xC4u, 0xC5u, 0x1B2u, 0x1B4u, 0x1B5u})
    t[op] = Op_LoadFarPointer;
  t[0x100] = Op_ModRMOnly;
  t[0x102] = Op_LarLslGvEw;
  t[0x103] = Op_LarLslGvEw;
  t[0x106] = Op_Clts;
  t[0x120] = Op_MovRdCd;
  t[0x121] = Op_MovRdDd;
  t[0x122] = Op_MovCdRd;
  t[0x123] = Op_MovDdRd;
  t[0x124] = Op_MovTestReg;
  t[0x126] = Op_MovTestReg;
  t[0xFA] = Op_CliSti;
  t[0xFB] = Op_CliSti;
  for (uint32_t op : {0xE4u, 0xE5u, 0xE6u, 0xE7u, 0xECu, 0xEDu, 0xEEu, 0xEFu})
    t[op] = Op_InOut;
}

} // namespace vmcpu

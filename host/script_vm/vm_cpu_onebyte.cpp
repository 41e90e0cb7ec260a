// The rest of opcodes 0x00-0x7F: segment and register pushes and pops, PUSHA/POPA, BOUND, ARPL,
// the immediate pushes, the port-string instructions (there are no ports) and the short
// conditional jumps.
//
// Deliberate differences from the chip: BOUND never faults (it only costs more cycles out of
// range), segment-register pops are refused in every mode, and ARPL outside protected mode
// consumes only its ModRM byte, so a memory form's displacement runs as the next instruction.
#include "host/script_vm/vm_cpu_private.h"

namespace vmcpu
{

// Segment pops (07 17 1F, 0F A1, 0F A9) never load a selector: outside protected mode the slot is
// read and discarded first, and in every mode the instruction is refused.
void Op_PopSreg(SVMCpuState* s, uint32_t)
{
  if (!ProtectedMode(s))
    (void)Rd32(s, StackAddress(s));
  Refuse(s, 0);
}

namespace
{

void Op_PushSreg(SVMCpuState* s, uint32_t op) // 06 0E 16 1E
{
  if (ProtectedMode(s))
    return Refuse(s, 2);
  PushSelector(s, s->seg[(op >> 3) & 3u].selector);
  AddCycles(s, 2);
}

void Op_PushGv(SVMCpuState* s, uint32_t op) // 50-57: PUSH ESP pushes the value before the push
{
  if (ProtectedMode(s))
    return Refuse(s, 2);
  Push32(s, s->regs[op & 7u]);
  AddCycles(s, 2);
}

void Op_PopGv(SVMCpuState* s, uint32_t op) // 58-5F: POP ESP leaves ESP equal to the value popped
{
  if (ProtectedMode(s))
    return Refuse(s, 4);
  const uint32_t v = Pop32(s);
  s->regs[op & 7u] = v;
  AddCycles(s, 4);
}

void Op_Pusha(SVMCpuState* s, uint32_t) // 60
{
  if (ProtectedMode(s))
    return Refuse(s, 18);
  const uint32_t saved[8] = {s->regs[0], s->regs[1], s->regs[2], s->regs[3],
                             s->regs[4], s->regs[5], s->regs[6], s->regs[7]};
  for (uint32_t v : saved)
    Push32(s, v);
  AddCycles(s, 18);
}

void Op_Popa(SVMCpuState* s, uint32_t) // 61: the stored ESP is skipped, not loaded
{
  if (ProtectedMode(s))
    return Refuse(s, 24);
  for (uint32_t r : {kVMReg_EDI, kVMReg_ESI, kVMReg_EBP})
    s->regs[r] = Pop32(s);
  AdjustStack(s, 4);
  for (uint32_t r : {kVMReg_EBX, kVMReg_EDX, kVMReg_ECX, kVMReg_EAX})
    s->regs[r] = Pop32(s);
  AddCycles(s, 24);
}

void Op_BoundGvMa(SVMCpuState* s, uint32_t) // 62
{
  const uint32_t modrm = Fetch8(s);
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  int32_t lower = 0, upper = 0;
  if (modrm >= 0xC0)
    lower = upper = static_cast<int32_t>(s->regs[m.rm32]);
  else
  {
    const uint32_t address = VMCpu_DecodeEA(s, modrm);
    lower = static_cast<int32_t>(Rd32(s, address));
    upper = static_cast<int32_t>(Rd32(s, address + 4));
  }
  const int32_t index = static_cast<int32_t>(s->regs[m.reg32]);
  AddCycles(s, (lower <= index && index <= upper) ? 10 : 44);
}

void Op_ArplEwGw(SVMCpuState* s, uint32_t) // 63
{
  const uint32_t modrm = Fetch8(s);
  if (!ProtectedMode(s))
    return;
  const SVMModRMEntry& m = VMCpu_ModRMTable[modrm];
  const bool reg = modrm >= 0xC0;
  const uint32_t address = reg ? 0 : VMCpu_DecodeEA(s, modrm);
  const uint32_t dest = reg ? (s->regs[m.rm16] & 0xFFFFu) : Rd16(s, address);
  const uint32_t src = s->regs[m.reg16] & 0xFFFFu;
  if ((dest & 3u) < (src & 3u))
  {
    const uint32_t adjusted = (dest & ~3u) | (src & 3u);
    reg ? SetReg16(s, m.rm16, adjusted) : Wr16(s, address, adjusted);
    s->flags[kVMFlag_ZF] = 1;
  }
  else
    s->flags[kVMFlag_ZF] = 0;
}

void Op_PushId(SVMCpuState* s, uint32_t) // 68: the immediate is consumed even when refused
{
  const uint32_t imm = Fetch32(s);
  if (ProtectedMode(s))
    return Refuse(s, 2);
  Push32(s, imm);
  AddCycles(s, 2);
}

void Op_PushIb(SVMCpuState* s, uint32_t) // 6A: reads the operand size; never refused
{
  const uint32_t imm = static_cast<uint32_t>(static_cast<int8_t>(Fetch8(s)));
  if (s->opSize32)
    Push32(s, imm);
  else
    Push16(s, imm);
  AddCycles(s, 2);
}

// Port strings: with no ports, INS stores zeros and OUTS reads nothing that matters.
void Op_Insb(SVMCpuState* s, uint32_t) // 6C
{
  Wr8(s, s->seg[kVMSeg_ES].base + IndexValue(s, kVMReg_EDI), 0);
  StepIndex(s, kVMReg_EDI, 1);
  AddCycles(s, 29);
}

void Op_Insd(SVMCpuState* s, uint32_t) // 6D
{
  Wr32(s, s->seg[kVMSeg_ES].base + IndexValue(s, kVMReg_EDI), 0);
  StepIndex(s, kVMReg_EDI, 4);
  AddCycles(s, 29);
}

void Op_Outs(SVMCpuState* s, uint32_t op) // 6E 6F: the read has no visible effect
{
  StepIndex(s, kVMReg_ESI, op == 0x6E ? 1 : 4);
  AddCycles(s, 28);
}

void Op_JccJb(SVMCpuState* s, uint32_t op) // 70-7F
{
  const uint32_t rel = static_cast<uint32_t>(static_cast<int8_t>(Fetch8(s)));
  if (Condition(s, op))
  {
    s->eip += rel;
    AddCycles(s, 7);
  }
  else
    AddCycles(s, 3);
}

} // namespace

void RegisterOneByteLow(VMCpuOpHandler* t)
{
  for (uint32_t op : {0x06u, 0x0Eu, 0x16u, 0x1Eu})
    t[op] = Op_PushSreg;
  for (uint32_t op : {0x07u, 0x17u, 0x1Fu, 0x1A1u, 0x1A9u})
    t[op] = Op_PopSreg;
  for (uint32_t r = 0; r < 8; ++r)
  {
    t[0x50 + r] = Op_PushGv;
    t[0x58 + r] = Op_PopGv;
  }
  t[0x60] = Op_Pusha;
  t[0x61] = Op_Popa;
  t[0x62] = Op_BoundGvMa;
  t[0x63] = Op_ArplEwGw;
  t[0x68] = Op_PushId;
  t[0x6A] = Op_PushIb;
  t[0x6C] = Op_Insb;
  t[0x6D] = Op_Insd;
  t[0x6E] = Op_Outs;
  t[0x6F] = Op_Outs;
  for (uint32_t cc = 0; cc < 16; ++cc)
    t[0x70 + cc] = Op_JccJb;
}

} // namespace vmcpu

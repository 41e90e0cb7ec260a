// Control transfer, stack frames and flag images: calls, jumps, returns, loops, ENTER/LEAVE, the
// 0x8F and 0xFF groups, PUSHF/POPF/SAHF/LAHF/IRET, PUSH FS/GS, INT3 and HLT.
//
// Two rules tie the processor to the script host: every call hands over to VMHost_Dispatch after
// its jump (a call to 0xFFFFFFFF runs a host service), and a return that pops 0xFFFFFFFF sets the
// leave bit (the outermost script function returning to the host).
//
// Deliberate differences from the chip: INT3 delivers nothing; HLT only ends the slice; far
// transfers load the CS selector alone; RET imm16 adds to the whole ESP even on a 16-bit stack.
#include "host/script_vm/vm_cpu_private.h"

namespace vmcpu
{
namespace
{

constexpr uint32_t kEflagsRF = 1u << 16;
constexpr uint32_t kEflagsVM = 1u << 17;

uint32_t Rel8(SVMCpuState* s)
{
  return static_cast<uint32_t>(static_cast<int8_t>(Fetch8(s)));
}

void Op_JccJz(SVMCpuState* s, uint32_t op) // 0F 80-8F
{
  const uint32_t rel = Fetch32(s);
  if (Condition(s, op))
  {
    s->eip += rel;
    AddCycles(s, 7);
  }
  else
    AddCycles(s, 3);
}

void Op_PushFsGs(SVMCpuState* s, uint32_t op) // 0F A0, 0F A8
{
  if (ProtectedMode(s))
    return Refuse(s, 2);
  PushSelector(s, s->seg[op == 0xA0 ? kVMSeg_FS : kVMSeg_GS].selector);
  AddCycles(s, 2);
}

// POP r/m32 pops before it decodes, so an ESP-based destination sees the new ESP.
void Op_PopEv(SVMCpuState* s, uint32_t) // 8F
{
  const uint32_t modrm = Fetch8(s);
  if (ProtectedMode(s))
    return Refuse(s, 5);
  const uint32_t v = Pop32(s);
  if (modrm >= 0xC0)
    s->regs[VMCpu_ModRMTable[modrm].rm32] = v;
  else
    Wr32(s, VMCpu_DecodeEA(s, modrm), v);
  AddCycles(s, 5);
}

void FarCall(SVMCpuState* s, uint32_t offset, uint32_t selector)
{
  PushSelector(s, s->seg[kVMSeg_CS].selector);
  Push32(s, s->eip);
  s->seg[kVMSeg_CS].selector = static_cast<uint16_t>(selector);
  s->eip = offset;
  VMHost_Dispatch(s, 8);
}

void Op_CallAp(SVMCpuState* s, uint32_t) // 9A
{
  const uint32_t offset = Fetch32(s);
  const uint32_t selector = Fetch16(s);
  FarCall(s, offset, selector);
  AddCycles(s, 34);
}

void Op_Pushf(SVMCpuState* s, uint32_t) // 9C
{
  if (ProtectedMode(s))
    return Refuse(s, 4);
  Push32(s, VMCpu_GetEflags(s) & ~(kEflagsRF | kEflagsVM));
  const bool iopl0 = !s->flags[kVMFlag_IOPL0] && !s->flags[kVMFlag_IOPL1];
  if (s->flags[kVMFlag_VM] && iopl0)
    return Refuse(s, 4);
  AddCycles(s, 4);
}

void Op_Popf(SVMCpuState* s, uint32_t) // 9D
{
  if (ProtectedMode(s))
    return Refuse(s, 5);
  const uint32_t v = Pop32(s);
  const uint32_t old = VMCpu_GetEflags(s);
  const uint32_t iopl = (old >> 12) & 3u;
  uint32_t modifiable = 0x00244DD5u | kEflagsRF; // CF PF AF ZF SF TF DF OF NT AC ID, RF
  if (iopl >= s->cpl)
    modifiable |= 1u << 9;
  if (s->cpl == 0 && !s->flags[kVMFlag_VM])
    modifiable |= 3u << 12;
  uint32_t image = ((old & ~modifiable) | (v & modifiable)) & ~kEflagsRF;
  image = (image & ~kEflagsVM) | (old & kEflagsVM);
  VMCpu_SetFlagsFromImage(s, image & s->eflagsMask);
  if (s->flags[kVMFlag_VM] && iopl < 3)
    return Refuse(s, 5);
  AddCycles(s, 5);
}

void Op_Sahf(SVMCpuState* s, uint32_t) // 9E
{
  LoadFlagsFromAh(s);
  AddCycles(s, 3);
}

void Op_Lahf(SVMCpuState* s, uint32_t) // 9F
{
  SetReg8(s, 4, (VMCpu_GetEflags(s) & 0xD5u) | 2u);
  AddCycles(s, 2);
}

void Op_RetIw(SVMCpuState* s, uint32_t) // C2: imm16 is added to the whole ESP on either stack
{
  const uint32_t imm = Fetch16(s);
  s->eip = Pop32(s);
  s->regs[kVMReg_ESP] += imm;
  FinishReturn(s, 10);
}

void Op_Ret(SVMCpuState* s, uint32_t) // C3
{
  s->eip = Pop32(s);
  FinishReturn(s, 10);
}

void Op_EnterIwIb(SVMCpuState* s, uint32_t) // C8
{
  const uint32_t size = Fetch16(s);
  const uint32_t level = Fetch8(s) & 31u;
  Push32(s, s->regs[kVMReg_EBP]);
  const uint32_t frame = StackPointer(s);
  for (uint32_t i = 1; i < level; ++i)
  {
    if (Stack32(s))
      s->regs[kVMReg_EBP] -= 4;
    else
      SetReg16(s, kVMReg_EBP, s->regs[kVMReg_EBP] - 4);
    const uint32_t bp = Stack32(s) ? s->regs[kVMReg_EBP] : (s->regs[kVMReg_EBP] & 0xFFFFu);
    Push32(s, Rd32(s, s->seg[kVMSeg_SS].base + bp));
  }
  if (level > 0)
    Push32(s, frame);
  s->regs[kVMReg_EBP] = frame;
  AdjustStack(s, 0u - size);
  AddCycles(s, 10);
}

void Op_Leave(SVMCpuState* s, uint32_t) // C9
{
  if (Stack32(s))
    s->regs[kVMReg_ESP] = s->regs[kVMReg_EBP];
  else
    SetReg16(s, kVMReg_ESP, s->regs[kVMReg_EBP]);
  s->regs[kVMReg_EBP] = Pop32(s);
  AddCycles(s, 4);
}

void Op_RetfIw(SVMCpuState* s, uint32_t op) // CA CB
{
  const uint32_t imm = op == 0xCA ? Fetch16(s) : 0;
  s->eip = Pop32(s);
  s->seg[kVMSeg_CS].selector = static_cast<uint16_t>(Pop32(s));
  s->regs[kVMReg_ESP] += imm;
  FinishReturn(s, 32);
}

void Op_Int3(SVMCpuState* s, uint32_t)
{
  AddCycles(s, 33);
} // CC

void Op_Iret(SVMCpuState* s, uint32_t) // CF: no privilege checks; may set VM
{
  s->eip = Pop32(s);
  s->seg[kVMSeg_CS].selector = static_cast<uint16_t>(Pop32(s));
  const uint32_t v = Pop32(s);
  VMCpu_SetFlagsFromImage(s, v & s->eflagsMask);
  FinishReturn(s, 22);
}

void Op_LoopJb(SVMCpuState* s, uint32_t op) // E0 LOOPNE, E1 LOOPE, E2 LOOP
{
  const uint32_t rel = Rel8(s);
  uint32_t count = 0;
  if (s->addrSize32)
    count = --s->regs[kVMReg_ECX];
  else
  {
    SetReg16(s, kVMReg_ECX, s->regs[kVMReg_ECX] - 1);
    count = s->regs[kVMReg_ECX] & 0xFFFFu;
  }
  bool take = count != 0;
  if (op == 0xE0)
    take = take && !s->flags[kVMFlag_ZF];
  else if (op == 0xE1)
    take = take && s->flags[kVMFlag_ZF];
  if (take)
    s->eip += rel;
  AddCycles(s, 11);
}

void Op_JecxzJb(SVMCpuState* s, uint32_t) // E3
{
  const uint32_t rel = Rel8(s);
  const uint32_t count = s->addrSize32 ? s->regs[kVMReg_ECX] : (s->regs[kVMReg_ECX] & 0xFFFFu);
  if (count == 0)
  {
    s->eip += rel;
    AddCycles(s, 9);
  }
  else
    AddCycles(s, 5);
}

void Op_CallJz(SVMCpuState* s, uint32_t) // E8
{
  const uint32_t rel = Fetch32(s);
  Push32(s, s->eip);
  s->eip += rel;
  VMHost_Dispatch(s, 4);
  AddCycles(s, 7);
}

void Op_JmpJz(SVMCpuState* s, uint32_t) // E9
{
  const uint32_t rel = Fetch32(s);
  s->eip += rel;
  AddCycles(s, 7);
}

void Op_JmpAp(SVMCpuState* s, uint32_t) // EA
{
  const uint32_t offset = Fetch32(s);
  s->seg[kVMSeg_CS].selector = static_cast<uint16_t>(Fetch16(s));
  s->eip = offset;
  AddCycles(s, 27);
}

void Op_JmpJb(SVMCpuState* s, uint32_t) // EB
{
  const uint32_t rel = Rel8(s);
  s->eip += rel;
  AddCycles(s, 7);
}

void Op_Hlt(SVMCpuState* s, uint32_t)
{
  EndSlice(s, 0);
} // F4: not a refusal

// ---- Group 0xFF, by the reg field.

using GroupFn = void (*)(SVMCpuState* s, uint32_t modrm);

uint32_t ReadEv(SVMCpuState* s, uint32_t modrm)
{
  return modrm >= 0xC0 ? s->regs[VMCpu_ModRMTable[modrm].rm32] : Rd32(s, VMCpu_DecodeEA(s, modrm));
}

void Grp5CallEv(SVMCpuState* s, uint32_t modrm)
{
  const uint32_t target = ReadEv(s, modrm);
  Push32(s, s->eip);
  s->eip = target;
  VMHost_Dispatch(s, 4);
  AddCycles(s, modrm >= 0xC0 ? 7 : 10);
}

// The far forms have no register form: with mod 3 they consume the ModRM byte alone.
void Grp5CallMp(SVMCpuState* s, uint32_t modrm)
{
  if (modrm >= 0xC0)
    return;
  const uint32_t address = VMCpu_DecodeEA(s, modrm);
  FarCall(s, Rd32(s, address), Rd16(s, address + 4));
  AddCycles(s, 38);
}

void Grp5JmpEv(SVMCpuState* s, uint32_t modrm)
{
  s->eip = ReadEv(s, modrm);
  AddCycles(s, modrm >= 0xC0 ? 7 : 10);
}

void Grp5JmpMp(SVMCpuState* s, uint32_t modrm)
{
  if (modrm >= 0xC0)
    return;
  const uint32_t address = VMCpu_DecodeEA(s, modrm);
  s->eip = Rd32(s, address);
  s->seg[kVMSeg_CS].selector = static_cast<uint16_t>(Rd16(s, address + 4));
  AddCycles(s, 31);
}

void Grp5PushEv(SVMCpuState* s, uint32_t modrm) // 4 bytes whatever the operand size
{
  Push32(s, ReadEv(s, modrm));
  AddCycles(s, 5);
}

void Grp5None(SVMCpuState*, uint32_t) {}

constexpr GroupFn kGrp5[8] = {IncDecRm32, IncDecRm32, Grp5CallEv, Grp5CallMp,
                              Grp5JmpEv,  Grp5JmpMp,  Grp5PushEv, Grp5None};

void Op_Grp5Ev(SVMCpuState* s, uint32_t) // FF
{
  const uint32_t modrm = Fetch8(s);
  kGrp5[(modrm >> 3) & 7u](s, modrm);
}

} // namespace

void RegisterControlOps(VMCpuOpHandler* t)
{
  for (uint32_t cc = 0; cc < 16; ++cc)
    t[0x180 + cc] = Op_JccJz;
  t[0x1A0] = Op_PushFsGs;
  t[0x1A8] = Op_PushFsGs;
  t[0x8F] = Op_PopEv;
  t[0x9A] = Op_CallAp;
  t[0x9C] = Op_Pushf;
  t[0x9D] = Op_Popf;
  t[0x9E] = Op_Sahf;
  t[0x9F] = Op_Lahf;
  t[0xC2] = Op_RetIw;
  t[0xC3] = Op_Ret;
  t[0xC8] = Op_EnterIwIb;
  t[0xC9] = Op_Leave;
  t[0xCA] = Op_RetfIw;
  t[0xCB] = Op_RetfIw;
  t[0xCC] = Op_Int3;
  t[0xCF] = Op_Iret;
  t[0xE0] = Op_LoopJb;
  t[0xE1] = Op_LoopJb;
  t[0xE2] = Op_LoopJb;
  t[0xE3] = Op_JecxzJb;
  t[0xE8] = Op_CallJz;
  t[0xE9] = Op_JmpJz;
  t[0xEA] = Op_JmpAp;
  t[0xEB] = Op_JmpJb;
  t[0xF4] = Op_Hlt;
  t[0xFF] = Op_Grp5Ev;
}

} // namespace vmcpu

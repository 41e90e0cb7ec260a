// The x87 environment and state images: FNSTENV and FLDENV, FNSAVE and FRSTOR, and the status
// word stores. The image has four layouts, chosen by the operand size (14 or 28 bytes of
// environment) and the mode (protected keeps selectors; real-mode layouts fold the upper pointer
// bits into the words that hold FOP and drop the selectors).
//
// Deliberate differences from the chips: FRSTOR takes the tag word exactly as stored, does not
// recompute ES from the loaded flags and masks, and FNSAVE keeps FCS, FDS and the registers.
#include "host/script_vm/vm_x87_register_ops.h"

using namespace vmfpu;

namespace
{

struct Layout
{
  bool wide;    ///< the 28-byte (32-bit operand size) layouts
  bool protect; ///< protected mode with the VM flag clear
  uint32_t Size() const { return wide ? 28u : 14u; }
};

Layout LayoutOf(const SVMCpuState* s)
{
  return Layout{s->opSize32 != 0, vmcpu::ProtectedMode(s)};
}

/// Cycle costs look at CR0.PE alone, unlike the layout choice.
uint32_t CyclesByPE(const SVMCpuState* s, uint32_t protect, uint32_t real)
{
  return (s->cr[0] & 1u) != 0 ? protect : real;
}

void WriteEnvironment(SVMCpuState* s, uint32_t a, Layout l)
{
  const uint32_t fip = s->fpuInstrPointer, fdp = s->fpuDataPointer, fop = s->fpuLastOpcode & 0x7FFu;
  if (!l.wide)
  {
    const uint16_t words[7] = {
        s->fpuControl,
        s->fpuStatus,
        s->fpuTag,
        static_cast<uint16_t>(fip),
        static_cast<uint16_t>(l.protect ? s->fpuInstrSelector : (((fip >> 16) & 0xFu) << 12) | fop),
        static_cast<uint16_t>(fdp),
        static_cast<uint16_t>(l.protect ? s->fpuDataSelector : ((fdp >> 16) & 0xFu) << 12),
    };
    for (uint32_t k = 0; k < 7; ++k)
      vmcpu::Wr16(s, a + 2 * k, words[k]);
    return;
  }
  constexpr uint32_t kHigh = 0xFFFF0000u;
  const uint32_t words[7] = {
      kHigh | s->fpuControl,
      kHigh | s->fpuStatus,
      kHigh | s->fpuTag,
      l.protect ? fip : kHigh | (fip & 0xFFFFu),
      l.protect ? s->fpuInstrSelector | (fop << 16) : (((fip >> 16) & 0xFFFFu) << 12) | fop,
      l.protect ? fdp : kHigh | (fdp & 0xFFFFu),
      l.protect ? kHigh | s->fpuDataSelector : ((fdp >> 16) & 0xFFFFu) << 12,
  };
  for (uint32_t k = 0; k < 7; ++k)
    vmcpu::Wr32(s, a + 4 * k, words[k]);
}

// Reads the fields back from where WriteEnvironment puts them; bits that hold no field are
// ignored.
void ReadEnvironment(SVMCpuState* s, uint32_t a, Layout l)
{
  const uint32_t step = l.wide ? 4u : 2u;
  VMFpu_SetControlWord(s, static_cast<uint16_t>(vmcpu::Rd16(s, a)));
  s->fpuStatus = static_cast<uint16_t>(vmcpu::Rd16(s, a + step));
  s->fpuTag = static_cast<uint16_t>(vmcpu::Rd16(s, a + 2 * step));
  if (l.protect)
  {
    if (l.wide)
    {
      s->fpuInstrPointer = vmcpu::Rd32(s, a + 12);
      const uint32_t csOp = vmcpu::Rd32(s, a + 16);
      s->fpuInstrSelector = static_cast<uint16_t>(csOp);
      s->fpuLastOpcode = static_cast<uint16_t>((csOp >> 16) & 0x7FFu);
      s->fpuDataPointer = vmcpu::Rd32(s, a + 20);
      s->fpuDataSelector = static_cast<uint16_t>(vmcpu::Rd16(s, a + 24));
    }
    else
    {
      s->fpuInstrPointer = vmcpu::Rd16(s, a + 6);
      s->fpuInstrSelector = static_cast<uint16_t>(vmcpu::Rd16(s, a + 8));
      s->fpuLastOpcode = 0; // the 16-bit protected image holds no opcode
      s->fpuDataPointer = vmcpu::Rd16(s, a + 10);
      s->fpuDataSelector = static_cast<uint16_t>(vmcpu::Rd16(s, a + 12));
    }
    return;
  }
  // Real-mode images: the combined words carry FIP's and FDP's upper bits from bit 12.
  const uint32_t highMask = l.wide ? 0xFFFFu : 0xFu;
  const uint32_t ipLow = vmcpu::Rd16(s, a + 3 * step);
  const uint32_t ipOp = l.wide ? vmcpu::Rd32(s, a + 16) : vmcpu::Rd16(s, a + 8);
  const uint32_t dpLow = vmcpu::Rd16(s, a + 5 * step);
  const uint32_t dpHigh = l.wide ? vmcpu::Rd32(s, a + 24) : vmcpu::Rd16(s, a + 12);
  s->fpuInstrPointer = ipLow | (((ipOp >> 12) & highMask) << 16);
  s->fpuLastOpcode = static_cast<uint16_t>(ipOp & 0x7FFu);
  s->fpuDataPointer = dpLow | (((dpHigh >> 12) & highMask) << 16);
  s->fpuInstrSelector = 0;
  s->fpuDataSelector = 0;
}

void Fpu_Fldenv(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  ReadEnvironment(s, OperandAddress(s), LayoutOf(s));
  Fold(s);
  MayWrite(s); // loaded unmasked flags set ES
  vmcpu::AddCycles(s, CyclesByPE(s, 34, 44));
}

void Fpu_Fnstenv(SVMCpuState* s, uint32_t)
{
  WriteEnvironment(s, OperandAddress(s), LayoutOf(s));
  s->fpuControl |= 0x3Fu;
  vmcpu::AddCycles(s, CyclesByPE(s, 56, 67));
}

// Registers follow the environment in stack order, ST(0) first, significand first.
void Fpu_Fnsave(SVMCpuState* s, uint32_t)
{
  const Layout l = LayoutOf(s);
  const uint32_t a = OperandAddress(s);
  WriteEnvironment(s, a, l);
  for (uint32_t k = 0; k < 8; ++k)
  {
    const SXFloat80 v = ReadSlot(s, Phys(s, k));
    vmcpu::Store<uint64_t>(s, a + l.Size() + 10 * k, v.signif);
    vmcpu::Wr16(s, a + l.Size() + 10 * k + 8, v.signExp);
  }
  VMFpu_Initialise(s);
  vmcpu::AddCycles(s, CyclesByPE(s, 56, 67));
}

void Fpu_Frstor(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  const Layout l = LayoutOf(s);
  const uint32_t a = OperandAddress(s);
  ReadEnvironment(s, a, l);
  for (uint32_t k = 0; k < 8; ++k)
  {
    const uint32_t slot = a + l.Size() + 10 * k;
    WriteSlot(s, Phys(s, k),
                   SXFloat80{vmcpu::Load<uint64_t>(s, slot), static_cast<uint16_t>(vmcpu::Rd16(s, slot + 8))});
  }
  vmcpu::AddCycles(s, CyclesByPE(s, 34, 44));
}

void Fpu_FnstswM16(SVMCpuState* s, uint32_t)
{
  vmcpu::Wr16(s, OperandAddress(s), s->fpuStatus);
  vmcpu::AddCycles(s, 3);
}

} // namespace

void vmfpu::RegisterStateOps(const SEscapeFill& f)
{
  FillMemoryForm(f, 0xD9, 4, Fpu_Fldenv, "fldenv");
  FillMemoryForm(f, 0xD9, 6, Fpu_Fnstenv, "fnstenv");
  FillMemoryForm(f, 0xDD, 4, Fpu_Frstor, "frstor");
  FillMemoryForm(f, 0xDD, 6, Fpu_Fnsave, "fnsave");
  FillMemoryForm(f, 0xDD, 7, Fpu_FnstswM16, "fnstsw");
  FillOne(f, 0xDF, 0xE0, Fpu_FnstswAx, "fnstsw");
}

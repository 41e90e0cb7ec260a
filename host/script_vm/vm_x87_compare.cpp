// x87 register compares (FUCOM, FUCOMP, FUCOMPP, FCOMPP), the compares that set ZF, PF and CF
// (FCOMI, FCOMIP, FUCOMI, FUCOMIP) and the conditional moves FCMOVcc. The compiler's float
// comparisons are FUCOMPP or FCOMPP then FNSTSW AX, so these decide scripts' float branches.
//
// The unordered kinds raise IE only for a signalling NaN; the ordered ones for any NaN. The
// flag-setting compares leave OF, SF and AF alone, and FCMOVcc keeps ST(0)'s tag.
#include "host/script_vm/vm_x87_register_ops.h"

using namespace vmfpu;

namespace
{

template<bool kOrdered, bool kPop> void Fpu_CompareFlags(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  const uint32_t i = s->fpuModRM & 7u;
  bool zf = true, pf = true, cf = true; // unordered
  if (Empty(s, 0) || Empty(s, i))
    Underflow(s);
  else
  {
    s->fpuStatus &= static_cast<uint16_t>(~kSW_C1);
    const SXFloat80 a = ReadSlot(s, Phys(s, 0)), b = ReadSlot(s, Phys(s, i));
    if (IsNaN(a) || IsNaN(b))
    {
      if (kOrdered || IsSignalingNaN(a) || IsSignalingNaN(b))
        s->fpuStatus |= kSW_IE;
    }
    else
    {
      zf = XFloat80_Eq(s->fpuEnv, a, b);
      cf = !zf && XFloat80_Lt(s->fpuEnv, a, b);
      pf = false;
    }
  }
  vmcpu::Flag(s, kVMFlag_ZF) = zf;
  vmcpu::Flag(s, kVMFlag_PF) = pf;
  vmcpu::Flag(s, kVMFlag_CF) = cf;
  RecordInstruction(s);
  FinishCompare(s, kPop ? 1u : 0u);
  RecordRegisterEnd(s);
  vmcpu::AddCycles(s, 4);
}

// Conditions by ModRM bits 3-4 (B, E, BE, U); the DB forms negate them.
bool MoveCondition(const SVMCpuState* s, uint32_t kind)
{
  switch (kind)
  {
  case 0: return s->flags[kVMFlag_CF] != 0;
  case 1: return s->flags[kVMFlag_ZF] != 0;
  case 2: return s->flags[kVMFlag_CF] != 0 || s->flags[kVMFlag_ZF] != 0;
  default: return s->flags[kVMFlag_PF] != 0;
  }
}

template<bool kNegated> void Fpu_Fcmov(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  if (MoveCondition(s, (s->fpuModRM >> 3) & 3u) != kNegated)
  {
    SXFloat80 value = kIndefinite;
    const uint32_t i = s->fpuModRM & 7u;
    if (Empty(s, i))
      Underflow(s);
    else
      value = ReadSlot(s, Phys(s, i));
    Fold(s);
    if (MayWrite(s))
      WriteSlot(s, Phys(s, 0), value);
  }
  RecordInstruction(s);
  RecordRegisterEnd(s);
  vmcpu::AddCycles(s, 4);
}

} // namespace

void vmfpu::RegisterCompares(const SEscapeFill& f)
{
  FillRegisterForms(f, 0xDD, 0xE0, Fpu_CompareStatus<false, 0>, "fucom");
  FillRegisterForms(f, 0xDD, 0xE8, Fpu_CompareStatus<false, 1>, "fucomp");
  FillOne(f, 0xDA, 0xE9, Fpu_CompareStatus<false, 2>, "fucompp");
  FillOne(f, 0xDE, 0xD9, Fpu_CompareStatus<true, 2>, "fcompp");
  FillRegisterForms(f, 0xDB, 0xF0, Fpu_CompareFlags<true, false>, "fcomi");
  FillRegisterForms(f, 0xDF, 0xF0, Fpu_CompareFlags<true, true>, "fcomip");
  FillRegisterForms(f, 0xDB, 0xE8, Fpu_CompareFlags<false, false>, "fucomi");
  FillRegisterForms(f, 0xDF, 0xE8, Fpu_CompareFlags<false, true>, "fucomip");
  constexpr const char* kMoves[2][4] = {{"fcmovb", "fcmove", "fcmovbe", "fcmovu"},
                                        {"fcmovnb", "fcmovne", "fcmovnbe", "fcmovnu"}};
  for (uint32_t kind = 0; kind < 4; ++kind)
  {
    FillRegisterForms(f, 0xDA, 0xC0 + 8 * kind, Fpu_Fcmov<false>, kMoves[0][kind]);
    FillRegisterForms(f, 0xDB, 0xC0 + 8 * kind, Fpu_Fcmov<true>, kMoves[1][kind]);
  }
}

// x87 data movement and control of escape D9 and the stack-control forms of DB and DD: the
// control word, register loads, exchanges and stores, the sign operations, FTST and FXAM, the
// seven constants, TOP moves, FFREE, FNCLEX and FNINIT. (The single real load and stores use the
// memory templates of the other transfers.)
//
// Deliberate differences from the chips:
// - FLD ST(i) copies an empty source's stale contents instead of faulting.
// - FXAM reports a denormal or unnormal as a normal finite value (C2 only).
// - FCHS, FABS and the constants keep or set tags by their own rule, not by the written value.
#include "host/script_vm/vm_x87_register_ops.h"

using namespace vmfpu;

namespace
{

// ---- control word -------------------------------------------------------------------------

void Fpu_FldcwM16(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  const uint32_t address = MemoryOperand(s);
  VMFpu_SetControlWord(s, static_cast<uint16_t>(vmcpu::Rd16(s, address)));
  RecordInstruction(s);
  Fold(s);
  MayWrite(s); // a newly unmasked pending flag sets ES; masking everything never clears it
  vmcpu::AddCycles(s, 4);
}

void Fpu_FnstcwM16(SVMCpuState* s, uint32_t)
{
  vmcpu::Wr16(s, OperandAddress(s), s->fpuControl);
  vmcpu::AddCycles(s, 3);
}

// FCHS and FABS touch only the sign bit and keep the tag, even an empty one.
template<bool kAbs> void Fpu_SignOp(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  SXFloat80 value{};
  if (StoreSource(s, &value))
    value.signExp = static_cast<uint16_t>(kAbs ? value.signExp & 0x7FFFu : value.signExp ^ 0x8000u);
  RecordInstruction(s);
  Fold(s);
  if (MayWrite(s))
    WriteSlot(s, Phys(s, 0), value);
  RecordRegisterEnd(s);
  vmcpu::AddCycles(s, 6);
}

// ---- test and examine ---------------------------------------------------------------------

void Fpu_Ftst(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  if (Empty(s, 0))
    UnorderedByUnderflow(s);
  else
    CompareValues(s, ReadSlot(s, Phys(s, 0)), SXFloat80{0, 0}, true);
  RecordInstruction(s);
  FinishCompare(s, 0);
  RecordRegisterEnd(s);
  vmcpu::AddCycles(s, 4);
}

uint16_t ClassCodes(const SVMCpuState* s)
{
  if (Empty(s, 0))
    return kSW_C3 | kSW_C0;
  const SXFloat80 v = ReadSlot(s, Phys(s, 0));
  const uint16_t e = XFloat80_Exp(v);
  const bool lowClear = (v.signif << 1) == 0;
  if (e == 0 && lowClear)
    return kSW_C3;
  if (e == 0x7FFF)
    return lowClear ? kSW_C2 | kSW_C0 : kSW_C0;
  return kSW_C2;
}

void Fpu_Fxam(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  // C1 is the register's sign bit, even when the register is empty.
  const bool sign = XFloat80_Sign(ReadSlot(s, Phys(s, 0)));
  s->fpuStatus = static_cast<uint16_t>((s->fpuStatus & ~kSW_Conditions) | ClassCodes(s) | (sign ? kSW_C1 : 0));
  vmcpu::AddCycles(s, 8);
}

// ---- constants ----------------------------------------------------------------------------

struct ConstantRow
{
  uint16_t signExp;
  uint64_t roundedDown; ///< the significand under RC down or toward zero
  uint64_t roundedUp;   ///< under RC up
  bool nearestIsUp;     ///< nearest rounds like up (else like down)
  uint8_t cycles;
};

// By ModRM E8 to EE: the constants rounded once from their exact values.
constexpr ConstantRow kConstants[7] = {
    /*E8 FLD1*/ {0x3FFF, 0x8000000000000000ull, 0x8000000000000000ull, true, 4},
    /*E9 FLDL2T*/ {0x4000, 0xD49A784BCD1B8AFEull, 0xD49A784BCD1B8AFFull, false, 8},
    /*EA FLDL2E*/ {0x3FFF, 0xB8AA3B295C17F0BBull, 0xB8AA3B295C17F0BCull, true, 8},
    /*EB FLDPI*/ {0x4000, 0xC90FDAA22168C234ull, 0xC90FDAA22168C235ull, true, 8},
    /*EC FLDLG2*/ {0x3FFD, 0x9A209A84FBCFF798ull, 0x9A209A84FBCFF799ull, true, 8},
    /*ED FLDLN2*/ {0x3FFE, 0xB17217F7D1CF79ABull, 0xB17217F7D1CF79ACull, true, 8},
    /*EE FLDZ*/ {0x0000, 0, 0, true, 4},
};

void Fpu_LoadConstant(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  const ConstantRow& row = kConstants[(s->fpuModRM - 0xE8u) % 7u];
  SXFloat80 value = kIndefinite;
  uint32_t tag = kTag_Special;
  if (Push(s))
  {
    const uint32_t rc = (s->fpuControl >> 10) & 3u;
    const bool up = rc == 2 || (rc == 0 && row.nearestIsUp);
    value = SXFloat80{up ? row.roundedUp : row.roundedDown, row.signExp};
    tag = row.signExp == 0 ? kTag_Zero : kTag_Valid;
  }
  RecordInstruction(s);
  Fold(s);
  if (MayWrite(s))
  {
    WriteSlot(s, Phys(s, 0), value);
    SetTag(s, Phys(s, 0), tag);
  }
  RecordRegisterEnd(s);
  vmcpu::AddCycles(s, row.cycles);
}

// ---- stack and control --------------------------------------------------------------------

template<uint32_t kStep> void Fpu_MoveTop(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  s->fpuStatus &= static_cast<uint16_t>(~kSW_C1);
  SetTop(s, Top(s) + kStep);
  vmcpu::AddCycles(s, 3);
}

void Fpu_FfreeSti(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  SetTag(s, Phys(s, s->fpuModRM & 7u), kTag_Empty);
  vmcpu::AddCycles(s, 3);
}

void Fpu_Fnclex(SVMCpuState* s, uint32_t)
{
  s->fpuStatus &= 0x7F00u;
  vmcpu::AddCycles(s, 7);
}

void Fpu_Fninit(SVMCpuState* s, uint32_t)
{
  VMFpu_Initialise(s);
  vmcpu::AddCycles(s, 17);
}

void Fpu_Fnop(SVMCpuState* s, uint32_t)
{
  vmcpu::AddCycles(s, 3);
}

} // namespace

void VMFpu_Initialise(SVMCpuState* s)
{
  VMFpu_SetControlWord(s, 0x037F);
  s->fpuStatus = 0;
  s->fpuTag = 0xFFFF;
  s->fpuInstrPointer = 0;
  s->fpuDataPointer = 0;
  s->fpuLastOpcode = 0;
}

void vmfpu::RegisterLoadStore(const SEscapeFill& f)
{
  FillMemoryForm(f, 0xD9, 5, Fpu_FldcwM16, "fldcw");
  FillMemoryForm(f, 0xD9, 7, Fpu_FnstcwM16, "fnstcw");
  FillRegisterForms(f, 0xD9, 0xC0, Fpu_FldSti, "fld");
  FillRegisterForms(f, 0xD9, 0xC8, Fpu_FxchSti, "fxch");
  FillRegisterForms(f, 0xD9, 0xD8, Fpu_FstSti<true>, "fstp"); // an alias of DD D8+i
  FillOne(f, 0xD9, 0xD0, Fpu_Fnop, "fnop");
  FillOne(f, 0xD9, 0xE0, Fpu_SignOp<false>, "fchs");
  FillOne(f, 0xD9, 0xE1, Fpu_SignOp<true>, "fabs");
  FillOne(f, 0xD9, 0xE4, Fpu_Ftst, "ftst");
  FillOne(f, 0xD9, 0xE5, Fpu_Fxam, "fxam");
  constexpr const char* kConstantNames[7] = {"fld1", "fldl2t", "fldl2e", "fldpi", "fldlg2", "fldln2", "fldz"};
  for (uint32_t k = 0; k < 7; ++k)
    FillOne(f, 0xD9, 0xE8 + k, Fpu_LoadConstant, kConstantNames[k]);
  FillOne(f, 0xD9, 0xF6, Fpu_MoveTop<7>, "fdecstp");
  FillOne(f, 0xD9, 0xF7, Fpu_MoveTop<1>, "fincstp");
  // The old enable/disable and set-protected-mode forms are no-ops that cost what a NOP costs.
  FillOne(f, 0xDB, 0xE0, Fpu_Fnop, "fneni");
  FillOne(f, 0xDB, 0xE1, Fpu_Fnop, "fndisi");
  FillOne(f, 0xDB, 0xE4, Fpu_Fnop, "fnsetpm");
  FillOne(f, 0xDB, 0xE2, Fpu_Fnclex, "fnclex");
  FillOne(f, 0xDB, 0xE3, Fpu_Fninit, "fninit");
  FillRegisterForms(f, 0xDD, 0xC0, Fpu_FfreeSti, "ffree");
  FillRegisterForms(f, 0xDD, 0xC8, Fpu_FxchSti, "fxch"); // an alias of D9 C8+i
  FillRegisterForms(f, 0xDD, 0xD0, Fpu_FstSti<false>, "fst");
  FillRegisterForms(f, 0xDD, 0xD8, Fpu_FstSti<true>, "fstp");
}

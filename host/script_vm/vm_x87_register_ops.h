// The x87 register forms the slice loop also runs in line (loads, exchanges and stores between
// registers, and the arithmetic between ST(0) and ST(i)), with the member tables the memory
// forms share. Each is the escape table's handler itself, so both roads run the same code.
#pragma once

#include "host/script_vm/vm_x87_private.h"

#include <utility>

namespace vmfpu
{

// Members by reg field (memory forms) or ModRM bits 3-5 (register forms).
inline constexpr EArith kOpOfReg[8] = {EArith::Add, EArith::Mul, EArith::Add, EArith::Add,
                                EArith::Sub, EArith::Sub, EArith::Div, EArith::Div};
inline constexpr bool kReversedReg[8] = {false, false, false, false, false, true, false, true};

inline constexpr uint8_t kCyclesReg[8] = {8, 16, 4, 4, 8, 8, 73, 73};

// a op b with the checks the unit makes itself before the library runs: a signalling NaN
// operand and an infinity minus a like infinity are invalid and give the indefinite.
inline SXFloat80 Compute(SVMCpuState* s, EArith op, SXFloat80 a, SXFloat80 b)
{
  bool invalid = IsSignalingNaN(a) || IsSignalingNaN(b);
  if (!invalid && (op == EArith::Add || op == EArith::Sub) && IsInfinity(a) && IsInfinity(b))
  {
    const bool sameSign = XFloat80_Sign(a) == XFloat80_Sign(b);
    invalid = op == EArith::Add ? !sameSign : sameSign;
  }
  if (invalid)
  {
    s->fpuStatus |= kSW_IE;
    return kIndefinite;
  }
  return PrecisionOp(s, op, a, b);
}

// Under double precision, operands that are neither NaNs nor infinities leave the checks above
// nothing to find, so the member goes straight to the library's double operation, as
// PrecisionOp would send it.
template<uint32_t Member> inline SXFloat80 ComputeMember(SVMCpuState* s, SXFloat80 a, SXFloat80 b)
{
  constexpr EArith op = kOpOfReg[Member];
  if (((s->fpuControl >> 8) & 3u) == 2 && XFloat80_Exp(a) != 0x7FFF && XFloat80_Exp(b) != 0x7FFF) [[likely]]
  {
    // The host's road in line first: its call would cost about as much as the operation.
    constexpr xfloat::EHostDoubleOp hostOp = op == EArith::Add   ? xfloat::EHostDoubleOp::Add
                                             : op == EArith::Sub ? xfloat::EHostDoubleOp::Sub
                                             : op == EArith::Mul ? xfloat::EHostDoubleOp::Mul
                                                                 : xfloat::EHostDoubleOp::Div;
    SXFloat80 result;
    if (xfloat::HostInDouble<hostOp>(s->fpuEnv, a, b, &result)) [[likely]]
      return result;
    if constexpr (op == EArith::Add)
      return XFloat80_AddInDouble(s->fpuEnv, a, b);
    else if constexpr (op == EArith::Sub)
      return XFloat80_SubInDouble(s->fpuEnv, a, b);
    else if constexpr (op == EArith::Mul)
      return XFloat80_MulInDouble(s->fpuEnv, a, b);
    else
      return XFloat80_DivInDouble(s->fpuEnv, a, b);
  }
  return Compute(s, op, a, b);
}

// ST(0) op ST(i), the reversed members swapping the operands, or the indefinite when either
// register is empty; ends with the pointers recorded and the flags folded.
template<uint32_t Member> [[gnu::always_inline]] inline SXFloat80 RegisterResult(SVMCpuState* s, uint32_t i)
{
  SXFloat80 result = kIndefinite;
  if (Empty(s, 0) || Empty(s, i))
    Underflow(s);
  else
  {
    SXFloat80 a = ReadSlot(s, Phys(s, 0)), b = ReadSlot(s, Phys(s, i));
    if (kReversedReg[Member])
      std::swap(a, b);
    result = ComputeMember<Member>(s, a, b);
  }
  RecordInstruction(s);
  Fold(s);
  return result;
}

// D8 register forms: ST(0) op ST(i) into ST(0), and the compares with ST(i).
template<uint32_t Reg> [[gnu::always_inline]] inline void Op_D8Register(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  const uint32_t i = s->fpuModRM & 7u;
  if constexpr (Reg == 2 || Reg == 3)
  {
    if (Empty(s, 0) || Empty(s, i))
      UnorderedByUnderflow(s);
    else
      CompareValues(s, ReadSlot(s, Phys(s, 0)), ReadSlot(s, Phys(s, i)), true);
    RecordInstruction(s);
    FinishCompare(s, Reg == 3);
  }
  else
    WriteBack(s, 0, RegisterResult<Reg>(s, i));
  RecordRegisterEnd(s);
  vmcpu::AddCycles(s, kCyclesReg[Reg]);
}

// DC and DE register forms: the result goes to ST(i). Bits 3-5 of ModRM give the member:
// 0 ST(0)+ST(i), 1 ST(0)*ST(i), 4 ST(0)-ST(i), 5 ST(i)-ST(0), 6 ST(0)/ST(i), 7 ST(i)/ST(0).
// DE pops after a written result.
template<uint32_t Member, bool kPop> [[gnu::always_inline]] inline void Op_IntoSTi(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  const uint32_t i = s->fpuModRM & 7u;
  if (!Empty(s, 0) && !Empty(s, i)) [[likely]]
  {
    SXFloat80 a = ReadSlot(s, Phys(s, 0)), b = ReadSlot(s, Phys(s, i));
    if (kReversedReg[Member])
      std::swap(a, b);
    const SXFloat80 result = ComputeMember<Member>(s, a, b);
    RecordInstruction(s);
    Fold(s);
    if ((s->fpuStatus & ~s->fpuControl & 0x3Fu) == 0) [[likely]]
    {
      // Both registers held values, so the pop finds ST(0) held (or holding the result).
      const uint32_t phys = Phys(s, i);
      WriteSlot(s, phys, result);
      SetTag(s, phys, TagOf(result));
      if (kPop)
        PopHeld(s);
    }
    else if (WriteBack(s, i, result) && kPop)
      Pop(s);
  }
  else if (WriteBack(s, i, RegisterResult<Member>(s, i)) && kPop)
    Pop(s);
  RecordRegisterEnd(s);
  vmcpu::AddCycles(s, kCyclesReg[Member]);
}

// ---- register moves -----------------------------------------------------------------------

[[gnu::always_inline]] inline void Fpu_FldSti(SVMCpuState* s, uint32_t)
{
  const uint32_t n = (Top(s) - 1u) & 7u;
  if (QuietUnit(s) && Tag(s, n) == kTag_Empty) [[likely]]
  {
    // The push cannot overflow and the write cannot be withheld.
    const SXFloat80 source = ReadSlot(s, Phys(s, s->fpuModRM & 7u));
    SetTop(s, n);
    s->fpuStatus &= static_cast<uint16_t>(~kSW_C1);
    RecordInstruction(s);
    WriteSlot(s, n, source);
    SetTag(s, n, TagOf(source));
    RecordRegisterEnd(s);
    vmcpu::AddCycles(s, 4);
    return;
  }
  if (Pending(s))
    return;
  // The source is read before the push moves TOP, and an empty one is not detected.
  const SXFloat80 source = ReadSlot(s, Phys(s, s->fpuModRM & 7u));
  const SXFloat80 value = Push(s) ? source : kIndefinite;
  RecordInstruction(s);
  Fold(s);
  WriteBack(s, 0, value);
  RecordRegisterEnd(s);
  vmcpu::AddCycles(s, 4);
}

// An empty operand becomes the indefinite tagged special before the exchange, so it stays even
// when an unmasked IE withholds the exchange itself.
inline void FillEmptyForExchange(SVMCpuState* s, uint32_t i)
{
  if (!Empty(s, i))
    return;
  WriteSlot(s, Phys(s, i), kIndefinite);
  SetTag(s, Phys(s, i), kTag_Special);
  Underflow(s);
}

inline void SwapWithTop(SVMCpuState* s, uint32_t i)
{
  const uint32_t p0 = Phys(s, 0), pi = Phys(s, i);
  const SXFloat80 v0 = ReadSlot(s, p0), vi = ReadSlot(s, pi);
  const uint32_t t0 = Tag(s, p0), ti = Tag(s, pi);
  WriteSlot(s, p0, vi);
  WriteSlot(s, pi, v0);
  SetTag(s, p0, ti);
  SetTag(s, pi, t0);
}

[[gnu::always_inline]] inline void Fpu_FxchSti(SVMCpuState* s, uint32_t)
{
  const uint32_t i = s->fpuModRM & 7u;
  if (QuietUnit(s) && !Empty(s, 0) && !Empty(s, i)) [[likely]]
  {
    // Nothing to fill and nothing to withhold the exchange.
    SwapWithTop(s, i);
    RecordInstruction(s);
    vmcpu::AddCycles(s, 4);
    return;
  }
  if (Pending(s))
    return;
  FillEmptyForExchange(s, 0);
  FillEmptyForExchange(s, i);
  RecordInstruction(s);
  Fold(s);
  if (MayWrite(s))
    SwapWithTop(s, i);
  vmcpu::AddCycles(s, 4);
}

// FST and FSTP ST(i): the destination takes the value's tag; FSTP ST(0) pops its own result.
template<bool kPop> [[gnu::always_inline]] inline void Fpu_FstSti(SVMCpuState* s, uint32_t)
{
  if (QuietUnit(s) && !Empty(s, 0)) [[likely]]
  {
    // ST(0) holds a value, so the store has its source and the pop finds a held register (when
    // the destination is ST(0) itself, the written value's tag is never empty).
    const SXFloat80 value = ReadSlot(s, Phys(s, 0));
    s->fpuStatus &= static_cast<uint16_t>(~kSW_C1);
    RecordInstruction(s);
    const uint32_t phys = Phys(s, s->fpuModRM & 7u);
    WriteSlot(s, phys, value);
    SetTag(s, phys, TagOf(value));
    if (kPop)
      PopHeld(s);
    RecordRegisterEnd(s);
    vmcpu::AddCycles(s, 3);
    return;
  }
  if (Pending(s))
    return;
  SXFloat80 value{};
  StoreSource(s, &value);
  RecordInstruction(s);
  Fold(s);
  if (WriteBack(s, s->fpuModRM & 7u, value) && kPop)
    Pop(s);
  RecordRegisterEnd(s);
  vmcpu::AddCycles(s, 3);
}

// ---- compares and the status word ------------------------------------------------------------

/// Status-word compare of ST(0) with ST(src), popping `kPops` times when a result would have
/// been written.
template<bool kOrdered, uint32_t kPops> [[gnu::always_inline]] inline void Fpu_CompareStatus(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  // FUCOMPP and FCOMPP (ModRM E9 and D9) always compare with ST(1).
  const uint32_t src = kPops == 2 ? 1u : s->fpuModRM & 7u;
  if (Empty(s, 0) || Empty(s, src))
    UnorderedByUnderflow(s);
  else
    CompareValues(s, ReadSlot(s, Phys(s, 0)), ReadSlot(s, Phys(s, src)), kOrdered);
  RecordInstruction(s);
  FinishCompare(s, kPops);
  RecordRegisterEnd(s);
  vmcpu::AddCycles(s, kOrdered && kPops == 2 ? 5 : 4);
}

// FNSTSW AX skips the pending check.
[[gnu::always_inline]] inline void Fpu_FnstswAx(SVMCpuState* s, uint32_t)
{
  s->regs[kVMReg_EAX] = (s->regs[kVMReg_EAX] & 0xFFFF0000u) | s->fpuStatus;
  vmcpu::AddCycles(s, 3);
}

} // namespace vmfpu

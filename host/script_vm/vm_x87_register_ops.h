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

// The host road's operation for a member.
constexpr xfloat::EHostDoubleOp HostOpOf(uint32_t member)
{
  return kOpOfReg[member] == EArith::Add   ? xfloat::EHostDoubleOp::Add
         : kOpOfReg[member] == EArith::Sub ? xfloat::EHostDoubleOp::Sub
         : kOpOfReg[member] == EArith::Mul ? xfloat::EHostDoubleOp::Mul
                                           : xfloat::EHostDoubleOp::Div;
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
    constexpr xfloat::EHostDoubleOp hostOp = HostOpOf(Member);
    SXFloat80 result;
    if (xfloat::HostInDouble<hostOp>(s->fpuEnv, a, b, &result, s->fpuHostNearest != 0)) [[likely]]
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

// Whether a double member may take the quiet road: the unit quiet (QuietUnit), double precision,
// and PE masked, so that the only flag the host's road raises withholds nothing.
inline bool QuietDouble(uint32_t status, uint32_t control, const SXFloatEnv& env)
{
  return (status & (kSW_ES | (~control & 0x3Fu))) == 0 && (env.flags & 0x3Du) == 0 &&
         (control & (0x300u | kSW_PE)) == (0x200u | kSW_PE);
}

// The quiet road's end for a member whose operands are read (a first, as the member takes them):
// the host's road computes a op b into physical register dest, PE is raised when it was inexact
// (the exactness test skipped when PE is already set), kPop pops, the pointers and the cycles
// are recorded. False, with nothing changed, when the road declines.
template<uint32_t Member, bool kPop, bool kRegisterForm, uint32_t kCycles>
[[gnu::always_inline]] inline bool QuietMember(SVMCpuState* s, uint32_t status, uint32_t tags, uint32_t dest, SXFloat80 a,
                                               SXFloat80 b)
{
  SXFloat80 result;
  bool inexact = false;
  if (!HostNearest(s) ||
      !xfloat::host_road::HostDoubleOp<HostOpOf(Member)>(s->fpuEnv, a, b, &result, &inexact, (status & kSW_PE) == 0))
      [[unlikely]]
    return false;
  const uint32_t top = (status >> 11) & 7u;
  uint32_t newTags = WithTag(tags, dest, PlainTag(result));
  uint32_t newStatus = status | (inexact ? uint32_t{kSW_PE} : 0u);
  if (kPop)
  {
    newTags |= 3u << (2 * top);
    newStatus = WithTop(newStatus, top + 1);
  }
  if (kRegisterForm)
    RecordRegisterForm(s);
  else
    RecordInstruction(s);
  vmcpu::AddCycles(s, kCycles);
  s->fpuStatus = static_cast<uint16_t>(newStatus);
  s->fpuTag = static_cast<uint16_t>(newTags);
  WriteSlot(s, dest, result);
  return true;
}

// The quiet road of a register member (ST(0) op ST(i) into ST(0), or into ST(i) and perhaps
// popped): both registers held besides QuietDouble. False, with nothing changed, when the shared
// steps must decide.
template<uint32_t Member, bool kIntoSTi, bool kPop> [[gnu::always_inline]] inline bool QuietRegisterMember(SVMCpuState* s)
{
  const uint32_t status = s->fpuStatus, tags = s->fpuTag;
  if (!QuietDouble(status, s->fpuControl, s->fpuEnv)) [[unlikely]]
    return false;
  const uint32_t top = (status >> 11) & 7u, pi = (top + (s->fpuModRM & 7u)) & 7u;
  if (!Held(tags, top) || !Held(tags, pi)) [[unlikely]]
    return false;
  SXFloat80 a = ReadSlot(s, top), b = ReadSlot(s, pi);
  if (kReversedReg[Member])
    std::swap(a, b);
  return QuietMember<Member, kPop, true, kCyclesReg[Member]>(s, status, tags, kIntoSTi ? pi : top, a, b);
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
  if constexpr (Reg != 2 && Reg != 3)
    if (QuietRegisterMember<Reg, false, false>(s)) [[likely]]
      return;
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
  if (QuietRegisterMember<Member, true, kPop>(s)) [[likely]]
    return;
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
  const uint32_t status = s->fpuStatus, tags = s->fpuTag;
  const uint32_t top = (status >> 11) & 7u, n = (top - 1u) & 7u;
  if (QuietUnit(s) && !Held(tags, n)) [[likely]]
  {
    // The push cannot overflow and the write cannot be withheld.
    const SXFloat80 source = ReadSlot(s, (top + (s->fpuModRM & 7u)) & 7u);
    RecordRegisterForm(s);
    vmcpu::AddCycles(s, 4);
    s->fpuStatus = WithTop(status & ~kSW_C1, n);
    s->fpuTag = WithTag(tags, n, TagOf(source));
    WriteSlot(s, n, source);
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
  const uint32_t tags = s->fpuTag, p0 = Top(s), pi = (p0 + i) & 7u;
  if (QuietUnit(s) && Held(tags, p0) && Held(tags, pi)) [[likely]]
  {
    // Nothing to fill and nothing to withhold the exchange.
    const SXFloat80 v0 = ReadSlot(s, p0), vi = ReadSlot(s, pi);
    const uint32_t differ = ((tags >> (2 * p0)) ^ (tags >> (2 * pi))) & 3u;
    RecordInstruction(s);
    vmcpu::AddCycles(s, 4);
    s->fpuTag = static_cast<uint16_t>(tags ^ (differ << (2 * p0)) ^ (differ << (2 * pi)));
    WriteSlot(s, p0, vi);
    WriteSlot(s, pi, v0);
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
  const uint32_t status = s->fpuStatus, tags = s->fpuTag, top = (status >> 11) & 7u;
  if (QuietUnit(s) && Held(tags, top)) [[likely]]
  {
    // ST(0) holds a value, so the store has its source and the pop finds a held register (when
    // the destination is ST(0) itself, the pop empties it after the write).
    const SXFloat80 value = ReadSlot(s, top);
    const uint32_t phys = (top + (s->fpuModRM & 7u)) & 7u;
    uint32_t newTags = WithTag(tags, phys, TagOf(value));
    uint32_t newStatus = status & ~kSW_C1;
    if (kPop)
    {
      newTags |= 3u << (2 * top);
      newStatus = WithTop(newStatus, top + 1);
    }
    RecordRegisterForm(s);
    vmcpu::AddCycles(s, 3);
    s->fpuStatus = static_cast<uint16_t>(newStatus);
    s->fpuTag = static_cast<uint16_t>(newTags);
    WriteSlot(s, phys, value);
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
  if constexpr (kPops == 2)
  {
    const uint32_t status = s->fpuStatus, tags = s->fpuTag, top = (status >> 11) & 7u, p1 = (top + 1u) & 7u;
    if (QuietUnit(s) && Held(tags, top) && Held(tags, p1)) [[likely]]
    {
      // Plain values compare without a flag, so both pops happen.
      const SXFloat80 a = ReadSlot(s, top), b = ReadSlot(s, p1);
      if (IsPlain(a) && IsPlain(b)) [[likely]]
      {
        RecordRegisterForm(s);
        vmcpu::AddCycles(s, kOrdered ? 5 : 4);
        s->fpuStatus = WithTop((status & ~kSW_Conditions) | PlainRelation(a, b), top + 2);
        s->fpuTag = static_cast<uint16_t>(tags | (3u << (2 * top)) | (3u << (2 * p1)));
        return;
      }
    }
  }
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

// The steps every x87 handler shares: the pending check, pointer recording, stack underflow,
// precision control, the flag fold, the write-back rule with tagging, the pop and cycles. Handlers
// call them in that order; each instruction only says where it differs.
#pragma once

#include "host/script_vm/vm_cpu_private.h"
#include "host/script_vm/vm_fpu.h"
#include "host/script_vm/xfloat/xfloat_host_double.h"

#include <cstring>

namespace vmfpu
{

enum : uint16_t
{
  kSW_IE = 0x0001,
  kSW_ZE = 0x0004,
  kSW_OE = 0x0008,
  kSW_UE = 0x0010,
  kSW_PE = 0x0020,
  kSW_SF = 0x0040,
  kSW_ES = 0x0080,
  kSW_C0 = 0x0100,
  kSW_C1 = 0x0200,
  kSW_C2 = 0x0400,
  kSW_C3 = 0x4000,
  kSW_Conditions = kSW_C0 | kSW_C1 | kSW_C2 | kSW_C3,
};
inline constexpr uint16_t kCW_IM = 0x0001;
inline constexpr uint32_t kTag_Valid = 0, kTag_Zero = 1, kTag_Special = 2, kTag_Empty = 3;

/// The unit's own invalid result.
inline constexpr SXFloat80 kIndefinite{0xC000000000000000ull, 0xFFFF};

inline uint32_t Top(const SVMCpuState* s)
{
  return (s->fpuStatus >> 11) & 7u;
}
inline void SetTop(SVMCpuState* s, uint32_t top)
{
  s->fpuStatus = static_cast<uint16_t>((s->fpuStatus & ~0x3800u) | ((top & 7u) << 11));
}
inline uint32_t Phys(const SVMCpuState* s, uint32_t i)
{
  return (Top(s) + i) & 7u;
}
inline uint32_t Tag(const SVMCpuState* s, uint32_t phys)
{
  return (s->fpuTag >> (2 * phys)) & 3u;
}
inline void SetTag(SVMCpuState* s, uint32_t phys, uint32_t tag)
{
  s->fpuTag = static_cast<uint16_t>((s->fpuTag & ~(3u << (2 * phys))) | (tag << (2 * phys)));
}
inline bool Empty(const SVMCpuState* s, uint32_t i)
{
  return Tag(s, Phys(s, i)) == kTag_Empty;
}

/// Register slots: sign-and-exponent at byte 0, significand at byte 8 (VMFpu_ReadReg and
/// VMFpu_WriteReg, inline for the handlers).
inline SXFloat80 ReadSlot(const SVMCpuState* s, uint32_t phys)
{
  const uint8_t* slot = s->fpuRegs[phys & 7u].bytes;
  SXFloat80 v{};
  std::memcpy(&v.signExp, slot, 2);
  std::memcpy(&v.signif, slot + 8, 8);
  return v;
}
inline void WriteSlot(SVMCpuState* s, uint32_t phys, SXFloat80 value)
{
  uint8_t* slot = s->fpuRegs[phys & 7u].bytes;
  std::memcpy(slot, &value.signExp, 2);
  std::memcpy(slot + 8, &value.signif, 8);
}

/// FLD m32's widening, normal singles (exact and flag-free) done inline as for doubles below.
inline SXFloat80 WidenFloat(SXFloatEnv& env, uint32_t bits)
{
  const uint32_t e = (bits >> 23) & 0xFFu;
  if (e - 1u < 254u) [[likely]]
    return XFloat80_Make((bits >> 31) != 0, static_cast<uint16_t>(e - 127u + kXFloat80_Bias),
                         0x8000000000000000ull | (uint64_t{bits & 0x7FFFFFu} << 40));
  return XFloat80_FromFloat32(env, bits);
}

/// FLD m64's widening and FST m64's narrowing, with normal doubles (exact and flag-free both
/// ways, the common case) done inline; anything else goes to the library.
inline SXFloat80 WidenDouble(SXFloatEnv& env, uint64_t bits)
{
  const uint32_t e = static_cast<uint32_t>(bits >> 52) & 0x7FFu;
  if (e - 1u < 2046u) [[likely]]
    return XFloat80_Make((bits >> 63) != 0, static_cast<uint16_t>(e - 1023u + kXFloat80_Bias),
                         0x8000000000000000ull | ((bits & 0xFFFFFFFFFFFFFull) << 11));
  return XFloat80_FromFloat64(env, bits);
}
inline uint64_t NarrowDouble(SXFloatEnv& env, SXFloat80 v)
{
  const uint32_t e = XFloat80_Exp(v);
  if (xfloat::HeldAsNormalDouble(v)) [[likely]]
    return (static_cast<uint64_t>(XFloat80_Sign(v)) << 63) | (static_cast<uint64_t>(e - kXFloat80_Bias + 1023u) << 52) |
           ((v.signif << 1) >> 12);
  return XFloat80_ToFloat64(env, v);
}

/// Classes by the unit's table: bit 63 is ignored for zeros and infinities.
inline bool IsInfinity(SXFloat80 v)
{
  return XFloat80_Exp(v) == 0x7FFF && (v.signif << 1) == 0;
}
inline uint32_t TagOf(SXFloat80 v)
{
  const uint16_t e = XFloat80_Exp(v);
  const uint64_t low = v.signif << 1;
  if (e == 0 && low == 0)
    return kTag_Zero;
  if (e == 0x7FFF && (low == 0 || (v.signif & (1ull << 62)) == 0))
    return kTag_Special; // an infinity or a signalling NaN
  return kTag_Valid;
}
inline bool IsSignalingNaN(SXFloat80 v)
{
  return XFloat80_Exp(v) == 0x7FFF && (v.signif & (1ull << 62)) == 0 && (v.signif << 2) != 0;
}

/// Step 1: with ES and CR0.NE set the instruction does nothing at all.
inline bool Pending(const SVMCpuState* s)
{
  return (s->fpuStatus & kSW_ES) != 0 && (s->cr[0] & 0x20u) != 0;
}

inline uint16_t LastOpcode(const SVMCpuState* s)
{
  return static_cast<uint16_t>(((s->currentOpcode << 8) | s->fpuModRM) & 0x7FFu);
}
/// Step 2, memory forms before the operation: FDS, FDP and FOP.
inline void RecordData(SVMCpuState* s, uint32_t seg, uint32_t offset)
{
  const uint16_t sel = s->seg[seg].selector;
  s->fpuDataSelector = sel;
  s->fpuDataPointer = vmcpu::ProtectedMode(s) ? offset : offset + uint32_t{sel} * 16u;
  s->fpuLastOpcode = LastOpcode(s);
}
/// Step 2, after the operation and before the fold: FCS and FIP.
inline void RecordInstruction(SVMCpuState* s)
{
  const uint16_t sel = s->seg[kVMSeg_CS].selector;
  s->fpuInstrSelector = sel;
  s->fpuInstrPointer = vmcpu::ProtectedMode(s) ? s->instrStartEip : s->instrStartEip + uint32_t{sel} * 16u;
}
/// Step 2, register forms at the end: no data pointer.
inline void RecordRegisterEnd(SVMCpuState* s)
{
  s->fpuDataSelector = 0;
  s->fpuDataPointer = 0;
  s->fpuLastOpcode = LastOpcode(s);
}

/// Step 3: the flags of an empty operand register; the caller uses the indefinite.
inline void Underflow(SVMCpuState* s)
{
  s->fpuStatus = static_cast<uint16_t>((s->fpuStatus & ~kSW_C1) | kSW_IE | kSW_SF);
}

/// Step 4: makes room for a pushed value. False on stack overflow (C1, SF and IE set; TOP moves
/// only while IM is set): the caller then pushes the indefinite and leaves its memory unread.
inline bool Push(SVMCpuState* s)
{
  const uint32_t n = (Top(s) - 1u) & 7u;
  if (Tag(s, n) != kTag_Empty)
  {
    s->fpuStatus |= kSW_C1 | kSW_SF | kSW_IE;
    if ((s->fpuControl & kCW_IM) != 0)
      SetTop(s, n);
    return false;
  }
  SetTop(s, n);
  s->fpuStatus &= static_cast<uint16_t>(~kSW_C1);
  return true;
}

/// The offset and segment of the latched ModRM's memory operand: the record's, when the slice
/// loop runs one (its bytes were decoded once), or decoded from the bytes at EIP.
inline uint32_t OperandOffset(SVMCpuState* s, uint32_t* seg)
{
  if (const SVMDecoded* d = s->fpuOperand)
  {
    *seg = d->eaSeg;
    return vmcpu::DecodedOffset(s, *d);
  }
  return VMCpu_DecodeEAOffset(s, s->fpuModRM, seg);
}
/// The linear address of the memory operand, for the forms that record no data pointer.
inline uint32_t OperandAddress(SVMCpuState* s)
{
  uint32_t seg = kVMSeg_DS;
  const uint32_t offset = OperandOffset(s, &seg);
  return s->seg[seg].base + offset;
}
/// The memory operand's linear address, with FDS, FDP and FOP recorded.
inline uint32_t MemoryOperand(SVMCpuState* s)
{
  uint32_t seg = kVMSeg_DS;
  const uint32_t offset = OperandOffset(s, &seg);
  RecordData(s, seg, offset);
  return s->seg[seg].base + offset;
}

/// Step 6: invalid, overflow, underflow, inexact and divide-by-zero sit at the status word's own
/// bit positions; the library's denormal flag stays where it is.
inline void Fold(SVMCpuState* s)
{
  s->fpuStatus = static_cast<uint16_t>(s->fpuStatus | (s->fpuEnv.flags & 0x3Du));
  s->fpuEnv.flags &= kXFloatFlag_Denormal;
}

/// Step 7's gate: the unmasked flags (sticky ones included) set ES; a register result is still
/// written when an unmasked overflow or underflow is among them.
inline bool MayWrite(SVMCpuState* s)
{
  const uint32_t unmasked = s->fpuStatus & ~s->fpuControl & 0x3Fu;
  if (unmasked == 0)
    return true;
  s->fpuStatus |= kSW_ES;
  return (unmasked & 0x18u) != 0;
}

/// Steps 7 and 8 for a register result; returns whether it was written.
inline bool WriteBack(SVMCpuState* s, uint32_t i, SXFloat80 value)
{
  if (!MayWrite(s))
    return false;
  const uint32_t phys = Phys(s, i);
  WriteSlot(s, phys, value);
  SetTag(s, phys, TagOf(value));
  return true;
}

/// Nothing for the shared steps to decide: no pending exception, no unmasked flag already set
/// and none waiting in the library's flags. A register move that finds its operands as it needs
/// them may then skip the fold and the write-back gate, which could only pass.
inline bool QuietUnit(const SVMCpuState* s)
{
  return (s->fpuStatus & (kSW_ES | (~s->fpuControl & 0x3Fu))) == 0 && (s->fpuEnv.flags & 0x3Du) == 0;
}

// ---- quiet roads --------------------------------------------------------------------------
// The hot register forms, with QuietUnit found, read the status and tag words once into locals,
// decide on them and store each word once, and write the register slots last: a slot is bytes,
// whose store the compiler must assume reaches every other field, so nothing is read after it.

/// Whether a physical register holds a value, by a tag word read once.
inline bool Held(uint32_t tags, uint32_t phys)
{
  return ((tags >> (2 * phys)) & 3u) != kTag_Empty;
}
/// The tag word with one register's tag replaced.
inline uint16_t WithTag(uint32_t tags, uint32_t phys, uint32_t tag)
{
  return static_cast<uint16_t>((tags & ~(3u << (2 * phys))) | (tag << (2 * phys)));
}
/// The status word with TOP replaced.
inline uint16_t WithTop(uint32_t status, uint32_t top)
{
  return static_cast<uint16_t>((status & ~0x3800u) | ((top & 7u) << 11));
}
/// The tag of a plain result (a zero or a normal value, as the host's road gives).
inline uint32_t PlainTag(SXFloat80 v)
{
  return v.signif == 0 ? kTag_Zero : kTag_Valid;
}
/// Whether the host rounds to nearest, as the host's double road needs: found once for a whole run
/// of fast records (nothing in it can change the host's mode), else probed now.
inline bool HostNearest(const SVMCpuState* s)
{
  return s->fpuHostNearest != 0 || xfloat::host_road::HostRoundsToNearest();
}
/// Step 2 for a register form at once: FCS and FIP, then FDS := 0, FDP := 0 and FOP.
inline void RecordRegisterForm(SVMCpuState* s)
{
  RecordInstruction(s);
  RecordRegisterEnd(s);
}

/// The pop of a register that holds a value (step 9 without the underflow case).
inline void PopHeld(SVMCpuState* s)
{
  const uint32_t phys = Top(s);
  SetTag(s, phys, kTag_Empty);
  SetTop(s, phys + 1);
}

/// Step 7 for a memory result: any unmasked flag (sticky ones included) sets ES and withholds it.
inline bool MayStore(SVMCpuState* s)
{
  if ((s->fpuStatus & ~s->fpuControl & 0x3Fu) == 0)
    return true;
  s->fpuStatus |= kSW_ES;
  return false;
}

/// The source of a store: ST(0), or the indefinite with stack underflow when it is empty. C1 is
/// cleared either way. Returns false on underflow.
inline bool StoreSource(SVMCpuState* s, SXFloat80* value)
{
  s->fpuStatus &= static_cast<uint16_t>(~kSW_C1);
  if (Empty(s, 0))
  {
    Underflow(s);
    *value = kIndefinite;
    return false;
  }
  *value = ReadSlot(s, Phys(s, 0));
  return true;
}

/// Step 9.
inline void Pop(SVMCpuState* s)
{
  const uint32_t phys = Top(s);
  if (Tag(s, phys) == kTag_Empty)
  {
    Underflow(s);
    if ((s->fpuControl & kCW_IM) == 0)
      return;
  }
  else
    SetTag(s, phys, kTag_Empty);
  SetTop(s, phys + 1);
}

/// The four operations precision control applies to.
enum class EArith : uint8_t
{
  Add,
  Sub,
  Mul,
  Div
};

/// Step 5: a op b under PC (0 single, 2 double, 3 extended; 1 gives +0 with no flags).
SXFloat80 PrecisionOp(SVMCpuState* s, EArith op, SXFloat80 a, SXFloat80 b);

inline bool IsNaN(SXFloat80 v)
{
  return XFloat80_Exp(v) == 0x7FFF && (v.signif << 1) != 0;
}

/// A compare with an empty operand: unordered, with stack underflow.
inline void UnorderedByUnderflow(SVMCpuState* s)
{
  Underflow(s);
  s->fpuStatus |= kSW_C3 | kSW_C2 | kSW_C0;
}

/// Compares end alike: no result, so only ES is decided; the popping forms pop (count times)
/// when a result would have been written.
inline void FinishCompare(SVMCpuState* s, uint32_t pops)
{
  Fold(s);
  if (MayWrite(s))
    for (uint32_t k = 0; k < pops; ++k)
      Pop(s);
}

/// A normal value with its integer bit, or a true zero: the library's compares order these by
/// sign, exponent and significand and raise nothing.
inline bool IsPlain(SXFloat80 v)
{
  const uint32_t e = XFloat80_Exp(v);
  return (e - 1u < 0x7FFEu && (v.signif >> 63) != 0) || (e == 0 && v.signif == 0);
}

/// The C3 or C0 bit for two plain values.
inline uint16_t PlainRelation(SXFloat80 a, SXFloat80 b)
{
  const bool aZero = a.signif == 0, bZero = b.signif == 0;
  if ((aZero && bZero) || a == b)
    return kSW_C3;
  const bool aNeg = XFloat80_Sign(a) && !aZero, bNeg = XFloat80_Sign(b) && !bZero;
  bool less = false;
  if (aNeg != bNeg)
    less = aNeg;
  else
  {
    const uint16_t ea = XFloat80_Exp(a), eb = XFloat80_Exp(b);
    const bool smaller = ea != eb ? ea < eb : a.signif < b.signif;
    less = aNeg ? !smaller : smaller;
  }
  return less ? kSW_C0 : 0;
}

/// The relation of a to b in C3, C2 and C0 (C1 cleared): a NaN is unordered and raises IE for a
/// signalling one, or for any NaN when `ordered`.
void CompareValues(SVMCpuState* s, SXFloat80 a, SXFloat80 b, bool ordered);

/// The escape tables being filled: each entry's handler and, beside it, its mnemonic (lower
/// case, as disassemblers print it). Escapes are given as 0xD8-0xDF.
struct SEscapeFill
{
  VMCpuOpHandler (*handlers)[256];
  const char* (*names)[256];
};
/// One entry.
inline void FillOne(const SEscapeFill& f, uint32_t escape, uint32_t modrm, VMCpuOpHandler h, const char* name)
{
  f.handlers[(escape - 0xD8u) & 7u][modrm & 0xFFu] = h;
  f.names[(escape - 0xD8u) & 7u][modrm & 0xFFu] = name;
}
/// Every memory ModRM (below 0xC0) whose reg field is `reg`.
inline void FillMemoryForm(const SEscapeFill& f, uint32_t escape, uint32_t reg, VMCpuOpHandler h, const char* name)
{
  for (uint32_t modrm = 0; modrm < 0xC0; ++modrm)
    if (((modrm >> 3) & 7u) == reg)
      FillOne(f, escape, modrm, h, name);
}
/// The eight register forms first+0 to first+7.
inline void FillRegisterForms(const SEscapeFill& f, uint32_t escape, uint32_t first, VMCpuOpHandler h, const char* name)
{
  for (uint32_t i = 0; i < 8; ++i)
    FillOne(f, escape, first + i, h, name);
}

/// The host's double-precision maths behind the transcendentals (one replaceable set).
double MathPow(double x, double y);
double MathLog(double x);
double MathTan(double x);
double MathAtan2(double y, double x);
double MathSin(double x);
double MathCos(double x);

/// Fills the escape-table entries of the arithmetic and compare members (D8, DA and DE memory
/// forms, DC, DE register forms).
void RegisterArith(const SEscapeFill& f);
/// Loads, stores, constants and control (escape D9 and the stack-control forms of DB and DD).
void RegisterLoadStore(const SEscapeFill& f);
/// Integer, decimal, double and extended transfers (memory forms of DB, DD and DF; DD D0+i).
void RegisterTransfers(const SEscapeFill& f);
/// Register compares, the flag-setting compares and the conditional moves.
void RegisterCompares(const SEscapeFill& f);
/// Environment and state images, FNSTSW.
void RegisterStateOps(const SEscapeFill& f);
/// D9 F0-FF but FDECSTP and FINCSTP.
void RegisterComputing(const SEscapeFill& f);

} // namespace vmfpu

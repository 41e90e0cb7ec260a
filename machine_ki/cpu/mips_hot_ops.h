// The handlers of the most frequent instructions, defined here so that the replay loop runs
// them inline; the dispatch tables take their addresses like any other handler's.
#pragma once

#include "machine_ki/cpu/mips_cpu_private.h"
#include "machine_ki/cpu/mips_fpu_ops.h"

namespace mips
{
inline uint64_t& R(CMIPSCpu& cpu, uint32_t r)
{
  return cpu.state.gpr[r];
}
inline int64_t S(const CMIPSCpu& cpu, uint32_t r)
{
  return static_cast<int64_t>(cpu.state.gpr[r]);
}
inline uint32_t Low(const CMIPSCpu& cpu, uint32_t r)
{
  return static_cast<uint32_t>(cpu.state.gpr[r]);
}
inline void Link(CMIPSCpu& cpu, uint32_t r)
{
  SetReg(cpu, r, Sext32(cpu.state.pc + 4));
}

/// A word as replay gives it to the register-only bodies: its register fields come from the
/// decode entry, everything else from the word itself. The bodies below are templates over the
/// word type, so the dispatch tables and the blocks call them with the plain word.
struct SDecodedWord
{
  const SMIPSDecodeEntry* entry;
  operator uint32_t() const { return entry->opcode; }
};
inline uint32_t Rs(SDecodedWord w)
{
  return w.entry->rs;
}
/// The rt or rd field of a decoded word. When the word's inline body writes that field, it is
/// never r0 (DecodeForm gives such a word the no-op form, or a call to its handler), so replay
/// writes the register without SetReg's test.
struct SDecodedRegister
{
  uint32_t n;
  operator uint32_t() const { return n; }
};
inline SDecodedRegister Rt(SDecodedWord w)
{
  return {w.entry->rt};
}
inline SDecodedRegister Rd(SDecodedWord w)
{
  return {w.entry->rd};
}
inline void SetReg(CMIPSCpu& cpu, SDecodedRegister r, uint64_t v)
{
  cpu.state.gpr[r.n] = v;
}

// Immediate and register ALU forms, 32-bit shifts.
template<class Word> inline void Op_Addiu(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rt(w), Sext32(R(cpu, Rs(w)) + SImm(w)));
}
template<class Word> inline void Op_Slti(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rt(w), S(cpu, Rs(w)) < static_cast<int64_t>(SImm(w)) ? 1 : 0);
}
template<class Word> inline void Op_Sltiu(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rt(w), R(cpu, Rs(w)) < SImm(w) ? 1 : 0);
}
template<class Word> inline void Op_Andi(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rt(w), R(cpu, Rs(w)) & ZImm(w));
}
template<class Word> inline void Op_Ori(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rt(w), R(cpu, Rs(w)) | ZImm(w));
}
template<class Word> inline void Op_Xori(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rt(w), R(cpu, Rs(w)) ^ ZImm(w));
}
template<class Word> inline void Op_Lui(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rt(w), Sext32(ZImm(w) << 16));
}
template<class Word> inline void Op_Daddiu(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rt(w), R(cpu, Rs(w)) + SImm(w));
}
template<class Word> inline void Op_Sll(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), Sext32(Low(cpu, Rt(w)) << Sa(w)));
}
template<class Word> inline void Op_Srl(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), Sext32(Low(cpu, Rt(w)) >> Sa(w)));
}
template<class Word> inline void Op_Sra(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), Sext32(static_cast<uint32_t>(static_cast<int32_t>(Low(cpu, Rt(w))) >> Sa(w))));
}
template<class Word> inline void Op_Addu(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), Sext32(R(cpu, Rs(w)) + R(cpu, Rt(w))));
}
template<class Word> inline void Op_Subu(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), Sext32(R(cpu, Rs(w)) - R(cpu, Rt(w))));
}
template<class Word> inline void Op_And(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), R(cpu, Rs(w)) & R(cpu, Rt(w)));
}
template<class Word> inline void Op_Or(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), R(cpu, Rs(w)) | R(cpu, Rt(w)));
}
template<class Word> inline void Op_Xor(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), R(cpu, Rs(w)) ^ R(cpu, Rt(w)));
}
template<class Word> inline void Op_Nor(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), ~(R(cpu, Rs(w)) | R(cpu, Rt(w))));
}
template<class Word> inline void Op_Slt(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), S(cpu, Rs(w)) < S(cpu, Rt(w)) ? 1 : 0);
}
template<class Word> inline void Op_Sltu(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), R(cpu, Rs(w)) < R(cpu, Rt(w)) ? 1 : 0);
}
template<class Word> inline void Op_Daddu(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), R(cpu, Rs(w)) + R(cpu, Rt(w)));
}
template<class Word> inline void Op_Dsubu(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), R(cpu, Rs(w)) - R(cpu, Rt(w)));
}

// 64-bit shifts by a constant.
template<class Word> inline void Op_Dsll(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), R(cpu, Rt(w)) << Sa(w));
}
template<class Word> inline void Op_Dsrl(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), R(cpu, Rt(w)) >> Sa(w));
}
template<class Word> inline void Op_Dsra(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), static_cast<uint64_t>(S(cpu, Rt(w)) >> Sa(w)));
}
template<class Word> inline void Op_Dsll32(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), R(cpu, Rt(w)) << (Sa(w) + 32));
}
template<class Word> inline void Op_Dsrl32(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), R(cpu, Rt(w)) >> (Sa(w) + 32));
}
template<class Word> inline void Op_Dsra32(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rd(w), static_cast<uint64_t>(S(cpu, Rt(w)) >> (Sa(w) + 32)));
}

// Jumps and compare-and-branch forms.
inline void Op_J(CMIPSCpu& cpu, uint32_t w)
{
  cpu.state.delayTarget = ((w << 2) & 0x0FFFFFFFu) | (cpu.state.pc & 0xF0000000u);
}
inline void Op_Jal(CMIPSCpu& cpu, uint32_t w)
{
  Link(cpu, 31);
  Op_J(cpu, w);
}
// A register target of 0xFFFFFFFF is indistinguishable from "no target": execution goes on
// after the delay slot.
template<class Word> inline void Op_Jr(CMIPSCpu& cpu, Word w)
{
  cpu.state.delayTarget = static_cast<uint32_t>(cpu.state.gpr[Rs(w)]);
}
template<class Word> inline void Op_Jalr(CMIPSCpu& cpu, Word w)
{
  uint32_t target = static_cast<uint32_t>(cpu.state.gpr[Rs(w)]);
  Link(cpu, Rd(w));
  cpu.state.delayTarget = target;
}
// Conditions of the compare-and-branch forms, shared by the plain and likely variants. Each is
// a type for the bodies, which take either word form, and a function of the raw word, which
// generated blocks call for a branch they resolve themselves.
#define MIPS_BRANCH_CONDITION(name, test)                                                                              \
  struct S##name                                                                                                       \
  {                                                                                                                    \
    template<class Word> static bool Test(const CMIPSCpu& cpu, Word w) { return test; }                               \
  };                                                                                                                   \
  inline bool name(const CMIPSCpu& cpu, uint32_t w)                                                                    \
  {                                                                                                                    \
    return S##name::Test(cpu, w);                                                                                      \
  }
MIPS_BRANCH_CONDITION(IfEqual, cpu.state.gpr[Rs(w)] == cpu.state.gpr[Rt(w)])
MIPS_BRANCH_CONDITION(IfNotEqual, cpu.state.gpr[Rs(w)] != cpu.state.gpr[Rt(w)])
MIPS_BRANCH_CONDITION(IfAtMostZero, S(cpu, Rs(w)) <= 0)
MIPS_BRANCH_CONDITION(IfAboveZero, S(cpu, Rs(w)) > 0)
MIPS_BRANCH_CONDITION(IfBelowZero, S(cpu, Rs(w)) < 0)
MIPS_BRANCH_CONDITION(IfAtLeastZero, S(cpu, Rs(w)) >= 0)
#undef MIPS_BRANCH_CONDITION

template<class Condition, class Word> inline void Op_Branch(CMIPSCpu& cpu, Word w)
{
  BranchIf(cpu, w, Condition::Test(cpu, w));
}
template<class Condition, class Word> inline void Op_BranchLikely(CMIPSCpu& cpu, Word w)
{
  BranchLikelyIf(cpu, w, Condition::Test(cpu, w));
}
#define MIPS_BRANCH_FORM(name, body, condition)                                                                        \
  template<class Word> inline void Op_##name(CMIPSCpu& cpu, Word w)                                                   \
  {                                                                                                                    \
    body<condition>(cpu, w);                                                                                           \
  }
// clang-format off
MIPS_BRANCH_FORM(Beq, Op_Branch, SIfEqual) MIPS_BRANCH_FORM(Bne, Op_Branch, SIfNotEqual)
MIPS_BRANCH_FORM(Blez, Op_Branch, SIfAtMostZero) MIPS_BRANCH_FORM(Bgtz, Op_Branch, SIfAboveZero)
MIPS_BRANCH_FORM(Beql, Op_BranchLikely, SIfEqual) MIPS_BRANCH_FORM(Bnel, Op_BranchLikely, SIfNotEqual)
MIPS_BRANCH_FORM(Blezl, Op_BranchLikely, SIfAtMostZero) MIPS_BRANCH_FORM(Bgtzl, Op_BranchLikely, SIfAboveZero)
MIPS_BRANCH_FORM(Bltz, Op_Branch, SIfBelowZero) MIPS_BRANCH_FORM(Bgez, Op_Branch, SIfAtLeastZero)
MIPS_BRANCH_FORM(Bltzl, Op_BranchLikely, SIfBelowZero) MIPS_BRANCH_FORM(Bgezl, Op_BranchLikely, SIfAtLeastZero)
// clang-format on
#undef MIPS_BRANCH_FORM

// Loads and stores. The access happens even when the destination is r0 (an I/O read handler
// still runs, the boot-ROM cost is still paid).
template<class Word> inline void Op_Lb(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rt(w), static_cast<uint64_t>(static_cast<int8_t>(Load<1>(cpu, EffectiveAddress(cpu, w)))));
}
template<class Word> inline void Op_Lh(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rt(w), static_cast<uint64_t>(static_cast<int16_t>(Load<2>(cpu, EffectiveAddress(cpu, w)))));
}
template<class Word> inline void Op_Lw(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rt(w), Sext32(Load<4>(cpu, EffectiveAddress(cpu, w))));
}
template<class Word> inline void Op_Lbu(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rt(w), Load<1>(cpu, EffectiveAddress(cpu, w)));
}
template<class Word> inline void Op_Lhu(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rt(w), Load<2>(cpu, EffectiveAddress(cpu, w)));
}
template<class Word> inline void Op_Ld(CMIPSCpu& cpu, Word w)
{
  SetReg(cpu, Rt(w), Load<8>(cpu, EffectiveAddress(cpu, w)));
}
template<class Word> inline void Op_Sb(CMIPSCpu& cpu, Word w)
{
  Store<1>(cpu, EffectiveAddress(cpu, w), cpu.state.gpr[Rt(w)]);
}
template<class Word> inline void Op_Sh(CMIPSCpu& cpu, Word w)
{
  Store<2>(cpu, EffectiveAddress(cpu, w), cpu.state.gpr[Rt(w)]);
}
template<class Word> inline void Op_Sw(CMIPSCpu& cpu, Word w)
{
  Store<4>(cpu, EffectiveAddress(cpu, w), cpu.state.gpr[Rt(w)]);
}
template<class Word> inline void Op_Sd(CMIPSCpu& cpu, Word w)
{
  Store<8>(cpu, EffectiveAddress(cpu, w), cpu.state.gpr[Rt(w)]);
}

// The multiply/divide unit and the HI/LO moves.
/// The multiply/divide unit is busy until hiloReady; HI/LO users wait for it.
inline void WaitHiLo(CMIPSCpu& cpu)
{
  if (cpu.state.executed < cpu.state.hiloReady)
    cpu.state.executed = cpu.state.hiloReady;
}

inline void StartHiLo(CMIPSCpu& cpu, uint32_t latency)
{
  WaitHiLo(cpu);
  cpu.state.hiloReady = cpu.state.executed + latency;
}

inline constexpr uint32_t kMultLatency = 10;
inline constexpr uint32_t kDivLatency = 42;
inline constexpr uint32_t kDmultLatency = 12;
inline constexpr uint32_t kDdivLatency = 74;

// HI/LO moves wait for the unit even when rd is r0.
inline void Op_Mfhi(CMIPSCpu& cpu, uint32_t w)
{
  WaitHiLo(cpu);
  SetReg(cpu, Rd(w), cpu.state.hi);
}
inline void Op_Mflo(CMIPSCpu& cpu, uint32_t w)
{
  WaitHiLo(cpu);
  SetReg(cpu, Rd(w), cpu.state.lo);
}
inline void Op_Mthi(CMIPSCpu& cpu, uint32_t w)
{
  WaitHiLo(cpu);
  cpu.state.hi = R(cpu, Rs(w));
}
inline void Op_Mtlo(CMIPSCpu& cpu, uint32_t w)
{
  WaitHiLo(cpu);
  cpu.state.lo = R(cpu, Rs(w));
}

inline void Op_Mult(CMIPSCpu& cpu, uint32_t w)
{
  StartHiLo(cpu, kMultLatency);
  int64_t p = static_cast<int64_t>(static_cast<int32_t>(Low(cpu, Rs(w)))) * static_cast<int32_t>(Low(cpu, Rt(w)));
  cpu.state.lo = Sext32(static_cast<uint64_t>(p));
  cpu.state.hi = Sext32(static_cast<uint64_t>(p) >> 32);
}

inline void Op_Multu(CMIPSCpu& cpu, uint32_t w)
{
  StartHiLo(cpu, kMultLatency);
  uint64_t p = static_cast<uint64_t>(Low(cpu, Rs(w))) * Low(cpu, Rt(w));
  cpu.state.lo = Sext32(p);
  cpu.state.hi = Sext32(p >> 32);
}

// Division by 0 leaves HI and LO as they were; by -1 it gives LO = -rs, HI = 0.
inline void Op_Div(CMIPSCpu& cpu, uint32_t w)
{
  StartHiLo(cpu, kDivLatency);
  int32_t n = static_cast<int32_t>(Low(cpu, Rs(w)));
  int32_t d = static_cast<int32_t>(Low(cpu, Rt(w)));
  if (d == 0)
    return;
  if (d == -1)
  {
    cpu.state.lo = Sext32(0u - static_cast<uint32_t>(n));
    cpu.state.hi = 0;
    return;
  }
  cpu.state.lo = Sext32(static_cast<uint32_t>(n / d));
  cpu.state.hi = Sext32(static_cast<uint32_t>(n % d));
}

inline void Op_Divu(CMIPSCpu& cpu, uint32_t w)
{
  StartHiLo(cpu, kDivLatency);
  uint32_t n = Low(cpu, Rs(w));
  uint32_t d = Low(cpu, Rt(w));
  if (d == 0)
    return;
  cpu.state.lo = Sext32(n / d);
  cpu.state.hi = Sext32(n % d);
}

// What an inline form's body touches besides the guest registers, so that replay writes back
// only what the body can see: pc it reads (links, branch targets), pc it may change (likely
// branches skip their delay slot; a load or store reaches I/O handlers and whatever they do),
// and the exact `executed` count (I/O handlers and the boot-ROM cost see it; the HI/LO forms
// wait for the multiply/divide unit by it).
// Jumps and branches also leave a target for after their delay slot; no other register-only
// form does, so after those replay needs no look at the target.
inline constexpr uint32_t kFormReadsPc = 1;
inline constexpr uint32_t kFormWritesPc = 2;
inline constexpr uint32_t kFormReadsCount = 4;
inline constexpr uint32_t kFormSetsTarget = 8;
// The general register the body writes, for the decoder: a word whose destination is r0 must not
// get the form (see SDecodedRegister).
inline constexpr uint32_t kFormWritesRt = 16;
inline constexpr uint32_t kFormWritesRd = 32;
inline constexpr uint32_t kFormJump = kFormReadsPc | kFormSetsTarget;
inline constexpr uint32_t kFormLikely = kFormReadsPc | kFormWritesPc | kFormSetsTarget;
inline constexpr uint32_t kFormReachesIo = kFormReadsPc | kFormWritesPc | kFormReadsCount | kFormSetsTarget;
inline constexpr uint32_t kFormLoad = kFormReachesIo | kFormWritesRt;

// The inline forms, in form order (form 0 calls the entry's handler), each with what it touches.
// clang-format off
#define MIPS_HOT_FORMS(X) \
  X(Addiu, kFormWritesRt) X(Slti, kFormWritesRt) X(Sltiu, kFormWritesRt) X(Andi, kFormWritesRt) \
  X(Ori, kFormWritesRt) X(Xori, kFormWritesRt) X(Lui, kFormWritesRt) X(Daddiu, kFormWritesRt) \
  X(Sll, kFormWritesRd) X(Srl, kFormWritesRd) X(Sra, kFormWritesRd) X(Addu, kFormWritesRd) \
  X(Subu, kFormWritesRd) X(And, kFormWritesRd) X(Or, kFormWritesRd) X(Xor, kFormWritesRd) \
  X(Nor, kFormWritesRd) X(Slt, kFormWritesRd) X(Sltu, kFormWritesRd) X(Daddu, kFormWritesRd) \
  X(Dsubu, kFormWritesRd) X(Dsll, kFormWritesRd) X(Dsrl, kFormWritesRd) X(Dsra, kFormWritesRd) \
  X(Dsll32, kFormWritesRd) X(Dsrl32, kFormWritesRd) X(Dsra32, kFormWritesRd) \
  X(J, kFormJump) X(Jal, kFormJump) X(Jr, kFormSetsTarget) X(Jalr, kFormJump) X(Beq, kFormJump) \
  X(Bne, kFormJump) X(Blez, kFormJump) X(Bgtz, kFormJump) X(Beql, kFormLikely) \
  X(Bnel, kFormLikely) X(Blezl, kFormLikely) \
  X(Bgtzl, kFormLikely) X(Bltz, kFormJump) X(Bgez, kFormJump) \
  X(Bltzl, kFormLikely) X(Bgezl, kFormLikely) X(Lb, kFormLoad) \
  X(Lh, kFormLoad) X(Lw, kFormLoad) X(Lbu, kFormLoad) X(Lhu, kFormLoad) \
  X(Ld, kFormLoad) X(Sb, kFormReachesIo) X(Sh, kFormReachesIo) X(Sw, kFormReachesIo) \
  X(Sd, kFormReachesIo) X(Mfhi, kFormReadsCount) X(Mflo, kFormReadsCount) X(Mthi, kFormReadsCount) \
  X(Mtlo, kFormReadsCount) X(Mult, kFormReadsCount) X(Multu, kFormReadsCount) X(Div, kFormReadsCount) \
  X(Divu, kFormReadsCount) X(Lwc1, kFormReachesIo) X(Swc1, kFormReachesIo)

// The frequent COP1 forms, numbered after the forms above. Every COP1 word has the same handler,
// so these are chosen by what the word runs in each register model (Cop1FormOf). Each body tests
// FR itself, as the group handler does: a Status write between two instructions of a run (by an
// I/O handler, or from outside between slices) changes the register model of the next one.
#define MIPS_COP1_FORMS(X) \
  X(Cop1Mfc1, 0) X(Cop1Dmfc1, 0) X(Cop1Mtc1, 0) X(Cop1Dmtc1, 0) X(Cop1Bc1, kFormLikely) \
  X(Cop1AddS, kFormReadsCount) X(Cop1AddD, kFormReadsCount) X(Cop1SubS, kFormReadsCount) \
  X(Cop1SubD, kFormReadsCount) X(Cop1MulS, kFormReadsCount) X(Cop1MulD, kFormReadsCount) \
  X(Cop1MovS, kFormReadsCount) X(Cop1MovD, kFormReadsCount) X(Cop1CompareS, kFormReadsCount) \
  X(Cop1CompareD, kFormReadsCount)
// clang-format on

#define MIPS_HOT_FORM_HANDLER(name, touches) Op_##name,
/// The handler of each form; a form is only ever given to a word whose handler is this one.
inline constexpr MIPSHandler kHotFormHandlers[] = {nullptr, MIPS_HOT_FORMS(MIPS_HOT_FORM_HANDLER)};
#undef MIPS_HOT_FORM_HANDLER
inline constexpr uint32_t kHotForms = sizeof(kHotFormHandlers) / sizeof(kHotFormHandlers[0]);
#define MIPS_HOT_FORM_TOUCHES(name, touches) (touches),
/// What each form's body touches, by form.
inline constexpr uint32_t kHotFormTouches[] = {0, MIPS_HOT_FORMS(MIPS_HOT_FORM_TOUCHES)};
#undef MIPS_HOT_FORM_TOUCHES

#define MIPS_COP1_FORM_HANDLER(name, touches)                                                                          \
  inline void Op_##name(CMIPSCpu& cpu, uint32_t w)                                                                     \
  {                                                                                                                    \
    ByRegisterModel<kModel##name<true>, kModel##name<false>>(cpu, w);                                                  \
  }
MIPS_COP1_FORMS(MIPS_COP1_FORM_HANDLER)
#undef MIPS_COP1_FORM_HANDLER

/// What each COP1 form runs with FR set and clear.
struct SCop1FormModels
{
  MIPSHandler withFR, withoutFR;
};
#define MIPS_COP1_FORM_MODELS(name, touches) {kModel##name<true>, kModel##name<false>},
inline constexpr SCop1FormModels kCop1FormModels[] = {MIPS_COP1_FORMS(MIPS_COP1_FORM_MODELS)};
#undef MIPS_COP1_FORM_MODELS
inline constexpr uint32_t kCop1Forms = sizeof(kCop1FormModels) / sizeof(kCop1FormModels[0]);
/// The last form: a register-only word whose destination is r0 changes nothing.
inline constexpr uint32_t kNopForm = kHotForms + kCop1Forms;
/// Forms in all: form 0, the handler-keyed forms, the COP1 forms and the no-op form.
inline constexpr uint32_t kForms = kNopForm + 1;
} // namespace mips

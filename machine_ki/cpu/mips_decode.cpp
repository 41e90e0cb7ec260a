// Branches and jumps, the dispatch tables and the decode-time classification of words.
// A taken branch stores its target in delayTarget; the run loop moves it into pc after the
// delay slot. Targets are computed from pc, which already holds the delay slot's address.
#include "machine_ki/cpu/mips_ops.h"

#include <algorithm>

namespace mips
{
/// The REGIMM linking forms write the link first, taken or not, so rs = r31 tests the new link.
template<MIPSHandler Branch> void Op_BranchAndLink(CMIPSCpu& cpu, uint32_t w)
{
  Link(cpu, 31);
  Branch(cpu, w);
}

constexpr MIPSHandler Op_Bltzal = Op_BranchAndLink<Op_Bltz<uint32_t>>;
constexpr MIPSHandler Op_Bgezal = Op_BranchAndLink<Op_Bgez<uint32_t>>;
constexpr MIPSHandler Op_Bltzall = Op_BranchAndLink<Op_Bltzl<uint32_t>>;
constexpr MIPSHandler Op_Bgezall = Op_BranchAndLink<Op_Bgezl<uint32_t>>;

void Op_Syscall(CMIPSCpu& cpu, uint32_t)
{
  cpu.EnterMIPSException(8);
}
void Op_Break(CMIPSCpu& cpu, uint32_t)
{
  cpu.EnterMIPSException(9);
}

void Op_Special(CMIPSCpu& cpu, uint32_t w)
{
  kSpecialTable[Funct(w)](cpu, w);
}
void Op_Regimm(CMIPSCpu& cpu, uint32_t w)
{
  kRegimmTable[Rt(w)](cpu, w);
}
void Op_Cop0(CMIPSCpu& cpu, uint32_t w)
{
  kCop0Table[Rs(w)](cpu, w);
}

// Logged once per address: a guest loop over an unknown word must not flood the log.
void Op_Unimplemented(CMIPSCpu& cpu, uint32_t w)
{
  cpu.LogUnimplemented(w);
}

constexpr MIPSHandler U = Op_Unimplemented;

// clang-format off
const MIPSHandler kPrimaryTable[64] = {
  /*00*/ Op_Special, Op_Regimm, Op_J,     Op_Jal,    Op_Beq,  Op_Bne,   Op_Blez,  Op_Bgtz,
  /*08*/ Op_Addiu,   Op_Addiu,  Op_Slti,  Op_Sltiu,  Op_Andi, Op_Ori,   Op_Xori,  Op_Lui,
  /*10*/ Op_Cop0,    Op_Cop1,   U,        U,         Op_Beql, Op_Bnel,  Op_Blezl, Op_Bgtzl,
  /*18*/ Op_Daddiu,  Op_Daddiu, Op_Ldl,   Op_Ldr,    U,       U,        U,        U,
  /*20*/ Op_Lb,      Op_Lh,     Op_Lwl,   Op_Lw,     Op_Lbu,  Op_Lhu,   Op_Lwr,   Op_Lwu,
  /*28*/ Op_Sb,      Op_Sh,     Op_Swl,   Op_Sw,     Op_Sdl,  Op_Sdr,   Op_Swr,   Op_Cache,
  /*30*/ U,          Op_Lwc1,   U,        U,         U,       U,        U,        Op_Ld,
  /*38*/ U,          Op_Swc1,   U,        U,         U,       U,        U,        Op_Sd,
};

const MIPSHandler kSpecialTable[64] = {
  /*00*/ Op_Sll,  U,        Op_Srl,  Op_Sra,  Op_Sllv,    U,         Op_Srlv,   Op_Srav,
  /*08*/ Op_Jr,   Op_Jalr,  U,       U,       Op_Syscall, Op_Break,  U,         U,
  /*10*/ Op_Mfhi, Op_Mthi,  Op_Mflo, Op_Mtlo, Op_Dsllv,   U,         Op_Dsrlv,  Op_Dsrav,
  /*18*/ Op_Mult, Op_Multu, Op_Div,  Op_Divu, Op_Dmult,   Op_Dmultu, Op_Ddiv,   Op_Ddivu,
  /*20*/ Op_Addu, Op_Addu,  Op_Subu, Op_Subu, Op_And,     Op_Or,     Op_Xor,    Op_Nor,
  /*28*/ U,       U,        Op_Slt,  Op_Sltu, Op_Daddu,   Op_Daddu,  Op_Dsubu,  Op_Dsubu,
  /*30*/ U,       U,        U,       U,       U,          U,         U,         U,
  /*38*/ Op_Dsll, U,        Op_Dsrl, Op_Dsra, Op_Dsll32,  U,         Op_Dsrl32, Op_Dsra32,
};

const MIPSHandler kRegimmTable[32] = {
  /*00*/ Op_Bltz,   Op_Bgez,   Op_Bltzl,   Op_Bgezl,   U, U, U, U,
  /*08*/ U,         U,         U,          U,          U, U, U, U,
  /*10*/ Op_Bltzal, Op_Bgezal, Op_Bltzall, Op_Bgezall, U, U, U, U,
  /*18*/ U,         U,         U,          U,          U, U, U, U,
};

// rs 16..31 are the function operations (tlbwi, eret, ...), decoded on the low 25 bits.
constexpr MIPSHandler F = Op_Cop0Function;
const MIPSHandler kCop0Table[32] = {
  /*00*/ Op_Mfc0, Op_Dmfc0, U, U, Op_Mtc0, U, U, U,
  /*08*/ U,       U,        U, U, U,       U, U, U,
  /*10*/ F,       F,        F, F, F,       F, F, F,
  /*18*/ F,       F,        F, F, F,       F, F, F,
};
// clang-format on

MIPSHandler DecodeHandler(uint32_t w)
{
  switch (Op(w))
  {
  case 0: return kSpecialTable[Funct(w)];
  case 1: return kRegimmTable[Rt(w)];
  case 16: return kCop0Table[Rs(w)];
  default: return kPrimaryTable[Op(w)];
  }
}

uint32_t DecodeForm(uint32_t w)
{
  // Taken from the handler, so that a form and the handler it stands for cannot disagree.
  MIPSHandler handler = DecodeHandler(w);
  for (uint32_t form = 1; form < kHotForms; ++form)
    if (kHotFormHandlers[form] == handler)
    {
      // The inline bodies write their destination without SetReg's test of r0. A load to r0
      // still makes its access (its handler does); any other body with r0 as its destination
      // changes nothing.
      uint32_t touches = kHotFormTouches[form];
      bool toR0 = ((touches & kFormWritesRt) && Rt(w) == 0) || ((touches & kFormWritesRd) && Rd(w) == 0);
      if (toR0)
        return (touches & kFormReachesIo) ? 0 : kNopForm;
      return form;
    }
  if (handler == Op_Cop1)
  {
    int cop1 = Cop1FormOf(w);
    return cop1 < 0 ? 0 : kHotForms + static_cast<uint32_t>(cop1);
  }
  return 0;
}

bool HasDelaySlot(uint32_t w)
{
  uint32_t op = Op(w);
  if (op == 0)
    return Funct(w) == 8 || Funct(w) == 9;
  if (op == 1)
    return Rt(w) <= 3 || (Rt(w) >= 16 && Rt(w) <= 19);
  if (op == 17)
    return Rs(w) == 8;
  return (op >= 2 && op <= 7) || (op >= 20 && op <= 23);
}

bool IsLikelyRegimmOrCop1(uint32_t w)
{
  if (Op(w) == 1)
    return Rt(w) == 2 || Rt(w) == 3 || Rt(w) == 18 || Rt(w) == 19;
  return Op(w) == 17 && Rs(w) == 8 && (Rt(w) & 2);
}

bool EndsRun(uint32_t w)
{
  if (Op(w) == 0)
    return Funct(w) == 12 || Funct(w) == 13;
  if (Op(w) != 16)
    return false;
  if (Rs(w) == 4)
    return Rd(w) == kCop0EntryHi || Rd(w) == kCop0Status || Rd(w) == kCop0Cause;
  return Rs(w) >= 16 && (w & 0x1FFFFFF) == 24;
}
} // namespace mips

bool MIPS_HasDelaySlot(uint32_t word)
{
  return mips::HasDelaySlot(word);
}

void CMIPSCpu::LogUnimplemented(uint32_t word)
{
  // Bounded: past this many distinct addresses a guest cannot grow the list any further.
  constexpr size_t kMaxLogged = 4096;
  uint32_t address = state.pc;
  auto it = std::lower_bound(m_unimplementedLogged.begin(), m_unimplementedLogged.end(), address);
  if (it != m_unimplementedLogged.end() && *it == address)
    return;
  if (m_unimplementedLogged.size() >= kMaxLogged)
    return;
  m_unimplementedLogged.insert(it, address);
  Log(2, "MIPS3 unimplemented op at PC %08X: %08X (b:%i s/cp1:%i ri:%i)\n", address, word, static_cast<int>(word >> 26),
      static_cast<int>(word & 63), static_cast<int>((word >> 16) & 31));
}

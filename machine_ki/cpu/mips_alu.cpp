// Integer arithmetic, logic, shifts and the 64-bit multiply/divide forms (the 32-bit ones and the
// HI/LO latency model are in mips_hot_ops.h).
// No instruction raises an overflow exception: add/addi/dadd/sub behave as their unsigned forms.
#include "machine_ki/cpu/mips_ops.h"

namespace mips
{
// Immediate forms.

// 32-bit shifts work on the low word and sign-extend the result.
void Op_Sllv(CMIPSCpu& cpu, uint32_t w)
{
  SetReg(cpu, Rd(w), Sext32(Low(cpu, Rt(w)) << (R(cpu, Rs(w)) & 31)));
}
void Op_Srlv(CMIPSCpu& cpu, uint32_t w)
{
  SetReg(cpu, Rd(w), Sext32(Low(cpu, Rt(w)) >> (R(cpu, Rs(w)) & 31)));
}
void Op_Srav(CMIPSCpu& cpu, uint32_t w)
{
  uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(Low(cpu, Rt(w))) >> (R(cpu, Rs(w)) & 31));
  SetReg(cpu, Rd(w), Sext32(v));
}
void Op_Dsllv(CMIPSCpu& cpu, uint32_t w)
{
  SetReg(cpu, Rd(w), R(cpu, Rt(w)) << (R(cpu, Rs(w)) & 63));
}
void Op_Dsrlv(CMIPSCpu& cpu, uint32_t w)
{
  SetReg(cpu, Rd(w), R(cpu, Rt(w)) >> (R(cpu, Rs(w)) & 63));
}
void Op_Dsrav(CMIPSCpu& cpu, uint32_t w)
{
  SetReg(cpu, Rd(w), static_cast<uint64_t>(S(cpu, Rt(w)) >> (R(cpu, Rs(w)) & 63)));
}

// Register forms.

void Op_Dmult(CMIPSCpu& cpu, uint32_t w)
{
  StartHiLo(cpu, kDmultLatency);
  __int128 p = static_cast<__int128>(S(cpu, Rs(w))) * S(cpu, Rt(w));
  cpu.state.lo = static_cast<uint64_t>(p);
  cpu.state.hi = static_cast<uint64_t>(static_cast<unsigned __int128>(p) >> 64);
}

void Op_Dmultu(CMIPSCpu& cpu, uint32_t w)
{
  StartHiLo(cpu, kDmultLatency);
  unsigned __int128 p = static_cast<unsigned __int128>(R(cpu, Rs(w))) * R(cpu, Rt(w));
  cpu.state.lo = static_cast<uint64_t>(p);
  cpu.state.hi = static_cast<uint64_t>(p >> 64);
}

void Op_Ddiv(CMIPSCpu& cpu, uint32_t w)
{
  StartHiLo(cpu, kDdivLatency);
  int64_t n = S(cpu, Rs(w));
  int64_t d = S(cpu, Rt(w));
  if (d == 0)
    return;
  if (d == -1)
  {
    cpu.state.lo = 0 - static_cast<uint64_t>(n);
    cpu.state.hi = 0;
    return;
  }
  cpu.state.lo = static_cast<uint64_t>(n / d);
  cpu.state.hi = static_cast<uint64_t>(n % d);
}

void Op_Ddivu(CMIPSCpu& cpu, uint32_t w)
{
  StartHiLo(cpu, kDdivLatency);
  uint64_t n = R(cpu, Rs(w));
  uint64_t d = R(cpu, Rt(w));
  if (d == 0)
    return;
  cpu.state.lo = n / d;
  cpu.state.hi = n % d;
}
} // namespace mips

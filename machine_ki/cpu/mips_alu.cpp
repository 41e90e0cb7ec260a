// Integer arithmetic, logic, shifts and the multiply/divide unit with its HI/LO latency model.
// No instruction raises an overflow exception: add/addi/dadd/sub behave as their unsigned forms.
#include "machine_ki/cpu/mips_ops.h"

namespace mips
{
namespace
{
/// The multiply/divide unit is busy until hiloReady; HI/LO users wait for it.
void WaitHiLo(CMIPSCpu& cpu)
{
  if (cpu.state.executed < cpu.state.hiloReady)
    cpu.state.executed = cpu.state.hiloReady;
}

void StartHiLo(CMIPSCpu& cpu, uint32_t latency)
{
  WaitHiLo(cpu);
  cpu.state.hiloReady = cpu.state.executed + latency;
}

constexpr uint32_t kMultLatency = 10;
constexpr uint32_t kDivLatency = 42;
constexpr uint32_t kDmultLatency = 12;
constexpr uint32_t kDdivLatency = 74;
} // namespace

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

// HI/LO moves wait for the unit even when rd is r0.
void Op_Mfhi(CMIPSCpu& cpu, uint32_t w)
{
  WaitHiLo(cpu);
  SetReg(cpu, Rd(w), cpu.state.hi);
}
void Op_Mflo(CMIPSCpu& cpu, uint32_t w)
{
  WaitHiLo(cpu);
  SetReg(cpu, Rd(w), cpu.state.lo);
}
void Op_Mthi(CMIPSCpu& cpu, uint32_t w)
{
  WaitHiLo(cpu);
  cpu.state.hi = R(cpu, Rs(w));
}
void Op_Mtlo(CMIPSCpu& cpu, uint32_t w)
{
  WaitHiLo(cpu);
  cpu.state.lo = R(cpu, Rs(w));
}

void Op_Mult(CMIPSCpu& cpu, uint32_t w)
{
  StartHiLo(cpu, kMultLatency);
  int64_t p = static_cast<int64_t>(static_cast<int32_t>(Low(cpu, Rs(w)))) * static_cast<int32_t>(Low(cpu, Rt(w)));
  cpu.state.lo = Sext32(static_cast<uint64_t>(p));
  cpu.state.hi = Sext32(static_cast<uint64_t>(p) >> 32);
}

void Op_Multu(CMIPSCpu& cpu, uint32_t w)
{
  StartHiLo(cpu, kMultLatency);
  uint64_t p = static_cast<uint64_t>(Low(cpu, Rs(w))) * Low(cpu, Rt(w));
  cpu.state.lo = Sext32(p);
  cpu.state.hi = Sext32(p >> 32);
}

// Division by 0 leaves HI and LO as they were; by -1 it gives LO = -rs, HI = 0.
void Op_Div(CMIPSCpu& cpu, uint32_t w)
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

void Op_Divu(CMIPSCpu& cpu, uint32_t w)
{
  StartHiLo(cpu, kDivLatency);
  uint32_t n = Low(cpu, Rs(w));
  uint32_t d = Low(cpu, Rt(w));
  if (d == 0)
    return;
  cpu.state.lo = Sext32(n / d);
  cpu.state.hi = Sext32(n % d);
}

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

// The host's own x87 as the soft-float's oracle: fnclex; fldcw (all masked, PC 3, the rounding
// control); fldt the operands; the operation; fstpt; fnstsw. SSE (ldmxcsr, addss ... divsd,
// stmxcsr) checks the single and double operations.
//
// X86-ONLY TEST ORACLE: the inline assembly below is compiled on x86-64 only. Register forms
// with ST(0) as destination are used because AT&T syntax swaps fsub/fsubr and fdiv/fdivr in
// the forms whose destination is ST(i).
#include "host/script_vm/xfloat/tests/xfloat_host_x87.h"

#if defined(__x86_64__)

namespace
{

/// x87 RC for each library rounding mode: the RC field counts nearest, down, up, toward zero.
constexpr uint16_t kRcOfMode[4] = {0, 3, 1, 2};

struct alignas(16) Raw80
{
  uint64_t signif;
  uint16_t signExp;
};

uint16_t ControlWord(uint8_t mode)
{
  return static_cast<uint16_t>(0x037F | (kRcOfMode[mode & 3] << 10));
}

/// One oracle run: ST(0) = a, ST(1) = b, then branch `which` (the operations 0-6 of EHostX87Op,
/// the conversions 7-13 of EHostX87Convert + 7), each leaving two registers with the result in
/// ST(0). Returns the status word.
uint16_t Run(int which, SXFloat80 a, SXFloat80 b, uint64_t in, uint8_t mode, Raw80& r, uint64_t& out)
{
  const Raw80 ra{a.signif, a.signExp}, rb{b.signif, b.signExp};
  uint16_t sw = 0, saved = 0;
  const uint16_t cw = ControlWord(mode);
  asm volatile(
    "fnstcw %[saved]\n\tfnclex\n\tfldcw %[cw]\n\tfldt %[b]\n\tfldt %[a]\n\t"
    "cmpl $1, %[which]\n\tje 1f\n\tcmpl $2, %[which]\n\tje 2f\n\tcmpl $3, %[which]\n\tje 3f\n\t"
    "cmpl $4, %[which]\n\tje 4f\n\tcmpl $5, %[which]\n\tje 5f\n\tcmpl $6, %[which]\n\tje 6f\n\t"
    "cmpl $7, %[which]\n\tje 7f\n\tcmpl $8, %[which]\n\tje 8f\n\tcmpl $9, %[which]\n\tje 19f\n\t"
    "cmpl $10, %[which]\n\tje 10f\n\tcmpl $11, %[which]\n\tje 11f\n\tcmpl $12, %[which]\n\tje 12f\n\t"
    "cmpl $13, %[which]\n\tje 13f\n\t"
    "fadd %%st(1), %%st\n\tjmp 9f\n"
    "1:\tfsub %%st(1), %%st\n\tjmp 9f\n"
    "2:\tfmul %%st(1), %%st\n\tjmp 9f\n"
    "3:\tfdiv %%st(1), %%st\n\tjmp 9f\n"
    "4:\tfsqrt\n\tjmp 9f\n"
    "5:\tfrndint\n\tjmp 9f\n"
    "6:\tfprem1\n\tfnstsw %%ax\n\ttestw $0x400, %%ax\n\tjnz 6b\n\tjmp 9f\n"
    "7:\tfsts %[out]\n\tjmp 9f\n"
    "8:\tfstl %[out]\n\tjmp 9f\n"
    "19:\tfistl %[out]\n\tjmp 9f\n"
    "10:\tfistpll %[out]\n\tfld %%st(0)\n\tjmp 9f\n"
    "11:\tfstp %%st(0)\n\tfstp %%st(0)\n\tflds %[in]\n\tfld %%st(0)\n\tjmp 9f\n"
    "12:\tfstp %%st(0)\n\tfstp %%st(0)\n\tfldl %[in]\n\tfld %%st(0)\n\tjmp 9f\n"
    "13:\tfstp %%st(0)\n\tfstp %%st(0)\n\tfildll %[in]\n\tfld %%st(0)\n"
    "9:\tfstpt %[r]\n\tfstp %%st(0)\n\tfnstsw %[sw]\n\tfldcw %[saved]\n\t"
    : [r] "=m"(r), [out] "+m"(out), [sw] "=m"(sw), [saved] "+m"(saved)
    : [a] "m"(ra), [b] "m"(rb), [in] "m"(in), [cw] "m"(cw), [which] "r"(which)
    : "st", "st(1)", "memory", "cc", "rax");
  return sw;
}

}  // namespace

bool HostX87_Available()
{
  return true;
}

SHostX87Result HostX87_Binary(EHostX87Op op, SXFloat80 a, SXFloat80 b, uint8_t mode)
{
  Raw80 r{};
  uint64_t out = 0;
  const uint16_t sw = Run(static_cast<int>(op), a, b, 0, mode, r, out);
  return SHostX87Result{SXFloat80{r.signif, r.signExp}, static_cast<uint8_t>(sw & 0x3F)};
}

SHostX87Convert HostX87_Convert(EHostX87Convert kind, SXFloat80 a, uint64_t in, uint8_t mode)
{
  Raw80 r{};
  uint64_t out = 0;
  const uint16_t sw = Run(7 + static_cast<int>(kind), a, SXFloat80{0, 0}, in, mode, r, out);
  return SHostX87Convert{SXFloat80{r.signif, r.signExp}, out, static_cast<uint8_t>(sw & 0x3F)};
}

SHostX87Compare HostX87_Compare(SXFloat80 a, SXFloat80 b, bool signalling)
{
  const Raw80 ra{a.signif, a.signExp}, rb{b.signif, b.signExp};
  uint16_t sw = 0, saved = 0;
  const uint16_t cw = ControlWord(0);
  uint8_t zf = 0, pf = 0, cf = 0;
  const int quiet = signalling ? 0 : 1;
  // fcomi and fucomi report ZF, PF, CF = 000 greater, 001 less, 100 equal, 111 unordered.
  asm volatile(
    "fnstcw %[saved]\n\tfnclex\n\tfldcw %[cw]\n\tfldt %[b]\n\tfldt %[a]\n\t"
    "cmpl $1, %[quiet]\n\tje 1f\n\t"
    "fcomi %%st(1), %%st\n\tjmp 2f\n"
    "1:\tfucomi %%st(1), %%st\n"
    "2:\tsetz %[zf]\n\tsetp %[pf]\n\tsetc %[cf]\n\t"
    "fstp %%st(0)\n\tfstp %%st(0)\n\tfnstsw %[sw]\n\tfldcw %[saved]\n\t"
    : [sw] "=m"(sw), [saved] "+m"(saved), [zf] "=m"(zf), [pf] "=m"(pf), [cf] "=m"(cf)
    : [a] "m"(ra), [b] "m"(rb), [cw] "m"(cw), [quiet] "r"(quiet)
    : "st", "st(1)", "memory", "cc");
  EHostX87Order order = EHostX87Order::Greater;
  if (pf != 0)
    order = EHostX87Order::Unordered;
  else if (zf != 0)
    order = EHostX87Order::Equal;
  else if (cf != 0)
    order = EHostX87Order::Less;
  return SHostX87Compare{order, static_cast<uint8_t>(sw & 0x3F)};
}

SHostX87Convert HostSse_Binary(EHostX87Op op, bool isDouble, uint64_t a, uint64_t b, uint8_t mode)
{
  // MXCSR's RC field counts like the x87 one; bits 7-12 mask every exception.
  const uint32_t csr = 0x1F80u | (static_cast<uint32_t>(kRcOfMode[mode & 3]) << 13);
  uint32_t saved = 0, after = 0;
  uint64_t out = 0;
  const int which = static_cast<int>(op) + (isDouble ? 4 : 0);
  asm volatile(
    "stmxcsr %[saved]\n\tldmxcsr %[csr]\n\tmovq %[a], %%xmm0\n\tmovq %[b], %%xmm1\n\t"
    "cmpl $1, %[which]\n\tje 1f\n\tcmpl $2, %[which]\n\tje 2f\n\tcmpl $3, %[which]\n\tje 3f\n\t"
    "cmpl $4, %[which]\n\tje 4f\n\tcmpl $5, %[which]\n\tje 5f\n\tcmpl $6, %[which]\n\tje 6f\n\t"
    "cmpl $7, %[which]\n\tje 7f\n\t"
    "addss %%xmm1, %%xmm0\n\tjmp 9f\n"
    "1:\tsubss %%xmm1, %%xmm0\n\tjmp 9f\n"
    "2:\tmulss %%xmm1, %%xmm0\n\tjmp 9f\n"
    "3:\tdivss %%xmm1, %%xmm0\n\tjmp 9f\n"
    "4:\taddsd %%xmm1, %%xmm0\n\tjmp 9f\n"
    "5:\tsubsd %%xmm1, %%xmm0\n\tjmp 9f\n"
    "6:\tmulsd %%xmm1, %%xmm0\n\tjmp 9f\n"
    "7:\tdivsd %%xmm1, %%xmm0\n"
    "9:\tmovq %%xmm0, %[out]\n\tstmxcsr %[after]\n\tldmxcsr %[saved]\n\t"
    : [out] "=m"(out), [after] "=m"(after), [saved] "+m"(saved)
    : [a] "m"(a), [b] "m"(b), [csr] "m"(csr), [which] "r"(which)
    : "xmm0", "xmm1", "memory", "cc");
  if (!isDouble)
    out &= 0xFFFFFFFFu;
  return SHostX87Convert{SXFloat80{0, 0}, out, static_cast<uint8_t>(after & 0x3F)};
}

#else  // not x86-64: no oracle

bool HostX87_Available()
{
  return false;
}

SHostX87Result HostX87_Binary(EHostX87Op, SXFloat80, SXFloat80, uint8_t)
{
  return SHostX87Result{kXFloat80_DefaultNaN, 0};
}

SHostX87Convert HostX87_Convert(EHostX87Convert, SXFloat80, uint64_t, uint8_t)
{
  return SHostX87Convert{kXFloat80_DefaultNaN, 0, 0};
}

SHostX87Convert HostSse_Binary(EHostX87Op, bool, uint64_t, uint64_t, uint8_t)
{
  return SHostX87Convert{kXFloat80_DefaultNaN, 0, 0};
}

SHostX87Compare HostX87_Compare(SXFloat80, SXFloat80, bool)
{
  return SHostX87Compare{EHostX87Order::Unordered, 0};
}

#endif

// Each operation runs between a POPF that loads the seeded flags and a PUSHF that reads them
// back. The stack pointer steps over the red zone first, where the compiler may keep locals.
#include "host/script_vm/tests/vm_cpu_host_oracle.h"

#if VMTEST_HOST_ORACLE

namespace
{

#define VMTEST_FLAGS_IN "add $-128, %%rsp\n\tpushq %[fl]\n\tpopfq\n\t"
#define VMTEST_FLAGS_OUT "\n\tpushfq\n\tpopq %[fl]\n\tsub $-128, %%rsp"

#define VMTEST_HOST_BINARY(name, insn32, insn8)                                                                        \
  uint32_t name(uint32_t width, uint32_t a, uint32_t b, uint64_t* fl)                                                  \
  {                                                                                                                    \
    if (width == 32)                                                                                                   \
      asm volatile(VMTEST_FLAGS_IN insn32 " %[b], %[a]" VMTEST_FLAGS_OUT                                               \
                   : [a] "+r"(a), [fl] "+r"(*fl)                                                                       \
                   : [b] "r"(b)                                                                                        \
                   : "cc", "memory");                                                                                  \
    else                                                                                                               \
    {                                                                                                                  \
      uint8_t a8 = static_cast<uint8_t>(a), b8 = static_cast<uint8_t>(b);                                              \
      asm volatile(VMTEST_FLAGS_IN insn8 " %[b], %[a]" VMTEST_FLAGS_OUT                                                \
                   : [a] "+q"(a8), [fl] "+r"(*fl)                                                                      \
                   : [b] "q"(b8)                                                                                       \
                   : "cc", "memory");                                                                                  \
      a = a8;                                                                                                          \
    }                                                                                                                  \
    return a;                                                                                                          \
  }

VMTEST_HOST_BINARY(HostAdd, "addl", "addb")
VMTEST_HOST_BINARY(HostOr, "orl", "orb")
VMTEST_HOST_BINARY(HostAdc, "adcl", "adcb")
VMTEST_HOST_BINARY(HostSbb, "sbbl", "sbbb")
VMTEST_HOST_BINARY(HostAnd, "andl", "andb")
VMTEST_HOST_BINARY(HostSub, "subl", "subb")
VMTEST_HOST_BINARY(HostXor, "xorl", "xorb")
VMTEST_HOST_BINARY(HostCmp, "cmpl", "cmpb")
VMTEST_HOST_BINARY(HostTest, "testl", "testb")

// IMUL has no two-operand byte form; the three-operand rows are 32-bit only.
uint32_t HostImul(uint32_t, uint32_t a, uint32_t b, uint64_t* fl)
{
  asm volatile(VMTEST_FLAGS_IN "imull %[b], %[a]" VMTEST_FLAGS_OUT
               : [a] "+r"(a), [fl] "+r"(*fl)
               : [b] "r"(b)
               : "cc", "memory");
  return a;
}

#define VMTEST_HOST_UNARY(name, insn32, insn8)                                                                         \
  uint32_t name(uint32_t width, uint32_t a, uint32_t, uint64_t* fl)                                                    \
  {                                                                                                                    \
    if (width == 32)                                                                                                   \
      asm volatile(VMTEST_FLAGS_IN insn32 " %[a]" VMTEST_FLAGS_OUT : [a] "+r"(a), [fl] "+r"(*fl) : : "cc", "memory");  \
    else                                                                                                               \
    {                                                                                                                  \
      uint8_t a8 = static_cast<uint8_t>(a);                                                                            \
      asm volatile(VMTEST_FLAGS_IN insn8 " %[a]" VMTEST_FLAGS_OUT : [a] "+q"(a8), [fl] "+r"(*fl) : : "cc", "memory");  \
      a = a8;                                                                                                          \
    }                                                                                                                  \
    return a;                                                                                                          \
  }

VMTEST_HOST_UNARY(HostInc, "incl", "incb")
VMTEST_HOST_UNARY(HostDec, "decl", "decb")

using HostFn = uint32_t (*)(uint32_t, uint32_t, uint32_t, uint64_t*);
constexpr HostFn kHostOps[] = {HostAdd, HostOr,  HostAdc, HostSbb, HostAnd,  HostSub,
                               HostXor, HostCmp, HostInc, HostDec, HostTest, HostImul};

#define VMTEST_HOST_SETCC(insn)                                                                                        \
  [](uint64_t fl)                                                                                                      \
  {                                                                                                                    \
    uint8_t r = 0;                                                                                                     \
    asm volatile(VMTEST_FLAGS_IN insn " %[r]"                                                                          \
                                      "\n\tsub $-128, %%rsp"                                                           \
                 : [r] "=q"(r), [fl] "+r"(fl)                                                                          \
                 :                                                                                                     \
                 : "cc", "memory");                                                                                    \
    return r != 0;                                                                                                     \
  }

using CondFn = bool (*)(uint64_t);
const CondFn kHostConds[16] = {
    VMTEST_HOST_SETCC("seto"), VMTEST_HOST_SETCC("setno"), VMTEST_HOST_SETCC("setb"),  VMTEST_HOST_SETCC("setae"),
    VMTEST_HOST_SETCC("sete"), VMTEST_HOST_SETCC("setne"), VMTEST_HOST_SETCC("setbe"), VMTEST_HOST_SETCC("seta"),
    VMTEST_HOST_SETCC("sets"), VMTEST_HOST_SETCC("setns"), VMTEST_HOST_SETCC("setp"),  VMTEST_HOST_SETCC("setnp"),
    VMTEST_HOST_SETCC("setl"), VMTEST_HOST_SETCC("setge"), VMTEST_HOST_SETCC("setle"), VMTEST_HOST_SETCC("setg"),
};

} // namespace

uint32_t VMTest_HostOp(EVMHostOp op, uint32_t width, uint32_t a, uint32_t b, uint32_t flagsIn, uint32_t* flagsOut)
{
  uint64_t fl = (flagsIn & 0x8D5u) | 2u;
  const uint32_t r = kHostOps[op](op == kHostOp_Imul ? 32 : width, a, b, &fl);
  *flagsOut = static_cast<uint32_t>(fl) & 0x8D5u;
  return r;
}

bool VMTest_HostCondition(uint32_t cc, uint32_t flags)
{
  return kHostConds[cc & 15u]((flags & 0x8D5u) | 2u);
}

#endif

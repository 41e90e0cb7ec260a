// Each operation runs between a POPF that loads the seeded flags and a PUSHF that reads them
// back. The stack pointer steps over the red zone first, where the compiler may keep locals.
#include "host/script_vm/tests/vm_cpu_host_oracle.h"

#if VMTEST_HOST_ORACLE

namespace
{

// ADD itself writes the flags, so it has to come before POPFQ; after that only the tested
// instruction may run. The flag image must sit in a register: a stack operand addressed from RSP
// would be off by 128 bytes once the pointer has moved. The step is written as adding -128 because
// -128 fits a signed byte immediate and +128 does not.
#define VMTEST_FLAGS_IN "add $-128, %%rsp\n\tpushq %[fl]\n\tpopfq\n\t"
// PUSHFQ comes straight after the tested instruction, since the closing SUB overwrites the flags.
// The POPQ takes the image off again before RSP moves back up, so the stack pointer leaves the
// block with the value it had on entry.
#define VMTEST_FLAGS_OUT "\n\tpushfq\n\tpopq %[fl]\n\tsub $-128, %%rsp"

// The operands are in AT&T order, so b is the source and a the destination that is returned. The
// byte form works on copies in byte registers and widens the result with zeros, so bits 8 to 31 of
// a are lost. ADD at width 8 with a = 0xFF and b = 1 returns 0 and sets CF, PF, AF and ZF, which
// is 0x55 after the caller's mask.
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

// ADC and SBB consume the seeded CF: ADC at width 32 with a = 0x7FFFFFFF, b = 0 and CF set gives
// 0x80000000 with OF, SF, AF and PF, or 0x894. CMP and TEST do not write their destination, so
// those two return a itself, cut to its low byte at width 8.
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
  // Multiplies a by b and keeps the low 32 bits; CF and OF tell that the full signed product did
  // not fit. With a = b = 0x10000 the result is 0 and both flags are set.
  asm volatile(VMTEST_FLAGS_IN "imull %[b], %[a]" VMTEST_FLAGS_OUT
               : [a] "+r"(a), [fl] "+r"(*fl)
               : [b] "r"(b)
               : "cc", "memory");
  return a;
}

// The third parameter is unnamed and ignored; it is there so that these functions share the
// signature of the binary ones and can stand in the same table.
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

// INC and DEC leave CF alone and NOT changes no flag, so the seeded bits come back through PUSHFQ.
// That makes the seed part of the expected result here, not just an input.
VMTEST_HOST_UNARY(HostInc, "incl", "incb")
VMTEST_HOST_UNARY(HostDec, "decl", "decb")
VMTEST_HOST_UNARY(HostNeg, "negl", "negb")
VMTEST_HOST_UNARY(HostNot, "notl", "notb")

// 32-bit only: bit tests and scans; XADD's sum is what matters (its exchange is plain data).
#define VMTEST_HOST_BINARY32(name, insn)                                                                               \
  uint32_t name(uint32_t, uint32_t a, uint32_t b, uint64_t* fl)                                                        \
  {                                                                                                                    \
    asm volatile(VMTEST_FLAGS_IN insn " %[b], %[a]" VMTEST_FLAGS_OUT                                                   \
                 : [a] "+r"(a), [fl] "+r"(*fl), [b] "+r"(b)                                                            \
                 :                                                                                                     \
                 : "cc", "memory");                                                                                    \
    return a;                                                                                                          \
  }

VMTEST_HOST_BINARY32(HostBt, "btl")
VMTEST_HOST_BINARY32(HostBts, "btsl")
VMTEST_HOST_BINARY32(HostBtr, "btrl")
VMTEST_HOST_BINARY32(HostBtc, "btcl")
VMTEST_HOST_BINARY32(HostBsf, "bsfl")
VMTEST_HOST_BINARY32(HostBsr, "bsrl")

uint32_t HostXadd(uint32_t width, uint32_t a, uint32_t b, uint64_t* fl)
{
  // XADD writes both operands: the sum goes to a and the old a to b. So b has to be declared as
  // read and written, or the compiler could go on using its register as if it still held the
  // input.
  if (width == 32)
    asm volatile(VMTEST_FLAGS_IN "xaddl %[b], %[a]" VMTEST_FLAGS_OUT
                 : [a] "+r"(a), [fl] "+r"(*fl), [b] "+r"(b)
                 :
                 : "cc", "memory");
  else
  {
    uint8_t a8 = static_cast<uint8_t>(a), b8 = static_cast<uint8_t>(b);
    asm volatile(VMTEST_FLAGS_IN "xaddb %[b], %[a]" VMTEST_FLAGS_OUT
                 : [a] "+q"(a8), [fl] "+r"(*fl), [b] "+q"(b8)
                 :
                 : "cc", "memory");
    // Only the sum is handed back, widened with zeros. With a = 0xF0 and b = 0x20 this is 0x10
    // with CF set, while the 0xF0 left in b8 is dropped.
    a = a8;
  }
  return a;
}

using HostFn = uint32_t (*)(uint32_t, uint32_t, uint32_t, uint64_t*);
// Indexed directly by the EVMHostOp value, so the order here must follow that enumeration; a
// swapped pair would still compile and would compare against the wrong instruction.
constexpr HostFn kHostOps[] = {HostAdd, HostOr,  HostAdc, HostSbb, HostAnd, HostSub, HostXor,
                               HostCmp, HostInc, HostDec, HostTest, HostImul, HostNeg, HostNot,
                               HostBt,  HostBts, HostBtr, HostBtc, HostBsf, HostBsr, HostXadd};

// The count goes in CL unmasked, so the host CPU applies its own rule: it uses the low five bits,
// and a 32-bit shift by 33 acts as a shift by 1. A masked count of 0 leaves the operand and all
// flags as they were, so the seed is returned.
#define VMTEST_HOST_SHIFT(name, insn32, insn8)                                                                         \
  uint32_t name(uint32_t width, uint32_t a, uint32_t count, uint64_t* fl)                                              \
  {                                                                                                                    \
    uint8_t cl = static_cast<uint8_t>(count);                                                                          \
    if (width == 32)                                                                                                   \
      asm volatile(VMTEST_FLAGS_IN insn32 " %%cl, %[a]" VMTEST_FLAGS_OUT                                               \
                   : [a] "+r"(a), [fl] "+r"(*fl)                                                                       \
                   : "c"(cl)                                                                                           \
                   : "cc", "memory");                                                                                  \
    else                                                                                                               \
    {                                                                                                                  \
      uint8_t a8 = static_cast<uint8_t>(a);                                                                            \
      asm volatile(VMTEST_FLAGS_IN insn8 " %%cl, %[a]" VMTEST_FLAGS_OUT                                                \
                   : [a] "+q"(a8), [fl] "+r"(*fl)                                                                      \
                   : "c"(cl)                                                                                           \
                   : "cc", "memory");                                                                                  \
      a = a8;                                                                                                          \
    }                                                                                                                  \
    return a;                                                                                                          \
  }

// RCL and RCR rotate through CF, so the seed reaches the result: RCL by 1 of 0x80000000 with CF
// set gives 1, and CF is set again by the bit that left the top.
VMTEST_HOST_SHIFT(HostRol, "roll", "rolb")
VMTEST_HOST_SHIFT(HostRor, "rorl", "rorb")
VMTEST_HOST_SHIFT(HostRcl, "rcll", "rclb")
VMTEST_HOST_SHIFT(HostRcr, "rcrl", "rcrb")
VMTEST_HOST_SHIFT(HostShl, "shll", "shlb")
VMTEST_HOST_SHIFT(HostShr, "shrl", "shrb")
VMTEST_HOST_SHIFT(HostSar, "sarl", "sarb")

using ShiftFn = uint32_t (*)(uint32_t, uint32_t, uint32_t, uint64_t*);
// The index is the three-bit operation field of the x86 shift group. Entry 6 repeats HostShl
// because that encoding is an alias of SHL; leaving it out would move SAR from its place at 7.
constexpr ShiftFn kHostShifts[8] = {HostRol, HostRor, HostRcl, HostRcr, HostShl, HostShr, HostShl, HostSar};

// SETcc reads flags without changing them, so no PUSHFQ is needed and only RSP has to be put back.
// The lambda captures nothing, which lets it convert to the plain function pointer the table
// holds.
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
// Ordered by the x86 condition code, the low four bits of Jcc and SETcc opcodes. Each odd entry is
// the negation of the even one before it.
const CondFn kHostConds[16] = {
    VMTEST_HOST_SETCC("seto"), VMTEST_HOST_SETCC("setno"), VMTEST_HOST_SETCC("setb"),  VMTEST_HOST_SETCC("setae"),
    VMTEST_HOST_SETCC("sete"), VMTEST_HOST_SETCC("setne"), VMTEST_HOST_SETCC("setbe"), VMTEST_HOST_SETCC("seta"),
    VMTEST_HOST_SETCC("sets"), VMTEST_HOST_SETCC("setns"), VMTEST_HOST_SETCC("setp"),  VMTEST_HOST_SETCC("setnp"),
    VMTEST_HOST_SETCC("setl"), VMTEST_HOST_SETCC("setge"), VMTEST_HOST_SETCC("setle"), VMTEST_HOST_SETCC("setg"),
};

} // namespace

// Returns what the host CPU computes, with the six arithmetic flags in flagsOut. Flags that the
// architecture leaves undefined for an instruction come back as this particular CPU leaves them.
uint32_t VMTest_HostOp(EVMHostOp op, uint32_t width, uint32_t a, uint32_t b, uint32_t flagsIn, uint32_t* flagsOut)
{
  // 0x8D5 selects CF, PF, AF, ZF, SF and OF, and bit 1 always reads as one in the flags register;
  // an input of 0x895 is loaded as 0x897. Dropping the other bits matters because POPFQ would load
  // them too: TF would make the host trap after an instruction, and DF would reverse string
  // operations in compiled code.
  uint64_t fl = (flagsIn & 0x8D5u) | 2u;
  // IMUL and the bit operations exist here in 32-bit form only, so they get width 32 whatever was
  // asked for. The range test needs the enumerators from kHostOp_Bt to kHostOp_Bsr to stay
  // contiguous.
  const uint32_t r = kHostOps[op](op == kHostOp_Imul || (op >= kHostOp_Bt && op <= kHostOp_Bsr) ? 32 : width, a, b, &fl);
  *flagsOut = static_cast<uint32_t>(fl) & 0x8D5u;
  return r;
}

uint32_t VMTest_HostShift(uint32_t op, uint32_t width, uint32_t a, uint32_t count, uint32_t flagsIn,
                          uint32_t* flagsOut)
{
  uint64_t fl = (flagsIn & 0x8D5u) | 2u;
  // Masking op to three bits keeps the index inside the eight entries, so a caller may pass a
  // whole ModRM reg field without a range check.
  const uint32_t r = kHostShifts[op & 7u](width, a, count, &fl);
  *flagsOut = static_cast<uint32_t>(fl) & 0x8D5u;
  return r;
}

// Shifts d by count and fills the vacated bits from src, which stays unchanged. Left by 4 with d =
// 0x80000001 and src = 0xC0000000 gives 0x10 from d and 0xC from the top of src, so 0x1C. A count
// that is 0 after the CPU's five-bit mask returns d and the seeded flags.
uint32_t VMTest_HostShiftDouble(bool left, uint32_t d, uint32_t src, uint32_t count, uint32_t flagsIn,
                                uint32_t* flagsOut)
{
  uint64_t fl = (flagsIn & 0x8D5u) | 2u;
  const uint8_t cl = static_cast<uint8_t>(count);
  if (left)
    asm volatile(VMTEST_FLAGS_IN "shldl %%cl, %[s], %[d]" VMTEST_FLAGS_OUT
                 : [d] "+r"(d), [fl] "+r"(fl)
                 : [s] "r"(src), "c"(cl)
                 : "cc", "memory");
  else
    asm volatile(VMTEST_FLAGS_IN "shrdl %%cl, %[s], %[d]" VMTEST_FLAGS_OUT
                 : [d] "+r"(d), [fl] "+r"(fl)
                 : [s] "r"(src), "c"(cl)
                 : "cc", "memory");
  *flagsOut = static_cast<uint32_t>(fl) & 0x8D5u;
  return d;
}

// op is the operation field of the x86 F6/F7 group: 4 MUL, 5 IMUL, 6 DIV, and anything else runs
// IDIV. A zero divisor or a quotient too wide for its register raises the divide fault in the host
// process itself, so callers must keep such operands out.
SVMHostMulDiv VMTest_HostMulDiv(uint32_t op, uint32_t width, uint32_t eax, uint32_t edx, uint32_t x, uint32_t flagsIn)
{
  uint64_t fl = (flagsIn & 0x8D5u) | 2u;
  if (width == 8)
  {
    // The byte forms use AX as a whole: a product fills it, and a divide takes it as the dividend
    // and leaves the quotient in AL and the remainder in AH.
    uint16_t ax = static_cast<uint16_t>(eax);
    const uint8_t x8 = static_cast<uint8_t>(x);
    switch (op)
    {
    case 4: asm volatile(VMTEST_FLAGS_IN "mulb %[x]" VMTEST_FLAGS_OUT : "+a"(ax), [fl] "+r"(fl) : [x] "q"(x8) : "cc", "memory"); break;
    case 5: asm volatile(VMTEST_FLAGS_IN "imulb %[x]" VMTEST_FLAGS_OUT : "+a"(ax), [fl] "+r"(fl) : [x] "q"(x8) : "cc", "memory"); break;
    case 6: asm volatile(VMTEST_FLAGS_IN "divb %[x]" VMTEST_FLAGS_OUT : "+a"(ax), [fl] "+r"(fl) : [x] "q"(x8) : "cc", "memory"); break;
    default: asm volatile(VMTEST_FLAGS_IN "idivb %[x]" VMTEST_FLAGS_OUT : "+a"(ax), [fl] "+r"(fl) : [x] "q"(x8) : "cc", "memory"); break;
    }
    // The upper half of EAX and all of EDX pass through, as the byte forms do not touch them. DIV
    // of EAX = 0x12340107 by 0x10 divides 0x107, giving quotient 0x10 and remainder 7, so EAX
    // becomes 0x12340710.
    return {(eax & 0xFFFF0000u) | ax, edx, static_cast<uint32_t>(fl) & 0x8D5u};
  }
  switch (op)
  {
  // The product spreads over EDX:EAX and the incoming EDX is overwritten: 0x80000000 times 4 gives
  // EDX = 2 and EAX = 0, with CF and OF set because the high half is in use.
  case 4: asm volatile(VMTEST_FLAGS_IN "mull %[x]" VMTEST_FLAGS_OUT : "+a"(eax), "+d"(edx), [fl] "+r"(fl) : [x] "r"(x) : "cc", "memory"); break;
  case 5: asm volatile(VMTEST_FLAGS_IN "imull %[x]" VMTEST_FLAGS_OUT : "+a"(eax), "+d"(edx), [fl] "+r"(fl) : [x] "r"(x) : "cc", "memory"); break;
  case 6: asm volatile(VMTEST_FLAGS_IN "divl %[x]" VMTEST_FLAGS_OUT : "+a"(eax), "+d"(edx), [fl] "+r"(fl) : [x] "r"(x) : "cc", "memory"); break;
  // The dividend is the signed 64-bit EDX:EAX, so EDX must already carry the sign. For -7 / 2 that
  // is 0xFFFFFFFF:0xFFFFFFF9, giving quotient -3 in EAX and remainder -1 in EDX.
  default: asm volatile(VMTEST_FLAGS_IN "idivl %[x]" VMTEST_FLAGS_OUT : "+a"(eax), "+d"(edx), [fl] "+r"(fl) : [x] "r"(x) : "cc", "memory"); break;
  }
  return {eax, edx, static_cast<uint32_t>(fl) & 0x8D5u};
}

bool VMTest_HostCondition(uint32_t cc, uint32_t flags)
{
  // The mask lets a full opcode byte serve as cc: 0x74 selects entry 4, SETE, which is true for
  // flags of 0x40.
  return kHostConds[cc & 15u]((flags & 0x8D5u) | 2u);
}

#endif

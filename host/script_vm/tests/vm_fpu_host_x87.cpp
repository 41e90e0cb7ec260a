// X86-ONLY TEST ORACLE: the inline assembly below is compiled on x86-64 only. The instruction is
// emitted as raw bytes, so the assembler's operand order never gets a say.
#include "host/script_vm/tests/vm_fpu_host_x87.h"

#include <cstring>

#if defined(__x86_64__)

namespace
{

// Laid out like the 80-bit memory operand that FLDT reads: the significand in bytes 0-7, then sign
// and exponent in bytes 8-9. Run passes the address straight to the assembly, so the field order
// must stay.
struct alignas(16) Raw80
{
  uint64_t signif;
  uint16_t signExp;
};

using HostFn = uint64_t (*)(uint16_t cw, const Raw80* a, const Raw80* b, void* memory, uint8_t* save, uint64_t flags);

// The flags go in and come out through the stack, below the red zone.
template<uint8_t B0, uint8_t B1>
uint64_t Run(uint16_t cw, const Raw80* a, const Raw80* b, void* memory, uint8_t* save, uint64_t flags)
{
  // Holds the caller's control word while cw is in force. It is loaded back last, so the test's
  // rounding and masks don't leak into later host code.
  uint16_t saved = 0;
  uint64_t flagsOut = 0;
  // b is loaded before a, so a ends up as ST(0); memory goes in RAX for the [rax] forms. SUB and
  // ADD change the flags, so one comes before POPFQ and the other after the result flags are
  // popped. FNSAVE does not wait: an unmasked exception left pending by the tested bytes lands in
  // the image instead of trapping. It also reinitialises the unit, so the last FLDCW finds nothing
  // pending. flagsOut is early-clobber because it is written while save is still needed.
  asm volatile("fnstcw %[saved]\n\tfninit\n\tfldcw %[cw]\n\tfldt (%[b])\n\tfldt (%[a])\n\t"
               "sub $128, %%rsp\n\tpush %[fin]\n\tpopfq\n\t"
               ".byte %c[b0], %c[b1]\n\t"
               "pushfq\n\tpop %[fout]\n\tadd $128, %%rsp\n\t"
               "fnsave (%[save])\n\tfldcw %[saved]\n\t"
               : [saved] "+m"(saved), [fout] "=&r"(flagsOut)
               : [cw] "m"(cw), [a] "r"(a), [b] "r"(b), "a"(memory), [save] "r"(save), [fin] "r"(flags),
                 [b0] "i"(B0), [b1] "i"(B1)
               : "st", "st(1)", "memory", "cc");
  return flagsOut;
}

struct Entry
{
  uint8_t b0, b1;
  HostFn fn;
};

// Steps the ModRM reg field through 0-7 with rm fixed: base 0xC1 gives C1, C9, D1 and so on up to
// F9, the eight operations on ST(1).
#define HOST_ROW8(esc, base)                                                                       \
  Entry{esc, base + 0x00, Run<esc, base + 0x00>}, Entry{esc, base + 0x08, Run<esc, base + 0x08>}, \
      Entry{esc, base + 0x10, Run<esc, base + 0x10>}, Entry{esc, base + 0x18, Run<esc, base + 0x18>}, \
      Entry{esc, base + 0x20, Run<esc, base + 0x20>}, Entry{esc, base + 0x28, Run<esc, base + 0x28>}, \
      Entry{esc, base + 0x30, Run<esc, base + 0x30>}, Entry{esc, base + 0x38, Run<esc, base + 0x38>}
// As HOST_ROW8 without reg fields 2 and 3, the compare slots. DC 10, DC 18 and DE D9 have entries
// of their own in the table; DC D1 has none, so HostFpu_Run returns false for it.
#define HOST_ARITH6(esc, base)                                                                     \
  Entry{esc, base + 0x00, Run<esc, base + 0x00>}, Entry{esc, base + 0x08, Run<esc, base + 0x08>}, \
      Entry{esc, base + 0x20, Run<esc, base + 0x20>}, Entry{esc, base + 0x28, Run<esc, base + 0x28>}, \
      Entry{esc, base + 0x30, Run<esc, base + 0x30>}, Entry{esc, base + 0x38, Run<esc, base + 0x38>}

// Both arguments must be constants: they become template arguments and then literal .byte values.
#define HOST_ONE(esc, modrm) Entry{esc, modrm, Run<esc, modrm>}
#define HOST_FOUR(esc, base)                                                                       \
  HOST_ONE(esc, base + 0), HOST_ONE(esc, base + 1), HOST_ONE(esc, base + 2), HOST_ONE(esc, base + 3)

// Memory forms with [eax] (ModRM reg field n: 8n), register forms with i = 1 (and i = 2, an
// empty register, where that matters).
const Entry kEntries[] = {
    HOST_ROW8(0xD8, 0x00), HOST_ROW8(0xDA, 0x00), HOST_ROW8(0xDE, 0x00), HOST_ARITH6(0xDC, 0x00),
    HOST_ROW8(0xD8, 0xC1), HOST_ARITH6(0xDC, 0xC1), HOST_ARITH6(0xDE, 0xC1),
    // Loads, stores and control.
    HOST_ONE(0xD9, 0x00), HOST_ONE(0xD9, 0x10), HOST_ONE(0xD9, 0x18), HOST_ONE(0xD9, 0x20), HOST_ONE(0xD9, 0x28),
    HOST_ONE(0xD9, 0x30), HOST_ONE(0xD9, 0x38), HOST_ONE(0xDB, 0x00), HOST_ONE(0xDB, 0x10), HOST_ONE(0xDB, 0x18),
    HOST_ONE(0xDB, 0x28), HOST_ONE(0xDB, 0x38), HOST_ONE(0xDD, 0x00), HOST_ONE(0xDD, 0x10), HOST_ONE(0xDD, 0x18),
    HOST_ONE(0xDD, 0x20), HOST_ONE(0xDD, 0x30), HOST_ONE(0xDD, 0x38), HOST_ONE(0xDF, 0x00), HOST_ONE(0xDF, 0x10),
    HOST_ONE(0xDF, 0x18), HOST_ONE(0xDF, 0x20), HOST_ONE(0xDF, 0x28), HOST_ONE(0xDF, 0x30), HOST_ONE(0xDF, 0x38),
    HOST_ONE(0xDC, 0x10), HOST_ONE(0xDC, 0x18),
    HOST_ONE(0xD9, 0xC0), HOST_ONE(0xD9, 0xC1), HOST_ONE(0xD9, 0xC8), HOST_ONE(0xD9, 0xC9), HOST_ONE(0xD9, 0xCA),
    HOST_ONE(0xD9, 0xD0), HOST_ONE(0xD9, 0xD8), HOST_ONE(0xD9, 0xD9), HOST_ONE(0xD9, 0xDA),
    HOST_ONE(0xD9, 0xE0), HOST_ONE(0xD9, 0xE1), HOST_ONE(0xD9, 0xE4), HOST_ONE(0xD9, 0xE5), HOST_FOUR(0xD9, 0xE8),
    HOST_ONE(0xD9, 0xEC), HOST_ONE(0xD9, 0xED), HOST_ONE(0xD9, 0xEE),
    HOST_FOUR(0xD9, 0xF0), HOST_FOUR(0xD9, 0xF4), HOST_FOUR(0xD9, 0xF8), HOST_FOUR(0xD9, 0xFC),
    HOST_ONE(0xDB, 0xE2), HOST_ONE(0xDB, 0xE3), HOST_ONE(0xDD, 0xC1), HOST_ONE(0xDD, 0xD0), HOST_ONE(0xDD, 0xD1),
    HOST_ONE(0xDD, 0xD2), HOST_ONE(0xDD, 0xC9), HOST_ONE(0xDD, 0xD9),
    // Compares and conditional moves.
    HOST_ONE(0xDD, 0xE1), HOST_ONE(0xDD, 0xE2), HOST_ONE(0xDD, 0xE9), HOST_ONE(0xDA, 0xE9), HOST_ONE(0xDE, 0xD9),
    HOST_ONE(0xDB, 0xE9), HOST_ONE(0xDB, 0xF1), HOST_ONE(0xDF, 0xE9), HOST_ONE(0xDF, 0xF1), HOST_ONE(0xDB, 0xF2),
    HOST_ONE(0xDA, 0xC1), HOST_ONE(0xDA, 0xC9), HOST_ONE(0xDA, 0xD1), HOST_ONE(0xDA, 0xD9), HOST_ONE(0xDB, 0xC1),
    HOST_ONE(0xDB, 0xC9), HOST_ONE(0xDB, 0xD1), HOST_ONE(0xDB, 0xD9), HOST_ONE(0xDA, 0xC2),
};

// Saved registers are packed ten bytes apart, so the fields are copied one by one instead of
// reading a padded struct.
SXFloat80 ReadSaved(const uint8_t* p)
{
  SXFloat80 v{};
  std::memcpy(&v.signif, p, 8);
  std::memcpy(&v.signExp, p + 8, 2);
  return v;
}

} // namespace

bool HostFpu_Available()
{
  return true;
}

bool HostFpu_Run(uint8_t b0, uint8_t b1, uint16_t cw, SXFloat80 a, SXFloat80 b, void* memory,
                 SHostFpuImage* out, uint32_t eflags)
{
  for (const Entry& e : kEntries)
  {
    if (e.b0 != b0 || e.b1 != b1)
      continue;
    const Raw80 ra{a.signif, a.signExp}, rb{b.signif, b.signExp};
    alignas(16) uint8_t save[108] = {};
    // 0x8D5 lets through CF, PF, AF, ZF, SF and OF only. 0x202 is the fixed bit 1 plus IF; the
    // direction and trap flags stay clear.
    out->eflags = static_cast<uint32_t>(e.fn(cw, &ra, &rb, memory, save, 0x202u | (eflags & 0x8D5u)));
    std::memcpy(&out->status, save + 4, 2);
    std::memcpy(&out->tags, save + 8, 2);
    // The image is a 28-byte environment followed by ST(0) to ST(7) in stack order, 108 bytes in
    // all; ST(1) starts at byte 38.
    for (int i = 0; i < 8; ++i)
      out->st[i] = ReadSaved(save + 28 + 10 * i);
    return true;
  }
  // An unlisted pair leaves *out as it was.
  return false;
}

#else

bool HostFpu_Available()
{
  return false;
}

bool HostFpu_Run(uint8_t, uint8_t, uint16_t, SXFloat80, SXFloat80, void*, SHostFpuImage*, uint32_t)
{
  return false;
}

#endif

// X86-ONLY TEST ORACLE: the inline assembly below is compiled on x86-64 only. The instruction is
// emitted as raw bytes, so the assembler's operand order never gets a say.
#include "host/script_vm/tests/vm_fpu_host_x87.h"

#include <cstring>

#if defined(__x86_64__)

namespace
{

struct alignas(16) Raw80
{
  uint64_t signif;
  uint16_t signExp;
};

using HostFn = void (*)(uint16_t cw, const Raw80* a, const Raw80* b, const void* memory, uint8_t* save);

template<uint8_t B0, uint8_t B1> void Run(uint16_t cw, const Raw80* a, const Raw80* b, const void* memory, uint8_t* save)
{
  uint16_t saved = 0;
  asm volatile("fnstcw %[saved]\n\tfninit\n\tfldcw %[cw]\n\tfldt (%[b])\n\tfldt (%[a])\n\t"
               ".byte %c[b0], %c[b1]\n\t"
               "fnsave (%[save])\n\tfldcw %[saved]\n\t"
               : [saved] "+m"(saved)
               : [cw] "m"(cw), [a] "r"(a), [b] "r"(b), "a"(memory), [save] "r"(save), [b0] "i"(B0), [b1] "i"(B1)
               : "st", "st(1)", "memory", "cc");
}

struct Entry
{
  uint8_t b0, b1;
  HostFn fn;
};

#define HOST_ROW8(esc, base)                                                                       \
  Entry{esc, base + 0x00, Run<esc, base + 0x00>}, Entry{esc, base + 0x08, Run<esc, base + 0x08>}, \
      Entry{esc, base + 0x10, Run<esc, base + 0x10>}, Entry{esc, base + 0x18, Run<esc, base + 0x18>}, \
      Entry{esc, base + 0x20, Run<esc, base + 0x20>}, Entry{esc, base + 0x28, Run<esc, base + 0x28>}, \
      Entry{esc, base + 0x30, Run<esc, base + 0x30>}, Entry{esc, base + 0x38, Run<esc, base + 0x38>}
#define HOST_ARITH6(esc, base)                                                                     \
  Entry{esc, base + 0x00, Run<esc, base + 0x00>}, Entry{esc, base + 0x08, Run<esc, base + 0x08>}, \
      Entry{esc, base + 0x20, Run<esc, base + 0x20>}, Entry{esc, base + 0x28, Run<esc, base + 0x28>}, \
      Entry{esc, base + 0x30, Run<esc, base + 0x30>}, Entry{esc, base + 0x38, Run<esc, base + 0x38>}

// Memory forms with [eax] (ModRM reg field n: 8n), register forms with i = 1.
const Entry kEntries[] = {
    HOST_ROW8(0xD8, 0x00),  HOST_ROW8(0xDA, 0x00),  HOST_ROW8(0xDE, 0x00), HOST_ARITH6(0xDC, 0x00),
    HOST_ROW8(0xD8, 0xC1),  HOST_ARITH6(0xDC, 0xC1), HOST_ARITH6(0xDE, 0xC1),
};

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

bool HostFpu_Run(uint8_t b0, uint8_t b1, uint16_t cw, SXFloat80 a, SXFloat80 b, const void* memory,
                 SHostFpuImage* out)
{
  for (const Entry& e : kEntries)
  {
    if (e.b0 != b0 || e.b1 != b1)
      continue;
    const Raw80 ra{a.signif, a.signExp}, rb{b.signif, b.signExp};
    alignas(16) uint8_t save[108] = {};
    e.fn(cw, &ra, &rb, memory, save);
    std::memcpy(&out->status, save + 4, 2);
    std::memcpy(&out->tags, save + 8, 2);
    for (int i = 0; i < 8; ++i)
      out->st[i] = ReadSaved(save + 28 + 10 * i);
    return true;
  }
  return false;
}

#else

bool HostFpu_Available()
{
  return false;
}

bool HostFpu_Run(uint8_t, uint8_t, uint16_t, SXFloat80, SXFloat80, const void*, SHostFpuImage*)
{
  return false;
}

#endif

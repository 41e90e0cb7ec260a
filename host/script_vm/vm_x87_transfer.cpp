// x87 transfers between the stack and memory in the integer, packed decimal, single, double and
// extended formats (D9 /0, /2, /3 and the memory forms of DB, DD and DF). Each is one of two templates: the push-load
// and the memory store (the register store FST ST(i) sits with FSTP ST(i)).
//
// Where these follow the chip rather than the simpler rule one might expect:
// - An integer store out of range raises IE alone, without the PE of its rounding step, so a
//   clear PM never withholds the integer indefinite.
// - A packed decimal store rounds the signed value by RC (not its magnitude), as the chip does.
// - A packed decimal store of a magnitude that rounds to 10^18 or more, an infinity or a NaN
//   raises IE and stores the packed indefinite rather than the low 18 digits.
// And from the chips: FBLD counts the nibbles 10-15 at their values, and FLD m80 loads any bits
// unchecked.
#include "host/script_vm/vm_x87_memory_ops.h"

using namespace vmfpu;

// ---- conversions --------------------------------------------------------------------------

// Nibbles 10-15 count at their values; the largest magnitude, about 1.7e18, fits in 63 bits.
SXFloat80 vmfpu::LoadDecimal(Image v)
{
  int64_t magnitude = ((v.high >> 4) & 0xF) * 10 + (v.high & 0xF);
  for (int shift = 60; shift >= 0; shift -= 4)
    magnitude = magnitude * 10 + static_cast<int64_t>((v.low >> shift) & 0xF);
  SXFloat80 r = XFloat80_FromInt64(magnitude);
  if (v.high & 0x8000u)
    r.signExp |= 0x8000u; // -0 stays -0
  return r;
}

namespace
{
constexpr int64_t kDecimalLimit = 1000000000000000000ll; // 10^18: one past 18 digits
} // namespace

Image vmfpu::StoreDecimal(SVMCpuState* s, SXFloat80 v)
{
  // The signed value is rounded, then its magnitude taken: rounding the magnitude would turn
  // -2.5 rounded down into -2.
  SXFloatEnv& env = s->fpuEnv;
  const uint8_t before = env.flags;
  const int64_t n = XFloat80_ToInt64(env, v);
  if ((env.flags & kXFloatFlag_Invalid) != 0 || n >= kDecimalLimit || n <= -kDecimalLimit)
  {
    env.flags = static_cast<uint8_t>(before | kXFloatFlag_Invalid);
    return kDecimalIndefinite;
  }
  Image out{0, static_cast<uint16_t>(v.signExp & 0x8000u)};
  uint64_t rest = static_cast<uint64_t>(n < 0 ? -n : n);
  for (int k = 0; k < 16; ++k, rest /= 10)
    out.low |= (rest % 10) << (4 * k);
  out.high = static_cast<uint16_t>(out.high | (rest % 10) | (((rest / 10) % 10) << 4));
  return out;
}

void vmfpu::RegisterTransfers(const SEscapeFill& f)
{
  FillMemoryForm(f, 0xDF, 0, Fpu_PushLoad<EImage::I16, 13>, "fild");
  FillMemoryForm(f, 0xDB, 0, Fpu_PushLoad<EImage::I32, 9>, "fild");
  FillMemoryForm(f, 0xDF, 5, Fpu_PushLoad<EImage::I64, 10>, "fild");
  FillMemoryForm(f, 0xDF, 4, Fpu_PushLoad<EImage::Bcd, 75>, "fbld");
  FillMemoryForm(f, 0xD9, 0, Fpu_PushLoad<EImage::F32, 3>, "fld");
  FillMemoryForm(f, 0xDD, 0, Fpu_PushLoad<EImage::F64, 3>, "fld");
  FillMemoryForm(f, 0xDB, 5, Fpu_PushLoad<EImage::F80, 6>, "fld");
  FillMemoryForm(f, 0xDF, 2, Fpu_MemoryStore<EImage::I16, false, 29>, "fist");
  FillMemoryForm(f, 0xDB, 2, Fpu_MemoryStore<EImage::I32, false, 28>, "fist");
  FillMemoryForm(f, 0xDF, 3, Fpu_MemoryStore<EImage::I16, true, 29>, "fistp");
  FillMemoryForm(f, 0xDB, 3, Fpu_MemoryStore<EImage::I32, true, 29>, "fistp");
  FillMemoryForm(f, 0xDF, 7, Fpu_MemoryStore<EImage::I64, true, 29>, "fistp");
  FillMemoryForm(f, 0xDF, 6, Fpu_MemoryStore<EImage::Bcd, true, 175>, "fbstp");
  FillMemoryForm(f, 0xD9, 2, Fpu_MemoryStore<EImage::F32, false, 7>, "fst");
  FillMemoryForm(f, 0xD9, 3, Fpu_MemoryStore<EImage::F32, true, 7>, "fstp");
  FillMemoryForm(f, 0xDD, 2, Fpu_MemoryStore<EImage::F64, false, 8>, "fst");
  FillMemoryForm(f, 0xDD, 3, Fpu_MemoryStore<EImage::F64, true, 8>, "fstp");
  FillMemoryForm(f, 0xDB, 7, Fpu_MemoryStore<EImage::F80, true, 6>, "fstp");
}

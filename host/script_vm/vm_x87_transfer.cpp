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
#include "host/script_vm/vm_x87_private.h"

using namespace vmfpu;

namespace
{

// ---- images -------------------------------------------------------------------------------

enum class EImage : uint8_t
{
  I16,
  I32,
  I64,
  Bcd,
  F32,
  F64,
  F80
};

/// A memory image of up to ten bytes: the low eight, then the top two.
struct Image
{
  uint64_t low;
  uint16_t high;
};

template<EImage K> Image ReadImage(const SVMCpuState* s, uint32_t a)
{
  if constexpr (K == EImage::I16)
    return Image{vmcpu::Rd16(s, a), 0};
  else if constexpr (K == EImage::I32 || K == EImage::F32)
    return Image{vmcpu::Rd32(s, a), 0};
  else if constexpr (K == EImage::I64 || K == EImage::F64)
    return Image{vmcpu::Load<uint64_t>(s, a), 0};
  else
    return Image{vmcpu::Load<uint64_t>(s, a), static_cast<uint16_t>(vmcpu::Rd16(s, a + 8))};
}

template<EImage K> void WriteImage(SVMCpuState* s, uint32_t a, Image v)
{
  if constexpr (K == EImage::I16)
    vmcpu::Wr16(s, a, static_cast<uint32_t>(v.low));
  else if constexpr (K == EImage::I32 || K == EImage::F32)
    vmcpu::Wr32(s, a, static_cast<uint32_t>(v.low));
  else if constexpr (K == EImage::I64 || K == EImage::F64)
    vmcpu::Store<uint64_t>(s, a, v.low);
  else
  {
    vmcpu::Store<uint64_t>(s, a, v.low);
    vmcpu::Wr16(s, a + 8, v.high);
  }
}

// ---- conversions --------------------------------------------------------------------------

// Nibbles 10-15 count at their values; the largest magnitude, about 1.7e18, fits in 63 bits.
SXFloat80 LoadDecimal(Image v)
{
  int64_t magnitude = ((v.high >> 4) & 0xF) * 10 + (v.high & 0xF);
  for (int shift = 60; shift >= 0; shift -= 4)
    magnitude = magnitude * 10 + static_cast<int64_t>((v.low >> shift) & 0xF);
  SXFloat80 r = XFloat80_FromInt64(magnitude);
  if (v.high & 0x8000u)
    r.signExp |= 0x8000u; // -0 stays -0
  return r;
}

template<EImage K> SXFloat80 Widen(SVMCpuState* s, Image v)
{
  if constexpr (K == EImage::I16)
    return XFloat80_FromInt32(static_cast<int16_t>(v.low));
  else if constexpr (K == EImage::I32)
    return XFloat80_FromInt32(static_cast<int32_t>(v.low));
  else if constexpr (K == EImage::I64)
    return XFloat80_FromInt64(static_cast<int64_t>(v.low));
  else if constexpr (K == EImage::Bcd)
    return LoadDecimal(v);
  else if constexpr (K == EImage::F32)
    return WidenFloat(s->fpuEnv, static_cast<uint32_t>(v.low));
  else if constexpr (K == EImage::F64)
    return WidenDouble(s->fpuEnv, v.low);
  else
    return SXFloat80{v.low, v.high};
}

constexpr Image kDecimalIndefinite{0xC000000000000000ull, 0xFFFF};

template<EImage K> constexpr Image IntegerIndefinite()
{
  if constexpr (K == EImage::I16)
    return Image{0x8000, 0};
  else if constexpr (K == EImage::I32)
    return Image{0x80000000u, 0};
  else if constexpr (K == EImage::I64)
    return Image{0x8000000000000000ull, 0};
  else
    return kDecimalIndefinite;
}

// The integer rule: round by RC, then range-check with the library's compares. Out of range
// (NaNs and infinities included) gives IE alone and the kind's indefinite.
template<EImage K> Image StoreInteger(SVMCpuState* s, SXFloat80 v)
{
  SXFloatEnv& env = s->fpuEnv;
  const uint8_t before = env.flags;
  const SXFloat80 r = XFloat80_RoundToInt(env, v);
  constexpr int64_t kLow = K == EImage::I16 ? -32768 : K == EImage::I32 ? INT32_MIN : INT64_MIN;
  constexpr int64_t kHigh = K == EImage::I16 ? 32767 : K == EImage::I32 ? INT32_MAX : INT64_MAX;
  const bool outside = XFloat80_IsNaN(r) || XFloat80_IsUnsupported(r) ||
                       XFloat80_Lt(env, r, XFloat80_FromInt64(kLow)) || XFloat80_Lt(env, XFloat80_FromInt64(kHigh), r);
  if (outside)
  {
    env.flags = static_cast<uint8_t>(before | kXFloatFlag_Invalid);
    return IntegerIndefinite<K>();
  }
  if constexpr (K == EImage::I64)
    return Image{static_cast<uint64_t>(XFloat80_ToInt64(env, r)), 0};
  else
    return Image{static_cast<uint32_t>(XFloat80_ToInt32(env, r)), 0};
}

constexpr int64_t kDecimalLimit = 1000000000000000000ll; // 10^18: one past 18 digits

Image StoreDecimal(SVMCpuState* s, SXFloat80 v)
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

template<EImage K> Image Narrow(SVMCpuState* s, SXFloat80 v)
{
  if constexpr (K == EImage::F32)
    return Image{XFloat80_ToFloat32(s->fpuEnv, v), 0};
  else if constexpr (K == EImage::F64)
    return Image{NarrowDouble(s->fpuEnv, v), 0};
  else if constexpr (K == EImage::F80)
    return Image{v.signif, v.signExp};
  else if constexpr (K == EImage::Bcd)
    return StoreDecimal(s, v);
  else
    return StoreInteger<K>(s, v);
}

// ---- templates ----------------------------------------------------------------------------

template<EImage K, uint32_t kCycles> void Fpu_PushLoad(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  const uint32_t address = MemoryOperand(s);
  SXFloat80 value = kIndefinite;
  if (Push(s))
    value = Widen<K>(s, ReadImage<K>(s, address));
  RecordInstruction(s);
  Fold(s);
  WriteBack(s, 0, value);
  vmcpu::AddCycles(s, kCycles);
}

template<EImage K, bool kPop, uint32_t kCycles> void Fpu_MemoryStore(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  SXFloat80 value{};
  Image image{};
  const bool present = StoreSource(s, &value);
  if constexpr (K == EImage::F32 || K == EImage::F64 || K == EImage::F80)
    image = Narrow<K>(s, value); // an empty source narrows the indefinite
  else
    image = present ? Narrow<K>(s, value) : IntegerIndefinite<K>();
  const uint32_t address = MemoryOperand(s);
  RecordInstruction(s);
  Fold(s);
  if (MayStore(s))
  {
    WriteImage<K>(s, address, image);
    if (kPop)
      Pop(s);
  }
  vmcpu::AddCycles(s, kCycles);
}

} // namespace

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

// The x87 memory forms the slice loop also runs in line (the double and single loads and
// stores, and the double arithmetic), with the image conversions every transfer shares. Each is
// the escape table's handler itself, so both roads run the same code.
#pragma once

#include "host/script_vm/vm_x87_register_ops.h"

#include <climits>
#include <utility>

namespace vmfpu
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

/// FBLD's conversion: nibbles 10-15 count at their values, and -0 stays -0.
SXFloat80 LoadDecimal(Image v);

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

inline constexpr Image kDecimalIndefinite{0xC000000000000000ull, 0xFFFF};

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

/// FBSTP's conversion; out of range gives IE and the packed indefinite.
Image StoreDecimal(SVMCpuState* s, SXFloat80 v);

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

template<EImage K, uint32_t kCycles> [[gnu::always_inline]] inline void Fpu_PushLoad(SVMCpuState* s, uint32_t)
{
  if constexpr (K == EImage::F32 || K == EImage::F64)
  {
    const uint32_t status = s->fpuStatus, tags = s->fpuTag, n = (((status >> 11) & 7u) - 1u) & 7u;
    if (QuietUnit(s) && !Held(tags, n)) [[likely]]
    {
      // The push cannot overflow; a widening that raises nothing leaves nothing to withhold.
      const uint32_t address = MemoryOperand(s);
      const SXFloat80 value = Widen<K>(s, ReadImage<K>(s, address));
      if ((s->fpuEnv.flags & 0x3Du) == 0) [[likely]]
      {
        RecordInstruction(s);
        vmcpu::AddCycles(s, kCycles);
        s->fpuStatus = WithTop(status & ~kSW_C1, n);
        s->fpuTag = WithTag(tags, n, TagOf(value));
        WriteSlot(s, n, value);
        return;
      }
      s->fpuStatus = WithTop(status & ~kSW_C1, n);
      RecordInstruction(s);
      Fold(s);
      WriteBack(s, 0, value);
      vmcpu::AddCycles(s, kCycles);
      return;
    }
  }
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

template<EImage K, bool kPop, uint32_t kCycles> [[gnu::always_inline]] inline void Fpu_MemoryStore(SVMCpuState* s, uint32_t)
{
  if constexpr (K == EImage::F64)
  {
    const uint32_t status = s->fpuStatus, tags = s->fpuTag, top = (status >> 11) & 7u;
    if (QuietUnit(s) && Held(tags, top) && xfloat::HeldAsNormalDouble(ReadSlot(s, top))) [[likely]]
    {
      // A normal double narrows exactly and raises nothing, so the store is not withheld and
      // the pop finds ST(0) held.
      const Image image = Narrow<K>(s, ReadSlot(s, top));
      const uint32_t address = MemoryOperand(s);
      RecordInstruction(s);
      vmcpu::AddCycles(s, kCycles);
      s->fpuStatus = kPop ? WithTop(status & ~kSW_C1, top + 1) : static_cast<uint16_t>(status & ~kSW_C1);
      if (kPop)
        s->fpuTag = static_cast<uint16_t>(tags | (3u << (2 * top)));
      WriteImage<K>(s, address, image);
      return;
    }
  }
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

// ---- arithmetic with a memory operand -----------------------------------------------------

enum class ESrc : uint8_t
{
  F32,
  F64,
  I32,
  I16
};

inline constexpr uint8_t kCyclesF32[8] = {8, 11, 4, 4, 8, 8, 73, 73};
inline constexpr uint8_t kCyclesI32[8] = {19, 22, 15, 15, 19, 19, 73, 73};
inline constexpr uint8_t kCyclesI16[8] = {20, 22, 16, 16, 20, 20, 73, 73};
inline constexpr uint8_t kCyclesF64[8] = {8, 14, 4, 4, 8, 8, 73, 73};

constexpr const uint8_t* CyclesOf(ESrc k)
{
  return k == ESrc::F32 ? kCyclesF32 : k == ESrc::F64 ? kCyclesF64 : k == ESrc::I32 ? kCyclesI32 : kCyclesI16;
}

template<ESrc K> SXFloat80 ReadSource(SVMCpuState* s, uint32_t address)
{
  if constexpr (K == ESrc::F32)
    return WidenFloat(s->fpuEnv, vmcpu::Rd32(s, address));
  else if constexpr (K == ESrc::F64)
    return WidenDouble(s->fpuEnv, vmcpu::Load<uint64_t>(s, address));
  else if constexpr (K == ESrc::I32)
    return XFloat80_FromInt32(static_cast<int32_t>(vmcpu::Rd32(s, address)));
  else
    return XFloat80_FromInt32(static_cast<int16_t>(vmcpu::Rd16(s, address)));
}

// Memory forms: ST(0) op src into ST(0), or a compare of ST(0) with src.
template<ESrc K, uint32_t Reg> [[gnu::always_inline]] inline void Op_Memory(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  const uint32_t address = MemoryOperand(s);
  if constexpr (Reg == 2 || Reg == 3)
  {
    if (Empty(s, 0))
      UnorderedByUnderflow(s);
    else
      CompareValues(s, ReadSlot(s, Phys(s, 0)), ReadSource<K>(s, address), true);
    RecordInstruction(s);
    FinishCompare(s, Reg == 3);
  }
  else
  {
    SXFloat80 result = kIndefinite;
    if (Empty(s, 0))
      Underflow(s);
    else
    {
      SXFloat80 a = ReadSlot(s, Phys(s, 0)), b = ReadSource<K>(s, address);
      if (kReversedReg[Reg])
        std::swap(a, b);
      if constexpr (K == ESrc::F64)
      {
        // ST(0) is held; the quiet road also sees any flag the operand's widening raised.
        const uint32_t status = s->fpuStatus;
        if (QuietDouble(status, s->fpuControl, s->fpuEnv) &&
            QuietMember<Reg, false, false, CyclesOf(K)[Reg]>(s, status, s->fpuTag, (status >> 11) & 7u, a, b))
            [[likely]]
          return;
      }
      result = ComputeMember<Reg>(s, a, b);
    }
    RecordInstruction(s);
    Fold(s);
    WriteBack(s, 0, result);
  }
  vmcpu::AddCycles(s, CyclesOf(K)[Reg]);
}

} // namespace vmfpu

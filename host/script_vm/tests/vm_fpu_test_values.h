// Values and stack set-up shared by the x87 tests: until the loads exist, tests place values on
// the register stack directly.
#pragma once

#include "host/script_vm/vm_fpu.h"

#include <cstdint>

namespace vmfputest
{

constexpr SXFloat80 Ext(uint16_t signExp, uint64_t signif)
{
  return SXFloat80{signif, signExp};
}
inline constexpr SXFloat80 kZero = Ext(0, 0), kOne = Ext(0x3FFF, 1ull << 63), kTwo = Ext(0x4000, 1ull << 63);
inline constexpr SXFloat80 kThree = Ext(0x4000, 0xC000000000000000ull), kFive = Ext(0x4001, 0xA000000000000000ull);
inline constexpr SXFloat80 kInf = Ext(0x7FFF, 1ull << 63), kIndefinite = Ext(0xFFFF, 0xC000000000000000ull);
inline constexpr SXFloat80 kQNaN = Ext(0x7FFF, 0xC000000000000123ull), kSNaN = Ext(0x7FFF, 0xA000000000000000ull);
inline constexpr SXFloat80 kMax = Ext(0x7FFE, ~0ull), kAllOnes = Ext(0xFFFF, ~0ull);
inline constexpr uint32_t kEmpty = 3;

/// The tag a written value gets: zero 1; infinity or signalling NaN 2; everything else 0.
inline uint32_t ExpectedTag(SXFloat80 v)
{
  const uint16_t e = v.signExp & 0x7FFF;
  if (e == 0 && (v.signif << 1) == 0)
    return 1;
  if (e == 0x7FFF && ((v.signif << 1) == 0 || (v.signif & (1ull << 62)) == 0))
    return 2;
  return 0;
}

/// CW (and the soft-float's rounding), SW with TOP = 8 - depth, and `depth` values as ST(0),
/// ST(1); every other register empty.
inline void LoadStack(SVMCpuState& s, uint16_t cw, uint16_t sw, int depth, SXFloat80 st0, SXFloat80 st1)
{
  VMFpu_SetControlWord(&s, cw);
  const uint32_t top = (8u - static_cast<uint32_t>(depth)) & 7u;
  s.fpuStatus = static_cast<uint16_t>((sw & ~0x3800u) | (top << 11));
  s.fpuTag = 0xFFFF;
  const SXFloat80 values[2] = {st0, st1};
  for (int i = 0; i < depth && i < 2; ++i)
  {
    const uint32_t phys = (top + static_cast<uint32_t>(i)) & 7u;
    VMFpu_WriteReg(&s, phys, values[i]);
    s.fpuTag = static_cast<uint16_t>((s.fpuTag & ~(3u << (2 * phys))) | (ExpectedTag(values[i]) << (2 * phys)));
  }
}

} // namespace vmfputest

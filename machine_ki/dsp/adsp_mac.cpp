// The multiplier-accumulator, saturate MR, and the division steps DIVS and DIVQ.
//
// MR is one signed 64-bit accumulator with no wrap at 40 bits; MV reports whether bits 31-39 of
// a result disagree, which is where the chip's 40-bit MR would overflow its 32-bit part.
// Arithmetic on MR is done in uint64_t, so a loaded state with any MR cannot overflow signed math.
//
// DIVQ shifts in the inverse of the new AQ, as the ADSP-2100 family manual gives it, so signed
// division by a negative divisor yields the right quotient.
#include "machine_ki/dsp/adsp_ops.h"

namespace
{
enum EMacMode : uint32_t
{
  kSS,
  kSU,
  kUS,
  kUU,
};

enum EMacOp : uint32_t
{
  kNone,
  kProduct,
  kAdd,
  kSubtract,
};

int64_t Operand(uint16_t v, bool isSigned)
{
  return isSigned ? int64_t{static_cast<int16_t>(v)} : int64_t{v};
}

bool MacOverflow(uint64_t r)
{
  const uint64_t top = (r >> 31) & 0x1FF;
  return top != 0 && top != 0x1FF;
}

// One instantiation per AMF, so the function's mode, form and rounding are constants of the code
// rather than branches taken on every multiply.
template<uint32_t kOp, uint32_t kMode, bool kRounded> void MacFunction(SADSPState& s, uint32_t word, bool toMF)
{
  constexpr bool xSigned = kMode == kSS || kMode == kSU;
  constexpr bool ySigned = kMode == kSS || kMode == kUS;
  const int64_t x = Operand(adsp::ReadX(s.bank, adsp::kMacXSlots, word), xSigned);
  const int64_t y = Operand(adsp::ReadY(s.bank, adsp::kMacYSlots, word), ySigned);
  uint32_t p32 = static_cast<uint32_t>(x * y);
  // Fractional mode aligns the binary point of 1.15 x 1.15 = 2.30 to 1.31, still within 32 bits.
  if (!(s.mstat & kMstatMMode))
    p32 <<= 1;
  const uint64_t p = static_cast<uint64_t>(int64_t{static_cast<int32_t>(p32)});
  const uint64_t mr = static_cast<uint64_t>(s.bank.mr);
  uint64_t r = kOp == kProduct ? p : kOp == kAdd ? mr + p : mr - p;
  if constexpr (kRounded)
  {
    r += 0x8000;
    // Unbiased rounding: an exact half rounds to even. The test is on the product, not on r.
    if ((p & 0xFFFF) == 0x8000)
      r &= ~uint64_t{0x10000};
  }
  if (toMF)
  {
    s.bank.mf = static_cast<uint16_t>(r >> 16);
    return;
  }
  s.bank.mr = static_cast<int64_t>(r);
  s.astat = MacOverflow(r) ? (s.astat | kAstatMV) : (s.astat & ~kAstatMV);
}

void MacNone(SADSPState&, uint32_t, bool) {}

using MacFn = void (*)(SADSPState& s, uint32_t word, bool toMF);

// clang-format off
constexpr MacFn kMacFunctions[16] = {
  /* 0 none       */ MacNone,
  /* 1 X*Y (RND)  */ MacFunction<kProduct, kSS, true>,
  /* 2 MR+X*Y RND */ MacFunction<kAdd, kSS, true>,
  /* 3 MR-X*Y RND */ MacFunction<kSubtract, kSS, true>,
  /* 4-7 X*Y      */ MacFunction<kProduct, kSS, false>, MacFunction<kProduct, kSU, false>,
                     MacFunction<kProduct, kUS, false>, MacFunction<kProduct, kUU, false>,
  /* 8-11 MR+X*Y  */ MacFunction<kAdd, kSS, false>, MacFunction<kAdd, kSU, false>,
                     MacFunction<kAdd, kUS, false>, MacFunction<kAdd, kUU, false>,
  /* 12-15 MR-X*Y */ MacFunction<kSubtract, kSS, false>, MacFunction<kSubtract, kSU, false>,
                     MacFunction<kSubtract, kUS, false>, MacFunction<kSubtract, kUU, false>,
};
// clang-format on
} // namespace

namespace adsp
{
void ExecuteMacFunction(CADSPCore& core, uint32_t word, bool toMF)
{
  kMacFunctions[(word >> 13) & 15](core.State(), word, toMF);
}

void Op_SatMR(CADSPCore& core, uint32_t)
{
  SADSPState& s = core.State();
  if (!(s.astat & kAstatMV))
    return;
  const bool negative = ReadSlot(s.bank, kSlotMR2) & 0x80;
  WriteSlot(s.bank, kSlotMR0, negative ? 0x0000 : 0xFFFF);
  WriteSlot(s.bank, kSlotMR1, negative ? 0x8000 : 0x7FFF);
  WriteSlot(s.bank, kSlotMR2, negative ? 0xFFFF : 0x0000);
}

void Op_Divs(CADSPCore& core, uint32_t word)
{
  SADSPState& s = core.State();
  const uint32_t y = ReadY(s.bank, kAluYSlots, word);
  const uint32_t x = ReadX(s.bank, kAluXSlots, word);
  const uint32_t ay0 = s.bank.ay0;
  const uint32_t aq = ((y ^ x) >> 15) & 1;
  s.astat = aq ? (s.astat | kAstatAQ) : (s.astat & ~kAstatAQ);
  s.bank.af = static_cast<uint16_t>((y << 1) | (ay0 >> 15));
  s.bank.ay0 = static_cast<uint16_t>((ay0 << 1) | aq);
}

void Op_Divq(CADSPCore& core, uint32_t word)
{
  SADSPState& s = core.State();
  const uint32_t x = ReadX(s.bank, kAluXSlots, word);
  const uint32_t af = s.bank.af;
  const uint32_t ay0 = s.bank.ay0;
  const uint32_t q = ((s.astat & kAstatAQ) ? af + x : af - x) & 0xFFFF;
  const uint32_t aq = ((q ^ x) >> 15) & 1;
  s.astat = aq ? (s.astat | kAstatAQ) : (s.astat & ~kAstatAQ);
  s.bank.af = static_cast<uint16_t>((q << 1) | (ay0 >> 15));
  s.bank.ay0 = static_cast<uint16_t>((ay0 << 1) | (aq ^ 1));
}
} // namespace adsp

// A FIR filter written in DSP code (a MAC loop over a circular sample buffer in DM, with the
// coefficients read from PM) against the same filter in host fixed-point arithmetic.
#include "machine_ki/dsp/tests/adsp_fixture.h"
#include "tools/adsp_encode/adsp_encode.h"

#include <random>

using namespace adspenc;

namespace
{
class ADSPFirTest : public ADSPFixture
{
};

constexpr uint32_t kTaps = 13; // not a power of two, so the buffer really wraps at its length
constexpr uint32_t kSamples = 0x3800;
constexpr uint32_t kCoefficients = 0x0200;
constexpr uint32_t kDone = 0x0006;

TEST_F(ADSPFirTest, MacLoopMatchesHostFixedPoint)
{
  m_owner.Load(0x0000, {
                           ComputeDM(Mac(kMacNone, 0, 0), false, false, kRegMX0, 0, 0),        // MX0 = DM(I0, M0)
                           ComputePMRead(Mac(kMacNone, 0, 0), kRegMY0, 0, 0),                  // MY0 = PM(I4, M4)
                           LoadRegister(3, 5, kTaps),                                          // CNTR = taps
                           ComputeDM(Mac(kMacAddSS, kMX0, kMY0), false, false, kRegMX0, 0, 0), // MR += ..., MX0 = DM
                           ComputePMRead(Mac(kMacNone, 0, 0), kRegMY0, 0, 0),                  // MY0 = PM(I4, M4)
                           Jump(0x0003, kNotCE),
                       });
  std::mt19937 rng(9);
  int16_t coefficients[kTaps];
  for (uint32_t k = 0; k < kTaps; ++k)
  {
    coefficients[k] = static_cast<int16_t>(rng());
    State().pm[kCoefficients + k] = static_cast<uint32_t>(static_cast<uint16_t>(coefficients[k])) << 8;
  }
  int16_t history[kTaps] = {};
  Core().WriteRegister(1, 8, kTaps); // L0
  Core().WriteRegister(1, 4, 1);     // M0
  Core().WriteRegister(2, 4, 1);     // M4
  for (uint32_t n = 0; n < 40; ++n)
  {
    const uint32_t slot = n % kTaps;
    history[slot] = static_cast<int16_t>(rng());
    State().dm[slot] = static_cast<uint16_t>(history[slot]);
    // The oldest sample first: the slot after the newest one.
    Core().WriteRegister(1, 0, kSamples + (slot + 1) % kTaps); // I0
    Core().WriteRegister(2, 0, kCoefficients);                 // I4
    State().bank.mr = 0;
    State().pc = 0;
    for (int guard = 0; State().pc != kDone && guard < 1000; ++guard)
      m_owner.Step();
    ASSERT_EQ(State().pc, kDone);

    int64_t want = 0;
    for (uint32_t k = 0; k < kTaps; ++k)
    {
      const int32_t product = int32_t{history[(slot + 1 + k) % kTaps]} * coefficients[k];
      want += static_cast<int32_t>(static_cast<uint32_t>(product) << 1); // 1.15 x 1.15 -> 1.31
    }
    ASSERT_EQ(State().bank.mr, want) << "output " << n;
  }
}
} // namespace

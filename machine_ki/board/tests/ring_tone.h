// The sound ring as tests read it: the samples frames put there, and their tone, found as the
// strongest bin of a real FFT.
#pragma once

#include "machine_ki/board/ki_machine.h"

#include <kissfft/kiss_fftr.h>

#include <cmath>
#include <cstdint>
#include <vector>

/// Frequency of the strongest non-DC bin of `samples` (the last power-of-two count of them).
inline double PeakFrequency(const std::vector<int16_t>& samples, uint32_t rate)
{
  size_t n = 1;
  while (n * 2 <= samples.size())
    n *= 2;
  kiss_fftr_cfg cfg = kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr);
  std::vector<float> in(n);
  for (size_t i = 0; i < n; ++i)
    in[i] = samples[samples.size() - n + i];
  std::vector<kiss_fft_cpx> out(n / 2 + 1);
  kiss_fftr(cfg, in.data(), out.data());
  kiss_fftr_free(cfg);
  size_t best = 1;
  for (size_t k = 1; k < out.size(); ++k)
    if (std::hypot(out[k].r, out[k].i) > std::hypot(out[best].r, out[best].i))
      best = k;
  return static_cast<double>(best) * rate / n;
}

/// Runs `frames` frames of `machine` and returns the samples the ring received, emptying it
/// after each.
inline std::vector<int16_t> CollectRing(CKIMachine& machine, int frames)
{
  std::vector<int16_t> out;
  for (int f = 0; f < frames; ++f)
  {
    machine.RunMachineFrame();
    auto ring = machine.GetSoundBoard().Ring();
    out.insert(out.end(), ring.begin(), ring.end());
    machine.GetSoundBoard().ClearRing();
  }
  return out;
}

// Helpers shared by the music tests: shared byte buffers, MIDI files made from CSV by csvmidi and
// the strongest frequency of a block of samples.
#pragma once

#include "host/audio/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

inline std::shared_ptr<const uint8_t[]> ShareBytes(const std::vector<uint8_t>& bytes)
{
  std::shared_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
  if (!bytes.empty())
    std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

/// Turns CSV into a Standard MIDI File with csvmidi; `name` keeps parallel tests apart.
inline std::vector<uint8_t> MidiFromCsv(const std::string& name, const std::string& csv)
{
  const std::string base = ::testing::TempDir() + "zorv_music_" + name;
  std::ofstream(base + ".csv") << csv;
  const std::string command = "csvmidi " + base + ".csv " + base + ".mid";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(base + ".mid", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove((base + ".csv").c_str());
  std::remove((base + ".mid").c_str());
  return bytes;
}

/// The centre frequency (Hz at 48 kHz) of the strongest FFT bin of `x` (a power of two long).
inline double PeakFrequency(const std::vector<float>& x)
{
  const uint32_t n = uint32_t(x.size());
  std::vector<TambComplex> bins(n / 2 + 1);
  FFT_Forward(bins.data(), x.data(), n);
  uint32_t peak = 1;
  for (uint32_t k = 1; k <= n / 2; k++)
    if (std::hypot(bins[k].re, bins[k].im) > std::hypot(bins[peak].re, bins[peak].im))
      peak = k;
  return peak * 48000.0 / n;
}

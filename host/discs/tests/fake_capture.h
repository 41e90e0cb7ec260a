// A capture table for the audio disc's tests: a sine of a chosen frequency and amplitude at a
// chosen capture rate, with counts of what the image asked for. One table per process.
#pragma once

#include "plugin_api/extension_api.h"

#include <cstdint>

struct SFakeCapture
{
  int32_t rate = 48000;
  double frequency = 1000.0;
  double amplitude = 10000.0;
  bool startSucceeds = true;
  bool fixedReturn = false;    ///< return framesToReturn instead of the count asked for
  int32_t framesToReturn = 0;
  int64_t position = 0;        ///< frames consumed so far
  int starts = 0;
  int stops = 0;
  int reads = 0;
  int32_t lastCount = 0;
  int32_t lastOutFrames = 0;
};

/// The state behind the table; reset it to a fresh SFakeCapture at the start of each test.
SFakeCapture& FakeCapture_State();
const SMMDevApi* FakeCapture_Table();
/// The sample the fake produces for stereo frame `frame` (both channels alike but for the sign).
int16_t FakeCapture_Sample(int64_t frame, int channel);

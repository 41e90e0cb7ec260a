/*
 * Serves a made-up stereo sine through the SMMDevApi function table. The functions and the tests
 * share one process-wide state: a test sets the tone, rate and return values there, then reads
 * back how often and with what counts the table was called.
 */
#include "host/discs/tests/fake_capture.h"

#include <cmath>
#include <numbers>

namespace
{
SFakeCapture s_state;

bool Init(void*)
{
  return true;
}
int32_t DeviceCount()
{
  return 1;
}
const char16_t* DeviceName(int32_t)
{
  return u"Fake loopback";
}
int32_t DefaultDevice()
{
  return 0;
}
bool Start(int32_t)
{
  ++s_state.starts;
  return s_state.startSucceeds;
}
void Stop()
{
  ++s_state.stops;
}
bool IsLoopback()
{
  return true;
}
int32_t Rate()
{
  return s_state.rate;
}

int32_t Read(int16_t* out, int32_t count, int32_t outFrames, bool)
{
  ++s_state.reads;
  s_state.lastCount = count;
  s_state.lastOutFrames = outFrames;
  for (int32_t i = 0; i < outFrames; ++i)
  {
    out[2 * i] = FakeCapture_Sample(s_state.position + i, 0);
    out[2 * i + 1] = FakeCapture_Sample(s_state.position + i, 1);
  }
  // The position moves by the count returned, not by the outFrames written, and a zero or negative
  // fixed return leaves the sine where it was.
  const int32_t consumed = s_state.fixedReturn ? s_state.framesToReturn : count;
  if (consumed > 0)
    s_state.position += consumed;
  return consumed;
}

const SMMDevApi kTable = {Init, DeviceCount, DeviceName, DefaultDevice, Start, Stop, IsLoopback, Rate, Read};
} // namespace

SFakeCapture& FakeCapture_State()
{
  return s_state;
}

const SMMDevApi* FakeCapture_Table()
{
  return &kTable;
}

int16_t FakeCapture_Sample(int64_t frame, int channel)
{
  // At the defaults a period is 48 frames, so frame 12 gives 10000 on channel 0 and -10000 on
  // channel 1.
  const double v = s_state.amplitude *
                   std::sin(2.0 * std::numbers::pi * s_state.frequency * static_cast<double>(frame) / s_state.rate);
  return static_cast<int16_t>(std::lround(channel == 0 ? v : -v));
}

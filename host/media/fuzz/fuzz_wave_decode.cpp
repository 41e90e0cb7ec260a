// WAVE decoding of arbitrary bytes.
#include "host/media/audio_wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::vector<int16_t> out;
  uint32_t bytes = 0;
  Host_DecodeWave(out, bytes, data, size);
  return 0;
}

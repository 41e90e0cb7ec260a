// Plays the input as an MP3 stream: a few blocks, a seek and a few more, looping on odd sizes.
#include "host/audio/music/music_sources.h"

#include "music_fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::shared_ptr<const uint8_t[]> bytes = MusicFuzz_Bytes(data, size);
  if (!bytes)
    return 0;
  CZorvaneMP3Source source(bytes, size, size % 2 == 1, 0);
  std::vector<int16_t> out(2 * 1024);
  for (int i = 0; i < 3; ++i)
    source.Render(out.data(), 1024);
  source.SetOption(1, uint64_t(size) * 211);
  for (int i = 0; i < 3; ++i)
    source.Render(out.data(), 1024);
  source.IsFinished();
  return 0;
}

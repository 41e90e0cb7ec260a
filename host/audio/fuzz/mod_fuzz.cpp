// Loads the input as a module and, when it loads, plays a few blocks, seeks into the song and
// plays a few more, with and without the stereo spread.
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
  CZorvaneMODSource source(bytes, uint32_t(size), size % 2 == 0, 0);
  std::vector<int16_t> out(2 * 1024);
  for (int i = 0; i < 3; ++i)
    source.Render(out.data(), 1024);
  source.SetOption(1, uint64_t(size) * 9973);
  source.SetOption(2, size % 3);
  for (int i = 0; i < 3; ++i)
    source.Render(out.data(), 1024);
  source.IsFinished();
  source.GetPosition();
  return 0;
}

// Loads the input as a Standard MIDI File and, when it loads, plays a few blocks, restarts half a
// second in with some channels muted and plays a few more.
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
  auto context = std::make_shared<CZorvaneMidiContext>(bytes, uint32_t(size));
  CZorvaneMidiSource source(context, 0);
  std::vector<int16_t> out(2 * 1024);
  for (int i = 0; i < 3; ++i)
    source.Render(out.data(), 1024);
  source.SetOption(0, size * 2654435761u);
  source.SetOption(1, 500000);
  for (int i = 0; i < 3; ++i)
    source.Render(out.data(), 1024);
  source.IsFinished();
  return 0;
}

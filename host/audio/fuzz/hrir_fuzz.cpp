// Registers the input as an impulse-response set (at its own rate and at a derived one) and,
// when it registers, spatialises a short block with it from a few directions.
#include "host/audio/audio_mixer.h"
#include "host/audio/spatial.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 4u << 20)
    return 0;
  const int32_t index = Audio_LoadHRIRSet(data, uint32_t(size), 0);
  const int32_t derived = Audio_LoadHRIRSet(data, uint32_t(size), 44100);
  std::vector<int16_t> mono(300, 12000);
  std::vector<int16_t> out(mono.size() * 2 + HostApi_GetSpatialTailLength());
  const float positions[][3] = {{5, 0, 0}, {0, -3, 1}, {-1, 2, -7}};
  for (int32_t set : {index, derived})
    for (const auto& at : positions)
    {
      SAudioSpatialParam p;
      p.setIndex = set;
      p.secondSetIndex = index;
      p.blend = 0.5f;
      std::copy(at, at + 3, p.position);
      int32_t tail = 0;
      Audio_SpatializeMono(out.data(), &tail, &p, mono.data(), uint32_t(mono.size()));
      Audio_SpatializeMono(out.data(), &tail, &p, mono.data(), 7);
    }
  Audio_Shutdown();
  return 0;
}

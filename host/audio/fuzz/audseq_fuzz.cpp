// Parses the input as an AudSeq description and, when it parses, plays the sequence over a short
// wave: a few blocks, a seek into the chain and a few blocks more.
#include "host/audio/audio_sources.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1u << 20)
    return 0;
  SAudioSequence* parsed = nullptr;
  uint32_t recordSize = 0;
  const bool ok = AudSeq_Parse(&parsed, &recordSize, reinterpret_cast<const char*>(data), uint32_t(size));
  std::shared_ptr<SAudioSequence> record = AudSeq_Share(parsed);
  if (!ok)
    return 0;
  std::shared_ptr<uint8_t[]> wave(new uint8_t[960]());
  SAudSeqInner inner;
  inner.bytes = wave;
  inner.size = 960;
  const uint64_t handle = Audio_PlaySequence(record, recordSize, inner, size % 2 == 0, nullptr, 0);
  std::vector<int16_t> out(2 * 512);
  for (int i = 0; i < 4; ++i)
    HostApi_RenderHostAudio(out.data(), 512, 48000);
  SAudioCommand seek;
  seek.kind = kAudioCommandSeek;
  seek.handle = handle;
  seek.position = double(size) * 37.5;
  Audio_QueueCommand(seek);
  for (int i = 0; i < 4; ++i)
    HostApi_RenderHostAudio(out.data(), 512, 48000);
  double position = 0.0;
  Audio_GetSourcePosition(handle, &position);
  Audio_Shutdown();
  return 0;
}

// CSoundOutput over the platform's cursor-ring device.
#include "audio_directsound/sound_output.h"

#include "platform/audio_ring.h"

namespace
{
// Adapts the platform's handle-based audio calls to the buffer and output interfaces: the factory
// opens a device, the output creates buffers on it, and each wrapper owns its handle and releases
// it on destruction. Buffers must therefore be destroyed before their output, as DSound_Close
// does. Only Write passes on the platform's answer; the other buffer calls report success
// unconditionally.
class CPlatformBuffer final : public CSoundBuffer
{
public:
  explicit CPlatformBuffer(SPlatAudioBuffer* buffer) : m_buffer(buffer) {}
  ~CPlatformBuffer() override { Plat_AudioDestroyBuffer(m_buffer); }

  bool Play() override
  {
    Plat_AudioSetPlaying(m_buffer, true);
    return true;
  }
  bool Stop() override
  {
    Plat_AudioSetPlaying(m_buffer, false);
    return true;
  }
  bool GetPlaying(bool* playing) override
  {
    *playing = Plat_AudioIsPlaying(m_buffer);
    return true;
  }
  bool GetCursors(uint32_t* play, uint32_t* write) override
  {
    // Since this never reports failure, a feeding wait here ends by fill level, underrun, stall or
    // stop, not by unreadable cursors.
    Plat_AudioGetCursors(m_buffer, play, write);
    return true;
  }
  bool SetPosition(uint32_t offset) override
  {
    Plat_AudioSetPosition(m_buffer, offset);
    return true;
  }
  bool Write(uint32_t offset, const void* data, uint32_t bytes) override
  {
    return Plat_AudioWriteRing(m_buffer, offset, data, bytes);
  }
  bool SetVolume(int32_t hundredthsDb) override
  {
    Plat_AudioSetVolume(m_buffer, hundredthsDb);
    return true;
  }

private:
  SPlatAudioBuffer* m_buffer;
};

class CPlatformOutput final : public CSoundOutput
{
public:
  explicit CPlatformOutput(SPlatAudioDevice* device) : m_device(device) {}
  ~CPlatformOutput() override { Plat_AudioClose(m_device); }

  std::unique_ptr<CSoundBuffer> CreateBuffer(uint32_t bytes) override
  {
    SPlatAudioBuffer* buffer = Plat_AudioCreateBuffer(m_device, bytes);
    if (!buffer)
      return nullptr;
    return std::make_unique<CPlatformBuffer>(buffer);
  }

private:
  SPlatAudioDevice* m_device;
};
} // namespace

std::unique_ptr<CSoundOutput> SoundOutput_CreatePlatform(int32_t bits, int32_t rate, int32_t channels)
{
  // The bit depth goes last here but first in this factory; all three are int32_t, so a swap would
  // still compile.
  SPlatAudioDevice* device = Plat_AudioOpen(rate, channels, bits);
  if (!device)
    return nullptr;
  return std::make_unique<CPlatformOutput>(device);
}

// The cursor-ring sound device over SDL2 audio. SDL pulls output blocks on its own thread; the
// callback takes the next block from every playing ring at its read position, scales and sums them
// with saturation, and advances the ring's cursors. Everything a ring holds is guarded by the
// device's mutex, which the callback holds only for one block.
#include "platform/audio_ring.h"

#include "platform/log.h"

#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

struct SPlatAudioBuffer
{
  SPlatAudioDevice* device = nullptr;
  std::vector<uint8_t> ring;
  uint32_t readPos = 0;  // next byte the output takes
  uint32_t lastTake = 0; // bytes taken by the last block, still sounding
  bool playing = false;
  float gain = 1.0f;
};

struct SPlatAudioDevice
{
  SDL_AudioDeviceID id = 0;
  uint32_t frameBytes = 4;
  std::mutex lock;
  std::vector<SPlatAudioBuffer*> buffers;
  std::vector<int32_t> mix;
};

namespace
{
std::mutex s_initLock;
int s_openCount = 0;
bool s_onDummy = false;

// A machine without a sound device still runs, silently: when the chosen driver cannot start or
// open an output, the audio system restarts on SDL's dummy driver, which consumes sound in time
// but plays nothing.
bool RestartOnDummyDriverLocked()
{
  if (s_onDummy)
    return false;
  if (s_openCount > 0)
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
  s_onDummy = true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    return false;
  Plat_Log(PlatLog_Warning, "no usable sound device: sound output is silent");
  return true;
}

bool StartAudio()
{
  std::lock_guard guard(s_initLock);
  if (s_openCount == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
  {
    Plat_Log(PlatLog_Error, (std::string("cannot start the audio system: ") + SDL_GetError()).c_str());
    if (!RestartOnDummyDriverLocked())
      return false;
  }
  ++s_openCount;
  return true;
}

// Opens the default output; when that fails and no other output is open, once more on the dummy
// driver.
SDL_AudioDeviceID OpenOutput(const SDL_AudioSpec& want, SDL_AudioSpec& have)
{
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id != 0)
    return id;
  Plat_Log(PlatLog_Error, (std::string("cannot open the sound output: ") + SDL_GetError()).c_str());
  std::lock_guard guard(s_initLock);
  if (s_openCount != 1 || !RestartOnDummyDriverLocked())
    return 0;
  return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

void StopAudio()
{
  std::lock_guard guard(s_initLock);
  if (--s_openCount == 0)
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void MixRing(SPlatAudioBuffer& buffer, int32_t* mix, uint32_t bytes)
{
  const uint32_t size = uint32_t(buffer.ring.size());
  const uint32_t values = bytes / 2;
  uint32_t pos = buffer.readPos;
  for (uint32_t i = 0; i < values; ++i)
  {
    int16_t sample;
    std::memcpy(&sample, &buffer.ring[pos], 2);
    mix[i] += int32_t(std::lrint(sample * buffer.gain));
    pos += 2;
    if (pos >= size)
      pos = 0;
  }
  buffer.readPos = pos;
  buffer.lastTake = std::min(bytes, size);
}

void SDLCALL FillOutput(void* user, Uint8* stream, int len)
{
  auto* device = static_cast<SPlatAudioDevice*>(user);
  const uint32_t bytes = uint32_t(len) & ~1u;
  std::lock_guard guard(device->lock);
  device->mix.assign(bytes / 2, 0);
  for (SPlatAudioBuffer* buffer : device->buffers)
  {
    if (buffer->playing)
      MixRing(*buffer, device->mix.data(), bytes);
  }
  for (uint32_t i = 0; i < bytes / 2; ++i)
  {
    const int16_t v = int16_t(std::clamp(device->mix[i], -32768, 32767));
    std::memcpy(stream + 2 * i, &v, 2);
  }
}
} // namespace

SPlatAudioDevice* Plat_AudioOpen(int32_t rate, int32_t channels, int32_t bits)
{
  if (bits != 16 || rate <= 0 || channels < 1 || channels > 8 || !StartAudio())
    return nullptr;
  auto* device = new (std::nothrow) SPlatAudioDevice;
  if (!device)
  {
    StopAudio();
    return nullptr;
  }
  device->frameBytes = uint32_t(channels) * 2;
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = uint8_t(channels);
  want.samples = 512;
  want.callback = FillOutput;
  want.userdata = device;
  SDL_AudioSpec have{};
  device->id = OpenOutput(want, have);
  if (device->id == 0)
  {
    delete device;
    StopAudio();
    return nullptr;
  }
  SDL_PauseAudioDevice(device->id, 0);
  return device;
}

void Plat_AudioClose(SPlatAudioDevice* device)
{
  if (!device)
    return;
  SDL_CloseAudioDevice(device->id);
  delete device;
  StopAudio();
}

SPlatAudioBuffer* Plat_AudioCreateBuffer(SPlatAudioDevice* device, uint32_t bytes)
{
  if (!device || bytes == 0 || bytes % device->frameBytes != 0)
    return nullptr;
  auto* buffer = new (std::nothrow) SPlatAudioBuffer;
  if (!buffer)
    return nullptr;
  try
  {
    buffer->ring.assign(bytes, 0);
    buffer->device = device;
    std::lock_guard guard(device->lock);
    device->buffers.push_back(buffer);
  }
  catch (...)
  {
    delete buffer;
    return nullptr;
  }
  return buffer;
}

void Plat_AudioDestroyBuffer(SPlatAudioBuffer* buffer)
{
  if (!buffer)
    return;
  SPlatAudioDevice* device = buffer->device;
  {
    std::lock_guard guard(device->lock);
    std::erase(device->buffers, buffer);
  }
  delete buffer;
}

void Plat_AudioSetPlaying(SPlatAudioBuffer* buffer, bool playing)
{
  std::lock_guard guard(buffer->device->lock);
  buffer->playing = playing;
  if (!playing)
    buffer->lastTake = 0;
}

bool Plat_AudioIsPlaying(const SPlatAudioBuffer* buffer)
{
  std::lock_guard guard(buffer->device->lock);
  return buffer->playing;
}

void Plat_AudioGetCursors(const SPlatAudioBuffer* buffer, uint32_t* play, uint32_t* write)
{
  std::lock_guard guard(buffer->device->lock);
  const uint32_t size = uint32_t(buffer->ring.size());
  if (play)
    *play = (buffer->readPos + size - buffer->lastTake) % size;
  if (write)
    *write = buffer->readPos;
}

void Plat_AudioSetPosition(SPlatAudioBuffer* buffer, uint32_t offset)
{
  std::lock_guard guard(buffer->device->lock);
  const uint32_t size = uint32_t(buffer->ring.size());
  buffer->readPos = (offset % size) / buffer->device->frameBytes * buffer->device->frameBytes;
  buffer->lastTake = 0;
}

bool Plat_AudioWriteRing(SPlatAudioBuffer* buffer, uint32_t offset, const void* data, uint32_t bytes)
{
  const uint32_t size = uint32_t(buffer->ring.size());
  if (offset >= size || bytes > size || (bytes != 0 && !data))
    return false;
  std::lock_guard guard(buffer->device->lock);
  const uint32_t first = std::min(bytes, size - offset);
  std::memcpy(&buffer->ring[offset], data, first);
  std::memcpy(buffer->ring.data(), static_cast<const uint8_t*>(data) + first, bytes - first);
  return true;
}

void Plat_AudioSetVolume(SPlatAudioBuffer* buffer, int32_t hundredthsDb)
{
  const float gain = hundredthsDb <= -10000 ? 0.0f : std::pow(10.0f, float(std::min(hundredthsDb, 0)) / 2000.0f);
  std::lock_guard guard(buffer->device->lock);
  buffer->gain = gain;
}

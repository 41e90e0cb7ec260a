// The audio plug-in's exports and slots: one open device per process.
#include "audio_directsound/dsound_plugin.h"
#include "audio_directsound/dsound_device.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>

namespace
{
const SZorvaneHostApi* s_host = nullptr;
SoundOutputFactory s_makeOutput = SoundOutput_CreatePlatform;
bool s_startThread = true;
std::unique_ptr<SDSoundDevice> s_device;
int32_t s_lastVolume = 0;
// Open, close, stop and volume come from the main thread, writes from the machine's thread; this
// guards the device pointer itself (never held while a write waits for room).
std::mutex s_deviceLock;

uint32_t Plugin_GetType()
{
  return kPluginTypeAudio;
}
const char* Plugin_GetAuthor()
{
  return "Zorvane developers";
}
const char* Plugin_GetDescription()
{
  return "Stock DirectSound audio component.";
}
void Plugin_SetWindow(ZorvWindowHandle, ZorvDrawSurfaceHandle, ZorvInstanceHandle) {}

std::unique_ptr<SDSoundDevice> TakeDevice()
{
  std::lock_guard guard(s_deviceLock);
  return std::move(s_device);
}

bool AudioPlugin_Open(int32_t bits, int32_t rate, int32_t channels, int32_t latencyMs, int32_t chunkMs, uint32_t flags)
{
  try
  {
    DSound_Close(TakeDevice());
    SDSoundEnv env;
    env.host = s_host;
    env.makeOutput = s_makeOutput;
    env.startThread = s_startThread;
    auto device = DSound_Open(env, bits, rate, channels, latencyMs, chunkMs, flags);
    std::lock_guard guard(s_deviceLock);
    s_device = std::move(device);
    return s_device != nullptr;
  }
  catch (const std::exception&)
  {
    return false;
  }
}

void AudioPlugin_Close()
{
  DSound_Close(TakeDevice());
}

void AudioPlugin_SetVolume(int32_t decibels)
{
  std::lock_guard guard(s_deviceLock);
  if (!s_device || decibels == s_lastVolume)
    return;
  s_lastVolume = decibels;
  // In 64 bits: any int times 100 fits, and the device's range (-10000 silence to 0 full) takes
  // what lies beyond it.
  const int64_t hundredths = std::clamp<int64_t>(int64_t{decibels} * 100, kDSoundVolumeSilent, 0);
  s_device->requestedVolume.store(static_cast<int32_t>(hundredths));
}

// The host writes from the thread that runs the machine while open and close happen on the main
// thread; the host never closes the output while a write is in flight (it stops the runner first).
void AudioPlugin_Write(const int16_t* samples, int32_t count)
{
  SDSoundDevice* device;
  {
    std::lock_guard guard(s_deviceLock);
    device = s_device.get();
  }
  if (device)
    DSound_Write(*device, samples, count);
}

void AudioPlugin_Stop()
{
  std::lock_guard guard(s_deviceLock);
  if (s_device)
    DSound_Stop(*s_device);
}

uint32_t AudioPlugin_GetWantedFrames()
{
  std::lock_guard guard(s_deviceLock);
  return s_device ? DSound_GetWantedFrames(*s_device) : 0;
}

uint32_t AudioPlugin_GetQueuedSamples()
{
  std::lock_guard guard(s_deviceLock);
  return s_device ? DSound_GetQueuedSamples(*s_device) : 0;
}
} // namespace

void DSoundPlugin_SetOutputFactory(SoundOutputFactory factory, bool startThread)
{
  s_makeOutput = factory ? factory : SoundOutput_CreatePlatform;
  s_startThread = startThread;
}

SDSoundDevice* DSoundPlugin_GetDevice()
{
  std::lock_guard guard(s_deviceLock);
  return s_device.get();
}

void DSoundPlugin_FillRecord(SZorvanePluginRecord* record, const SZorvaneHostApi* host)
{
  s_host = host;
  *record = {};
  record->Plugin_GetType = Plugin_GetType;
  record->Plugin_GetAuthor = Plugin_GetAuthor;
  record->Plugin_GetDescription = Plugin_GetDescription;
  record->Plugin_SetWindow = Plugin_SetWindow;
  record->AudioPlugin_Open = AudioPlugin_Open;
  record->AudioPlugin_Close = AudioPlugin_Close;
  record->AudioPlugin_SetVolume = AudioPlugin_SetVolume;
  record->AudioPlugin_Write = AudioPlugin_Write;
  record->AudioPlugin_Stop = AudioPlugin_Stop;
  record->AudioPlugin_GetWantedFrames = AudioPlugin_GetWantedFrames;
  record->AudioPlugin_GetQueuedSamples = AudioPlugin_GetQueuedSamples;
}

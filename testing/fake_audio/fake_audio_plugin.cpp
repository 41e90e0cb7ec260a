// The minimal fake audio plug-in: records what the host writes.
#include "testing/fake_audio/fake_audio.h"
#include "testing/fake_plugin_common.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{

// The one state behind both the plug-in slots and the control table. Each function that touches it
// takes the mutex for its whole body, so the test never sees a half-recorded write.
struct SFakeAudioState
{
  std::mutex mutex; // the host writes on the machine's thread while the test reads
  bool open = false;
  // Read by the next Open; changing it does not close a device that is already open.
  bool openResult = true;
  // Kept through Close and through failed opens.
  int32_t openArgs[5] = {};
  // A running total that neither Open nor Close sets back.
  uint64_t written = 0;
  std::vector<int16_t> lastWrite;
  int32_t volume = 0;
  uint32_t stops = 0;
  uint32_t wantedFrames = 800;
};
SFakeAudioState s_state;

using Lock = std::lock_guard<std::mutex>;

bool Open(int32_t bits, int32_t rate, int32_t channels, int32_t latencyMs, int32_t chunkMs, uint32_t)
{
  Lock lock(s_state.mutex);
  // A refused open also leaves a previously open device closed, while the recorded arguments stay
  // those of the last success.
  s_state.open = s_state.openResult;
  if (s_state.open)
  {
    const int32_t args[5] = {bits, rate, channels, latencyMs, chunkMs};
    std::copy(args, args + 5, s_state.openArgs);
  }
  return s_state.open;
}

void Close()
{
  Lock lock(s_state.mutex);
  s_state.open = false;
}

void SetVolume(int32_t decibels)
{
  Lock lock(s_state.mutex);
  s_state.volume = decibels;
}

// Blocks are dropped while closed, and so are null or empty ones. Writes of 4 and then 2 values
// leave a total of 6 and a last block of 2.
void Write(const int16_t* samples, int32_t count)
{
  Lock lock(s_state.mutex);
  if (!s_state.open || samples == nullptr || count <= 0)
    return;
  // The check above keeps negative counts out; cast to unsigned, -1 would add almost 2^64.
  s_state.written += static_cast<uint64_t>(count);
  s_state.lastWrite.assign(samples, samples + count);
}

// Only counts the call; the device stays open and the last block is kept.
void Stop()
{
  Lock lock(s_state.mutex);
  s_state.stops++;
}

uint32_t GetWantedFrames()
{
  Lock lock(s_state.mutex);
  return s_state.open ? s_state.wantedFrames : 0;
}

// Written samples are never queued, so the answer is constant and needs no lock.
uint32_t GetQueuedSamples()
{
  return 0;
}

bool IsOpen()
{
  Lock lock(s_state.mutex);
  return s_state.open;
}

// The array parameter is really a pointer, so the caller must provide room for five values.
void GetOpenArgs(int32_t out[5])
{
  Lock lock(s_state.mutex);
  std::copy(s_state.openArgs, s_state.openArgs + 5, out);
}

uint64_t GetWrittenValues()
{
  Lock lock(s_state.mutex);
  return s_state.written;
}

// The copy is made before the lock is released, so a later Write cannot change what the caller
// holds.
std::vector<int16_t> GetLastWrite()
{
  Lock lock(s_state.mutex);
  return s_state.lastWrite;
}

int32_t GetVolume()
{
  Lock lock(s_state.mutex);
  return s_state.volume;
}

uint32_t GetStopCount()
{
  Lock lock(s_state.mutex);
  return s_state.stops;
}

void SetOpenResult(bool ok)
{
  Lock lock(s_state.mutex);
  s_state.openResult = ok;
}

void SetWantedFrames(uint32_t frames)
{
  Lock lock(s_state.mutex);
  s_state.wantedFrames = frames;
}

// Filled by position, so the order must follow the fields of SFakeAudioControl.
const SFakeAudioControl kControl = {IsOpen,    GetOpenArgs,  GetWrittenValues, GetLastWrite,
                                    GetVolume, GetStopCount, SetOpenResult,    SetWantedFrames};

void OnUnload()
{
  // Close takes the mutex itself; locking it here as well would deadlock, as it is not recursive.
  Close();
}

} // namespace

constexpr char kFakeAudioDescription[] = "Fake audio component.";

ZORV_PLUGIN_EXPORT int32_t ZorvanePlugin_GetAPIVersion()
{
  return kZorvanePluginApiVersion;
}

ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi*)
{
  // The common part runs first, so the slots set below stand whatever it wrote to them.
  FakePlugin_InitCommon<kPluginTypeAudio, kFakeAudioDescription>(record);
  record->Plugin_SetWindow = FakePlugin_SetWindow;
  record->AudioPlugin_Open = Open;
  record->AudioPlugin_Close = Close;
  record->AudioPlugin_SetVolume = SetVolume;
  record->AudioPlugin_Write = Write;
  record->AudioPlugin_Stop = Stop;
  record->AudioPlugin_GetWantedFrames = GetWantedFrames;
  record->AudioPlugin_GetQueuedSamples = GetQueuedSamples;
  record->Plugin_GetExtensionAPI = FakePlugin_GetExtensionAPI<kFakeAudioControlName, &kControl>;
  record->Plugin_OnUnload = OnUnload;
  return true;
}

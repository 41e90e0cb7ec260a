// The source base class, handles, the active list's entry point and the command queue.
#include "host/audio/spatial_private.h"

#include "base/log.h"

#include <mutex>

namespace
{
// Constructors run outside the audio lock (a sequence's inner source too), so the counter is
// atomic; 0 is never a handle.
std::atomic<uint64_t> s_nextHandle{1};
SAudioMixerHooks s_hooks;
} // namespace

CZorvaneAudioSource::CZorvaneAudioSource(uint32_t flags) : m_handle(s_nextHandle.fetch_add(1)), m_flags(flags) {}

CZorvaneAudioSource::~CZorvaneAudioSource() = default;

void CZorvaneAudioSource::SetOption(uint32_t, uint64_t) {}

bool CZorvaneAudioSource::IsSeekable()
{
  return false;
}

void CZorvaneAudioSource::Seek(double) {}

double CZorvaneAudioSource::GetPosition()
{
  return 0.0;
}

void AudioSource_ResetHandles()
{
  s_nextHandle.store(1);
}

SAudioMixState& AudioMixer_Mix()
{
  static SAudioMixState s_mix;
  return s_mix;
}

SAudioCommandQueue& AudioMixer_Commands()
{
  static SAudioCommandQueue s_commands;
  return s_commands;
}

void AudioMixer_SetHooks(const SAudioMixerHooks& hooks)
{
  s_hooks = hooks;
}

const SAudioMixerHooks& AudioMixer_Hooks()
{
  return s_hooks;
}

uint64_t Audio_AddSource(std::unique_ptr<CZorvaneAudioSource> source)
{
  if (!source)
    return 0;
  const uint64_t handle = source->m_handle;
  SAudioMixState& mix = AudioMixer_Mix();
  std::lock_guard lock(mix.lock);
  mix.active.push_back(std::move(source));
  return handle;
}

void Audio_QueueCommand(const SAudioCommand& command)
{
  SAudioCommandQueue& queue = AudioMixer_Commands();
  std::lock_guard lock(queue.lock);
  // Scripts queue commands without waiting for the mixer; while it does not run, the queue must
  // not grow without bound.
  if (queue.pending.size() >= kAudioMaxPendingCommands)
  {
    if (!queue.overflowLogged)
      Log_Printf(1, "Audio commands are dropped: %u are waiting for the mixer.\n", kAudioMaxPendingCommands);
    queue.overflowLogged = true;
    return;
  }
  queue.pending.push_back(command);
}

bool HostApi_HasHostAudio()
{
  SAudioMixState& mix = AudioMixer_Mix();
  std::lock_guard lock(mix.lock);
  return !mix.active.empty() || AudioMixer_Thread().wanted.load();
}

void Audio_RefreshSpatialSwitch()
{
  const SAudioMixerHooks& hooks = AudioMixer_Hooks();
  const bool on = hooks.spatialSetting && hooks.spatialSetting() == 1;
  const bool was = AudioMixer_Mix().spatialOn.exchange(on);
  AudioMixer_Thread().wanted.store(true);
  if (on && !was)
    Audio_LoadHRIRSet(nullptr, 0, 0);
}

bool Audio_IsSpatialSwitchOn()
{
  return AudioMixer_Mix().spatialOn.load();
}

void Audio_ServicePluginMix(const SZorvanePluginRecord* audio)
{
  if (!audio || !audio->AudioPlugin_PumpHostAudio)
    return;
  bool any;
  {
    SAudioMixState& mix = AudioMixer_Mix();
    std::lock_guard lock(mix.lock);
    any = !mix.active.empty();
  }
  if (any)
    audio->AudioPlugin_PumpHostAudio();
}

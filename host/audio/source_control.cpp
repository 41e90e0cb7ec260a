// Playing sources and controlling them by handle, and a source's copy of its placement.
#include "host/audio/audio_mixer_private.h"
#include "host/audio/audio_sources.h"
#include "host/audio/music/music_sources.h"

#include "base/log.h"

#include <cstring>
#include <mutex>

namespace
{
// Runs `action` on the first listed source with the handle, under the audio lock; false when
// none has it.
template<typename TAction> bool WithSource(uint64_t handle, TAction action)
{
  SAudioMixState& mix = AudioMixer_Mix();
  std::lock_guard lock(mix.lock);
  for (auto& source : mix.active)
    if (source->m_handle == handle)
    {
      // The reference is good only inside the action: once the lock is released, Audio_StopSource
      // may erase the source.
      action(*source);
      return true;
    }
  return false;
}

std::unique_ptr<CZorvaneAudioSource> CreateWave(TAudioBytes samples, uint64_t size, bool loop,
                                                const SAudioSpatialParam* params, uint32_t flags)
{
  if (params)
    Audio_RefreshSpatialSwitch();
  auto wave = std::make_unique<CZorvaneMonoWaveSource>(std::move(samples), size, loop, flags);
  wave->ApplyParams(params);
  return wave;
}

std::unique_ptr<CZorvaneAudioSource> CreateMOD(TAudioBytes bytes, uint64_t size, bool loop,
                                               const SAudioSpatialParam* params, uint32_t flags)
{
  return Audio_CreateMODSource(std::move(bytes), size, loop, params, flags);
}

std::unique_ptr<CZorvaneAudioSource> CreateMP3(TAudioBytes bytes, uint64_t size, bool loop,
                                               const SAudioSpatialParam* params, uint32_t flags)
{
  return Audio_CreateMP3Source(std::move(bytes), size, loop, params, flags);
}

// The inner sources a sequence can play.
using PInnerCreator = std::unique_ptr<CZorvaneAudioSource> (*)(TAudioBytes, uint64_t, bool, const SAudioSpatialParam*,
                                                               uint32_t);
// Indexed directly by the inner kind, so the order must follow the kAudSeqInner values;
// Audio_PlaySequence refuses a kind past the end.
constexpr PInnerCreator kInnerCreators[] = {
    /*kAudSeqInnerWave*/ CreateWave,
    /*kAudSeqInnerMOD*/ CreateMOD,
    /*kAudSeqInnerMP3*/ CreateMP3,
};
} // namespace

// Null drops the placement and leaves volume and position alone. Otherwise the three flags act
// independently, so a caller can change the volume or the position while keepParams leaves the
// stored placement untouched.
void CZorvaneAudioSource::ApplyParams(const SAudioSpatialParam* params)
{
  if (!params)
  {
    m_params.reset();
    return;
  }
  if (!params->keepParams)
  {
    // An existing object is reused because the spatial engine keeps the last block's gain and
    // spectra in its parameter object; a new one would start without them.
    if (!m_params)
      m_params = std::make_shared<SAudioSpatialParam>();
    Spatial_CopyPlacement(*m_params, *params);
  }
  if (params->applyVolume)
  {
    // With current equal to target the new volume holds at once, with nothing left to ramp. At
    // this step a later change of 1.0 takes 48000 steps.
    m_currentVolume = m_targetVolume = params->volume;
    m_volumeStep = 1.0 / 48000.0;
  }
  if (params->applyStart && IsSeekable())
    Seek(params->startPosition);
}

uint64_t Audio_PlayWave(TAudioBytes samples, uint64_t size, bool loop, const SAudioSpatialParam* params, uint32_t flags)
{
  return Audio_AddSource(CreateWave(std::move(samples), size, loop, params, flags));
}

uint64_t Audio_PlaySamples(const void* samples, uint64_t size)
{
  if (!samples || size == 0)
    return 0;
  // The source reads its samples later, while rendering, so it gets its own copy and the caller's
  // buffer may go away on return. A failed allocation returns 0, as empty input does.
  std::shared_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size]);
  if (!copy)
    return 0;
  std::memcpy(copy.get(), samples, size);
  return Audio_PlayWave(std::move(copy), size, false, nullptr, 0);
}

uint64_t Audio_PlaySequence(std::shared_ptr<SAudioSequence> record, uint32_t recordSize, const SAudSeqInner& inner,
                            bool loop, const SAudioSpatialParam* params, uint32_t flags)
{
  // Passing guarantees at least one item and next indices that are -1 or inside the record.
  // Entering item 0 below and following the chain while rendering both depend on that.
  if (!AudSeq_Check(record.get(), recordSize))
    return 0;
  const PInnerCreator create = inner.kind < std::size(kInnerCreators) ? kInnerCreators[inner.kind] : nullptr;
  if (!create)
  {
    Log_Printf(1, "Invalid ext res for AudSeq: %i\n", int32_t(inner.kind));
    return 0;
  }
  std::unique_ptr<CZorvaneAudioSource> source = create(inner.bytes, inner.size, loop, params, flags);
  // Each item begins with a seek of the inner source to the item's start, so one that cannot seek
  // is refused.
  if (!source->IsSeekable())
  {
    Log_Printf(1, "Non-seekable ext res for AudSeq: %i\n", int32_t(inner.kind));
    return 0;
  }
  auto sequence = std::make_unique<CZorvaneAudSeqSource>(std::move(record), std::move(source), loop, flags);
  // Entering item 0 must come before ApplyParams: it seeks the inner source to that item's start
  // and would undo a start position already applied through the chain.
  sequence->EnterItem(0, 0.0);
  sequence->ApplyParams(params);
  return Audio_AddSource(std::move(sequence));
}

void Audio_StopSource(uint64_t handle)
{
  SAudioMixState& mix = AudioMixer_Mix();
  std::lock_guard lock(mix.lock);
  for (auto it = mix.active.begin(); it != mix.active.end(); ++it)
    if ((*it)->m_handle == handle)
    {
      // The erase invalidates the iterator, so the loop must end here. An unknown handle changes
      // nothing.
      mix.active.erase(it);
      return;
    }
}

void Audio_SetSourceOption(uint64_t handle, uint32_t option, uint64_t value)
{
  WithSource(handle, [&](CZorvaneAudioSource& s) { s.SetOption(option, value); });
}

bool Audio_IsSourceFinished(uint64_t handle)
{
  // Stays true when no source has the handle, so a stopped or unknown source reads as finished.
  bool finished = true;
  WithSource(handle, [&](CZorvaneAudioSource& s) { finished = s.IsFinished(); });
  return finished;
}

void Audio_SetSourceParams(uint64_t handle, const SAudioSpatialParam* params)
{
  WithSource(handle, [&](CZorvaneAudioSource& s) { s.ApplyParams(params); });
}

void Audio_EnableSourceLevel(uint64_t handle)
{
  WithSource(handle, [](CZorvaneAudioSource& s) { s.m_levelMeterOn = 1; });
}

float Audio_GetSourceLevel(uint64_t handle)
{
  float level = 0.0f;
  WithSource(handle, [&](CZorvaneAudioSource& s) { level = s.m_level; });
  return level;
}

bool Audio_GetSourcePosition(uint64_t handle, double* position)
{
  // False covers both an unknown handle and a source that cannot seek; *position is then left
  // unwritten. A null position just asks whether the source is seekable.
  bool seekable = false;
  WithSource(handle,
             [&](CZorvaneAudioSource& s)
             {
               seekable = s.IsSeekable();
               if (seekable && position)
                 *position = s.GetPosition();
             });
  return seekable;
}

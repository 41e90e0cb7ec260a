// The mix of one block: pending commands, then every active source rendered at 48 kHz, ramped,
// metered and added with saturation; a pull at another rate is resampled from the 48 kHz mix.
//
// Deliberate deviations from the design this follows:
// - A pull at rate 0, or one whose 48 kHz frame count would exceed kMaxMixFrames, gets silence:
//   the count would otherwise divide by zero or overflow its 32-bit conversion.
// - A source that claims more frames than it was asked for counts as having written them all.
// - A volume that is not a finite number silences the source's block rather than reaching an
//   integer conversion.
#include "host/audio/audio_mixer_private.h"
#include "host/audio/mix_saturate.h"
#include "host/audio/spatial_private.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
/// About 21 seconds at 48 kHz: far beyond any pull, small enough to allocate.
constexpr uint32_t kMaxMixFrames = 1u << 20;
/// Room the render block keeps beyond one block (the spatial step's tails need it).
constexpr uint32_t kRenderSlackFrames = 16384;
constexpr double kRampDone = 0.001;

std::vector<SAudioCommand> TakeCommands()
{
  SAudioCommandQueue& queue = AudioMixer_Commands();
  std::lock_guard lock(queue.lock);
  std::vector<SAudioCommand> taken;
  taken.swap(queue.pending);
  return taken;
}

CZorvaneAudioSource* FindSource(SAudioMixState& mix, uint64_t handle)
{
  for (auto& source : mix.active)
    if (source->m_handle == handle)
      return source.get();
  return nullptr;
}

void ApplyCommand(SAudioMixState& mix, const SAudioCommand& command)
{
  CZorvaneAudioSource* source = FindSource(mix, command.handle);
  if (!source)
    return;
  if (command.kind == kAudioCommandVolumeRamp)
  {
    source->m_currentVolume = command.startGiven ? double(command.startVolume) : double(float(source->m_currentVolume));
    source->m_targetVolume = command.targetVolume;
    source->m_volumeStep = command.rate != 0.0f ? double(command.rate) / 48000.0 : 1.0;
  }
  else if (command.kind == kAudioCommandSeek && source->IsSeekable())
    source->Seek(command.position);
}

int16_t Scale(int16_t value, float volume)
{
  const double product = std::trunc(double(value) * double(volume));
  return int16_t(std::clamp(product, -32768.0, 32767.0));
}

double StepToward(double current, double target, double step)
{
  return current < target ? std::min(current + step, target) : std::max(current - step, target);
}

// Per-frame ramp: each frame takes the volume from before its step. A source already within
// kRampDone of its target keeps its volume (no snap) and is scaled by it as a constant.
void ApplyVolume(CZorvaneAudioSource& source, int16_t* block, uint32_t frames)
{
  const size_t values = size_t(frames) * 2;
  if (std::fabs(source.m_currentVolume - source.m_targetVolume) > kRampDone)
  {
    for (uint32_t i = 0; i < frames; ++i)
    {
      const float v = float(source.m_currentVolume);
      if (!std::isfinite(v))
      {
        std::fill_n(block, values, int16_t(0));
        return;
      }
      block[2 * i] = Scale(block[2 * i], v);
      block[2 * i + 1] = Scale(block[2 * i + 1], v);
      source.m_currentVolume = StepToward(source.m_currentVolume, source.m_targetVolume, source.m_volumeStep);
    }
    return;
  }
  const float v = float(source.m_currentVolume);
  if (!std::isfinite(v))
  {
    std::fill_n(block, values, int16_t(0));
    return;
  }
  if (v != 1.0f)
    for (size_t i = 0; i < values; ++i)
      block[i] = Scale(block[i], v);
}

// The signed mean of the block (its reader scales it for display).
void MeasureLevel(CZorvaneAudioSource& source, const int16_t* block, uint32_t frames)
{
  const size_t values = size_t(frames) * 2;
  if (!source.m_levelMeterOn || values == 0)
    return;
  int64_t sum = 0;
  for (size_t i = 0; i < values; ++i)
    sum += block[i];
  const double level = double(sum) / double(values) / 32767.0;
  source.m_level = float(std::clamp(level, -1.0, 1.0));
}

void GrowRenderBlock(SAudioMixState& mix, uint32_t frames)
{
  const size_t need = size_t(frames) + kRenderSlackFrames;
  if (need * 2 > mix.renderBlock.size())
    mix.renderBlock.assign(need * 2 * 2, 0);
}

void MixOneSource(SAudioMixState& mix, CZorvaneAudioSource& source, int16_t* target, uint32_t frames)
{
  int16_t* block = mix.renderBlock.data();
  const uint32_t wrote = std::min(source.Render(block, frames), frames);
  std::fill(block + size_t(wrote) * 2, block + size_t(frames) * 2, int16_t(0));
  ApplyVolume(source, block, frames);
  MeasureLevel(source, block, frames);
  if (source.m_params)
    Spatial_ProcessBlock(mix, *source.m_params, block, frames);
  HostApi_MixSaturate16(target, block, frames * 2);
}

void MixList(SAudioMixState& mix, int16_t* target, uint32_t frames, bool paused)
{
  for (auto it = mix.active.begin(); it != mix.active.end();)
  {
    CZorvaneAudioSource& source = **it;
    if (source.IsFinished())
    {
      it = mix.active.erase(it);
      continue;
    }
    if (!(paused && (source.m_flags & kAudioSourcePausable)))
      MixOneSource(mix, source, target, frames);
    ++it;
  }
}

// Convolution tails of earlier blocks start this block's mix.
void TakeTail(SAudioMixState& mix, int16_t* target, uint32_t frames)
{
  const uint32_t n = std::min(frames * 2, mix.tailPending);
  if (n == 0)
    return;
  std::copy_n(mix.spatialTail.begin(), n, target);
  std::copy(mix.spatialTail.begin() + n, mix.spatialTail.end(), mix.spatialTail.begin());
  std::fill(mix.spatialTail.end() - n, mix.spatialTail.end(), int16_t(0));
  mix.tailPending -= n;
}

uint32_t MixFrames(uint32_t frames, uint32_t rate)
{
  if (rate == kAudioMixRate)
    return frames;
  const double frames48 = double(frames) * 48000.0 / double(rate) + 0.5;
  return frames48 <= double(kMaxMixFrames) ? uint32_t(frames48) : 0;
}
} // namespace

void AudioMixer_MixSources(int16_t* out, uint32_t frames, uint32_t rate)
{
  if (!out || frames == 0)
    return;
  const SAudioMixerHooks& hooks = AudioMixer_Hooks();
  const bool paused = hooks.isEmulationPaused && hooks.isEmulationPaused();
  const std::vector<SAudioCommand> commands = TakeCommands();

  SAudioMixState& mix = AudioMixer_Mix();
  std::lock_guard lock(mix.lock);
  for (const SAudioCommand& command : commands)
    ApplyCommand(mix, command);
  const uint32_t frames48 = rate == 0 ? 0 : MixFrames(frames, rate);
  if (frames48 == 0 || frames > kMaxMixFrames)
  {
    std::fill_n(out, size_t(frames) * 2, int16_t(0));
    return;
  }
  int16_t* target = out;
  if (rate != kAudioMixRate)
  {
    if (mix.block48.size() < size_t(frames48) * 2)
      mix.block48.assign(size_t(frames48) * 2 * 2, 0);
    target = mix.block48.data();
  }
  std::fill_n(target, size_t(frames48) * 2, int16_t(0));
  GrowRenderBlock(mix, frames48);
  TakeTail(mix, target, frames48);
  MixList(mix, target, frames48, paused);
  if (target != out)
  {
    const int32_t mode = hooks.interpolation ? hooks.interpolation() : kDefaultAudioInterpolation;
    Audio_Resample(mix.resampleStream, mode, false, out, frames * 2, target, frames48 * 2);
  }
}

// The host's own sound: audio sources, their handles, the pending command queue and the mixer
// that renders every active source at 48 kHz into one interleaved stereo stream for the audio
// plug-in. The stream is mixed inside the plug-in's pull (direct mode) or, once a heavier source
// or spatial audio has been used, ahead of time by a mixer thread into a FIFO that feeds taps.
//
// Locks (ranks in base/lock_rank.h): the command lock guards only the queue; the audio lock
// guards the active list, every source's state and the working blocks; the mix lock guards the
// FIFO, its requested size and rate and the taps; the mixer-thread lock guards the thread record.
#pragma once

#include "plugin_api/handles.h"
#include "plugin_api/plugin_record.h"

#include <cstdint>
#include <memory>

/// Source flag: the source is not mixed while the emulation is paused.
inline constexpr uint32_t kAudioSourcePausable = 4;
/// The mixer's own rate; sources render at it.
inline constexpr uint32_t kAudioMixRate = 48000;

/// Base of every host audio source. Fields are touched only under the audio lock once the source
/// is listed; the constructor takes the next handle (atomic, any thread).
class CZorvaneAudioSource
{
public:
  explicit CZorvaneAudioSource(uint32_t flags);
  CZorvaneAudioSource(const CZorvaneAudioSource&) = delete;
  CZorvaneAudioSource& operator=(const CZorvaneAudioSource&) = delete;
  virtual ~CZorvaneAudioSource();

  /// Writes up to `frames` 48 kHz stereo frames; returns how many it wrote.
  virtual uint32_t Render(int16_t* out, uint32_t frames) = 0;
  virtual bool IsFinished() = 0;
  virtual void SetOption(uint32_t option, uint64_t value);
  virtual bool IsSeekable();
  /// Microseconds.
  virtual void Seek(double position);
  /// Microseconds.
  virtual double GetPosition();

  /// Takes a copy of the placement (null: none), then its volume and start when it asks for them.
  void ApplyParams(const SAudioSpatialParam* params);

  std::shared_ptr<SAudioSpatialParam> m_params; ///< null: mixed without spatial processing
  const uint64_t m_handle;
  uint32_t m_flags;
  float m_level = 0.0f; ///< signed mean of the last block, -1..1
  uint8_t m_levelMeterOn = 0;
  double m_currentVolume = 1.0;
  double m_targetVolume = 1.0;
  double m_volumeStep = 1.0; ///< change of the current volume per frame while ramping
};

/// A pending command for one source, applied at the start of the next mix.
struct SAudioCommand
{
  uint32_t kind = 0; ///< 0 volume ramp, 1 seek; others are ignored
  uint64_t handle = 0;
  uint8_t startGiven = 0;
  float startVolume = 0.0f;
  float targetVolume = 0.0f;
  float rate = 0.0f;     ///< volume units per second; 0 jumps
  double position = 0.0; ///< microseconds
};
inline constexpr uint32_t kAudioCommandVolumeRamp = 0;
inline constexpr uint32_t kAudioCommandSeek = 1;
/// Commands waiting for the next mix; more are dropped (logged once).
inline constexpr uint32_t kAudioMaxPendingCommands = 4096;

/// What the mixer reads of the rest of the host. Every pointer may be null (not paused, spatial
/// switch off, the cubic resampler).
struct SAudioMixerHooks
{
  bool (*isEmulationPaused)() = nullptr;
  /// The "AudioSpatial" setting.
  int32_t (*spatialSetting)() = nullptr;
  /// The "AudioInterpolation" setting.
  int32_t (*interpolation)() = nullptr;
  /// The impulse-response blob given on the command line; false when there is none.
  bool (*defaultHRIR)(const void** data, uint32_t* size) = nullptr;
};

/// Installs the hooks (copied). Main thread, before audio starts.
void AudioMixer_SetHooks(const SAudioMixerHooks& hooks);

/// A function that receives every block the mixer thread produces (frames, frame count). Runs
/// under the mix lock on the mixer thread: it must not pull host audio.
using PAudioTap = void (*)(const int16_t* frames, uint32_t count);

/// Lists a constructed source (ownership passes to the list) and returns its handle; 0 for null.
uint64_t Audio_AddSource(std::unique_ptr<CZorvaneAudioSource> source);
/// Queues a command for the next mix. Any thread.
void Audio_QueueCommand(const SAudioCommand& command);

/// Mixes `frames` frames of host sound at `rate` into `out` (overwriting it).
void AudioMixer_MixSources(int16_t* out, uint32_t frames, uint32_t rate);
/// Entry 54: fills `out` with host sound, directly or from the mixer thread's FIFO.
void HostApi_RenderHostAudio(int16_t* out, uint32_t frames, uint32_t rate);
/// Entry 53: true while a source is listed or the mixer thread is wanted.
bool HostApi_HasHostAudio();

/// Adds a tap (once) / removes it. Under the mix lock; the caller must hold no lock its tap takes.
void AudioMixer_AddTap(PAudioTap tap);
void AudioMixer_RemoveTap(PAudioTap tap);

/// Reads the spatial switch from "AudioSpatial" and asks for the mixer thread.
void Audio_RefreshSpatialSwitch();
/// Whether the spatial switch is on (last refresh).
bool Audio_IsSpatialSwitchOn();
/// Starts the mixer thread when it is wanted and not running, stops it in the opposite case.
void AudioMixer_StartThread();
/// Clears the wanted flag and stops the mixer thread, waiting for it.
void AudioMixer_StopThread();
/// Calls the audio plug-in's slot 49 (when set) while a source is listed. Main loop.
void Audio_ServicePluginMix(const SZorvanePluginRecord* audio);
/// Stops the thread, deletes every source, frees the working blocks and the FIFO, empties the
/// taps and counts handles from 1 again. Host shut-down.
void Audio_Shutdown();

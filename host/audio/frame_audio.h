// The frame audio hand-off: each emulated frame's sound, at the machine's rate, becomes exactly
// one frame's worth of 48 kHz stereo (plus a little catch-up while the output runs low), seen and
// changed by a script first, low-pass filtered, reversed while rewinding, and written to the
// audio plug-in.
//
// Deliberate deviations from the design this follows:
// - The output block is bounded by its 5,056-frame buffer: a refresh rate below about 9.6 Hz
//   gives a block cut to the buffer, and a refresh rate of 0 (or not a number) counts as 60 Hz.
// - "LowPassCutoff" is clamped to 0..48000 and the filter computes in 64 bits.
// - The script's count and sample address are checked against the block's room and VM memory;
//   a result outside either is ignored and the frame keeps the samples the script was given.
#pragma once

#include "host/audio/resampler.h"

#include "plugin_api/plugin_api.h"

#include <cstdint>
#include <vector>

inline constexpr uint32_t kFrameAudioBufferValues = 10112; ///< 5,056 stereo frames

/// What the hand-off needs of a script VM with an audio handler (event 11). VM addresses are
/// offsets into `Memory()`.
class CScriptAudioVm
{
public:
  virtual ~CScriptAudioVm() = default;
  virtual bool HasAudioHandler() = 0;
  /// A block of `bytes` bytes under the VM heap lock; 0 when it cannot be had.
  virtual uint32_t AllocBlock(uint32_t bytes) = 0;
  virtual void FreeBlock(uint32_t address) = 0;
  virtual uint8_t* Memory() = 0;
  virtual uint32_t MemorySize() = 0;
  virtual void DispatchEvent(uint32_t event, uint32_t value) = 0;
};

/// The runner and host state one submission reads.
struct SFrameAudioEnv
{
  bool fullSpeed = false;
  bool netplayReplaying = false;
  bool hiddenRunAhead = false;
  uint32_t framesPerStep = 1;
  double refreshRate = 60.0; ///< the machine's; 0 without a machine
  bool fastForward = false;
  bool rewinding = false;
  uint32_t rewindStates = 0;
  bool outputOn = false;                       ///< the audio plug-in opened successfully
  const SZorvanePluginRecord* audio = nullptr; ///< the loaded audio plug-in, or null
  bool captureMuting = false;                  ///< Audio_IsCaptureMuting
  int32_t bufferCatchUp = 1;                   ///< "BufferCatchUp"
  int32_t lowPassCutoff = 0;                   ///< "LowPassCutoff"
  int32_t interpolation = 2;                   ///< "AudioInterpolation"
  bool framesOnMainThread = false;             ///< "RunAhead" 0
  CScriptAudioVm* script = nullptr;            ///< null without a script VM
};

/// The hand-off's state, reused by every submission (the thread that runs the machine only).
struct SFrameAudioState
{
  int16_t output[kFrameAudioBufferValues] = {};
  int32_t lowPassLeft = 0;
  int32_t lowPassRight = 0;
  bool restart = false;
  uint32_t lastTotal = 0; ///< values of the last block written (for tests and the host's meters)
  CResampleStream stream;
  CResampleStream scriptStream;
  std::vector<int16_t> scriptSamples;
};

/// Turns one frame's sound into its 48 kHz block and writes it to the audio plug-in.
void Host_SubmitFrameAudio(SFrameAudioState& state, const SFrameAudioEnv& env, const int16_t* samples, int count,
                           uint32_t rate);

/// Stops the audio plug-in's stream (when one is loaded) and rebuilds the converter next time.
void Audio_StopOutput(SFrameAudioState& state, const SZorvanePluginRecord* audio);

/// The runner's audio interface.
class CZorvaneAudioInterface
{
public:
  virtual ~CZorvaneAudioInterface() = default;
  virtual void SubmitAudio(const int16_t* samples, int count, uint32_t rate) = 0;
  virtual void Flush() = 0;
};

/// Passes machine audio to the hand-off while output is on. The environment belongs to the runner,
/// which keeps it current.
class CAsyncAudioContext final : public CZorvaneAudioInterface
{
public:
  CAsyncAudioContext(SFrameAudioState& state, const SFrameAudioEnv& env) : m_state(state), m_env(env) {}
  void SubmitAudio(const int16_t* samples, int count, uint32_t rate) override;
  void Flush() override;

private:
  SFrameAudioState& m_state;
  const SFrameAudioEnv& m_env;
};

/// Frames of 48 kHz output in one step: 48000 / (frames per step x refresh rate) + 0.5, truncated,
/// in single precision; a refresh rate of 0 counts as 60.
uint32_t FrameAudio_FramesPerStep(uint32_t framesPerStep, double refreshRate);
/// Catch-up limit in values: 512 while fast-forwarding, else 0, 8, 32, 128 by "BufferCatchUp".
uint32_t FrameAudio_CatchUpLimit(bool fastForward, int32_t bufferCatchUp);

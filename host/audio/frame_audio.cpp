// The frame audio hand-off.
#include "host/audio/frame_audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace
{
// Shapes one frame of machine sound into an output block and hands it to the audio plug-in.
// Host_SubmitFrameAudio runs the steps in a fixed order: script hook, rate conversion or copy, low
// pass, reversal, write. SFrameAudioState carries the converter streams, the filter memory and the
// restart flag from one call to the next. Silence or a stop sets restart, and the next submission
// that is not skipped resets the main converter first.
constexpr uint32_t kScriptAudioEvent = 11;
constexpr uint32_t kScriptHeaderBytes = 20;

float StepRate(uint32_t framesPerStep, double refreshRate)
{
  const double rate = std::isfinite(refreshRate) && refreshRate > 0.0 ? refreshRate : 60.0;
  return float(std::max<uint32_t>(framesPerStep, 1)) * float(rate);
}

uint32_t ReadWord(const uint8_t* memory, uint32_t address)
{
  uint32_t v;
  std::memcpy(&v, memory + address, 4);
  return v;
}

void WriteWord(uint8_t* memory, uint32_t address, uint32_t v)
{
  std::memcpy(memory + address, &v, 4);
}

// Runs the script's audio handler over the frame's samples; afterwards `samples` and `count`
// name the script's result (held in state.scriptSamples).
void RunScriptHook(SFrameAudioState& state, const SFrameAudioEnv& env, const int16_t*& samples, int& count,
                   uint32_t rate, uint32_t values)
{
  CScriptAudioVm& vm = *env.script;
  // Rounding to whole frames before doubling keeps m even: 44100 at 60 Hz gives 735 frames, 1470
  // values.
  const uint32_t m = 2 * uint32_t(float(rate) / StepRate(env.framesPerStep, env.refreshRate) + 0.5f);
  std::vector<int16_t>& temp = state.scriptSamples;
  temp.assign(m, 0);
  // A matching count is copied; any other is converted through a stream of its own, apart from the
  // output converter. Without samples the script gets zeros.
  if (samples && count == int(m))
    std::memcpy(temp.data(), samples, m * sizeof(int16_t));
  else if (samples && count > 0)
    Audio_Resample(state.scriptStream, env.interpolation, env.framesOnMainThread, temp.data(), m, samples,
                   uint32_t(count));
  // Leaves the script space to lengthen the sound: m 1470 and values 1600 give room for 2624
  // values.
  const uint32_t room = std::max(m, values + 1024);
  const uint32_t block = vm.AllocBlock(kScriptHeaderBytes + 2 * room);
  uint8_t* memory = vm.Memory();
  const uint64_t size = vm.MemorySize();
  if (block != 0 && memory && uint64_t(block) + kScriptHeaderBytes + 2ull * room <= size)
  {
    WriteWord(memory, block + 0, m);
    WriteWord(memory, block + 4, rate);
    WriteWord(memory, block + 8, 0);
    WriteWord(memory, block + 16, block + kScriptHeaderBytes);
    std::memcpy(memory + block + kScriptHeaderBytes, temp.data(), m * sizeof(int16_t));
    vm.DispatchEvent(kScriptAudioEvent, block);
    // A handler that allocates may move or grow VM memory: both are read again.
    memory = vm.Memory();
    const uint64_t sizeAfter = vm.MemorySize();
    // Both values come from the script: the count must fit the block's room and the samples
    // must lie inside VM memory, or the script's result is not taken.
    const uint32_t newCount = memory ? ReadWord(memory, block) : 0;
    const uint32_t address = memory ? ReadWord(memory, block + 16) : 0;
    // The sum is taken in 64 bits so an address near 2^32 cannot wrap past the check; memory that
    // shrank also rejects the result.
    if (memory && sizeAfter >= size && newCount <= room && uint64_t(address) + 2ull * newCount <= sizeAfter)
    {
      temp.resize(newCount);
      std::memcpy(temp.data(), memory + address, newCount * sizeof(int16_t));
    }
  }
  if (block != 0)
    vm.FreeBlock(block);
  // Points into state.scriptSamples, so it holds until the next hook run; a script count of 0
  // makes the frame silent.
  samples = temp.data();
  count = int(temp.size());
}

int16_t LowPassStep(int64_t t, int16_t x, int32_t& previous)
{
  // Weights the new sample by t/65536 and the previous output by the rest: t 32768 with input 1000
  // after 0 gives 500, then 750.
  const int64_t y = (t * x + (65536 - t) * int64_t(previous)) >> 16;
  previous = int32_t(y);
  return int16_t(std::clamp<int64_t>(y, -32768, 32767));
}

void LowPass(SFrameAudioState& state, int32_t cutoff, uint32_t total)
{
  const int64_t t = std::clamp(cutoff, 0, 48000);
  for (uint32_t i = 0; i + 1 < total; i += 2)
  {
    state.output[i] = LowPassStep(t, state.output[i], state.lowPassLeft);
    state.output[i + 1] = LowPassStep(t, state.output[i + 1], state.lowPassRight);
  }
}

void Reverse(int16_t* block, uint32_t total)
{
  // Swaps whole frames, so left and right keep their places; with 3 frames the middle one stays.
  const uint32_t frames = total / 2;
  for (uint32_t i = 0; i < frames / 2; ++i)
  {
    std::swap(block[2 * i], block[2 * (frames - 1 - i)]);
    std::swap(block[2 * i + 1], block[2 * (frames - 1 - i) + 1]);
  }
}

bool CanWrite(const SFrameAudioEnv& env)
{
  return env.outputOn && env.audio && env.audio->AudioPlugin_Write;
}
} // namespace

uint32_t FrameAudio_FramesPerStep(uint32_t framesPerStep, double refreshRate)
{
  return uint32_t(48000.0f / StepRate(framesPerStep, refreshRate) + 0.5f);
}

uint32_t FrameAudio_CatchUpLimit(bool fastForward, int32_t bufferCatchUp)
{
  static constexpr uint32_t kLimits[4] = {0, 8, 32, 128};
  return fastForward ? 512 : kLimits[std::clamp(bufferCatchUp, 0, 3)];
}

void Host_SubmitFrameAudio(SFrameAudioState& state, const SFrameAudioEnv& env, const int16_t* samples, int count,
                           uint32_t rate)
{
  // Returns before touching the state, so a pending restart waits for the next submission that
  // gets through.
  if (env.fullSpeed || env.netplayReplaying || env.hiddenRunAhead)
    return;
  const uint32_t values =
      std::min(2 * FrameAudio_FramesPerStep(env.framesPerStep, env.refreshRate), kFrameAudioBufferValues);
  if (state.restart)
  {
    std::lock_guard guard(state.stream.lock);
    Audio_ResetSrcState(state.stream);
    state.restart = false;
  }
  // Runs before the silence test, so the script gets frames that will be muted too.
  if (env.script && env.script->HasAudioHandler())
    RunScriptHook(state, env, samples, count, rate, values);
  const uint32_t limit = FrameAudio_CatchUpLimit(env.fastForward, env.bufferCatchUp);
  uint32_t extra = 0;
  // The wanted frames become values before the limit applies: 3 wanted under limit 8 adds 6, 100
  // adds 8.
  if (CanWrite(env) && limit != 0 && env.audio->AudioPlugin_GetWantedFrames)
    extra = std::min(2 * env.audio->AudioPlugin_GetWantedFrames(), limit);
  const uint32_t total = values + std::min(extra, kFrameAudioBufferValues - values);
  const bool silent = count < 2 || !samples || env.captureMuting || (env.rewinding && env.rewindStates < 2);
  if (silent)
  {
    std::memset(state.output, 0, total * sizeof(int16_t));
    // Filter memory and the output converter's history are dropped, so sound after the gap starts
    // without a trace of what came before.
    state.lowPassLeft = state.lowPassRight = 0;
    state.restart = true;
  }
  else
  {
    if (total == uint32_t(count))
      std::memcpy(state.output, samples, total * sizeof(int16_t));
    else
      Audio_Resample(state.stream, env.interpolation, env.framesOnMainThread, state.output, total, samples,
                     uint32_t(count));
    if (env.lowPassCutoff != 0)
      LowPass(state, env.lowPassCutoff, total);
    // Comes last, so the converter and filter see the samples in recorded order.
    if (env.rewinding)
      Reverse(state.output, total);
  }
  state.lastTotal = total;
  if (CanWrite(env))
    env.audio->AudioPlugin_Write(state.output, int32_t(total));
}

void Audio_StopOutput(SFrameAudioState& state, const SZorvanePluginRecord* audio)
{
  if (audio && audio->AudioPlugin_Stop)
    audio->AudioPlugin_Stop();
  state.restart = true;
}

void CAsyncAudioContext::SubmitAudio(const int16_t* samples, int count, uint32_t rate)
{
  if (m_env.outputOn)
    Host_SubmitFrameAudio(m_state, m_env, samples, count, rate);
}

void CAsyncAudioContext::Flush()
{
  // Without output or a plug-in the state, restart included, stays as it is.
  if (m_env.outputOn && m_env.audio)
    Audio_StopOutput(m_state, m_env.audio);
}

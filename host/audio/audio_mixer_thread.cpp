// Delivery of the host mix: direct inside the pull, or through the mixer thread, which keeps a
// FIFO topped up to one pull's worth and hands every block it makes to the taps. The consumer
// thus hears the mix one pull late, and silence whenever the thread has not caught up.
#include "host/audio/spatial_private.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
constexpr double kThreadWaitMs = 4.0;

// Grows the FIFO to twice the pull (dropping what it held) and says how many frames it lacks.
uint32_t PrepareFifo(SAudioFifo& fifo, uint32_t want)
{
  if (fifo.capacity < want)
  {
    fifo.capacity = 2 * want;
    fifo.ring.assign(size_t(fifo.capacity) * 2, 0);
    fifo.mixingBlock.assign(size_t(fifo.capacity) * 2, 0);
    fifo.fill.store(0);
  }
  const uint32_t fill = fifo.fill.load();
  return fill < want ? want - fill : 0;
}

// One pass of the thread: mix what the FIFO lacks (outside the mix lock), then append it.
void TopUpFifo(SAudioFifo& fifo)
{
  uint32_t need, rate;
  {
    std::lock_guard lock(fifo.lock);
    need = PrepareFifo(fifo, fifo.requested);
    rate = fifo.rate;
  }
  if (need == 0)
    return;
  // Only this thread writes the mixing block or changes its size.
  AudioMixer_MixSources(fifo.mixingBlock.data(), need, rate);
  std::lock_guard lock(fifo.lock);
  // The fill level only fell since PrepareFifo, so the append stays inside the ring.
  const uint32_t fill = fifo.fill.load();
  int16_t* at = fifo.ring.data() + size_t(fill) * 2;
  std::memcpy(at, fifo.mixingBlock.data(), size_t(need) * 2 * sizeof(int16_t));
  fifo.fill.store(fill + need);
  for (PAudioTap tap : fifo.taps)
    tap(at, need);
}

void ThreadMain(SAudioThreadState& state)
{
  SAudioFifo& fifo = AudioMixer_Fifo();
  while (!state.stop.load())
  {
    bool pulled;
    {
      std::lock_guard lock(fifo.lock);
      pulled = fifo.rate != 0;
    }
    if (state.wanted.load() && pulled)
      TopUpFifo(fifo);
    state.wake.Wait(kThreadWaitMs);
  }
}

void JoinThread(SAudioThreadState& state)
{
  if (!state.thread.joinable())
    return;
  state.stop.store(true);
  state.wake.Set();
  state.thread.join();
  state.stop.store(false);
}

void PullFromFifo(int16_t* out, uint32_t frames, uint32_t rate)
{
  SAudioFifo& fifo = AudioMixer_Fifo();
  std::lock_guard lock(fifo.lock);
  fifo.requested = frames;
  const uint32_t fill = fifo.fill.load();
  const size_t values = size_t(frames) * 2;
  if (rate != fifo.rate || fill < frames)
    std::fill_n(out, values, int16_t(0));
  else
  {
    std::memcpy(out, fifo.ring.data(), values * sizeof(int16_t));
    std::memmove(fifo.ring.data(), fifo.ring.data() + values, size_t(fill - frames) * 2 * sizeof(int16_t));
    fifo.fill.store(fill - frames);
  }
  fifo.rate = rate;
}
} // namespace

SAudioFifo& AudioMixer_Fifo()
{
  static SAudioFifo s_fifo;
  return s_fifo;
}

SAudioThreadState& AudioMixer_Thread()
{
  // The thread uses the FIFO and the mix; made first, they are destroyed after it has stopped.
  AudioMixer_Fifo();
  AudioMixer_Mix();
  static SAudioThreadState s_thread;
  return s_thread;
}

void AudioMixer_StartThread()
{
  SAudioThreadState& state = AudioMixer_Thread();
  std::lock_guard lock(state.lock);
  const bool wanted = state.wanted.load();
  if (wanted == state.thread.joinable())
    return;
  if (!wanted)
    return AudioMixer_StopThread();
  JoinThread(state);
  state.stop.store(false);
  state.thread = std::thread(ThreadMain, std::ref(state));
}

void AudioMixer_StopThread()
{
  SAudioThreadState& state = AudioMixer_Thread();
  std::lock_guard lock(state.lock);
  state.wanted.store(false);
  JoinThread(state);
}

void HostApi_RenderHostAudio(int16_t* out, uint32_t frames, uint32_t rate)
{
  if (!out || frames == 0)
    return;
  SAudioThreadState& state = AudioMixer_Thread();
  if (!state.wanted.load())
    return AudioMixer_MixSources(out, frames, rate);
  AudioMixer_StartThread();
  PullFromFifo(out, frames, rate);
  state.wake.Set();
}

void AudioMixer_AddTap(PAudioTap tap)
{
  SAudioFifo& fifo = AudioMixer_Fifo();
  std::lock_guard lock(fifo.lock);
  if (tap && std::find(fifo.taps.begin(), fifo.taps.end(), tap) == fifo.taps.end())
    fifo.taps.push_back(tap);
}

void AudioMixer_RemoveTap(PAudioTap tap)
{
  SAudioFifo& fifo = AudioMixer_Fifo();
  std::lock_guard lock(fifo.lock);
  std::erase(fifo.taps, tap);
}

void Audio_Shutdown()
{
  AudioMixer_StopThread();
  {
    SAudioMixState& mix = AudioMixer_Mix();
    std::lock_guard lock(mix.lock);
    mix.active.clear();
    mix.block48 = {};
    mix.renderBlock = {};
    mix.convolution[0] = {};
    mix.convolution[1] = {};
    mix.spatialTail = {};
    mix.tailPending = 0;
    AudioSource_ResetHandles();
    Spatial_ReleaseSets();
  }
  SAudioFifo& fifo = AudioMixer_Fifo();
  std::lock_guard lock(fifo.lock);
  fifo.ring = {};
  fifo.mixingBlock = {};
  fifo.fill.store(0);
  fifo.capacity = 0;
  fifo.taps.clear();
}

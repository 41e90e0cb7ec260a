// The mixer's shared state, split by the lock that guards each part.
#pragma once

#include "host/audio/audio_mixer.h"
#include "host/audio/resampler.h"
#include "platform/event.h"

#include "base/lock_rank.h"

#include <atomic>
#include <list>
#include <thread>
#include <vector>

/// Guarded by the audio lock.
struct SAudioMixState
{
  CRankedRecursiveMutex lock{ELockRank::AudioSourceList};
  std::list<std::unique_ptr<CZorvaneAudioSource>> active;
  std::vector<int16_t> block48;        ///< the mix at 48 kHz when the pull's rate differs
  std::vector<int16_t> renderBlock;    ///< one source's output
  CResampleStream resampleStream;      ///< 48 kHz to the pulled rate
  std::vector<int16_t> convolution[2]; ///< the spatial step's result and its crossfade partner
  std::vector<int16_t> spatialTail;    ///< convolution tails carried into the next blocks
  uint32_t tailPending = 0;            ///< values of spatialTail still to be mixed
  std::atomic<bool> spatialOn{false};
};

/// Guarded by the command lock.
struct SAudioCommandQueue
{
  CRankedRecursiveMutex lock{ELockRank::AudioCommands};
  std::vector<SAudioCommand> pending;
  bool overflowLogged = false;
};

/// The mixer thread's FIFO and taps, guarded by the mix lock (the fill level is atomic).
struct SAudioFifo
{
  CRankedRecursiveMutex lock{ELockRank::MixerBuffers};
  std::vector<int16_t> ring;        ///< queued frames, oldest first
  std::vector<int16_t> mixingBlock; ///< written only by the mixer thread
  uint32_t capacity = 0;            ///< frames
  std::atomic<uint32_t> fill{0};    ///< frames
  uint32_t requested = 0;           ///< frames of the last pull; 0 before the first
  uint32_t rate = 0;                ///< rate of the last pull; 0 before the first
  std::vector<PAudioTap> taps;
};

/// The mixer thread and its record, guarded by the mixer-thread lock.
struct SAudioThreadState
{
  CRankedRecursiveMutex lock{ELockRank::AudioMixerThread};
  std::atomic<bool> wanted{false};
  std::thread thread;
  std::atomic<bool> stop{false};
  CPlatEvent wake;

  // At process exit a still running thread is stopped (a joinable thread would end the process).
  ~SAudioThreadState()
  {
    stop.store(true);
    wake.Set();
    if (thread.joinable())
      thread.join();
  }
};

SAudioMixState& AudioMixer_Mix();
SAudioCommandQueue& AudioMixer_Commands();
SAudioFifo& AudioMixer_Fifo();
SAudioThreadState& AudioMixer_Thread();
const SAudioMixerHooks& AudioMixer_Hooks();
/// Sets the next handle back to 1 (shut-down).
void AudioSource_ResetHandles();

// The frame ring: saved machine states with the inputs of each frame, shared by netplay's
// rollback and the host's rewind. Each entry's buffer is sized by the state actually saved and
// grows at most once when a later state is larger, so a large machine with a long ring costs
// what its states need, not capacity times the largest possible state.
#pragma once

#include "base/lock_rank.h"
#include "plugin_api/machine_api.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct SFrameRingInputs
{
  uint64_t frame = 0;
  uint32_t playerCount = 0;
  SMachineInput inputs[kMachineInputMaxRecords]{};
};

struct SFrameRingState
{
  uint32_t size = 0; ///< bytes saved; 0 = empty
  std::vector<uint8_t> buffer;
};

class CNetFrameRing
{
public:
  uint32_t Capacity() const { return m_capacity.load(); }
  uint32_t Valid() const { return m_valid.load(); }
  uint32_t WriteIndex() const { return m_writeIndex.load(); }

  /// Replaces the ring by `capacity` empty entries (neutral records, frame 0).
  void Resize(uint32_t capacity);
  /// No valid entries (a new sync generation, a content change, a restored state).
  void ClearValid();
  /// The index of the newest valid entry of `frame` holding a state, or -1. The search runs back
  /// from the newest entry written, not from the write index, so the frames a catch-up re-runs
  /// after a rollback stay found while the ring is not yet full.
  int32_t Find(uint64_t frame);
  /// Saves the machine into the entry at the write index and stamps it with `frame`. The state
  /// is sized first on an empty entry, and an entry grows once when a later state is larger;
  /// false (entry empty) when the machine writes nothing.
  bool SaveAtWriteIndex(CZorvaneMachineBase* machine, uint64_t frame);
  /// Loads entry `index` into the machine; false when it is empty or refused.
  bool Load(uint32_t index, CZorvaneMachineBase* machine);
  /// The write index moves on by one, and one more entry becomes valid.
  void Advance();
  /// Rewind by one: loads the newest entry, and while more than one is valid, drops it. Returns
  /// the entry loaded, or -1.
  int32_t StepBack(CZorvaneMachineBase* machine);
  void SetWriteIndex(uint32_t index);
  /// Entry `index`'s inputs, copied under the lock.
  SFrameRingInputs Inputs(uint32_t index);
  void SetInputs(uint32_t index, const SMachineInput* records, uint32_t count);
  /// Bytes held by every entry's buffer (the benchmark's and tests' view of the mend above).
  size_t BytesHeld();

private:
  struct SEntry
  {
    SFrameRingState state;
    SFrameRingInputs inputs;
  };
  CRankedMutex m_lock{ELockRank::RewindRing};
  std::vector<SEntry> m_entries;
  std::atomic<uint32_t> m_capacity{0};
  std::atomic<uint32_t> m_valid{0};
  std::atomic<uint32_t> m_writeIndex{0};
  uint32_t m_end = 0; ///< one past the newest entry written (under the lock)
};

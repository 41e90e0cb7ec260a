// The lock guards the counters and the records only: saving and loading a state run outside it,
// because the machine's save and load raise script events that may take a long time. Only the
// thread that runs the machine resizes the ring or touches a buffer.
#include "host/netplay/net_frame_ring.h"

#include "host/netplay/net_protocol.h"
#include "host/run/emu_runner.h"

#include <algorithm>
#include <mutex>

namespace
{
// An empty buffer goes in as null with capacity 0, which turns the save into a size query. The
// callers rely on position counting the bytes the state needs even when they exceed the buffer, so
// a result above buffer.size() means the state did not fit.
uint32_t SaveInto(CZorvaneMachineBase* machine, std::vector<uint8_t>& buffer)
{
  SMachineStateBuffer writer{buffer.empty() ? nullptr : buffer.data(), uint32_t(buffer.size()), 0, 0};
  EmuRunner_SaveMachineState(machine, &writer, true);
  return writer.position;
}
} // namespace

void CNetFrameRing::Resize(uint32_t capacity)
{
  std::lock_guard lock(m_lock);
  // Clearing first destroys the old entries with their buffers; resize alone would keep saved
  // states from the previous ring.
  m_entries.clear();
  m_entries.resize(capacity);
  for (SEntry& entry : m_entries)
    for (SMachineInput& record : entry.inputs.inputs)
      record = Net_NeutralInput();
  m_capacity.store(capacity);
  m_writeIndex.store(0);
  m_end = 0;
  m_valid.store(0);
}

int32_t CNetFrameRing::Find(uint64_t frame)
{
  std::lock_guard lock(m_lock);
  const uint32_t n = m_capacity.load();
  // A capacity of 0 gives valid 0, so the loop never reaches the modulo by n.
  const uint32_t valid = std::min(m_valid.load(), n);
  for (uint32_t k = 0; k < valid; ++k)
  {
    // Adding 2 * n keeps the unsigned sum from wrapping below 0. With n = 4 and m_end = 1, k = 0
    // gives 8 % 4 = 0, the newest entry, and k = 1 gives 7 % 4 = 3, the one before it.
    const uint32_t i = (m_end + 2 * n - k - 1) % n;
    if (m_entries[i].inputs.frame == frame && m_entries[i].state.size != 0)
      return int32_t(i);
  }
  return -1;
}

bool CNetFrameRing::SaveAtWriteIndex(CZorvaneMachineBase* machine, uint64_t frame)
{
  const uint32_t index = m_writeIndex.load();
  if (index >= m_entries.size())
    return false;
  SEntry& entry = m_entries[index];
  {
    std::lock_guard lock(m_lock);
    entry.inputs.frame = frame;
    // Size 0 hides the entry from Find and Load while its buffer is being rewritten outside the
    // lock.
    entry.state.size = 0;
  }
  // An empty entry asks the size first; a larger later state grows the entry once.
  if (entry.state.buffer.empty())
    entry.state.buffer.resize(SaveInto(machine, entry.state.buffer));
  uint32_t size = SaveInto(machine, entry.state.buffer);
  if (size > entry.state.buffer.size())
  {
    entry.state.buffer.resize(size);
    size = SaveInto(machine, entry.state.buffer);
  }
  std::lock_guard lock(m_lock);
  // A state that still does not fit after growing once is recorded as empty, not as a cut-off
  // image.
  entry.state.size = size <= entry.state.buffer.size() ? size : 0;
  return entry.state.size != 0;
}

bool CNetFrameRing::Load(uint32_t index, CZorvaneMachineBase* machine)
{
  if (index >= m_entries.size())
    return false;
  SFrameRingState& state = m_entries[index].state;
  if (state.size == 0 || state.buffer.empty())
    return false;
  SMachineStateBuffer reader{state.buffer.data(), state.size, 0, 0};
  return EmuRunner_LoadMachineState(machine, &reader);
}

void CNetFrameRing::Advance()
{
  std::lock_guard lock(m_lock);
  const uint32_t n = m_capacity.load();
  if (n == 0)
    return;
  const uint32_t write = m_writeIndex.load();
  m_writeIndex.store((write + 1) % n);
  // Re-running frames after a rollback rewrites entries that are already valid.
  if (write != m_end && m_valid.load() != 0)
    return;
  // With n = 4 and m_end = 3, a rollback to index 1 moves only the write index, 1 to 2 to 3; the
  // write at 3 then equals m_end and extends the ring again. With nothing valid, m_end realigns to
  // the write index here.
  m_end = (write + 1) % n;
  m_valid.store(std::min(m_valid.load() + 1, n));
}

int32_t CNetFrameRing::StepBack(CZorvaneMachineBase* machine)
{
  const uint32_t n = m_capacity.load();
  if (n == 0 || m_valid.load() == 0)
    return -1;
  const uint32_t newest = (m_end + n - 1) % n;
  const int32_t loaded = Load(newest, machine) ? int32_t(newest) : -1;
  std::lock_guard lock(m_lock);
  // The last valid entry stays, so stepping back further loads that same oldest state again.
  if (m_valid.load() > 1)
  {
    m_valid.store(m_valid.load() - 1);
    m_writeIndex.store(newest);
    m_end = newest;
  }
  return loaded;
}

void CNetFrameRing::SetWriteIndex(uint32_t index)
{
  std::lock_guard lock(m_lock);
  if (index < m_capacity.load())
    m_writeIndex.store(index);
}

void CNetFrameRing::ClearValid()
{
  std::lock_guard lock(m_lock);
  m_valid.store(0);
  // Buffers keep their memory for the next saves; only the bookkeeping starts over, at the current
  // write index.
  m_end = m_writeIndex.load();
}

SFrameRingInputs CNetFrameRing::Inputs(uint32_t index)
{
  std::lock_guard lock(m_lock);
  return index < m_entries.size() ? m_entries[index].inputs : SFrameRingInputs{};
}

void CNetFrameRing::SetInputs(uint32_t index, const SMachineInput* records, uint32_t count)
{
  std::lock_guard lock(m_lock);
  if (index >= m_entries.size())
    return;
  SFrameRingInputs& inputs = m_entries[index].inputs;
  // Records past playerCount keep their earlier contents, so readers must stop at playerCount.
  inputs.playerCount = std::min(count, kMachineInputMaxRecords);
  std::copy(records, records + inputs.playerCount, inputs.inputs);
}

size_t CNetFrameRing::BytesHeld()
{
  std::lock_guard lock(m_lock);
  size_t total = 0;
  for (const SEntry& entry : m_entries)
    total += entry.state.buffer.size();
  return total;
}

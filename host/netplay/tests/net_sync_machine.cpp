/*
 * Saves a small machine's state to a bounded buffer, loads it back, and advances it by hashing its
 * inputs. SetInput stores the records that the next RunFrame folds into the history, so it must
 * come first. A save leaves the inputs out, so a frame re-run after a load uses whatever was set
 * last.
 */
#include "host/netplay/tests/net_sync_machine.h"

#include <algorithm>
#include <cstring>

namespace
{
void Put(SMachineStateBuffer* s, const void* data, uint32_t size)
{
  if (s->data != nullptr && s->position <= s->capacity && size <= s->capacity - s->position)
    std::memcpy(s->data + s->position, data, size);
  // Moves on even when the bytes were not written, so a save into a null or short buffer still
  // measures the size it needs.
  s->position += size;
}

bool Get(SMachineStateBuffer* s, void* data, uint32_t size)
{
  if (s->position > s->capacity || size > s->capacity - s->position)
    return false;
  std::memcpy(data, s->data + s->position, size);
  s->position += size;
  return true;
}

uint64_t Mix(uint64_t h, const void* data, size_t size)
{
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i)
    h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}
} // namespace

void CSyncTestMachine::SaveState(SMachineStateBuffer* writer, bool)
{
  saves++;
  Put(writer, &m_frame, 8);
  Put(writer, &m_history, 8);
  Put(writer, &padBytes, 4);
  for (uint32_t i = 0; i < padBytes; ++i)
  {
    const uint8_t b = uint8_t(i);
    Put(writer, &b, 1);
  }
}

bool CSyncTestMachine::LoadState(SMachineStateBuffer* reader)
{
  uint64_t frame = 0, history = 0;
  uint32_t pad = 0;
  const uint32_t start = reader->position;
  // Reads into locals first, so a short buffer leaves the machine untouched and the reader back
  // where it started.
  if (!Get(reader, &frame, 8) || !Get(reader, &history, 8) || !Get(reader, &pad, 4) ||
      reader->capacity - reader->position < pad)
  {
    reader->position = start;
    return false;
  }
  reader->position += pad;
  loads++;
  m_frame = frame;
  m_history = history;
  return true;
}

void CSyncTestMachine::SetInput(const SMachineInput* records, uint32_t count)
{
  m_count = std::min(count, kMachineInputMaxRecords);
  std::copy(records, records + m_count, m_inputs);
}

void CSyncTestMachine::RunFrame()
{
  m_history = Mix(m_history, &m_count, 4);
  m_history = Mix(m_history, m_inputs, sizeof(SMachineInput) * m_count);
  m_frame++;
}

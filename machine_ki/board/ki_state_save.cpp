// Writing the machine's state stream and the checksum netplay peers compare.
#include "host/media/host_util.h"
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_state_stream.h"

#include <cstring>

namespace
{
// Appends to the host's buffer: bytes land only where they fit, the position always advances,
// so a buffer of capacity 0 learns the size the whole stream needs.
class CStateWriter
{
public:
  explicit CStateWriter(SMachineStateBuffer* buffer) : m_buffer(buffer) {}

  // A field is copied whole or not at all. With capacity 100 and position 96, an 8-byte field
  // copies nothing, sets the overflow flag and moves the position to 104, so no later field can
  // land behind the gap. The sum is formed in 64 bits and cannot wrap before the comparison.
  void Put(const void* bytes, size_t size)
  {
    const uint64_t at = m_buffer->position;
    // An empty vector may hand over a null pointer, which must not reach memcpy, and an empty
    // field is no overflow.
    if (size == 0)
      return;
    if (at + size <= m_buffer->capacity && m_buffer->data)
      std::memcpy(m_buffer->data + at, bytes, size);
    else
      m_overflowed = true;
    // The stream never approaches 4 GiB (instances are capped), but the position must not wrap.
    const uint64_t next = at + size;
    m_buffer->position = next > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(next);
  }
  template<typename T> void Put(const T& value) { Put(&value, sizeof(T)); }
  // Preferred over the template for byte vectors, which would otherwise copy the vector object
  // itself. No length is written, so callers put one first where the reader needs it.
  void Put(const std::vector<uint8_t>& bytes) { Put(bytes.data(), bytes.size()); }
  bool Overflowed() const { return m_overflowed; }

private:
  SMachineStateBuffer* m_buffer;
  bool m_overflowed = false;
};
} // namespace

void CKIMachine::SaveState(SMachineStateBuffer* writer, bool transient)
{
  if (!writer)
    return;
  CStateWriter w(writer);
  w.Put(kKIStateVersion);
  w.Put(m_memory.get(), kKILowRamBytes);
  w.Put(m_memory.get() + kKIMainRamOffset, kKIMainRamBytes);

  // Value-initialised so that the reserved field goes out as zero, not as stack contents.
  SKIStateBlockA a{};
  a.frameNumber = m_frameNumber;
  a.cpuTime = m_cpuTime;
  a.dspTime = m_dspTime;
  a.framePeriod = m_framePeriod;
  a.control = m_control;
  a.soundControl = m_soundControl;
  a.soundCommand = m_soundCommand;
  a.inputA = m_inputA;
  a.inputB = m_inputB;
  a.status = m_status;
  a.dipLatch = m_dipLatch;
  a.openBus = m_cpu->GetOpenBus();
  a.lastAppliedRate = m_lastAppliedRate;
  a.jitterSeed = m_seed;
  a.forwardCountdown = m_forwardCountdown;
  a.flags = m_flags;
  a.flags2 = m_flags2;
  std::memcpy(a.listener, m_listener, sizeof(a.listener));
  w.Put(a);

  SKIStateBlockB b{};
  b.stereoMarker = m_stereoMarker;
  b.upperSystem[0] = m_upperSystem[0];
  b.upperSystem[1] = m_upperSystem[1];
  w.Put(b);

  // The entry count, then key, length and bytes for each entry, so a reader can walk blobs of
  // differing sizes.
  w.Put(static_cast<uint32_t>(m_hostData.size()));
  for (const auto& [key, blob] : m_hostData)
  {
    w.Put(key);
    w.Put(static_cast<uint32_t>(blob.size()));
    w.Put(blob);
  }

  std::vector<uint8_t> scratch;
  m_scheduler.SaveState(scratch);
  w.Put(scratch);

  std::span<uint8_t> cpu = m_cpu->StateRecord();
  w.Put(cpu.data(), kKICpuStateBytes);
  for (uint32_t i = 0; i < kKIStateLowPages; ++i)
    w.Put(m_cpu->GetPageEntry(i));
  // The page bounds come out of the CPU record just written, so a reader can find the same range
  // before the entries arrive. Bounds of 3000 and 3002 add three entries; a highest below the
  // lowest, or one outside the page table, adds none.
  uint32_t lowest = 0, highest = 0;
  std::memcpy(&lowest, cpu.data() + kKICpuLowestPageOffset, 4);
  std::memcpy(&highest, cpu.data() + kKICpuHighestPageOffset, 4);
  if (highest >= lowest && highest < kKIPageCount)
    for (uint32_t i = lowest; i <= highest; ++i)
      w.Put(m_cpu->GetPageEntry(i));

  w.Put(&m_soundDsp.State(), sizeof(SADSPState));
  w.Put(m_stereoCount);
  w.Put(m_stereoOut.data(), size_t{m_stereoCount} * 2);
  w.Put(m_tailCount);
  w.Put(m_tail.data(), size_t{m_tailCount} * 4);

  w.Put(&m_ata.GetRegisters(), sizeof(SKIATARegisters));
  w.Put(m_ataExtraReadTime);
  const uint8_t timing[kKIStateAtaTimingBytes - 8] = {}; // kept inside the register block; zeros
  w.Put(timing, sizeof(timing));
  w.Put(m_ata.GetIdentify(), kKIStateIdentifyBytes);
  w.Put(m_soundBoard.Block());
  w.Put(static_cast<uint8_t>(transient ? 1 : 0));

  // The scheduler's bytes are still in here and would be written a second time without the clear.
  scratch.clear();
  SaveDiskState(scratch);
  w.Put(scratch);

  w.Put(static_cast<uint32_t>(m_dspInstances.size()));
  for (const auto& r : m_dspInstances)
  {
    SKIStateInstanceHead head{};
    head.time = r->time;
    head.reserved = r->reserved;
    std::memcpy(head.position, r->position, sizeof(head.position));
    head.radius = r->radius;
    head.rampValid = r->rampValid;
    head.leftGain = r->leftGain;
    head.rightGain = r->rightGain;
    w.Put(head);
    w.Put(&r->instance->Dsp().State(), sizeof(SADSPState));
    w.Put(r->instance->Board().Block());
  }

  // Capacity 0 is a size query, where overflow is expected, so it logs nothing. Callers detect a
  // cut stream by comparing the position with the capacity, as StartStereoClones does.
  if (w.Overflowed() && writer->capacity != 0 && !m_saveTooSmallLogged)
  {
    m_saveTooSmallLogged = true;
    Log(1, "KI machine: the state did not fit its buffer and was not saved whole\n");
  }
}

uint64_t CKIMachine::GetStateChecksum()
{
  // The first hash seeds the second, so the order matters: CPU record, then the RAM window from
  // 0x3FA00 up to 0x40E00. Peers must use hash functions that give equal results.
  auto hash = m_hooks.hashContinue ? m_hooks.hashContinue : Host_HashFNV1a64Continue;
  uint64_t h = hash(m_cpu->StateRecord().data(), kKICpuStateBytes, kFnv1a64OffsetBasis);
  return hash(m_memory.get() + kKIChecksumRamStart, kKIChecksumRamBytes, h);
}

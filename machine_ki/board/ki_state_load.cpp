// Reading the machine's state stream. The whole stream is walked and checked first, recording
// where each field lies; only a stream that passes every check is applied, so a refused state
// leaves the running machine exactly as it was. Fields missing because the stream ends at a
// field boundary keep their values; a stream that ends inside a field is refused.
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_state_stream.h"

#include <cmath>
#include <cstring>
#include <string>

using Bytes = std::span<const uint8_t>;

struct CKIMachine::SStateView
{
  uint32_t version = 0;
  size_t end = 0;
  Bytes lowRam, mainRam, blockA, blockB;
  bool hostDataPresent = false;
  std::vector<std::pair<uint64_t, Bytes>> hostData;
  Bytes scheduler;
  Bytes cpu, lowPages, rangePages;
  Bytes dsp;
  bool stereoPresent = false;
  Bytes stereo;
  bool tailPresent = false;
  Bytes tail;
  Bytes ata, ataTiming, identify, soundBoard, transient, disk;
  bool instancesPresent = false;
  uint32_t instanceCount = 0;
  Bytes instances;
};

namespace
{
// Walks the stream field by field. A field is present, absent (the stream ended before it), or
// cut (the stream ends inside it, which refuses the state).
class CStateCursor
{
public:
  explicit CStateCursor(Bytes in) : m_in(in) {}

  /// The next `size` bytes; false when the stream ended before them (or was cut inside them).
  bool Take(size_t size, Bytes* out)
  {
    if (m_ended || m_cut)
      return false;
    const size_t left = m_in.size() - m_position;
    if (left == 0)
    {
      m_ended = true;
      return false;
    }
    return TakeRest(size, out);
  }
  /// Bytes that a count already read promises: missing ones cut the stream.
  bool TakeRest(size_t size, Bytes* out)
  {
    if (m_cut)
      return false;
    if (m_in.size() - m_position < size)
    {
      m_cut = true;
      return false;
    }
    *out = m_in.subspan(m_position, size);
    m_position += size;
    return true;
  }
  template<typename T> bool Get(T* value)
  {
    Bytes b;
    if (!Take(sizeof(T), &b))
      return false;
    std::memcpy(value, b.data(), sizeof(T));
    return true;
  }
  template<typename T> bool GetRest(T* value)
  {
    Bytes b;
    if (!TakeRest(sizeof(T), &b))
      return false;
    std::memcpy(value, b.data(), sizeof(T));
    return true;
  }
  size_t Left() const { return m_in.size() - m_position; }
  size_t Position() const { return m_position; }
  void Skip(size_t size) { m_position += size; }
  bool Cut() const { return m_cut; }
  Bytes Input() const { return m_in; }

private:
  Bytes m_in;
  size_t m_position = 0;
  bool m_ended = false;
  bool m_cut = false;
};

constexpr size_t kSchedulerHeadBytes = 16;
constexpr size_t kSchedulerEventBytes = 24;

template<typename T> T Read(Bytes b, size_t at = 0)
{
  T value;
  std::memcpy(&value, b.data() + at, sizeof(T));
  return value;
}

// A machine saves its state at a frame's end, when its clocks (in microseconds) lie within a frame
// of the scheduler's time. One a second away or more comes only from a damaged stream, and would
// make the next frame run the processors for that long before it could end.
constexpr double kMaxClockDistance = 1e6;
// The board's events lie a frame or a disk operation ahead; the frame runs until its end event,
// so one placed a minute or more ahead comes only from a damaged stream.
constexpr double kMaxEventLead = 6e7;

bool NearSchedulerTime(double clock, Bytes scheduler)
{
  const double now = scheduler.size() >= 8 ? Read<double>(scheduler, 0) : 0.0;
  return std::isfinite(clock) && std::fabs(clock - now) < kMaxClockDistance;
}

// The saver writes finite times with the events latest first. A list out of that order would
// bring the listeners up to a later event first (for ever, for a huge time), and a time that is
// not a number is never reached.
bool SchedulerTimesSound(Bytes head, Bytes body, uint64_t events, uint64_t listeners)
{
  const double now = Read<double>(head, 0);
  if (!std::isfinite(now))
    return false;
  double later = INFINITY;
  for (uint64_t i = 0; i < events; ++i)
  {
    const double time = Read<double>(body, static_cast<size_t>(i * kSchedulerEventBytes));
    if (!std::isfinite(time) || time > later || time - now >= kMaxEventLead)
      return false;
    later = time;
  }
  for (uint64_t i = 0; i < listeners; ++i)
    if (!std::isfinite(Read<double>(body, static_cast<size_t>(events * kSchedulerEventBytes + i * 8))))
      return false;
  return true;
}

bool ClocksNearSchedulerTime(Bytes blockA, Bytes head)
{
  if (blockA.empty())
    return true;
  const SKIStateBlockA a = Read<SKIStateBlockA>(blockA);
  // The frame's length arms the next frame's end: at most a second, as for the clocks.
  const bool periodSound = a.framePeriod >= 0.0 && a.framePeriod <= kMaxClockDistance;
  return periodSound && NearSchedulerTime(a.cpuTime, head) && NearSchedulerTime(a.dspTime, head);
}

bool DspStateValid(Bytes b)
{
  SADSPState s;
  std::memcpy(&s, b.data(), sizeof(s));
  return ADSP_StackDepthsValid(s);
}

bool BoardBlockValid(Bytes b)
{
  return CKISoundBoard::IsBlockValid(Read<SKISoundBoardBlock>(b));
}
} // namespace

bool CKIMachine::ParseState(Bytes in, SStateView* v, const char** why) const
{
  CStateCursor c(in);
  auto cut = [&](const char* field)
  {
    *why = field;
    return false;
  };
  // Each step returns early (keeping what follows) when the stream has ended before its field.
  if (!c.Get(&v->version))
  {
    *why = "the state is empty";
    return false;
  }
  if (v->version == 0 || v->version > kKIStateVersion)
  {
    *why = "the state's version is not one this machine reads";
    return false;
  }
  auto done = [&]
  {
    if (c.Cut())
    {
      *why = "the stream is cut inside a field";
      return false;
    }
    v->end = c.Position();
    return true;
  };
  if (!c.Take(kKILowRamBytes, &v->lowRam) || !c.Take(kKIMainRamBytes, &v->mainRam) ||
      !c.Take(kKIStateBlockABytes, &v->blockA))
    return done();
  if (v->version >= 2 && !c.Take(kKIStateBlockBBytes, &v->blockB))
    return done();
  if (v->version >= 3)
  {
    uint32_t entries = 0;
    if (!c.Get(&entries))
      return done();
    // Each entry needs at least its key and length, which bounds the count before any allocation.
    if (entries > c.Left() / 12)
      return cut("the host-data entry count is larger than the stream");
    v->hostDataPresent = true;
    uint64_t previous = 0;
    for (uint32_t i = 0; i < entries; ++i)
    {
      uint64_t key = 0;
      uint32_t length = 0;
      Bytes blob;
      if (!c.GetRest(&key) || !c.GetRest(&length) || !c.TakeRest(length, &blob))
        return cut("a host-data entry is cut short");
      if (i > 0 && key <= previous)
      {
        *why = "the host-data keys are not in ascending order";
        return false;
      }
      previous = key;
      v->hostData.emplace_back(key, blob);
    }
  }

  // The scheduler: its two counts fix its length.
  {
    const size_t start = c.Position();
    Bytes head, body;
    if (!c.Take(kSchedulerHeadBytes, &head))
      return done();
    const uint64_t events = Read<uint32_t>(head, 8);
    const uint64_t listeners = Read<uint32_t>(head, 12);
    const uint64_t bytes = events * kSchedulerEventBytes + listeners * 8;
    if (bytes > c.Left() || !c.TakeRest(static_cast<size_t>(bytes), &body))
      return cut("the event list is cut short");
    v->scheduler = in.subspan(start, c.Position() - start);
    if (!SchedulerTimesSound(head, body, events, listeners) || !ClocksNearSchedulerTime(v->blockA, head))
    {
      *why = "the state's times are out of order or out of range";
      return false;
    }
  }

  if (!c.Take(kKICpuStateBytes, &v->cpu))
    return done();
  const uint32_t lowest = Read<uint32_t>(v->cpu, kKICpuLowestPageOffset);
  const uint32_t highest = Read<uint32_t>(v->cpu, kKICpuHighestPageOffset);
  if (highest >= lowest && highest >= kKIPageCount)
  {
    *why = "the processor's page range lies outside the page table";
    return false;
  }
  if (!c.Take(size_t{kKIStateLowPages} * 8, &v->lowPages))
    return done();
  if (highest >= lowest && !c.TakeRest((size_t{highest} - lowest + 1) * 8, &v->rangePages))
    return cut("the page-table range is cut short");

  if (!c.Take(sizeof(SADSPState), &v->dsp))
    return done();
  if (!DspStateValid(v->dsp))
  {
    *why = "a DSP stack depth lies outside its stack";
    return false;
  }
  uint32_t count = 0;
  if (!c.Get(&count))
    return done();
  if (count > kKIStereoOutValues)
  {
    *why = "the stereo output count is larger than its buffer";
    return false;
  }
  v->stereoPresent = true;
  if (!c.TakeRest(size_t{count} * 2, &v->stereo))
    return cut("the stereo output is cut short");
  if (v->version >= 4)
  {
    if (!c.Get(&count))
      return done();
    const uint32_t tailLength = SpatialTailLength();
    if (count > tailLength)
    {
      *why = "the spatial tail count is larger than the host's tail";
      return false;
    }
    v->tailPresent = true;
    if (!c.TakeRest(size_t{count} * 4, &v->tail))
      return cut("the spatial tail is cut short");
  }

  if (!c.Take(kKIStateAtaBytes, &v->ata))
    return done();
  if (!CKIATADevice::CheckRegisters(v->ata))
  {
    *why = "the disk drive's registers are inconsistent";
    return false;
  }
  if (v->version >= 4 && !c.Take(kKIStateAtaTimingBytes, &v->ataTiming))
    return done();
  if (!c.Take(kKIStateIdentifyBytes, &v->identify) || !c.Take(sizeof(SKISoundBoardBlock), &v->soundBoard))
    return done();
  if (!BoardBlockValid(v->soundBoard))
  {
    *why = "the sound board's window or transmit register is out of range";
    return false;
  }
  if (!c.Take(1, &v->transient))
    return done();

  if (c.Left() == 0)
    return done();
  {
    size_t position = c.Position();
    if (!CheckDiskState(in, &position))
    {
      *why = "the disk state does not belong to this disk or is cut short";
      return false;
    }
    v->disk = in.subspan(c.Position(), position - c.Position());
    c.Skip(v->disk.size());
  }

  // Event ids must name handlers that exist once the instance count is applied.
  uint32_t instances = static_cast<uint32_t>(m_dspInstances.size());
  if (c.Get(&v->instanceCount))
  {
    if (v->instanceCount > kMaxDSPInstances)
    {
      *why = "the state holds more DSP instances than a machine may host";
      return false;
    }
    v->instancesPresent = true;
    if (!c.TakeRest(size_t{v->instanceCount} * kKIStateInstanceBytes, &v->instances))
      return cut("the DSP instances are cut short");
    for (uint32_t i = 0; i < v->instanceCount; ++i)
    {
      Bytes one = v->instances.subspan(i * kKIStateInstanceBytes, kKIStateInstanceBytes);
      if (!NearSchedulerTime(Read<double>(one, 0), v->scheduler) ||
          !DspStateValid(one.subspan(kKIStateInstanceHeadBytes, sizeof(SADSPState))) ||
          !BoardBlockValid(one.subspan(kKIStateInstanceHeadBytes + sizeof(SADSPState))))
      {
        *why = "a DSP instance's state is out of range";
        return false;
      }
    }
    instances = v->instanceCount;
  }
  if (!done())
    return false;
  const uint64_t idLimit = uint64_t{m_baseHandlerCount} + uint64_t{kKIInstanceEventIds} * instances;
  const uint32_t events = Read<uint32_t>(v->scheduler, 8);
  for (uint32_t i = 0; i < events; ++i)
    if (Read<uint32_t>(v->scheduler, kSchedulerHeadBytes + i * kSchedulerEventBytes + 8) >= idLimit)
    {
      *why = "an event names a handler the machine does not have";
      return false;
    }
  return true;
}

void CKIMachine::ApplyState(const SStateView& v)
{
  // Instances first: replacing them releases and registers event ids, which must happen before
  // the event list is replaced by the stream's.
  // A stereo-view clone hosts no instances; its guest's disk writes of the last frame go.
  if (v.instancesPresent && v.instanceCount != m_dspInstances.size() && !m_parent)
    CreateDSPInstances(v.instanceCount);
  m_cloneSectors.clear();

  if (!v.lowRam.empty())
    std::memcpy(m_memory.get(), v.lowRam.data(), v.lowRam.size());
  if (!v.mainRam.empty())
    std::memcpy(m_memory.get() + kKIMainRamOffset, v.mainRam.data(), v.mainRam.size());
  if (!v.blockA.empty())
  {
    const SKIStateBlockA a = Read<SKIStateBlockA>(v.blockA);
    m_frameNumber = a.frameNumber;
    m_cpuTime = a.cpuTime;
    m_dspTime = a.dspTime;
    m_framePeriod = a.framePeriod;
    m_control = a.control;
    m_soundControl = a.soundControl;
    m_soundCommand = a.soundCommand;
    m_inputA = a.inputA;
    m_inputB = a.inputB;
    m_status = a.status;
    m_dipLatch = a.dipLatch;
    m_cpu->SetOpenBus(a.openBus);
    m_lastAppliedRate = a.lastAppliedRate;
    m_seed = a.jitterSeed;
    m_forwardCountdown = a.forwardCountdown;
    m_flags = a.flags;
    m_flags2 = a.flags2;
    std::memcpy(m_listener, a.listener, sizeof(m_listener));
    m_hostData.clear();
  }
  if (!v.blockB.empty())
  {
    const SKIStateBlockB b = Read<SKIStateBlockB>(v.blockB);
    m_stereoMarker = b.stereoMarker;
    m_upperSystem[0] = b.upperSystem[0];
    m_upperSystem[1] = b.upperSystem[1];
  }
  for (const auto& [key, blob] : v.hostData)
    m_hostData[key].assign(blob.begin(), blob.end());

  if (!v.scheduler.empty())
  {
    size_t position = 0;
    m_scheduler.LoadState(v.scheduler, &position);
    // The parent's instances' events have no handler in a clone.
    if (m_parent)
      for (uint32_t id = m_baseHandlerCount; id < m_baseHandlerCount + kKIInstanceEventIds * v.instanceCount; ++id)
        m_scheduler.RemoveEvents(id);
  }

  if (!v.cpu.empty())
  {
    std::span<uint8_t> record = m_cpu->StateRecord();
    const uint32_t oldLowest = Read<uint32_t>(record, kKICpuLowestPageOffset);
    const uint32_t oldHighest = Read<uint32_t>(record, kKICpuHighestPageOffset);
    std::memcpy(record.data(), v.cpu.data(), kKICpuStateBytes);
    const uint32_t lowest = Read<uint32_t>(v.cpu, kKICpuLowestPageOffset);
    const uint32_t highest = Read<uint32_t>(v.cpu, kKICpuHighestPageOffset);
    if ((lowest != oldLowest || highest != oldHighest) && oldHighest >= oldLowest && oldHighest < kKIPageCount)
      for (uint32_t i = oldLowest; i <= oldHighest; ++i)
        m_cpu->SetPageEntry(i, 0);
    for (uint32_t i = 0; i * 8 < v.lowPages.size(); ++i)
      m_cpu->SetPageEntry(i, Read<uint64_t>(v.lowPages, i * 8));
    for (uint32_t i = 0; i * 8 < v.rangePages.size(); ++i)
      m_cpu->SetPageEntry(lowest + i, Read<uint64_t>(v.rangePages, i * 8));
  }

  if (!v.dsp.empty())
    std::memcpy(&m_soundDsp.State(), v.dsp.data(), sizeof(SADSPState));
  if (v.stereoPresent)
  {
    m_stereoCount = static_cast<uint32_t>(v.stereo.size() / 2);
    if (!v.stereo.empty())
      std::memcpy(m_stereoOut.data(), v.stereo.data(), v.stereo.size());
  }
  if (v.tailPresent)
  {
    m_tailCount = static_cast<uint32_t>(v.tail.size() / 4);
    if (m_tailCount != 0 && m_tail.size() < m_tailCount)
      m_tail.assign(SpatialTailLength(), 0);
    if (!v.tail.empty())
      std::memcpy(m_tail.data(), v.tail.data(), v.tail.size());
  }

  if (!v.ata.empty())
    m_ata.LoadRegisters(v.ata);
  if (!v.ataTiming.empty())
  {
    m_ataExtraReadTime = Read<double>(v.ataTiming); // the 24 bytes after it are unused
    m_ata.SetExtraReadTime(m_ataExtraReadTime);
  }
  if (!v.identify.empty())
    m_ata.SetIdentify(v.identify.data());
  if (!v.soundBoard.empty())
  {
    m_soundBoard.Block() = Read<SKISoundBoardBlock>(v.soundBoard);
    m_soundBoard.ApplyBlock();
  }
  if (!v.disk.empty())
  {
    size_t position = 0;
    LoadDiskState(v.disk, &position);
  }
  for (uint32_t i = 0; i < v.instanceCount && i < m_dspInstances.size(); ++i)
  {
    Bytes one = v.instances.subspan(i * kKIStateInstanceBytes, kKIStateInstanceBytes);
    SDSPInstanceRecord& r = *m_dspInstances[i];
    const SKIStateInstanceHead head = Read<SKIStateInstanceHead>(one);
    r.time = head.time;
    r.reserved = head.reserved;
    std::memcpy(r.position, head.position, sizeof(r.position));
    r.radius = head.radius;
    r.rampValid = head.rampValid;
    r.leftGain = head.leftGain;
    r.rightGain = head.rightGain;
    std::memcpy(&r.instance->Dsp().State(), one.data() + kKIStateInstanceHeadBytes, sizeof(SADSPState));
    r.instance->Board().Block() = Read<SKISoundBoardBlock>(one, kKIStateInstanceHeadBytes + sizeof(SADSPState));
    r.instance->Board().ApplyBlock();
  }
  // A state that may be loaded later (not run-ahead or rollback) re-arms the scripts' hooks.
  if (!v.transient.empty() && v.transient[0] == 0)
  {
    m_hooksRun = false;
    m_resetDone = true;
  }
}

bool CKIMachine::LoadState(SMachineStateBuffer* reader)
{
  if (!reader || (!reader->data && reader->capacity != 0) || reader->position > reader->capacity)
  {
    Log(2, "KI machine: state refused: no state to read\n");
    return false;
  }
  Bytes in(reader->data + reader->position, reader->capacity - reader->position);
  SStateView view;
  const char* why = "";
  if (!ParseState(in, &view, &why))
  {
    Log(2, (std::string("KI machine: state refused: ") + why + "\n").c_str());
    return false;
  }
  ApplyState(view);
  reader->position += static_cast<uint32_t>(view.end);
  return true;
}

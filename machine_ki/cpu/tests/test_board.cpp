/*
 * Drives the processor against a flat memory image, uniform I/O handlers and a list of timed
 * events. The constructor links the callbacks before resetting the CPU, and each callback gets the
 * board back through the machine pointer. RunProgram alternates SyncToTime, which runs cycles and
 * advances m_cpuTime, with FireDueEvent, which consumes what has come due. Callbacks can cut a
 * slice short through RequestSliceEnd so that this loop reacts at once.
 */
#include "machine_ki/cpu/tests/test_board.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
CTestBoard& Board(void* machine)
{
  return *static_cast<CTestBoard*>(machine);
}

double CurrentTime(void* machine)
{
  CTestBoard& b = Board(machine);
  // m_cpuTime moves only after RunMIPS returns, so within a slice the executed cycles are added,
  // converted to microseconds.
  return b.m_cpuTime + b.State().executed / b.State().clockMHz;
}

// Ordered with the earliest event last; the change listener fires only for an event strictly
// earlier than every pending one.
void InsertEvent(void* machine, uint32_t id, uint64_t parameter, double time)
{
  CTestBoard& b = Board(machine);
  auto& ev = b.m_events;
  // Ending the slice makes RunProgram pick a new target, since the current one may lie past this
  // event. With an empty list the insertion below is used and the slice goes on.
  if (!ev.empty() && time < ev.back().time)
  {
    ev.push_back({time, id, parameter});
    ++b.m_listenerCalls;
    b.Cpu().RequestSliceEnd();
    return;
  }
  // An event goes before those of equal time, so equal times fire in insertion order: adding 20 to
  // 30, 20, 10 gives 30, new 20, old 20, 10.
  auto at = std::find_if(ev.begin(), ev.end(), [&](const CTestBoard::SEvent& e) { return e.time <= time; });
  ev.insert(at, {time, id, parameter});
}

void RemoveEvents(void* machine, uint32_t id)
{
  auto& ev = Board(machine).m_events;
  // Id 0 removes every event, whatever its id.
  ev.erase(std::remove_if(ev.begin(), ev.end(), [&](const CTestBoard::SEvent& e) { return id == 0 || e.id == id; }),
           ev.end());
}

void LogText(void* machine, int32_t level, const char* text)
{
  Board(machine).m_log.emplace_back(level, text);
}

int32_t CallScript(void* machine, int32_t, uint32_t callback, uint32_t offset, uint32_t word)
{
  CTestBoard& b = Board(machine);
  b.m_scriptCalls.push_back(callback);
  return b.m_script ? b.m_script(callback, offset, word) : 1;
}
} // namespace

CTestBoard::CTestBoard()
    : m_memory(static_cast<uint8_t*>(std::calloc(1, kMIPSMemorySize)), std::free), m_cpu(std::make_unique<CMIPSCpu>())
{
  // All groups share the same handlers; the access width is bound by the template because the
  // handler signatures carry none.
  for (uint32_t g = 0; g < kMIPSIoGroups; ++g)
  {
    m_ioRead[g][kMIPSIo64] = ReadIoW<8>;
    m_ioRead[g][kMIPSIo32] = ReadIoW<4>;
    m_ioRead[g][kMIPSIo16] = ReadIoW<2>;
    m_ioRead[g][kMIPSIo8] = ReadIoW<1>;
    m_ioWrite[g][kMIPSIo64] = WriteIoW<8>;
    m_ioWrite[g][kMIPSIo32] = WriteIoW<4>;
    m_ioWrite[g][kMIPSIo16] = WriteIoW<2>;
    m_ioWrite[g][kMIPSIo8] = WriteIoW<1>;
  }
  SMIPSBoardLink link;
  link.machine = this;
  link.memory = m_memory.get();
  link.ioRead = m_ioRead;
  link.ioWrite = m_ioWrite;
  link.currentTime = CurrentTime;
  link.insertEvent = InsertEvent;
  link.removeEvents = RemoveEvents;
  link.compareEventId = kCompareEventId;
  link.log = LogText;
  link.callScript2 = CallScript;
  m_cpu->SetBoardLink(link);
  m_cpu->ResetMIPS();
}

CTestBoard::~CTestBoard() = default;

uint64_t CTestBoard::ReadIo(void* machine, uint32_t address, uint32_t width)
{
  CTestBoard& b = Board(machine);
  b.Record(false, address, width, b.m_ioReadValue);
  // Read again after Record, so a hook that changes m_ioReadValue decides what this very read
  // returns, while the log keeps the earlier value.
  return b.m_ioReadValue;
}

void CTestBoard::WriteIo(void* machine, uint32_t address, uint32_t width, uint64_t value)
{
  CTestBoard& b = Board(machine);
  b.Record(true, address, width, value);
  if (address == kReportPort && width == 4)
    b.m_reports.push_back(static_cast<uint32_t>(value));
  if (address == kDonePort && width == 4)
  {
    b.m_done = true;
    // Without this the CPU would run on to the end of its slice before RunProgram sees m_done.
    b.Cpu().RequestSliceEnd();
  }
}

void CTestBoard::Record(bool write, uint32_t address, uint32_t width, uint64_t value)
{
  if (!m_logIo && !m_ioHook)
    return;
  const SIoAccess access{write, address, width, value, State().executed, State().pc};
  if (m_logIo)
    m_ioLog.push_back(access);
  if (m_ioHook)
    m_ioHook(access);
}

void CTestBoard::WriteWord(uint32_t offset, uint32_t word)
{
  std::memcpy(m_memory.get() + offset, &word, 4);
}

void CTestBoard::WriteWords(uint32_t offset, const std::vector<uint32_t>& words)
{
  for (size_t i = 0; i < words.size(); ++i)
    WriteWord(offset + static_cast<uint32_t>(4 * i), words[i]);
}

uint32_t CTestBoard::ReadWord(uint32_t offset) const
{
  uint32_t w;
  std::memcpy(&w, m_memory.get() + offset, 4);
  return w;
}

bool CTestBoard::LoadFile(const std::string& path, uint32_t offset)
{
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof())
    return false;
  // The offset is checked first so that the subtraction cannot wrap.
  if (bytes.empty() || offset > kMIPSMemorySize || bytes.size() > kMIPSMemorySize - offset)
    return false;
  std::memcpy(m_memory.get() + offset, bytes.data(), bytes.size());
  return true;
}

double CTestBoard::SyncToTime(double target)
{
  double mhz = State().clockMHz;
  if (target > m_cpuTime)
  {
    double cycles = (target - m_cpuTime) * mhz + 0.5;
    // At least one cycle, or a rounded-down remainder would stall the loop: at 100 MHz an event at
    // 10.004 needs 1000.4 cycles, 1000 run, and the remaining 0.4 rounds to 0.
    uint32_t budget = std::max<uint32_t>(1, static_cast<uint32_t>(std::min(cycles, 4.0e9)));
    m_cpuTime += m_cpu->RunMIPS(budget) / mhz;
  }
  return m_cpuTime;
}

bool CTestBoard::FireDueEvent()
{
  if (m_events.empty() || m_events.back().time > m_cpuTime)
    return false;
  SEvent e = m_events.back();
  // Removed before its handler runs, so the handler may insert or remove events. Other ids are
  // just consumed.
  m_events.pop_back();
  if (e.id == kCompareEventId)
    m_cpu->OnCompareTimer();
  return true;
}

uint64_t CTestBoard::RunProgram(uint32_t slice, uint64_t maxCycles)
{
  uint64_t total = 0;
  while (!m_done && total < maxCycles)
  {
    // At 100 MHz a slice of 20000 cycles is 200 microseconds; an earlier event shortens it. The
    // last slice is not trimmed to maxCycles, so the total can exceed it.
    double target = m_cpuTime + slice / State().clockMHz;
    if (!m_events.empty())
      target = std::min(target, m_events.back().time);
    double before = m_cpuTime;
    SyncToTime(target);
    total += static_cast<uint64_t>((m_cpuTime - before) * State().clockMHz + 0.5);
    while (FireDueEvent())
    {
    }
  }
  return total;
}

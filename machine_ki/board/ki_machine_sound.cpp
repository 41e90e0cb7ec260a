// The machine's side of the sound board: the scheduler port it hands down, the construction
// order of the board and its DSP, and the program patch event.
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_script_hooks.h"

#include <cstring>

namespace
{
CKIMachine& MachineOf(void* m)
{
  return *static_cast<CKIMachine*>(m);
}

void PatchThunk(void* m, uint64_t, double)
{
  MachineOf(m).PatchSoundDSPProgram();
}

double SyncThunk(void* m, double t)
{
  return MachineOf(m).SyncDevicesToTime(t);
}

double SyncWithInstancesThunk(void* m, double t)
{
  return MachineOf(m).SyncDevicesAndInstancesToTime(t);
}

void ForwardThunk(void* m, uint8_t command)
{
  for (const auto& record : MachineOf(m).GetDSPInstances())
    record->instance->QueueCommand(command);
}
} // namespace

SKISoundSchedulerPort CKIMachine::MakeSoundPort()
{
  SKISoundSchedulerPort port;
  port.user = this;
  port.now = [](void* m) { return MachineOf(m).GetCurrentTime(); };
  port.registerHandler = [](void* m, PFN_KISoundEvent handler, void* user)
  { return MachineOf(m).GetScheduler().RegisterHandler(handler, user); };
  port.releaseEventId = [](void* m, uint32_t id) { MachineOf(m).GetScheduler().ReleaseEventId(id); };
  port.insertEvent = [](void* m, uint32_t id, uint64_t p, double t) { MachineOf(m).GetScheduler().InsertEvent(id, p, t); };
  port.removeEvents = [](void* m, uint32_t id) { MachineOf(m).GetScheduler().RemoveEvents(id); };
  port.notifyChange = [](void* m) { MachineOf(m).OnSchedulerChanged(); }; // the machine's one change listener
  port.findEvent = [](void* m, uint32_t id, double* time)
  {
    bool found = false;
    for (const CEventScheduler::SEvent& e : MachineOf(m).GetScheduler().GetEvents())
      if (e.id == id && (!found || e.time < *time))
      {
        *time = e.time;
        found = true;
      }
    return found;
  };
  return port;
}

void CKIMachine::ConstructSound(int step)
{
  const SKISoundSchedulerPort port = MakeSoundPort();
  if (step == 0)
  {
    m_soundBoard.Init(port, &m_soundDsp, m_memory.get() + kKISoundRomOffset, kKISoundRomBytes);
    return;
  }
  // The DSP's init empties its handler tables, so the board fills them after it.
  m_soundDsp.InitSoundDSP(port, kKISoundDSPClockMHz, PatchThunk, this);
  m_soundEscapes.routines[0] = KISound_Routine0;
  m_soundEscapes.routines[1] = KISound_Routine1;
  m_soundEscapes.routines[2] = KISound_Routine2;
  m_soundEscapes.routines[3] = KISound_Routine3;
  m_soundEscapes.hooks = &m_dspHooks;
  m_soundEscapes.user = this;
  m_soundEscapes.callScript = [](void* m, uint32_t routine, uint32_t escape) -> uint32_t
  {
    CKIMachine& machine = MachineOf(m);
    if (!machine.m_hooks.callScript1)
      return 0;
    return machine.m_hooks.callScript1(&machine, routine, static_cast<int32_t>(escape));
  };
  m_soundBoard.SetEscapeHost(&m_soundEscapes);
  m_soundBoard.InstallDSPHandlers();
}

void CKIMachine::PatchSoundDSPProgram()
{
  if (KIScriptHooks_Any(EKIScriptHookList::Dsp))
    return RunScriptHooks(1); // the scripts' hooks place their own escapes
  if (m_dspHooks.HasHookRoutine())
    return;
  KISound_ApplyPatterns(m_soundDsp.Core(), m_soundEscapes);
}

void CKIMachine::DestroyDSPInstances()
{
  if (m_dspInstances.empty())
    return;
  SetCommandForwarder(nullptr, nullptr);
  m_scheduler.ReplaceSyncListener(m_syncListenerIndex, SyncThunk, this);
  // Last created first: each releases its ids last registered first, so the ids come back in
  // the order they were handed out and the next instances get the same ones.
  while (!m_dspInstances.empty())
  {
    m_scheduler.RemoveListenerClock(&m_dspInstances.back()->time);
    m_dspInstances.pop_back();
  }
}

void CKIMachine::CreateDSPInstances(uint32_t count)
{
  DestroyDSPInstances();
  if (count == 0 || (m_flags & kKIFlagStereoView))
    return;
  std::vector<uint8_t> snapshot(kKIInstanceSnapshotBytes);
  std::memcpy(snapshot.data(), &m_soundDsp.State(), sizeof(SADSPState));
  std::memcpy(snapshot.data() + sizeof(SADSPState), &m_soundBoard.Block(), sizeof(SKISoundBoardBlock));
  const SKISoundSchedulerPort port = MakeSoundPort();
  for (uint32_t k = 0; k < count; ++k)
  {
    auto record = std::make_unique<SDSPInstanceRecord>();
    record->time = m_dspTime;
    record->instance = std::make_shared<CInstancedADSP>();
    record->instance->Init(port, m_soundBoard.SampleEventId(), m_memory.get() + kKISoundRomOffset, kKISoundRomBytes,
                           snapshot);
    m_scheduler.AddListenerClock(&record->time);
    m_dspInstances.push_back(std::move(record));
  }
  SetCommandForwarder(ForwardThunk, this);
  m_scheduler.ReplaceSyncListener(m_syncListenerIndex, SyncWithInstancesThunk, this);
}

void CKIMachine::RestartDSPInstances()
{
  if (m_dspInstances.empty())
    return;
  // The reset took the instances' pending events (sample, patch, command) with the rest, so
  // they would never run again; remade, they start with the rebooted program as at creation.
  struct SPlace
  {
    float position[3];
    float radius;
  };
  std::vector<SPlace> places;
  for (const auto& r : m_dspInstances)
    places.push_back({{r->position[0], r->position[1], r->position[2]}, r->radius});
  CreateDSPInstances(static_cast<uint32_t>(places.size()));
  for (size_t i = 0; i < m_dspInstances.size() && i < places.size(); ++i)
  {
    std::memcpy(m_dspInstances[i]->position, places[i].position, sizeof(places[i].position));
    m_dspInstances[i]->radius = places[i].radius;
  }
}

double CKIMachine::SyncInstancesToTime(double target)
{
  for (const auto& record : m_dspInstances)
  {
    if (!(record->time < target))
      continue;
    const uint32_t run =
        record->instance->RunUntil(KISound_CyclesToReach(record->time, target, kKISoundDSPClockMHz));
    record->time += run / kKISoundDSPClockMHz;
  }
  return target;
}

double CKIMachine::SyncDevicesAndInstancesToTime(double target)
{
  const double reached = SyncDevicesToTime(target);
  SyncInstancesToTime(target);
  return reached;
}

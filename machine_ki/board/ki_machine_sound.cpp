// The machine's side of the sound board: the scheduler port it hands down, the construction
// order of the board and its DSP, and the program patch event.
#include "machine_ki/board/ki_machine.h"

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
  if (m_dspHooks.HasHookRoutine())
    return; // the scripts' hook routines place their own escapes
  KISound_ApplyPatterns(m_soundDsp.Core(), m_soundEscapes);
}

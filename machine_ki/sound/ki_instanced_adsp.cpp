// A separately allocated DSP instance: its events, command queue, halt and wake.
#include "machine_ki/sound/ki_instanced_adsp.h"

#include "base/log.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int32_t kLogWarning = 1;
constexpr double kPatchDelay = 100.0;       // microseconds from creation to the first patch
constexpr double kHaltDelay = 1000.0;       // microseconds from arming to halting
constexpr double kCommandRetry = 1.0;       // while the DSP has not taken the previous command
constexpr double kCommandSpacing = 0.5;     // between two commands the DSP takes at once

CInstancedADSP& Self(void* instance)
{
  return *static_cast<CInstancedADSP*>(instance);
}

// Runs the native routine, then cancels any pending or reached halt, so the program goes on
// running after this escape.
void Routine4(void* instance, CADSPCore& core)
{
  KISound_LoadI0(core);
  Self(instance).Wake();
}

// The counterpart of Routine4: after the native routine it starts the countdown to a halt, which
// Routine4 or Wake can still cancel.
void Routine5(void* instance, CADSPCore& core)
{
  KISound_LoadI1(core);
  Self(instance).ArmHalt();
}
} // namespace

struct SKIInstanceEvents
{
  static void Command(void* instance, uint64_t, double time) { Self(instance).OnCommandEvent(time); }
  static void Patch(void* instance, uint64_t, double) { Self(instance).PatchProgram(); }
  static void Halt(void* instance, uint64_t, double) { Self(instance).OnHaltEvent(); }
};

void CInstancedADSP::Init(const SKISoundSchedulerPort& port, uint32_t mainSampleEventId, const uint8_t* rom,
                          size_t romSize, std::span<const uint8_t> snapshot)
{
  m_port = port;
  // The board registers the sample and interrupt-line events first, then come command, patch and
  // halt. EventIds lists the ids in this order and the destructor relies on it.
  m_board.Init(port, &m_dsp, rom, romSize);
  m_board.SetInstanceMode(mainSampleEventId);
  m_commandEventId = port.registerHandler(port.user, SKIInstanceEvents::Command, this);
  m_dsp.InitSoundDSP(port, kKISoundDSPClockMHz, SKIInstanceEvents::Patch, this);
  m_haltEventId = port.registerHandler(port.user, SKIInstanceEvents::Halt, this);
  m_initialised = true;
  // The hook is set after InitSoundDSP, so the reset done there doesn't reach it and the halt is
  // armed by hand below. ArmHalt needs m_haltEventId, so it can't come any earlier.
  m_dsp.SetRegisterResetHook([](void* instance) { Self(instance).ArmHalt(); }, this);
  ArmHalt(); // the end of the init's register reset

  m_escapes.routines[0] = KISound_Routine0;
  m_escapes.routines[1] = KISound_Routine1;
  m_escapes.routines[2] = KISound_Routine2;
  m_escapes.routines[3] = KISound_Routine3;
  m_escapes.routines[4] = Routine4;
  m_escapes.routines[5] = Routine5;
  m_escapes.user = this;
  m_board.SetEscapeHost(&m_escapes);
  m_board.InstallDSPHandlers();

  // The snapshot overwrites the run flags too (normally with 0); the armed halt stays scheduled.
  SADSPState& s = m_dsp.State();
  // Copying at most the size of each record keeps a snapshot of another length from writing past
  // it. The state comes first and whatever follows goes to the board block.
  const size_t stateBytes = std::min(snapshot.size(), sizeof(SADSPState));
  std::memset(&s, 0, sizeof s);
  std::memcpy(&s, snapshot.data(), stateBytes);
  SKISoundBoardBlock& block = m_board.Block();
  block = SKISoundBoardBlock{};
  if (snapshot.size() > sizeof(SADSPState))
    std::memcpy(&block, snapshot.data() + sizeof(SADSPState),
                std::min(snapshot.size() - sizeof(SADSPState), sizeof(SKISoundBoardBlock)));
  // This hands the restored ROM window to the DSP. It works because InstallDSPHandlers has already
  // made the board the owner's context, and ApplyBlock does nothing without that.
  m_board.ApplyBlock();

  const uint32_t patch = m_dsp.PatchEventId();
  port.removeEvents(port.user, patch);
  port.insertEvent(port.user, patch, 0, port.now(port.user) + kPatchDelay);
  // This has to follow the block copy, since the timer settings come from there.
  m_board.StartRestoredTimer();
}

CInstancedADSP::~CInstancedADSP()
{
  if (!m_initialised)
    return;
  // Last registered first, so ids are handed out again in the same order in every process.
  const std::vector<uint32_t> ids = EventIds();
  for (auto it = ids.rbegin(); it != ids.rend(); ++it)
    m_port.releaseEventId(m_port.user, *it);
}

std::vector<uint32_t> CInstancedADSP::EventIds() const
{
  return {m_board.SampleEventId(), m_board.IrqClearEventId(), m_commandEventId, m_dsp.PatchEventId(),
          m_haltEventId};
}

// A halted instance reports all the cycles as used, so its time keeps pace although no instruction
// runs.
uint32_t CInstancedADSP::RunUntil(uint32_t cycles)
{
  if (Halted())
    return cycles;
  return m_dsp.RunSoundDSPUntil(cycles);
}

void CInstancedADSP::QueueCommand(uint8_t byte)
{
  if (m_queue.size() >= kKIInstanceQueueLimit)
  {
    // The count goes up with each lost byte, but just the first one logs.
    if (m_dropped++ == 0)
      Log_Printf(kLogWarning, "DSP instance command queue full: commands dropped\n");
    return;
  }
  m_queue.push_back(byte);
  // One pending command event at a time: a waiting retry is brought forward to now.
  m_port.removeEvents(m_port.user, m_commandEventId);
  m_port.insertEvent(m_port.user, m_commandEventId, 0, m_port.now(m_port.user));
}

// Arming again while a halt is pending or reached changes nothing, so repeated calls can't push
// the halt further away.
void CInstancedADSP::ArmHalt()
{
  uint32_t& flags = m_dsp.State().runFlags;
  if (flags & (kKIInstanceRunHaltPending | kKIInstanceRunHalted))
    return;
  flags |= kKIInstanceRunHaltPending;
  m_port.removeEvents(m_port.user, m_haltEventId);
  m_port.insertEvent(m_port.user, m_haltEventId, 0, m_port.now(m_port.user) + kHaltDelay);
}

void CInstancedADSP::Wake()
{
  uint32_t& flags = m_dsp.State().runFlags;
  if (!(flags & (kKIInstanceRunHaltPending | kKIInstanceRunHalted)))
    return;
  flags &= ~(kKIInstanceRunHaltPending | kKIInstanceRunHalted);
  m_port.removeEvents(m_port.user, m_haltEventId);
}

void CInstancedADSP::PatchProgram()
{
  KISound_ApplyPatterns(m_dsp.Core(), m_escapes);
  // If the snapshot cleared the run flags, this arms a new halt and removes the one scheduled by
  // Init. With the patch at 100 microseconds, the halt then comes at 1100.
  ArmHalt();
}

void CInstancedADSP::OnHaltEvent()
{
  uint32_t& flags = m_dsp.State().runFlags;
  flags = (flags & ~(kKIInstanceRunHaltPending | kKIInstanceRunHalted)) | kKIInstanceRunHalted;
}

// Passes at most one byte to the board and schedules itself again while bytes remain.
void CInstancedADSP::OnCommandEvent(double time)
{
  if (m_queue.empty())
    return;
  if (Halted())
  {
    // Wake has to come first, because ArmHalt returns at once while the halted flag is set.
    // Together they give the DSP a full 1000 microseconds to read the command before it halts
    // again.
    Wake();
    ArmHalt();
  }
  // The latch holds one command, so writing now would overwrite a byte the DSP hasn't read. The
  // byte stays at the front of the queue for the retry.
  if (!m_board.CommandTaken())
  {
    m_port.removeEvents(m_port.user, m_commandEventId);
    m_port.insertEvent(m_port.user, m_commandEventId, 0, time + kCommandRetry);
    return;
  }
  const uint16_t byte = m_queue.front();
  m_queue.erase(m_queue.begin());
  m_board.WriteCommandLatch(byte);
  if (!m_queue.empty())
  {
    m_port.removeEvents(m_port.user, m_commandEventId);
    m_port.insertEvent(m_port.user, m_commandEventId, 0, time + kCommandSpacing);
  }
}

// CKISoundDSP: the KI sound board's ADSP-2105 around the shared core: its state, the handler
// tables the board fills, the run loop with DO-loop ends, the interrupt controller, the reset
// values and the way its time keeps in step with the machine's scheduler.
//
// Deliberate deviations from the chip:
// - Interrupts are taken only at the start of a slice and at the few calls that can change the
//   answer (IMASK or ICNTL writes, returns from interrupt, the transmit pulse), never between two
//   instructions of a slice.
// - A masked request of higher priority blocks every lower one in the same check.
// - A PC from 0x2000 up fetches the no-operation word and keeps counting upward.
// - The timer never counts, so its request is never raised here.
// - It has no halted state: the program's own wait loops spin (only the core's recognised
//   busy-wait ends a slice early).
#pragma once

#include "machine_ki/dsp/adsp_core.h"
#include "machine_ki/sound/ki_sound_port.h"

#include <memory>

inline constexpr double kKISoundDSPClockMHz = 10.0;

/// Cycles that bring a DSP at `time` up to `target` (microseconds) at `clockMHz`: rounded to the
/// nearest cycle, at least one so that time moves, saturated to the slice counter's range.
uint32_t KISound_CyclesToReach(double time, double target, double clockMHz);

class CKISoundDSP
{
public:
  CKISoundDSP();
  CKISoundDSP(const CKISoundDSP&) = delete;
  CKISoundDSP& operator=(const CKISoundDSP&) = delete;

  /// Once, when the machine is built: clears the whole state, sets the clock, registers the
  /// program patch event (`patch` may be null for an inert one) and keeps its id, empties the
  /// handler tables and the owner, then resets the registers.
  void InitSoundDSP(const SKISoundSchedulerPort& port, double clockMHz, PFN_KISoundEvent patch, void* patchUser);
  /// Machine reset: memory, register banks, ICNTL, PX, the DAG registers and the slice fields are
  /// cleared; then the register reset.
  void ResetSoundDSP();
  /// The reset values of every reset and reboot; memory, ICNTL and the stack contents stay. Ends
  /// with the register-reset hook when one is set.
  void ResetSoundDSPRegisters();
  /// A step run at the end of every register reset (a DSP instance arms its halt there).
  void SetRegisterResetHook(void (*hook)(void* user), void* user)
  {
    m_resetHook = hook;
    m_resetHookUser = user;
  }
  /// Takes at most one interrupt: the first requested source in priority order, if unmasked.
  void CheckSoundDSPInterrupts();
  /// Runs one slice of at least `cycles` cycles; returns the cycles that count for DSP time.
  uint32_t RunSoundDSPUntil(uint32_t cycles);
  /// Brings `*time` (microseconds) up to `target` by running a slice; returns the new time.
  double RunToTime(double* time, double target);
  /// The scheduler's change listener step while no CPU slice runs: ends the running slice after
  /// the instruction in progress, remembering where it was cut.
  void CutSlice();
  /// The time inside the running slice, or `time` when no slice runs.
  double CurrentTime(double time) const;
  bool IsRunning() const { return m_state->cycleTarget != 0; }

  SADSPState& State() { return *m_state; }
  const SADSPState& State() const { return *m_state; }
  CADSPCore& Core() { return m_core; }
  /// The owner record the board fills (context, ROM, window, handlers, hooks).
  SADSPOwner& Owner() { return m_owner; }
  ADSPReadHandler* ReadHandlers() { return m_readHandlers.get(); }
  ADSPWriteHandler* WriteHandlers() { return m_writeHandlers.get(); }
  uint32_t PatchEventId() const { return m_patchEventId; }

private:
  uint32_t Fetch(uint32_t address) const;
  void EndOfLoop(uint32_t address);
  void PopLoop();

  std::unique_ptr<SADSPState> m_state;
  std::unique_ptr<ADSPReadHandler[]> m_readHandlers;
  std::unique_ptr<ADSPWriteHandler[]> m_writeHandlers;
  SADSPOwner m_owner{};
  CADSPCore m_core;
  uint32_t m_patchEventId = 0;
  void (*m_resetHook)(void* user) = nullptr;
  void* m_resetHookUser = nullptr;
};

// CInstancedADSP: a separately allocated ADSP-2105 with a sound board of its own, started from a
// snapshot of the embedded DSP and its board so it runs the same program from the same state. It
// takes commands from a queue, halts itself when its program idles and wakes when commands come.
//
// Deliberate deviations from the embedded DSP and board:
// - It has a halted state (run flags bit 1): a halted instance runs no cycles and plays zeros.
// - Its sample events keep to the main board's pending sample event.
// - The reset line is never driven; only a boot-force write reboots it, and that arms a halt.
// - It has all six native routines and never runs script hooks.
// - The command queue holds at most 256 bytes; later bytes are dropped with one warning, so a
//   program that never reads its latch cannot grow it without bound.
#pragma once

#include "machine_ki/sound/ki_sound_board.h"

#include <cstdint>
#include <span>
#include <vector>

inline constexpr uint32_t kKIInstanceRunHaltPending = 1u << 0;
inline constexpr uint32_t kKIInstanceRunHalted = 1u << 1;
inline constexpr size_t kKIInstanceQueueLimit = 256;
/// Bytes of an instance snapshot: the DSP state, then the board block.
inline constexpr size_t kKIInstanceSnapshotBytes = sizeof(SADSPState) + sizeof(SKISoundBoardBlock);

class CInstancedADSP
{
public:
  CInstancedADSP() = default;
  /// Releases the five event ids, last registered first.
  ~CInstancedADSP();
  CInstancedADSP(const CInstancedADSP&) = delete;
  CInstancedADSP& operator=(const CInstancedADSP&) = delete;

  /// Right after allocation: registers its five events (sample, interrupt-line clear, command,
  /// program patch, halt), copies `snapshot` (a shorter one leaves the rest zero) and schedules its
  /// patch and, when the restored timer is on, its first sample event.
  void Init(const SKISoundSchedulerPort& port, uint32_t mainSampleEventId, const uint8_t* rom, size_t romSize,
            std::span<const uint8_t> snapshot);

  /// Runs `cycles` cycles, or none when halted; returns the cycles that count for its time.
  uint32_t RunUntil(uint32_t cycles);
  void QueueCommand(uint8_t byte);
  void ArmHalt();
  void Wake();
  void PatchProgram();

  CKISoundDSP& Dsp() { return m_dsp; }
  CKISoundBoard& Board() { return m_board; }
  bool Halted() const { return (m_dsp.State().runFlags & kKIInstanceRunHalted) != 0; }
  size_t QueuedCommands() const { return m_queue.size(); }
  uint32_t DroppedCommands() const { return m_dropped; }
  /// Its event ids in registration order: sample, interrupt-line clear, command, patch, halt.
  std::vector<uint32_t> EventIds() const;

  // Scheduler event handlers.
  void OnCommandEvent(double time);
  void OnHaltEvent();

private:

  SKISoundSchedulerPort m_port{};
  CKISoundDSP m_dsp;
  CKISoundBoard m_board;
  SKISoundEscapeHost m_escapes;
  std::vector<uint16_t> m_queue;
  uint32_t m_commandEventId = 0;
  uint32_t m_haltEventId = 0;
  uint32_t m_dropped = 0;
  bool m_initialised = false;
};

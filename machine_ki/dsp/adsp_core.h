// The ADSP-2105 core shared by every owner: the DSP on the KI sound board and each separately
// allocated DSP instance. The owner keeps the SADSPState and supplies what differs between boards
// through SADSPOwner; the instruction set is the same for all.
//
// Deliberate deviations from the real chip (sound programs depend on some of them; keep them):
// - The multiplier accumulator is 64 bits wide with no 40-bit wrap; MR2 reads bits 32-47.
// - A stack overflow drops the push; an empty pop returns the stale bottom entry. No stack
//   condition ever interrupts.
// - SSTAT, RX0, RX1 and register code 14 ignore writes with a warning; TX0 ignores them silently.
//   Group 3 codes 8-15 read 0 with a warning.
// - IFC cannot reach request bit 5.
// - Classes the core leaves out (most of the control group, the dual-read multifunction class and
//   a few others) are no-ops that log; there is no trap. One busy-wait of the KI sound program is
//   recognised by its words and ends the current run early.
// - A loaded state keeps its masks and bases exactly as stored; nothing recomputes them.
//
// Values from outside (save states, netplay, scripts, guest programs) may hold anything: every
// memory address is cut to 14 bits before it reaches memory or a handler table, and a stack depth
// outside its range is clamped before use.
#pragma once

#include "machine_ki/dsp/adsp_state.h"

#include <cstddef>
#include <cstdint>

class CADSPCore;

inline constexpr uint32_t kADSPHandlerEntries = 0x4000; ///< one per DM address

/// DM read handler: (owner context, DM address 0-0x3FFF) -> 16-bit value.
using ADSPReadHandler = uint16_t (*)(void* context, uint32_t address);
/// DM write handler: (owner context, DM address 0-0x3FFF, value).
using ADSPWriteHandler = void (*)(void* context, uint32_t address, uint16_t value);
/// Owner hook without arguments beyond the context (interrupt check, sample-timer recompute).
using ADSPOwnerHook = void (*)(void* context);
/// Handler of the escape class (top byte 0x01): gets the core and the whole instruction word.
using ADSPEscapeHandler = void (*)(void* context, CADSPCore& core, uint32_t word);

/// What an owner supplies to its core. Plain record; the owner keeps it alive while the core runs.
/// Every pointer may be null: a missing table entry reads 0 and drops writes, a missing hook does
/// nothing, missing ROM data reads as zero bytes.
struct SADSPOwner
{
  void* context;                         ///< handed back to every handler and hook
  const uint8_t* romData;                ///< the sound ROM
  size_t romSize;                        ///< bytes in romData; reads past it give byte 0
  uint32_t romWindowOffset;              ///< byte offset of the 4 KB window at DM 0x2000
  const ADSPReadHandler* readHandlers;   ///< kADSPHandlerEntries entries, or null
  const ADSPWriteHandler* writeHandlers; ///< kADSPHandlerEntries entries, or null
  ADSPOwnerHook checkInterrupts;         ///< after IMASK or ICNTL writes and returns from interrupt
  ADSPOwnerHook recomputeSampleTimer;    ///< after a TX1 write
  ADSPEscapeHandler escape;              ///< the escape class
};

/// One DSP core over an owner's state. Runs on the machine's thread; nothing in it is locked.
class CADSPCore
{
public:
  /// Binds the core to a state and an owner; both outlive the core (or the next Attach).
  void Attach(SADSPState* state, const SADSPOwner* owner);

  SADSPState& State() { return *m_state; }
  const SADSPOwner& Owner() const { return *m_owner; }

  // Memory maps. Addresses are cut to 14 bits; PM words are 24 bits.
  uint16_t ReadDataMemory(uint32_t address) const;
  void WriteDataMemory(uint32_t address, uint16_t value);
  uint32_t ReadProgramMemory(uint32_t address) const;
  void WriteProgramMemory(uint32_t address, uint32_t word);

  /// Register by group (0-3) and code (0-15); see the register groups of the chip manual.
  /// Group 0 and 3 values are 16 bits; groups 1 and 2 give the stored 32-bit field.
  uint32_t ReadRegister(uint32_t group, uint32_t code);
  void WriteRegister(uint32_t group, uint32_t code, uint32_t value);

  /// MSTAT write with the bank swap when bit 0 changes. Every path that sets MSTAT uses this.
  void WriteMstat(uint32_t value);
  void SwapRegisterBanks();

  /// Circular post-modify of DAG register k (0-7) by modifier j (0-7, same DAG as k).
  void PostModifyAddress(uint32_t k, uint32_t j);
  /// The DM address a DAG access through register k (0-7) uses: bit-reversed for DAG1 when
  /// MSTAT asks for it.
  uint32_t DagAddress(uint32_t k) const;

  // Hardware stacks with the chip's full and empty rules.
  void PushPC(uint32_t value);
  uint32_t PopPC();
  void PushCount(uint32_t value);
  uint32_t PopCount();
  bool PushLoop(uint32_t value);
  uint64_t PopStatus();

  /// Runs one instruction word through the class handler of its top byte. The caller has already
  /// moved the PC past the word.
  void DispatchInstruction(uint32_t word);
  /// Condition code 0-15 on ASTAT; code 14 (NOT CE) counts CNTR down and may pop the count stack.
  bool EvaluateCondition(uint32_t code);

  /// Logs a class the core leaves out: the first time at each PC, counting the rest silently, so
  /// a program spinning over one such word does not flood the log.
  void LogUnimplemented(uint32_t word);
  /// Logs a left-out ALU (kind 0) or shifter (kind 1) function the first time it runs.
  void LogUnimplementedFunction(uint32_t kind, const char* format, uint32_t function);
  /// Executions of left-out classes that were counted but not logged.
  uint64_t UnloggedUnimplemented() const { return m_unloggedUnimplemented; }

private:
  SADSPState* m_state = nullptr;
  const SADSPOwner* m_owner = nullptr;
  uint64_t m_unloggedUnimplemented = 0;
  uint64_t m_unimplementedSeen[kADSPHandlerEntries / 64] = {}; ///< one bit per PC
  uint32_t m_unimplementedFunctions[2] = {};                   ///< one bit per ALU / shifter function code
};

/// Mask of a circular buffer of length l: 0x3FFF for 0 and 1, else 0x3FFF XOR (P - 1) with P
/// the smallest power of two at or above l.
uint32_t ADSP_CircularMask(uint32_t length);
/// 14-bit bit reversal of a DAG index (bit 0 becomes bit 13).
uint32_t ADSP_BitReverse14(uint32_t index);

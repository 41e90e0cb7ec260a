// Instruction class handlers of the DSP core, one per row of the dispatch table (top byte of the
// 24-bit word). Field positions follow the ADSP-2100 family instruction encoding.
#pragma once

#include "machine_ki/dsp/adsp_core.h"

#include <cstring>

using ADSPHandler = void (*)(CADSPCore& core, uint32_t word);

/// The 256 class handlers indexed by bits 23-16 of the word.
extern const ADSPHandler kADSPDispatch[256];

namespace adsp
{
// 16-bit register slots of a bank by byte offset. MR0-MR2 are slots of the 64-bit MR, so they are
// reached through memcpy rather than through a uint16_t pointer into an int64_t.
inline uint16_t ReadSlot(const SADSPBank& bank, uint32_t offset)
{
  uint16_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&bank) + offset, sizeof v);
  return v;
}

inline void WriteSlot(SADSPBank& bank, uint32_t offset, uint16_t v)
{
  std::memcpy(reinterpret_cast<uint8_t*>(&bank) + offset, &v, sizeof v);
}

/// The one condition code with side effects (it counts CNTR down); every other code only reads ASTAT.
inline constexpr uint32_t kCodeNotCE = 14;

inline constexpr uint32_t kSlotMR0 = offsetof(SADSPBank, mr);
inline constexpr uint32_t kSlotMR1 = kSlotMR0 + 2;
inline constexpr uint32_t kSlotMR2 = kSlotMR0 + 4;
inline constexpr uint32_t kSlotSR0 = offsetof(SADSPBank, sr);
inline constexpr uint32_t kSlotSR1 = kSlotSR0 + 2;

// Operand fields of the computation units: X codes 0-7 (bits 10-8), Y codes 0-3 (bits 12-11).
// ALU and MAC X share codes 2-7; the shifter's X reads SI for codes 0 and 1.
// clang-format off
inline constexpr uint8_t kAluXSlots[8] = {
    offsetof(SADSPBank, ax0), offsetof(SADSPBank, ax1), offsetof(SADSPBank, ar),
    kSlotMR0, kSlotMR1, kSlotMR2, kSlotSR0, kSlotSR1};
inline constexpr uint8_t kMacXSlots[8] = {
    offsetof(SADSPBank, mx0), offsetof(SADSPBank, mx1), offsetof(SADSPBank, ar),
    kSlotMR0, kSlotMR1, kSlotMR2, kSlotSR0, kSlotSR1};
inline constexpr uint8_t kShiftXSlots[8] = {
    offsetof(SADSPBank, si), offsetof(SADSPBank, si), offsetof(SADSPBank, ar),
    kSlotMR0, kSlotMR1, kSlotMR2, kSlotSR0, kSlotSR1};
inline constexpr uint8_t kAluYSlots[3] = {offsetof(SADSPBank, ay0), offsetof(SADSPBank, ay1), offsetof(SADSPBank, af)};
inline constexpr uint8_t kMacYSlots[3] = {offsetof(SADSPBank, my0), offsetof(SADSPBank, my1), offsetof(SADSPBank, mf)};
// clang-format on

inline uint16_t ReadX(const SADSPBank& bank, const uint8_t (&slots)[8], uint32_t word)
{
  return ReadSlot(bank, slots[(word >> 8) & 7]);
}

/// Y code 3 is the constant 0.
inline uint16_t ReadY(const SADSPBank& bank, const uint8_t (&slots)[3], uint32_t word)
{
  const uint32_t code = (word >> 11) & 3;
  return code == 3 ? 0 : ReadSlot(bank, slots[code]);
}

/// The ALU function AMF - 16 of the word into AR (toAF false) or AF.
void ExecuteAluFunction(CADSPCore& core, uint32_t word, bool toAF);
/// The MAC function AMF of the word into MR (toMF false) or MF.
void ExecuteMacFunction(CADSPCore& core, uint32_t word, bool toMF);

/// The shift function SF (bits 14-11) of the word by `amount` (-128 to 127); `immediate` for the
/// shift-immediate class, where the exponent functions do nothing.
void ExecuteShiftFunction(CADSPCore& core, uint32_t word, int32_t amount, bool immediate);

/// DM access through DAG1 (dag2 false) or DAG2 with I in bits 3-2 and M in bits 1-0 of the word:
/// the access at the (possibly bit-reversed) address, then the post-modify.
uint16_t ReadThroughDag(CADSPCore& core, bool dag2, uint32_t word);
void WriteThroughDag(CADSPCore& core, bool dag2, uint32_t word, uint16_t value);

void Op_Nop(CADSPCore& core, uint32_t word);
void Op_Escape(CADSPCore& core, uint32_t word);
void Op_Unimplemented(CADSPCore& core, uint32_t word);
// Program flow.
void Op_ReturnCond(CADSPCore& core, uint32_t word);
void Op_JumpCallIndirect(CADSPCore& core, uint32_t word);
void Op_ModeControl(CADSPCore& core, uint32_t word);
void Op_DoUntil(CADSPCore& core, uint32_t word);
void Op_JumpImmediate(CADSPCore& core, uint32_t word);
void Op_CallImmediate(CADSPCore& core, uint32_t word);
// Arithmetic.
void Op_ComputeCond(CADSPCore& core, uint32_t word);
void Op_SatMR(CADSPCore& core, uint32_t word);
void Op_Divs(CADSPCore& core, uint32_t word);
void Op_Divq(CADSPCore& core, uint32_t word);
// Shifter.
void Op_ShiftCond(CADSPCore& core, uint32_t word);
void Op_ShiftImmediate(CADSPCore& core, uint32_t word);
void Op_ShiftMove(CADSPCore& core, uint32_t word);
void Op_ShiftDag(CADSPCore& core, uint32_t word);
// Data moves and multifunction classes.
void Op_LoadData16(CADSPCore& core, uint32_t word);
void Op_LoadImmediate14(CADSPCore& core, uint32_t word);
void Op_MoveRegister(CADSPCore& core, uint32_t word);
void Op_LoadDirect(CADSPCore& core, uint32_t word);
void Op_StoreDirect(CADSPCore& core, uint32_t word);
void Op_StoreImmediateDag(CADSPCore& core, uint32_t word);
void Op_ModifyAddress(CADSPCore& core, uint32_t word);
void Op_ComputeMove(CADSPCore& core, uint32_t word);
void Op_ComputePMRead(CADSPCore& core, uint32_t word);
void Op_MacPMWrite(CADSPCore& core, uint32_t word);
void Op_ComputeDM(CADSPCore& core, uint32_t word);
} // namespace adsp

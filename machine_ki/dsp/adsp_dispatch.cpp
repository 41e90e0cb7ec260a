// Dispatch on the top byte, and the condition codes.
//
// Conditions 0-13 depend only on ASTAT, so a 16 x 256 table answers them with one load; code 14
// (NOT CE) has side effects on CNTR and the count stack and is computed; code 15 is always true.
#include "machine_ki/dsp/adsp_ops.h"

#include "base/log.h"

#include <array>

namespace
{
constexpr int32_t kLogError = 2;

// Codes 0-13 come in pairs, an even code and its complement in the next odd one. EvaluateCondition
// keeps code 14 away from the table, so here it merely falls into the default and fills its row
// with true.
constexpr bool ConditionHolds(uint32_t code, uint32_t astat)
{
  const bool az = astat & kAstatAZ, an = astat & kAstatAN, av = astat & kAstatAV;
  const bool ac = astat & kAstatAC, as = astat & kAstatAS, mv = astat & kAstatMV;
  switch (code)
  {
  case 0: return az;
  case 1: return !az;
  // AN != AV is the signed "less than" after a subtraction: when the result overflowed, its sign
  // bit is the wrong way round and AV corrects it. For 0x8000 - 1 the result is 0x7FFF, so AN is 0
  // and AV is 1; they differ, and -32768 correctly counts as less than 1. Codes 2 to 5 build
  // greater, less-or-equal, less and greater-or-equal from this test, with AZ added for the first
  // two.
  case 2: return !((an != av) || az);
  case 3: return (an != av) || az;
  case 4: return an != av;
  case 5: return an == av;
  case 6: return av;
  case 7: return !av;
  case 8: return ac;
  case 9: return !ac;
  case 10: return as;
  case 11: return !as;
  case 12: return mv;
  case 13: return !mv;
  default: return true; // 15; 14 never reaches the table
  }
}

// Evaluated at compile time, so the table is ready before any code runs and costs nothing at
// start-up.
constexpr std::array<bool, 16 * 256> MakeConditionTable()
{
  std::array<bool, 16 * 256> table{};
  for (uint32_t code = 0; code < 16; ++code)
    for (uint32_t astat = 0; astat < 256; ++astat)
      table[(code << 8) | astat] = ConditionHolds(code, astat);
  return table;
}

constexpr std::array<bool, 16 * 256> kConditions = MakeConditionTable();
} // namespace

void CADSPCore::DispatchInstruction(uint32_t word)
{
  // The mask keeps the index inside the 256 entries even when the word carries bits above its 24.
  // The entry is called without a null test, so every row of kADSPDispatch needs a handler, if
  // only Op_Nop or Op_Unimplemented. Word 0x181305, for example, gives 0x18 and runs
  // Op_JumpImmediate.
  kADSPDispatch[(word >> 16) & 0xFF](*this, word);
}

// Evaluate this once per instruction: with code 14 each call counts CNTR down, so a second look at
// the same condition would lose a loop pass.
bool CADSPCore::EvaluateCondition(uint32_t code)
{
  // Handlers may pass the whole instruction word, as the jumps and calls do, because the condition
  // sits in its low four bits: 0x181305 tests code 5 and 0x181364 tests code 4.
  code &= 15;
  if (code != adsp::kCodeNotCE) [[likely]]
    return kConditions[(code << 8) | (m_state->astat & 0xFF)];
  // A count already at zero is false at once and leaves both CNTR and the count stack alone.
  if (m_state->cntr == 0)
    return false;
  // With CNTR at 3, successive calls leave 2 (true), then 1 (true), then reach 0, which pops and
  // gives false. The mask matters for an oversized loaded count: 0x4001 drops to 0x4000, is cut to
  // 0 and ends the count here.
  m_state->cntr = (m_state->cntr - 1) & kADSPAddressMask;
  if (m_state->cntr != 0)
    return true;
  // The finished count is replaced by the one saved beneath it, so an enclosing loop goes on with
  // its own count.
  m_state->cntr = PopCount();
  return false;
}

// The key is the PC alone, not the word: a different left-out word met later at the same PC is
// only counted. Attach does not clear these bits, so they carry over to another state.
void CADSPCore::LogUnimplemented(uint32_t word)
{
  // The PC has already moved past the word, so the bit and the logged address both belong to the
  // location after it. Masking keeps the array index at 255 or below.
  const uint32_t pc = m_state->pc & kADSPAddressMask;
  uint64_t& seen = m_unimplementedSeen[pc / 64];
  // The one must be 64 bits wide, since the shift goes up to 63. PC 0x0133 is 307, which lands in
  // element 4, bit 51.
  const uint64_t bit = uint64_t{1} << (pc % 64);
  if (seen & bit)
  {
    ++m_unloggedUnimplemented;
    return;
  }
  seen |= bit;
  Log_Printf(kLogError, "ADSP unimplemented op at PC %08X: %08X (%i)\n", m_state->pc, word,
             static_cast<int>((word >> 16) & 0xFF));
}

// The format must take exactly one int, the function code. Repeats go into the same counter as the
// left-out classes, so UnloggedUnimplemented gives the sum of both.
void CADSPCore::LogUnimplementedFunction(uint32_t kind, const char* format, uint32_t function)
{
  // Both masks guard memory and shift: kind picks one of two words, and the function code is
  // reduced to 0-31 because a shift by 32 or more is undefined.
  uint32_t& seen = m_unimplementedFunctions[kind & 1];
  const uint32_t bit = 1u << (function & 31);
  if (seen & bit)
  {
    ++m_unloggedUnimplemented;
    return;
  }
  seen |= bit;
  Log_Printf(kLogError, format, static_cast<int>(function));
}

namespace adsp
{
void Op_Nop(CADSPCore&, uint32_t) {}

// The hook receives the core itself, so it can change registers, memory and the PC, which already
// points past this word. Without a hook the word does nothing and is not logged.
void Op_Escape(CADSPCore& core, uint32_t word)
{
  const SADSPOwner& owner = core.Owner();
  if (owner.escape)
    owner.escape(owner.context, core, word);
}

// Leaves the DSP state untouched, so execution carries on with the next word. No condition field
// is evaluated either, so CNTR does not count down here.
void Op_Unimplemented(CADSPCore& core, uint32_t word)
{
  core.LogUnimplemented(word);
}
} // namespace adsp

using namespace adsp;

// Rows the core does not implement yet use Op_Unimplemented.
// clang-format off
const ADSPHandler kADSPDispatch[256] = {
  /*0x00*/ Op_Nop,              Op_Escape,           Op_Unimplemented,    Op_Unimplemented,
  /*0x04*/ Op_Unimplemented,    Op_SatMR,            Op_Divs,             Op_Divq,
  /*0x08*/ Op_Unimplemented,    Op_ModifyAddress,    Op_ReturnCond,       Op_JumpCallIndirect,
  /*0x0C*/ Op_ModeControl,      Op_MoveRegister,     Op_ShiftCond,        Op_ShiftImmediate,
  /*0x10*/ Op_ShiftMove,        Op_Unimplemented,    Op_ShiftDag,         Op_ShiftDag,
  /*0x14*/ Op_DoUntil,          Op_DoUntil,          Op_DoUntil,          Op_DoUntil,
  /*0x18*/ Op_JumpImmediate,    Op_JumpImmediate,    Op_JumpImmediate,    Op_JumpImmediate,
  /*0x1C*/ Op_CallImmediate,    Op_CallImmediate,    Op_CallImmediate,    Op_CallImmediate,
  /*0x20*/ Op_ComputeCond,      Op_ComputeCond,      Op_ComputeCond,      Op_ComputeCond,
  /*0x24*/ Op_ComputeCond,      Op_ComputeCond,      Op_ComputeCond,      Op_ComputeCond,
  /*0x28*/ Op_ComputeMove,      Op_ComputeMove,      Op_ComputeMove,      Op_ComputeMove,
  /*0x2C*/ Op_ComputeMove,      Op_ComputeMove,      Op_ComputeMove,      Op_ComputeMove,
  /*0x30*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0x34*/ Op_LoadImmediate14,  Op_LoadImmediate14,  Op_LoadImmediate14,  Op_LoadImmediate14,
  /*0x38*/ Op_LoadImmediate14,  Op_LoadImmediate14,  Op_LoadImmediate14,  Op_LoadImmediate14,
  /*0x3C*/ Op_LoadImmediate14,  Op_LoadImmediate14,  Op_LoadImmediate14,  Op_LoadImmediate14,
  /*0x40*/ Op_LoadData16,       Op_LoadData16,       Op_LoadData16,       Op_LoadData16,
  /*0x44*/ Op_LoadData16,       Op_LoadData16,       Op_LoadData16,       Op_LoadData16,
  /*0x48*/ Op_LoadData16,       Op_LoadData16,       Op_LoadData16,       Op_LoadData16,
  /*0x4C*/ Op_LoadData16,       Op_LoadData16,       Op_LoadData16,       Op_LoadData16,
  /*0x50*/ Op_ComputePMRead,    Op_ComputePMRead,    Op_ComputePMRead,    Op_ComputePMRead,
  /*0x54*/ Op_ComputePMRead,    Op_ComputePMRead,    Op_ComputePMRead,    Op_ComputePMRead,
  /*0x58*/ Op_MacPMWrite,       Op_MacPMWrite,       Op_Unimplemented,    Op_Unimplemented,
  /*0x5C*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0x60*/ Op_ComputeDM,        Op_ComputeDM,        Op_ComputeDM,        Op_ComputeDM,
  /*0x64*/ Op_ComputeDM,        Op_ComputeDM,        Op_ComputeDM,        Op_ComputeDM,
  /*0x68*/ Op_ComputeDM,        Op_ComputeDM,        Op_ComputeDM,        Op_ComputeDM,
  /*0x6C*/ Op_ComputeDM,        Op_ComputeDM,        Op_ComputeDM,        Op_ComputeDM,
  /*0x70*/ Op_ComputeDM,        Op_ComputeDM,        Op_ComputeDM,        Op_ComputeDM,
  /*0x74*/ Op_ComputeDM,        Op_ComputeDM,        Op_ComputeDM,        Op_ComputeDM,
  /*0x78*/ Op_ComputeDM,        Op_ComputeDM,        Op_ComputeDM,        Op_ComputeDM,
  /*0x7C*/ Op_ComputeDM,        Op_ComputeDM,        Op_ComputeDM,        Op_ComputeDM,
  /*0x80*/ Op_LoadDirect,       Op_LoadDirect,       Op_LoadDirect,       Op_LoadDirect,
  /*0x84*/ Op_LoadDirect,       Op_LoadDirect,       Op_LoadDirect,       Op_LoadDirect,
  /*0x88*/ Op_LoadDirect,       Op_LoadDirect,       Op_LoadDirect,       Op_LoadDirect,
  /*0x8C*/ Op_LoadDirect,       Op_LoadDirect,       Op_LoadDirect,       Op_LoadDirect,
  /*0x90*/ Op_StoreDirect,      Op_StoreDirect,      Op_StoreDirect,      Op_StoreDirect,
  /*0x94*/ Op_StoreDirect,      Op_StoreDirect,      Op_StoreDirect,      Op_StoreDirect,
  /*0x98*/ Op_StoreDirect,      Op_StoreDirect,      Op_StoreDirect,      Op_StoreDirect,
  /*0x9C*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0xA0*/ Op_StoreImmediateDag, Op_StoreImmediateDag, Op_StoreImmediateDag, Op_StoreImmediateDag,
  /*0xA4*/ Op_StoreImmediateDag, Op_StoreImmediateDag, Op_StoreImmediateDag, Op_StoreImmediateDag,
  /*0xA8*/ Op_StoreImmediateDag, Op_StoreImmediateDag, Op_StoreImmediateDag, Op_StoreImmediateDag,
  /*0xAC*/ Op_StoreImmediateDag, Op_StoreImmediateDag, Op_StoreImmediateDag, Op_StoreImmediateDag,
  /*0xB0*/ Op_StoreImmediateDag, Op_StoreImmediateDag, Op_StoreImmediateDag, Op_StoreImmediateDag,
  /*0xB4*/ Op_StoreImmediateDag, Op_StoreImmediateDag, Op_StoreImmediateDag, Op_StoreImmediateDag,
  /*0xB8*/ Op_StoreImmediateDag, Op_StoreImmediateDag, Op_StoreImmediateDag, Op_StoreImmediateDag,
  /*0xBC*/ Op_StoreImmediateDag, Op_StoreImmediateDag, Op_StoreImmediateDag, Op_StoreImmediateDag,
  /*0xC0*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0xC4*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0xC8*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0xCC*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0xD0*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0xD4*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0xD8*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0xDC*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0xE0*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0xE4*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0xE8*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0xEC*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0xF0*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0xF4*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0xF8*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
  /*0xFC*/ Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,    Op_Unimplemented,
};
// clang-format on

// Data moves: immediate loads, register moves, DM loads and stores at an immediate address, DAG
// stores of immediates, modify-address, and the multifunction classes that pair an ALU or MAC
// operation with a move or a memory access.
//
// Order of effects in a multifunction instruction: a store reads its register before the
// operation runs, a load writes its register after it, so the operation always sees the old
// register values and a loaded value wins over a result in the same register.
#include "machine_ki/dsp/adsp_ops.h"

namespace
{
constexpr uint32_t kWriteBit = 1u << 19;  // 0x60-0x7F: the data-memory write direction
constexpr uint32_t kDag2Bit = 1u << 20;   // 0x60-0x7F: DAG2 instead of DAG1
constexpr uint32_t kModifyDag2 = 1u << 4; // 0x09

uint32_t DagIndex(bool dag2, uint32_t word)
{
  return (dag2 ? 4 : 0) + ((word >> 2) & 3);
}

uint32_t ModifierIndex(bool dag2, uint32_t word)
{
  return (dag2 ? 4 : 0) + (word & 3);
}

uint32_t DataRegister(uint32_t word)
{
  return (word >> 4) & 15;
}

void RunOperation(CADSPCore& core, uint32_t word)
{
  const bool secondResult = word & (1u << 18);
  if (word & (1u << 17))
    adsp::ExecuteAluFunction(core, word, secondResult);
  else
    adsp::ExecuteMacFunction(core, word, secondResult);
}
} // namespace

namespace adsp
{
uint16_t ReadThroughDag(CADSPCore& core, bool dag2, uint32_t word)
{
  const uint32_t k = DagIndex(dag2, word);
  const uint16_t value = core.ReadDataMemory(core.DagAddress(k));
  core.PostModifyAddress(k, ModifierIndex(dag2, word));
  return value;
}

void WriteThroughDag(CADSPCore& core, bool dag2, uint32_t word, uint16_t value)
{
  const uint32_t k = DagIndex(dag2, word);
  core.WriteDataMemory(core.DagAddress(k), value);
  core.PostModifyAddress(k, ModifierIndex(dag2, word));
}

void Op_LoadData16(CADSPCore& core, uint32_t word)
{
  core.WriteRegister(0, word & 15, (word >> 4) & 0xFFFF);
}

void Op_LoadImmediate14(CADSPCore& core, uint32_t word)
{
  // Group 3 takes the value sign-extended from 14 bits; the write rules then cut it to size.
  const uint32_t value = (word >> 4) & kADSPAddressMask;
  const uint32_t extended = (value ^ 0x2000) - 0x2000;
  core.WriteRegister((word >> 18) & 3, word & 15, extended);
}

void Op_MoveRegister(CADSPCore& core, uint32_t word)
{
  const uint32_t value = core.ReadRegister((word >> 8) & 3, word & 15);
  core.WriteRegister((word >> 10) & 3, (word >> 4) & 15, value & 0xFFFF);
}

void Op_LoadDirect(CADSPCore& core, uint32_t word)
{
  core.WriteRegister((word >> 18) & 3, word & 15, core.ReadDataMemory((word >> 4) & kADSPAddressMask));
}

void Op_StoreDirect(CADSPCore& core, uint32_t word)
{
  const uint32_t value = core.ReadRegister((word >> 18) & 3, word & 15);
  core.WriteDataMemory((word >> 4) & kADSPAddressMask, static_cast<uint16_t>(value));
}

void Op_StoreImmediateDag(CADSPCore& core, uint32_t word)
{
  WriteThroughDag(core, word & (1u << 20), word, static_cast<uint16_t>(word >> 4));
}

void Op_ModifyAddress(CADSPCore& core, uint32_t word)
{
  const bool dag2 = word & kModifyDag2;
  core.PostModifyAddress(DagIndex(dag2, word), ModifierIndex(dag2, word));
}

void Op_ComputeMove(CADSPCore& core, uint32_t word)
{
  const uint32_t value = core.ReadRegister(0, word & 15);
  RunOperation(core, word);
  core.WriteRegister(0, DataRegister(word), value);
}

void Op_ComputePMRead(CADSPCore& core, uint32_t word)
{
  RunOperation(core, word);
  SADSPState& s = core.State();
  const uint32_t k = DagIndex(true, word);
  const uint32_t pmWord = core.ReadProgramMemory(s.dag[k].i);
  s.px = pmWord & 0xFF;
  core.PostModifyAddress(k, ModifierIndex(true, word));
  core.WriteRegister(0, DataRegister(word), pmWord >> 8);
}

void Op_MacPMWrite(CADSPCore& core, uint32_t word)
{
  SADSPState& s = core.State();
  const uint32_t k = DagIndex(true, word);
  const uint32_t value = core.ReadRegister(0, DataRegister(word)) & 0xFFFF;
  core.WriteProgramMemory(s.dag[k].i, (value << 8) | (s.px & 0xFF));
  core.PostModifyAddress(k, ModifierIndex(true, word));
  ExecuteMacFunction(core, word, false);
}

void Op_ComputeDM(CADSPCore& core, uint32_t word)
{
  const bool dag2 = word & kDag2Bit;
  if (word & kWriteBit)
  {
    WriteThroughDag(core, dag2, word, static_cast<uint16_t>(core.ReadRegister(0, DataRegister(word))));
    RunOperation(core, word);
    return;
  }
  RunOperation(core, word);
  core.WriteRegister(0, DataRegister(word), ReadThroughDag(core, dag2, word));
}
} // namespace adsp

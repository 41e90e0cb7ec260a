// Player input: the host's per-player records become the board's active-low input words.
#include "machine_ki/board/ki_machine.h"

#include <algorithm>

namespace
{
// System-word bit n of the first player clears these bits of input A, input B and status.
struct SSystemBit
{
  uint64_t inputA;
  uint64_t inputB;
  uint64_t status;
};
constexpr SSystemBit kSystemBits[9] = {
    {0x2000, 0, 0}, {0x4000, 0, 0}, {0, 0x4000, 0}, {0x8000, 0x8000, 0}, {0, 0x2000, 0},
    {0, 0x1000, 0}, {0, 0, 0x8},    {0, 0, 0x4},    {0x1000, 0, 0},
};

uint64_t PressedBoardBits(uint32_t buttons)
{
  uint64_t bits = 0;
  for (uint32_t e = 0; e < 12; ++e)
    if (buttons & (1u << e))
      bits |= KI_ButtonBoardBit(e);
  return bits;
}
} // namespace

void CKIMachine::SetInput(const SMachineInput* records, uint32_t count)
{
  std::lock_guard<CRankedRecursiveMutex> lock(m_machineLock);
  count = records ? std::min(count, kMachineInputMaxRecords) : 0;
  std::copy(records, records + count, m_inputs);
  m_inputCount = count;
  m_inputA = ~0ull;
  m_inputB = ~0ull;
  m_status |= ~uint64_t{0x2}; // every bit but the handshake, which keeps its value
  m_upperSystem[0] = count >= 1 ? records[0].systemButtons >> 9 : 0;
  m_upperSystem[1] = count >= 2 ? records[1].systemButtons >> 9 : 0;
  if (count >= 1)
    m_inputA &= ~PressedBoardBits(records[0].buttons);
  if (count >= 2)
    m_inputB &= ~PressedBoardBits(records[1].buttons);
  if (count < 1)
    return;
  for (uint32_t n = 0; n < 9; ++n)
  {
    if (!(records[0].systemButtons & (1u << n)))
      continue;
    m_inputA &= ~kSystemBits[n].inputA;
    m_inputB &= ~kSystemBits[n].inputB;
    m_status &= ~kSystemBits[n].status;
  }
}

uint32_t CKIMachine::MapMenuInput(uint32_t buttons)
{
  static constexpr uint32_t kMap[][2] = {{0x1, 0x80}, {0x2, 0x10}, {0x4, 0x20}, {0x8, 0x100},
                                         {0x20, 0x1}, {0x40, 0x2}, {0x80, 0x4}, {0x100, 0x8}};
  uint32_t menu = 0;
  for (const auto& m : kMap)
    if (buttons & m[0])
      menu |= m[1];
  return menu;
}

// The DSP's program and data memory maps and its data address generators.
//
// External RAM is 2,048 24-bit words that both spaces see: PM 0x0400-0x1FFF as whole words and
// DM 0x0000-0x1FFF as their upper 16 bits, each repeating every 2 K because the board decodes only
// 11 address lines. DM 0x2000-0x2FFF reads a 4 KB window of the sound ROM with the data bus's
// upper byte pulled high; the board's registers sit behind the owner's handler tables.
#include "machine_ki/dsp/adsp_core.h"

#include <array>

namespace
{
constexpr uint32_t kExternalMask = kADSPExternalWords - 1;
constexpr uint32_t kWordMask = 0xFFFFFF;
constexpr uint32_t kRomWindowStart = 0x2000;
constexpr uint32_t kRomWindowEnd = 0x3000;
constexpr uint32_t kInternalDMStart = 0x3800;
constexpr uint32_t kInternalDMEnd = kInternalDMStart + kADSPInternalDMWords;
constexpr uint32_t kExternalEnd = 0x2000;

constexpr std::array<uint8_t, 256> MakeByteReversals()
{
  std::array<uint8_t, 256> table{};
  for (uint32_t v = 0; v < 256; ++v)
  {
    uint32_t r = 0;
    for (uint32_t bit = 0; bit < 8; ++bit)
      r |= ((v >> bit) & 1) << (7 - bit);
    table[v] = static_cast<uint8_t>(r);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kByteReversals = MakeByteReversals();

bool IsInternalDM(uint32_t address)
{
  return address >= kInternalDMStart && address < kInternalDMEnd;
}
} // namespace

uint32_t ADSP_BitReverse14(uint32_t index)
{
  return (uint32_t{kByteReversals[index & 0xFF]} << 6) | (uint32_t{kByteReversals[(index >> 8) & 0xFF]} >> 2);
}

uint32_t ADSP_CircularMask(uint32_t length)
{
  if (length <= 1)
    return kADSPAddressMask;
  uint32_t power = 1;
  while (power < length)
    power <<= 1;
  return (kADSPAddressMask ^ (power - 1)) & kADSPAddressMask;
}

void CADSPCore::Attach(SADSPState* state, const SADSPOwner* owner)
{
  m_state = state;
  m_owner = owner;
}

uint16_t CADSPCore::ReadDataMemory(uint32_t address) const
{
  address &= kADSPAddressMask;
  if (address < kExternalEnd)
    return static_cast<uint16_t>(m_state->ext[address & kExternalMask] >> 8);
  if (address < kRomWindowEnd)
  {
    const size_t at = size_t{m_owner->romWindowOffset} + (address - kRomWindowStart);
    const uint8_t byte = (m_owner->romData && at < m_owner->romSize) ? m_owner->romData[at] : 0;
    return static_cast<uint16_t>(0xFF00 | byte);
  }
  if (IsInternalDM(address))
    return m_state->dm[address - kInternalDMStart];
  const ADSPReadHandler handler = m_owner->readHandlers ? m_owner->readHandlers[address] : nullptr;
  return handler ? handler(m_owner->context, address) : 0;
}

void CADSPCore::WriteDataMemory(uint32_t address, uint16_t value)
{
  address &= kADSPAddressMask;
  if (address < kExternalEnd)
  {
    uint32_t& word = m_state->ext[address & kExternalMask];
    word = (uint32_t{value} << 8) | (word & 0xFF);
    return;
  }
  if (IsInternalDM(address))
  {
    m_state->dm[address - kInternalDMStart] = value;
    return;
  }
  const ADSPWriteHandler handler = m_owner->writeHandlers ? m_owner->writeHandlers[address] : nullptr;
  if (handler)
    handler(m_owner->context, address, value);
}

uint32_t CADSPCore::ReadProgramMemory(uint32_t address) const
{
  address &= kADSPAddressMask;
  if (address < kADSPInternalPMWords)
    return m_state->pm[address] & kWordMask;
  if (address < kExternalEnd)
    return m_state->ext[address & kExternalMask] & kWordMask;
  return 0;
}

void CADSPCore::WriteProgramMemory(uint32_t address, uint32_t word)
{
  address &= kADSPAddressMask;
  if (address < kADSPInternalPMWords)
    m_state->pm[address] = word & kWordMask;
  else if (address < kExternalEnd)
    m_state->ext[address & kExternalMask] = word & kWordMask;
}

void CADSPCore::PostModifyAddress(uint32_t k, uint32_t j)
{
  SADSPDag& dag = m_state->dag[k & 7];
  // The wrap test works on the unwrapped sum, as the chip's modulus logic does: cutting to 14 bits
  // first would throw a buffer at address 0 stepped backwards (or one ending at 0x3FFF stepped
  // forwards) out of the buffer. Linear addressing still wraps at 14 bits.
  int64_t next = int64_t{dag.i & kADSPAddressMask} + m_state->dag[j & 7].m;
  // The base stays as taken when I or L was written: a stepping pointer never re-aligns it.
  if (next < int64_t{dag.base})
    next += dag.l;
  else if (next >= int64_t{dag.base} + dag.l)
    next -= dag.l;
  dag.i = static_cast<uint32_t>(next) & kADSPAddressMask;
}

uint32_t CADSPCore::DagAddress(uint32_t k) const
{
  k &= 7;
  const uint32_t index = m_state->dag[k].i & kADSPAddressMask;
  if (k < 4 && (m_state->mstat & kMstatBitRev))
    return ADSP_BitReverse14(index);
  return index;
}

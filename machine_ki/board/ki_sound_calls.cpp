// The game's sound-call table in the sound ROM: the 24-bit big-endian address at ROM byte
// 0x4040 points at a table of 24-bit entries, each the address of a sound call (bit 23: none).
#include "machine_ki/board/ki_machine.h"

namespace
{
constexpr uint64_t kTablePointer = 0x4040;
constexpr uint64_t kWalkEnd = 0x800000; // sound ROM addresses the event walk never reaches

bool IsProtocolCommand(uint32_t n)
{
  return ((n >> 8) & 0xFF) == 0x55;
}

// A sound ROM address as a byte offset from sound bank 0: 512 KiB banks at 1 MiB steps.
uint64_t RomOffset(uint64_t address)
{
  return address < 0x80000 ? address : (address & 0x7FFFF) + (address >> 20) * 0x80000;
}
} // namespace

bool CKIMachine::FindSoundCall(uint32_t n, uint64_t* offset, uint64_t* address) const
{
  if (IsProtocolCommand(n))
    return false;
  const uint8_t* rom = m_memory.get() + kKISoundRomOffset;
  auto read24 = [rom](uint64_t at) { return (uint64_t{rom[at]} << 16) | (uint64_t{rom[at + 1]} << 8) | rom[at + 2]; };
  const uint64_t table = read24(kTablePointer);
  const uint64_t position = RomOffset(table + 3 * uint64_t{n});
  if (position + 3 > kKISoundRomBytes)
    return false;
  const uint64_t entry = read24(position);
  if (entry & 0x800000)
    return false;
  const uint64_t at = RomOffset(entry);
  if (at + 2 > kKISoundRomBytes)
    return false;
  *offset = at;
  if (address)
    *address = entry;
  return true;
}

uint32_t CKIMachine::GetSoundCallByte(uint32_t n) const
{
  uint64_t at = 0;
  if (!FindSoundCall(n, &at))
    return 0xFFFFFFFFu;
  return m_memory[kKISoundRomOffset + at + 1];
}

uint32_t CKIMachine::IsPlainSoundCall(uint32_t n) const
{
  uint64_t at = 0, address = 0;
  if (!FindSoundCall(n, &at, &address))
    return 0;
  const uint8_t* rom = m_memory.get() + kKISoundRomOffset;
  if (rom[at + 1] == 0 || rom[at] != 1)
    return 0;
  // The walk goes on in sound ROM addresses; each byte is mapped, and one outside the ROM ends it.
  address += 2;
  auto byteAt = [rom](uint64_t a, uint32_t* out)
  {
    const uint64_t o = RomOffset(a);
    if (a >= kWalkEnd || o >= kKISoundRomBytes)
      return false;
    *out = rom[o];
    return true;
  };
  for (;;)
  {
    uint32_t hi = 0, lo = 0, op = 0;
    if (!byteAt(address, &hi) || !byteAt(address + 1, &lo))
      return 0;
    if (((hi << 8) | lo) == 0xFFFF)
      return 1;
    if (!byteAt(address + 2, &op))
      return 0;
    address += 3;
    if (op == 0)
      return 1;
    if (op == 6 || op == 13)
      continue;
    if (op >= 7 && op <= 9)
      address += 1;
    else if (op >= 10 && op <= 12)
      address += 3;
    else
      return 0;
  }
}

#include "machine_ki/board/ki_mips_cpu.h"

void CKIMipsCpu::AttachBoard(const SKIBoardPort& port)
{
  SMIPSBoardLink link;
  link.machine = port.machine;
  link.memory = port.memory;
  link.ioRead = port.ioRead;
  link.ioWrite = port.ioWrite;
  link.currentTime = port.currentTime;
  link.insertEvent = port.insertEvent;
  link.removeEvents = port.removeEvents;
  link.compareEventId = port.compareEventId;
  link.log = port.log;
  m_cpu.SetBoardLink(link);
}

void CKIMipsCpu::SetTimingJitter(bool enabled, uint32_t seed)
{
  constexpr uint32_t kJitterOption = 0x4;
  m_cpu.boardOptions = enabled ? (m_cpu.boardOptions | kJitterOption) : (m_cpu.boardOptions & ~kJitterOption);
  m_cpu.randSeed = seed;
}

void CKIMipsCpu::Reset()
{
  // A reset forgets decoded code and breakpoints (the ROM may have changed with new content).
  m_cpu.ClearDecodeCache();
  m_cpu.BreakpointMap().clear();
  m_cpu.ResetMIPS();
}

bool CKIMipsCpu::TranslatePage(uint32_t virtualAddress, uint32_t* physicalAddress) const
{
  const SMIPSPageEntry& page = m_cpu.PageTable()[virtualAddress >> 12];
  if ((page.translation & 0xF) == 0)
    return false;
  *physicalAddress = (page.translation & 0xFFFFF000u) | (virtualAddress & 0xFFFu);
  return true;
}

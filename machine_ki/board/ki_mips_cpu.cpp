#include "machine_ki/board/ki_mips_cpu.h"

#include "machine_ki/board/ki_block_table.h"
#include "machine_ki/cpu/mips_block_index.h"

#include <cstring>
#include <type_traits>
#include <vector>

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
  link.callScript2 = port.callBreakpoint;
  m_cpu.SetBoardLink(link);
}

void CKIMipsCpu::PrepareBlocks(PFN_KIInflateScrambled inflate)
{
  KIBlocks_LoadIndex(inflate);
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
  // The index is published once content has loaded; the cleared cache attaches from it anew.
  SMIPSBoardLink link = m_cpu.BoardLink();
  if (m_blocksEnabled)
    KIBlocks_Index().Attach(link);
  else
    CMIPSBlockIndex().Attach(link);
  m_cpu.SetBoardLink(link);
  m_cpu.ResetMIPS();
}

void CKIMipsCpu::CopyCodeFrom(IKICpu& other)
{
  CMIPSCpu& from = static_cast<CKIMipsCpu&>(other).Core();
  // Decode entries hold only handler and block addresses and the decoded words: a plain copy
  // is the same decoding for this processor.
  std::memcpy(m_cpu.DecodeCache(), from.DecodeCache(), sizeof(SMIPSDecodeEntry) * kMIPSDecodeEntries);
  m_cpu.BreakpointMap() = from.BreakpointMap();
}

bool CKIMipsCpu::TranslatePage(uint32_t virtualAddress, uint32_t* physicalAddress) const
{
  const SMIPSPageEntry& page = m_cpu.PageTable()[virtualAddress >> 12];
  if ((page.translation & 0xF) == 0)
    return false;
  *physicalAddress = (page.translation & 0xFFFFF000u) | (virtualAddress & 0xFFFu);
  return true;
}

SKICodeWord CKIMipsCpu::GetDecodeEntry(uint32_t index) const
{
  const SMIPSDecodeEntry& e = const_cast<CMIPSCpu&>(m_cpu).DecodeCache()[index];
  return {e.opcode, e.flags, e.run};
}

bool CKIMipsCpu::RestoreDecodeRun(uint32_t first, std::span<const SKICodeWord> words)
{
  if (first > kMIPSDecodeEntries || words.size() > kMIPSDecodeEntries - first)
    return false;
  SMIPSDecodeEntry* cache = m_cpu.DecodeCache();
  for (size_t k = 0; k < words.size(); ++k)
  {
    SMIPSDecodeEntry& e = cache[first + k];
    e.opcode = words[k].opcode;
    e.flags = words[k].flags;
    e.run = words[k].run;
  }
  bool ok = true;
  for (size_t k = 0; k < words.size(); ++k)
  {
    const uint32_t index = first + static_cast<uint32_t>(k);
    if (!m_cpu.DecodeMIPSEntry(index * 4, words[k].opcode, (words[k].flags & kDecDelaySlot) != 0))
    {
      cache[index].flags = 0; // an entry the core refused is not left half decoded
      ok = false;
    }
  }
  return ok;
}

uint64_t CKIMipsCpu::GetPageEntry(uint32_t index) const
{
  uint64_t entry = 0;
  if (index < kMIPSPageCount)
    std::memcpy(&entry, &m_cpu.PageTable()[index], sizeof(entry));
  return entry;
}

void CKIMipsCpu::SetPageEntry(uint32_t index, uint64_t entry)
{
  if (index < kMIPSPageCount)
    std::memcpy(&m_cpu.PageTable()[index], &entry, sizeof(entry));
  m_cpu.ForgetFetchPage();
}

void CKIMipsCpu::ClearAllBreakpoints()
{
  std::vector<uint32_t> offsets;
  for (auto& [offset, entry] : m_cpu.BreakpointMap())
  {
    offsets.push_back(offset);
    if (entry)
      entry->callbacks.clear(); // all go at once: not the single-address clear's warning case
  }
  // One by one, so each word's decode flags and runs are put right too.
  for (uint32_t offset : offsets)
    m_cpu.ClearBreakpoint(offset);
}

namespace
{
/// The register's slot in the state block (null outside its file); `wide` says 64 bits.
template<typename State> auto* RegisterSlot(State& s, EKICpuRegister kind, uint32_t index, bool* wide)
{
  using Word = std::conditional_t<std::is_const_v<State>, const void, void>;
  *wide = true;
  switch (kind)
  {
  case EKICpuRegister::Pc: *wide = false; return static_cast<Word*>(&s.pc);
  case EKICpuRegister::DelayTarget: *wide = false; return static_cast<Word*>(&s.delayTarget);
  case EKICpuRegister::Gpr: return index < 32 ? static_cast<Word*>(&s.gpr[index]) : nullptr;
  case EKICpuRegister::Lo: return static_cast<Word*>(&s.lo);
  case EKICpuRegister::Hi: return static_cast<Word*>(&s.hi);
  case EKICpuRegister::FpuCondition: *wide = false; return static_cast<Word*>(&s.fpuCond);
  case EKICpuRegister::Fpr: return index < 32 ? static_cast<Word*>(&s.fpr[index]) : nullptr;
  }
  return static_cast<Word*>(nullptr);
}
} // namespace

bool CKIMipsCpu::ReadRegister(EKICpuRegister kind, uint32_t index, uint64_t* value) const
{
  bool wide = false;
  const void* slot = RegisterSlot(m_cpu.state, kind, index, &wide);
  if (!slot)
    return false;
  *value = 0;
  std::memcpy(value, slot, wide ? 8 : 4);
  return true;
}

bool CKIMipsCpu::WriteRegister(EKICpuRegister kind, uint32_t index, uint64_t value)
{
  if (kind == EKICpuRegister::Gpr && index == 0)
    return false;
  bool wide = false;
  void* slot = RegisterSlot(m_cpu.state, kind, index, &wide);
  if (!slot)
    return false;
  std::memcpy(slot, &value, wide ? 8 : 4);
  return true;
}

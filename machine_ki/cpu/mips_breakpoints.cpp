// Script breakpoints on decoded words, the precompiled-block lookup and the idle-loop test.
#include "machine_ki/cpu/mips_cpu_private.h"

#include <algorithm>

using namespace mips;

std::shared_ptr<SMIPSBreakpointMapEntry>& MIPS_BreakpointMapAt(MIPSBreakpointMap& map, uint32_t offset)
{
  return map[offset];
}

void MIPS_BreakpointEntryReset(std::shared_ptr<SMIPSBreakpointMapEntry>& slot,
                               std::shared_ptr<SMIPSBreakpointMapEntry> entry)
{
  slot = std::move(entry);
}

namespace
{
constexpr uint32_t kLastBreakpointOffset = 0x8FFFFF;

/// Marks every entry of the run that holds `index` undecoded, so that it is decoded again.
void InvalidateRunOf(CMIPSCpu& cpu, uint32_t index)
{
  if (index >= kMIPSDecodeEntries)
    return;
  SMIPSDecodeEntry* cache = cpu.m_decode;
  SMIPSDecodeEntry& e = cache[index];
  constexpr uint32_t kClear = ~(kDecDecoded | kDecBreakHooked);
  uint32_t head = (e.flags & kDecHead) ? index : e.run;
  if ((e.flags & kDecDecoded) && head <= index && (cache[head].flags & kDecHead))
  {
    uint32_t end = head + std::min(cache[head].run, kMIPSDecodeEntries - head);
    for (uint32_t k = head + 1; k < end; ++k)
      if (!(cache[k].flags & kDecHead) && cache[k].run == head)
        cache[k].flags &= kClear;
    cache[head].flags &= kClear;
  }
  e.flags &= kClear;
}

/// The length of the guest code of the block attached to decode entry `index`: the longest index
/// entry keyed by the entry's word that holds the same routine, or kMIPSMaxBlockWords when none
/// does (the index cannot tell, so the block is taken to reach as far as any can).
uint32_t AttachedBlockWords(const CMIPSCpu& cpu, uint32_t index)
{
  const SMIPSBoardLink& link = cpu.m_link;
  const SMIPSDecodeEntry& e = cpu.m_decode[index];
  uint32_t words = 0;
  if (link.blockBuckets && link.blockTable)
  {
    const SPrecompiledBlockBucket& bucket = link.blockBuckets[(e.opcode & 0xFFFF) ^ (e.opcode >> 16)];
    for (uint32_t i = 0; bucket.entries && i < bucket.count; ++i)
    {
      const SPrecompiledBlockEntry& b = bucket.entries[i];
      if (b.code && b.words <= kMIPSMaxBlockWords && b.code[0] == e.opcode && b.blockIndex < link.blockTableSize &&
          link.blockTable[b.blockIndex] == e.block)
        words = std::max(words, b.words);
    }
  }
  return words ? words : kMIPSMaxBlockWords;
}

/// A block may cover words past the end of the run it is attached to (it goes on where the
/// interpreter's runs stop, at a likely branch not taken or at a word decoded earlier), so
/// invalidating the runs around a breakpoint does not reach it: detach every block that runs
/// over the word at `offset`. Its entry stays decoded and runs interpreted.
void DetachBlocksOver(CMIPSCpu& cpu, uint32_t offset)
{
  const uint32_t index = offset >> 2;
  const uint32_t first = index >= kMIPSMaxBlockWords - 1 ? index - (kMIPSMaxBlockWords - 1) : 0;
  for (uint32_t j = first; j <= index && j < kMIPSDecodeEntries; ++j)
  {
    SMIPSDecodeEntry& e = cpu.m_decode[j];
    if (!(e.flags & kDecBlock) || !e.block || j + AttachedBlockWords(cpu, j) <= index)
      continue;
    cpu.NoteDecodeWrite(j);
    e.flags &= ~kDecBlock;
    e.block = nullptr;
  }
}

void InvalidateAround(CMIPSCpu& cpu, uint32_t offset)
{
  InvalidateRunOf(cpu, offset >> 2);
  InvalidateRunOf(cpu, (offset >> 2) + 1);
}
} // namespace

namespace mips
{
void InstallBreakpointHook(CMIPSCpu& cpu, uint32_t index, uint32_t head)
{
  SMIPSDecodeEntry& e = cpu.m_decode[index];
  SMIPSDecodeEntry& h = cpu.m_decode[head];
  // A run holding a breakpoint never runs a block.
  h.flags = (h.flags | kDecCareful) & ~kDecBlock;
  e.flags = (e.flags | kDecBreakHooked) & ~kDecBlock;
  auto& slot = MIPS_BreakpointMapAt(cpu.m_breakpoints, index << 2);
  if (!slot)
    MIPS_BreakpointEntryReset(slot, std::make_shared<SMIPSBreakpointMapEntry>());
  if (e.handler != MIPSBreakpointHook)
    slot->savedHandler = e.handler;
  e.handler = MIPSBreakpointHook;
  e.form = 0; // the hook, not the word's inline form, runs from now on
}

void RunBreakpointPath(CMIPSCpu& cpu, uint32_t offset, uint32_t word)
{
  auto it = cpu.m_breakpoints.find(offset);
  std::shared_ptr<SMIPSBreakpointMapEntry> entry = it != cpu.m_breakpoints.end() ? it->second : nullptr;
  MIPSHandler handler = (entry && entry->savedHandler) ? entry->savedHandler : DecodeHandler(word);
  // No map entry (the breakpoint went away): the instruction still runs.
  if (!entry || entry->callbacks.empty())
    return handler(cpu, word);
  bool anyRun = false, anySkip = false;
  const SMIPSBoardLink& link = cpu.m_link;
  for (uint32_t callback : entry->callbacks)
  {
    int32_t result = link.callScript2 ? link.callScript2(link.machine, 1, callback, offset, word) : 1;
    (result != 0 ? anyRun : anySkip) = true;
  }
  if (anyRun && anySkip)
    cpu.Log(1,
            "Overlapping breakpoints at %08X are inconsistent about whether underlying op should be invoked. "
            "Possibly conflicting scripts.\n",
            offset);
  if (anyRun)
    handler(cpu, word);
}

// The run loop records the memory offset of the entry it calls, so a breakpoint on a delay-slot
// instruction (where pc holds the branch target) still finds its own address.
void MIPSBreakpointHook(CMIPSCpu& cpu, uint32_t word)
{
  uint32_t offset = cpu.m_hookOffset;
  if (offset >= kMIPSDecodeEntries * 4 || cpu.m_decode[offset >> 2].opcode != word)
    offset = cpu.MemoryOffsetOf(cpu.state.pc - 4);
  RunBreakpointPath(cpu, offset, word);
}

/// A breakpoint is requested on one of the words after the first that a block of `words` words
/// at `offset` covers. The block would run over it, so it is not attached (the first word's own
/// breakpoint detaches it when the hook is installed).
static bool BreakpointWithin(const CMIPSCpu& cpu, uint32_t offset, uint32_t words)
{
  const uint32_t index = offset >> 2;
  for (uint32_t k = 1; k < words && index + k < kMIPSDecodeEntries; ++k)
    if (cpu.m_decode[index + k].flags & kDecBreakRequested)
      return true;
  return false;
}

PrecompiledBlockFn LookUpBlock(const CMIPSCpu& cpu, uint32_t offset, uint32_t word)
{
  const SMIPSBoardLink& link = cpu.m_link;
  if (!link.blockBuckets || !link.blockTable || offset + 8 > kMIPSMemorySize)
    return nullptr;
  const SPrecompiledBlockBucket& bucket = link.blockBuckets[(word & 0xFFFF) ^ (word >> 16)];
  if (bucket.count == 0 || !bucket.entries)
    return nullptr;
  const uint8_t* mem = link.memory;
  uint64_t key = ReadMem<uint64_t>(mem, offset);
  auto keyOf = [](const SPrecompiledBlockEntry& b) { return b.code[0] | (static_cast<uint64_t>(b.code[1]) << 32); };
  auto below = [&](const SPrecompiledBlockEntry& b, uint64_t k) { return b.words >= 2 && b.code && keyOf(b) < k; };
  const SPrecompiledBlockEntry* first = bucket.entries;
  const SPrecompiledBlockEntry* last = first + bucket.count;
  for (auto it = std::lower_bound(first, last, key, below); it != last; ++it)
  {
    if (it->words < 2 || !it->code || keyOf(*it) != key)
      break;
    if (it->blockIndex >= link.blockTableSize || it->words > kMIPSMaxBlockWords ||
        it->words > (kMIPSMemorySize - offset) / 4)
      continue;
    if ((offset & 0xFFFu) + 4 * it->words > 0x1000u)
      continue;
    if (std::memcmp(it->code + 1, mem + offset + 4, (it->words - 1) * 4u) == 0 &&
        !BreakpointWithin(cpu, offset, it->words))
      return link.blockTable[it->blockIndex];
  }
  return nullptr;
}
} // namespace mips

bool CMIPSCpu::SetBreakpoint(uint32_t offset, uint32_t callbackId)
{
  if (offset > kLastBreakpointOffset)
  {
    Log(2, "Emu_SetMIPSBreakpoint: Invalid address (%08X)\n", offset);
    return false;
  }
  // Instructions are words: a breakpoint names the word that holds its offset.
  offset &= ~3u;
  NoteDecodeWrite(offset >> 2);
  m_decode[offset >> 2].flags |= kDecBreakRequested;
  auto& slot = MIPS_BreakpointMapAt(m_breakpoints, offset);
  if (!slot)
    MIPS_BreakpointEntryReset(slot, std::make_shared<SMIPSBreakpointMapEntry>());
  if (std::find(slot->callbacks.begin(), slot->callbacks.end(), callbackId) == slot->callbacks.end())
    slot->callbacks.push_back(callbackId);
  InvalidateAround(*this, offset);
  DetachBlocksOver(*this, offset);
  return true;
}

bool CMIPSCpu::ClearBreakpoint(uint32_t offset)
{
  if ((offset >> 2) >= kMIPSDecodeEntries)
  {
    Log(2, "Emu_ClearMIPSBreakpoint: Invalid address (%08X)\n", offset);
    return false;
  }
  offset &= ~3u;
  auto it = m_breakpoints.find(offset);
  if (it != m_breakpoints.end())
  {
    if (it->second && it->second->callbacks.size() > 1)
      Log(1, "Emu_ClearMIPSBreakpoint: Cleared an address (%08X) with more than 1 registered callback\n", offset);
    m_breakpoints.erase(it);
  }
  m_decode[offset >> 2].flags &= ~kDecBreakRequested;
  InvalidateAround(*this, offset);
  return true;
}

bool CMIPSCpu::IsIdleLoopAt(uint32_t address, uint32_t r) const
{
  uint32_t t = m_pageTable[address >> 12].translation;
  uint32_t physical = (t & 0xF) ? ((t & 0xFFFFF000u) | (address & 0xFFFu)) : address;
  if (physical >= kLowRamEnd && physical < kRamStart)
    return false; // the hole holds no code
  uint32_t o = MemoryOffsetOf(address);
  if (o > kMIPSMemorySize - 32)
    return false;
  const uint8_t* mem = m_link.memory;
  uint32_t nop = ReadMem<uint32_t>(mem, o);
  uint32_t andi = ReadMem<uint32_t>(mem, o + 4);
  uint32_t beq = ReadMem<uint32_t>(mem, o + 8);
  uint32_t slot = ReadMem<uint32_t>(mem, o + 12);
  if (nop != 0 || Op(andi) != 12 || Rs(andi) != r || Rt(andi) != r)
    return false;
  if (Op(beq) != 4 || (beq & 0xFFFF) != 0xFFFC || (Rs(beq) != r && Rt(beq) != r))
    return false;
  // The delay slot may step a0 or a1 by one (a spin counter) or be a nop.
  uint32_t imm = slot & 0xFFFF;
  return slot == 0 || (Rs(slot) == Rt(slot) && (Rs(slot) == 4 || Rs(slot) == 5) && (imm == 1 || imm == 0xFFFF));
}

// The TLB, applied eagerly: every TLB write rebuilds the page runs of that entry in the 4 KB page
// table, so fetches, loads and stores never search the TLB.
//
// Page runs: run 2i and 2i+1 map TLB entry i's even and odd halves; 96 and 97 are the fixed
// kseg0 and kseg1 windows. A run is {first page + 1, page count}; an empty run is {1, 0}.
// Guest code is untrusted: a run never leaves the 32-bit page space and never covers the fixed
// windows, and releasing a run clears only pages no other live run covers.
#include "machine_ki/cpu/mips_cpu_private.h"

#include <algorithm>

using namespace mips;

namespace
{
constexpr uint32_t kKsegFirstPage = 0x80000;
constexpr uint32_t kKsegEndPage = 0xC0000;
constexpr uint32_t kFixedRunFirst = 96;
constexpr uint32_t kRunCount = 98;

bool IsGlobal(const SMIPSTLBEntry& e)
{
  return (e.EntryLo0 & 1) && (e.EntryLo1 & 1);
}

uint32_t PagesPerHalf(const SMIPSTLBEntry& e)
{
  return static_cast<uint32_t>(((e.PageMask >> 13) & 0xFFF) + 1);
}

uint64_t Vpn2(const SMIPSTLBEntry& e)
{
  return (e.EntryHi >> 13) & 0x7FFFFFF;
}

/// Access bits of one half: V clear maps nothing readable; D clear is read-only, except that
/// user-segment pages keep their own bits in 7..4 and are readable and writable regardless.
uint32_t HalfBits(uint64_t entryLo, uint32_t first)
{
  if (!(entryLo & 2))
    return 0;
  uint32_t bits = (entryLo & 4) ? 0xF : 0xD;
  if (first < kKsegFirstPage)
    bits = (bits << 4) | 0xF;
  return bits;
}

bool Overlaps(uint32_t aFirst, uint32_t aCount, uint32_t bFirst, uint32_t bCount)
{
  return aCount != 0 && bCount != 0 && aFirst < bFirst + bCount && bFirst < aFirst + aCount;
}
} // namespace

void CMIPSCpu::StoreRun(uint32_t runIndex, uint32_t first, uint32_t count, uint32_t base, uint32_t bits)
{
  SMIPSState& s = state;
  ReleaseRun(runIndex);
  ForgetFetchPage();
  if (count != 0 && first >= 2048)
  {
    s.lowestMappedPage = std::min(s.lowestMappedPage, first);
    s.highestMappedPage = std::max(s.highestMappedPage, first + count - 1);
  }
  s.pageRuns[runIndex] = SMIPSPageRun{first + 1, count};
  m_pageTable[first].runRefs += 1;
  for (uint32_t k = 0; k < count; ++k)
    m_pageTable[first + k].translation = (base << 12) | (k << 12) | bits | 0x80;
}

void CMIPSCpu::ReleaseRun(uint32_t runIndex)
{
  SMIPSPageRun& run = state.pageRuns[runIndex];
  if (run.first == 0)
    return;
  ForgetFetchPage();
  uint32_t first = run.first - 1;
  uint32_t count = std::min(run.count, kMIPSPageCount - std::min(first, kMIPSPageCount));
  if (first < kMIPSPageCount && m_pageTable[first].runRefs != 0)
    m_pageTable[first].runRefs -= 1;
  run = SMIPSPageRun{0, 0};
  if (count == 0)
    return;
  for (uint32_t k = 0; k < count; ++k)
    m_pageTable[first + k].translation = 0;
  RestoreOverlaps(first, count, runIndex);
}

/// Pages that another live run also covers get that run's translation back.
void CMIPSCpu::RestoreOverlaps(uint32_t first, uint32_t count, uint32_t skipRun)
{
  for (uint32_t r = 0; r < kRunCount; ++r)
  {
    const SMIPSPageRun& other = state.pageRuns[r];
    if (r == skipRun || other.first == 0 || !Overlaps(first, count, other.first - 1, other.count))
      continue;
    uint32_t oFirst = other.first - 1;
    uint32_t from = std::max(first, oFirst);
    uint32_t to = std::min(first + count, oFirst + other.count);
    uint32_t base, bits;
    if (r >= kFixedRunFirst)
    {
      base = 0;
      bits = 0x8F;
    }
    else
    {
      const SMIPSTLBEntry& e = state.tlb[r / 2];
      uint64_t lo = (r & 1) ? e.EntryLo1 : e.EntryLo0;
      base = static_cast<uint32_t>(lo >> 6);
      bits = HalfBits(lo, oFirst);
    }
    for (uint32_t p = from; p < to; ++p)
      m_pageTable[p].translation = (base << 12) | ((p - oFirst) << 12) | bits | 0x80;
  }
}

void CMIPSCpu::MapTLBHalf(uint32_t index, uint32_t half)
{
  const SMIPSTLBEntry& e = state.tlb[index];
  uint32_t runIndex = 2 * index + half;
  uint32_t count = PagesPerHalf(e);
  uint64_t first = Vpn2(e) * 2 + static_cast<uint64_t>(count) * half;
  uint64_t lo = half ? e.EntryLo1 : e.EntryLo0;
  // The fixed windows cannot be remapped, and nothing maps past the top of the address space.
  bool outside = first >= kMIPSPageCount;
  bool coversKseg = first + count > kKsegFirstPage && first < kKsegEndPage;
  if (outside || coversKseg)
  {
    StoreRun(runIndex, 0, 0, 0, 0);
    return;
  }
  count = std::min<uint32_t>(count, kMIPSPageCount - static_cast<uint32_t>(first));
  uint32_t f = static_cast<uint32_t>(first);
  StoreRun(runIndex, f, count, static_cast<uint32_t>(lo >> 6), HalfBits(lo, f));
}

void CMIPSCpu::ApplyTLBEntry(uint32_t index)
{
  if (index >= kMIPSTLBEntries)
    return;
  const SMIPSTLBEntry& e = state.tlb[index];
  bool asidMatches = (e.EntryHi & 0xFF) == (state.cop0[kCop0EntryHi] & 0xFF);
  if ((!asidMatches && !IsGlobal(e)) || Vpn2(e) >= 0x80000)
  {
    StoreRun(2 * index, 0, 0, 0, 0);
    StoreRun(2 * index + 1, 0, 0, 0, 0);
    return;
  }
  MapTLBHalf(index, 0);
  MapTLBHalf(index, 1);
}

void CMIPSCpu::ApplyAllTLBEntries()
{
  for (uint32_t i = 0; i < kMIPSTLBEntries; ++i)
    if (!IsGlobal(state.tlb[i]))
      ApplyTLBEntry(i);
}

void CMIPSCpu::WriteTLBEntry(uint32_t index)
{
  if (index >= kMIPSTLBEntries)
    return;
  SMIPSState& s = state;
  s.tlb[index] =
      SMIPSTLBEntry{s.cop0[kCop0PageMask], s.cop0[kCop0EntryHi], s.cop0[kCop0EntryLo0], s.cop0[kCop0EntryLo1]};
  ApplyTLBEntry(index);
}

// A scripted stand-in for the MIPS CPU: it "executes" cycles in steps, lets a test act at
// chosen cycles (as guest stores would), and honours slice cuts the way the real core does.
#pragma once

#include "machine_ki/board/ki_cpu_port.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class CStubCpu final : public IKICpu
{
public:
  void AttachBoard(const SKIBoardPort& port) override { board = port.machine; }
  /// Siblings (stereo-view clones' processors) come from `sibling` when a test sets it.
  std::unique_ptr<IKICpu> MakeSibling() const override { return sibling ? sibling() : nullptr; }
  void Reset() override
  {
    ++resets;
    SetCause(0);
    std::fill(decode.begin(), decode.end(), SKICodeWord{}); // as the core forgets decoded code
  }
  uint32_t Run(uint32_t budget) override
  {
    budgets.push_back(budget);
    m_budget = budget;
    m_executed = 0;
    m_cut = 0;
    while (m_executed < m_budget)
    {
      uint32_t step = onStep ? stepCycles : m_budget - m_executed;
      m_executed += std::min(step, m_budget - m_executed);
      if (onStep)
        onStep(*this);
    }
    uint32_t ran = m_cut ? m_cut : m_executed;
    m_budget = m_executed = m_cut = 0;
    totalCycles += ran;
    return ran;
  }
  uint32_t GetSliceBudget() const override { return m_budget; }
  uint32_t GetExecuted() const override { return m_executed; }
  void EndSlice() override
  {
    if (m_budget == 0)
      return;
    if (m_cut == 0)
      m_cut = m_executed + 1;
    m_executed = m_budget;
    ++cuts;
  }
  // Cause sits where the core keeps it (COP0 register 13) so states carry it.
  uint64_t GetCause() const override
  {
    uint64_t cause;
    std::memcpy(&cause, record + kCauseOffset, 8);
    return cause;
  }
  void SetCause(uint64_t cause) override { std::memcpy(record + kCauseOffset, &cause, 8); }
  std::span<uint8_t> StateRecord() override { return record; }
  uint64_t GetPageEntry(uint32_t index) const override
  {
    auto it = pages.find(index);
    return it == pages.end() ? 0 : it->second;
  }
  void SetPageEntry(uint32_t index, uint64_t entry) override
  {
    if (entry)
      pages[index] = entry;
    else
      pages.erase(index);
  }
  void SetClockMHz(double mhz) override { clockMHz = mhz; }
  bool TranslatePage(uint32_t va, uint32_t* pa) const override
  {
    // kseg0 and kseg1 as the reset page table maps them; a test may add one mapped page.
    if (va >= 0x80000000u && va < 0xC0000000u)
    {
      *pa = va & 0x1FFFFFFF;
      return true;
    }
    if (mappedPage && (va >> 12) == (mappedPage >> 12))
    {
      *pa = mappedTo | (va & 0xFFF);
      return true;
    }
    return false;
  }

  uint32_t GetDecodeEntryCount() const override { return static_cast<uint32_t>(decode.size()); }
  SKICodeWord GetDecodeEntry(uint32_t index) const override { return decode[index]; }
  bool RestoreDecodeRun(uint32_t first, std::span<const SKICodeWord> words) override
  {
    restoredRuns.push_back({first, static_cast<uint32_t>(words.size())});
    std::copy(words.begin(), words.end(), decode.begin() + first);
    return true;
  }

  /// A decode cache only when a test sizes it (0x240000 entries as the core has).
  std::vector<SKICodeWord> decode;
  std::vector<std::pair<uint32_t, uint32_t>> restoredRuns;
  std::function<void(CStubCpu&)> onStep;
  std::function<std::unique_ptr<IKICpu>()> sibling;
  void* board = nullptr; ///< the machine the stub is attached to
  uint32_t stepCycles = 1000;
  std::vector<uint32_t> budgets;
  uint64_t totalCycles = 0;
  int resets = 0;
  int cuts = 0;
  double clockMHz = 0;
  uint32_t mappedPage = 0;
  uint32_t mappedTo = 0;
  uint8_t record[kKICpuStateBytes] = {};
  std::map<uint32_t, uint64_t> pages; // non-zero page-table entries
  static constexpr size_t kCauseOffset = 0x130 + 13 * 8;

private:
  uint32_t m_budget = 0;
  uint32_t m_executed = 0;
  uint32_t m_cut = 0;
};

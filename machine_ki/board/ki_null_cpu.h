// A CPU that executes nothing: each slice "runs" its whole budget. The plug-in uses it while no
// MIPS core is built in, so the board's frames, events and registers still run.
#pragma once

#include "machine_ki/board/ki_cpu_port.h"

#include <algorithm>
#include <iterator>
#include <map>

class CKINullCpu final : public IKICpu
{
public:
  void Reset() override
  {
    m_cause = 0;
    std::fill(std::begin(m_record), std::end(m_record), uint8_t{0});
    m_pages.clear();
  }
  uint32_t Run(uint32_t budget) override { return budget; }
  uint32_t GetSliceBudget() const override { return 0; }
  uint32_t GetExecuted() const override { return 0; }
  void EndSlice() override {}
  uint64_t GetCause() const override { return m_cause; }
  void SetCause(uint64_t cause) override { m_cause = cause; }
  void SetClockMHz(double) override {}
  bool TranslatePage(uint32_t virtualAddress, uint32_t* physicalAddress) const override
  {
    // kseg0 and kseg1 as the reset page table maps them.
    if (virtualAddress < 0x80000000u || virtualAddress >= 0xC0000000u)
      return false;
    *physicalAddress = virtualAddress & 0x1FFFFFFF;
    return true;
  }

  std::span<uint8_t> StateRecord() override { return m_record; }
  uint64_t GetPageEntry(uint32_t index) const override
  {
    auto it = m_pages.find(index);
    return it == m_pages.end() ? 0 : it->second;
  }
  void SetPageEntry(uint32_t index, uint64_t entry) override
  {
    if (index < kKIPageCount)
      m_pages[index] = entry;
  }

private:
  uint64_t m_cause = 0;
  uint8_t m_record[kKICpuStateBytes] = {};
  std::map<uint32_t, uint64_t> m_pages; // only what states wrote
};

// The MIPS core behind the board's CPU port.
#pragma once

#include "machine_ki/board/ki_cpu_port.h"
#include "machine_ki/cpu/mips_cpu.h"

// Adapts the CMIPSCpu core to the IKICpu port, so the board can run, inspect and restore a
// processor without seeing the core's types. Simple calls go straight to m_cpu or its state block;
// those with rules of their own are defined in the .cpp. AttachBoard hands the board's callbacks
// to the core, and Reset then adds the block index to that same link. The asserts pin sizes and
// offsets because StateRecord hands the state out as raw bytes.
static_assert(sizeof(SMIPSState) == kKICpuStateBytes);
static_assert(offsetof(SMIPSState, lowestMappedPage) == kKICpuLowestPageOffset);
static_assert(offsetof(SMIPSState, highestMappedPage) == kKICpuHighestPageOffset);
static_assert(kMIPSPageCount == kKIPageCount);

/// Owns one MIPS processor and drives it for the board.
class CKIMipsCpu final : public IKICpu
{
public:
  void AttachBoard(const SKIBoardPort& port) override;
  void SetTimingJitter(bool enabled, uint32_t seed) override;
  void PrepareBlocks(PFN_KIInflateScrambled inflate) override;
  /// Attaches the block index, or nothing, at every reset from now on (on by default).
  void SetBlocksEnabled(bool enabled) { m_blocksEnabled = enabled; }
  void Reset() override;
  uint32_t Run(uint32_t budget) override { return m_cpu.RunMIPS(budget); }
  uint32_t GetSliceBudget() const override { return m_cpu.state.budget; }
  uint32_t GetExecuted() const override { return m_cpu.state.executed; }
  void EndSlice() override { m_cpu.RequestSliceEnd(); }
  uint64_t GetCause() const override { return m_cpu.state.cop0[kCop0Cause]; }
  void SetCause(uint64_t cause) override { m_cpu.state.cop0[kCop0Cause] = cause; }
  void SetClockMHz(double mhz) override { m_cpu.state.clockMHz = mhz; }
  bool TranslatePage(uint32_t virtualAddress, uint32_t* physicalAddress) const override;

  uint32_t GetDecodeEntryCount() const override { return kMIPSDecodeEntries; }
  SKICodeWord GetDecodeEntry(uint32_t index) const override;
  // Gives false when the run passes the end of the cache (nothing is written) or when the core
  // refuses a word; the other words are still restored.
  bool RestoreDecodeRun(uint32_t first, std::span<const SKICodeWord> words) override;

  std::span<uint8_t> StateRecord() override
  {
    // This is a view of the live state, not a copy: writing through it changes the processor at
    // once.
    return {reinterpret_cast<uint8_t*>(&m_cpu.state), sizeof(m_cpu.state)};
  }
  uint64_t GetOpenBus() const override { return m_cpu.openBus; }
  void SetOpenBus(uint64_t value) override { m_cpu.openBus = value; }
  uint64_t GetPageEntry(uint32_t index) const override;
  void SetPageEntry(uint32_t index, uint64_t entry) override;
  bool SetBreakpoint(uint32_t offset, uint32_t function) override { return m_cpu.SetBreakpoint(offset, function); }
  bool ClearBreakpoint(uint32_t offset) override { return m_cpu.ClearBreakpoint(offset); }
  void ClearAllBreakpoints() override;
  bool ReadRegister(EKICpuRegister kind, uint32_t index, uint64_t* value) const override;
  bool WriteRegister(EKICpuRegister kind, uint32_t index, uint64_t value) override;
  bool ReadCop0(uint32_t index, uint64_t* value) override { return m_cpu.ReadCop0Register(index, value); }
  bool WriteCop0(uint32_t index, uint64_t value) override { return m_cpu.WriteCop0Register(index, value); }
  void ConsumeCycles(uint32_t cycles) override { m_cpu.ConsumeCycles(cycles); }
  // The sibling starts with no board link, no copied code and blocks enabled, whatever this
  // processor's settings are; CopyCodeFrom brings over decoding and breakpoints.
  std::unique_ptr<IKICpu> MakeSibling() const override { return std::make_unique<CKIMipsCpu>(); }
  // The argument must be a CKIMipsCpu, since the cast to it is unchecked.
  void CopyCodeFrom(IKICpu& other) override;

  CMIPSCpu& Core() { return m_cpu; }

private:
  // Cause is register 13 of the MIPS system coprocessor.
  static constexpr int kCop0Cause = 13;
  CMIPSCpu m_cpu;
  bool m_blocksEnabled = true;
};

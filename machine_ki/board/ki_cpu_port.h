// What the board needs of the MIPS processor: reset, run a slice, the slice counters that the
// board's events cut short, the Cause register that carries the board's interrupt lines, and
// the page-table lookup for address translation. The processor adapter implements it; board
// tests use a scripted stand-in.
#pragma once

#include <cstdint>

inline constexpr uint64_t kCauseIP2 = 0x400;  // vertical blank
inline constexpr uint64_t kCauseIP3 = 0x800;  // ATA interrupt request
inline constexpr uint64_t kCauseIP7 = 0x8000; // compare timer

/// The board's view of the CPU. Single-threaded: called on the thread running the frame.
class IKICpu
{
public:
  virtual ~IKICpu() = default;
  /// Power-on state: PC 0xBFC00000, Status 0x400004, kseg0/kseg1 mapped.
  virtual void Reset() = 0;
  /// Runs until the executed count reaches the budget or the slice is cut; returns the cycles
  /// run. Budget, cut marker and executed count are 0 again on return.
  virtual uint32_t Run(uint32_t budget) = 0;
  /// Non-zero only while inside `Run`.
  virtual uint32_t GetSliceBudget() const = 0;
  virtual uint32_t GetExecuted() const = 0;
  /// Ends the running slice after the current instruction (records the cut; executed = budget).
  virtual void EndSlice() = 0;
  virtual uint64_t GetCause() const = 0;
  virtual void SetCause(uint64_t cause) = 0;
  /// The clock the CPU's Count register and jitter use, set at each frame start.
  virtual void SetClockMHz(double mhz) = 0;
  /// Looks up a virtual address's 4 KB page; true with the physical address when mapped.
  virtual bool TranslatePage(uint32_t virtualAddress, uint32_t* physicalAddress) const = 0;
};

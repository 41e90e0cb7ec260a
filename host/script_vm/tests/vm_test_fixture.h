// Test fixtures for the processor until the VM object exists: a flat VM memory over the platform
// block, a processor state bound to it, a fake service table that records what it was given, and
// a call helper shaped like the VM object's call (copy the arguments, push 0xFFFFFFFF, run slices
// of 0x100000 cycles until the leave bit).
#pragma once

#include "host/script_vm/vm_cpu.h"
#include "platform/vm_memory.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

/// VM memory of any size (0 and odd sizes included) bound to one processor state.
class CVMFlatMemory
{
public:
  explicit CVMFlatMemory(uint32_t size, bool guardPages = true);
  ~CVMFlatMemory();
  CVMFlatMemory(const CVMFlatMemory&) = delete;
  CVMFlatMemory& operator=(const CVMFlatMemory&) = delete;

  /// Tables built, state reset, accessors installed, memory bound, EIP 0, stack near the top.
  void ResetState();
  /// Resizes the block (it moves) and rebinds the state's base and size.
  bool Resize(uint32_t newSize);
  /// Copies bytes into memory at address (must fit) and tells the processor code changed.
  void Poke(uint32_t address, std::span<const uint8_t> bytes);
  void Poke32(uint32_t address, uint32_t value);
  uint32_t Peek32(uint32_t address) const;
  uint8_t Peek8(uint32_t address) const;

  SVMCpuState& State() { return m_state; }
  uint32_t Size() const { return static_cast<uint32_t>(m_mem.size); }
  uint8_t* Base() { return m_mem.base; }

private:
  SPlatVMMemory m_mem{};
  SVMCpuState m_state{};
};

/// Bytes from a hex string such as "66 89 03"; spaces are ignored.
std::vector<uint8_t> VMTest_Hex(std::string_view hex);

/// Everything the guest can observe, for comparing two runs.
struct SVMTestSnapshot
{
  uint32_t regs[8];
  uint32_t eip;
  uint8_t flags[kVMFlag_Count];
  uint32_t runFlags;
  std::vector<uint8_t> memory;
  std::vector<uint8_t> fpu; ///< the x87 unit's registers, control, status, tags and pointers
  uint32_t fpuFlags;        ///< flags the soft-float holds for the next fold
  uint32_t fpuRounding;

  bool operator==(const SVMTestSnapshot& o) const;
};
SVMTestSnapshot VMTest_Take(CVMFlatMemory& mem);

/// Runs until EIP reaches `end`, one step or one slice of `budget` cycles at a time (at most
/// 100000 of them, so a program that never gets there still ends).
void VMTest_RunTo(CVMFlatMemory& mem, uint32_t end, uint32_t budget, bool step);

/// What the fake services saw last.
struct SVMFakeServiceLog
{
  uint32_t calls;
  uint32_t number; ///< which fake ran
  uint8_t* p;
  int32_t a;
  int32_t b;
};
extern SVMFakeServiceLog g_vmFakeServiceLog;
/// The memory that fake service 3 resizes (it doubles the block, moving it).
extern CVMFlatMemory* g_vmFakeServiceMemory;

/// Fake services: 0 records and returns a + b; 1 records and returns 0x1234; 2 sets the leave
/// bit and returns 7; 3 doubles g_vmFakeServiceMemory and returns its new size. Others return 0.
void VMTest_InstallFakeServices();

/// Runs a function at `address` with `args` copied onto the stack below ESP, return address
/// 0xFFFFFFFF, in slices of 0x100000 cycles until the leave bit; at most maxSlices slices.
/// Returns EAX, or clears `*finished` when the slices ran out.
uint32_t VMTest_CallFunction(CVMFlatMemory& mem, uint32_t address, std::span<const uint32_t> args,
                             uint32_t maxSlices = 64, bool* finished = nullptr);

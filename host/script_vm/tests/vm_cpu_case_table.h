// One-instruction case tables: registers, flags, memory words, the bytes consumed and the cycles,
// checked once through VMCpu_Step and once through a one-step VMCpu_RunSlice (both must agree).
#pragma once

#include "host/script_vm/tests/vm_test_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <span>
#include <string_view>

namespace vmtest
{

using Regs = std::array<uint32_t, 8>; // EAX ECX EDX EBX ESP EBP ESI EDI

constexpr uint32_t CF = 0x1, PF = 0x4, AF = 0x10, ZF = 0x40, SF = 0x80, TF = 0x100, IF = 0x200, DF = 0x400, OF = 0x800;
constexpr uint32_t kCode = 0x1000;
constexpr uint32_t kStack = 0x8000;
// Marks a MemWord as unused, so this address itself cannot be preloaded or checked.
constexpr uint32_t kNoMem = 0xFFFFFFFF;

struct MemWord
{
  uint32_t address = kNoMem;
  uint32_t value = 0;
};

// Every register is compared after the step, so out must also repeat the ones the instruction
// leaves alone. Memory is compared only at memOut; a stray write elsewhere goes unnoticed.
struct Case
{
  std::string_view name;
  std::string_view code;
  Regs in;
  uint32_t flagsIn;
  Regs out;
  uint32_t flagsOut;
  uint32_t eipOut; ///< absolute; the code starts at 0x1000
  uint32_t cycles;
  MemWord memIn{};
  MemWord memOut{};
  MemWord memIn2{};
};

// ESP defaults to kStack rather than 0, so a case that pushes one dword expects 0x7FFC in out.
constexpr Regs R(uint32_t eax = 0, uint32_t ecx = 0, uint32_t edx = 0, uint32_t ebx = 0, uint32_t esp = kStack,
                 uint32_t ebp = 0, uint32_t esi = 0, uint32_t edi = 0)
{
  return Regs{eax, ecx, edx, ebx, esp, ebp, esi, edi};
}

class CVMCaseTableTest : public ::testing::Test
{
protected:
  CVMFlatMemory m_mem{0x100000};

  void Load(const Case& c)
  {
    m_mem.ResetState();
    // Clears the low 128 KiB, which holds both kCode and kStack, so one case's stores there do not
    // reach the next.
    std::memset(m_mem.Base(), 0, 0x20000);
    SVMCpuState& s = m_mem.State();
    for (uint32_t i = 0; i < 8; ++i)
      s.regs[i] = c.in[i];
    VMCpu_SetFlagsFromImage(&s, c.flagsIn);
    for (const MemWord& w : {c.memIn, c.memIn2})
      if (w.address != kNoMem)
        m_mem.Poke32(w.address, w.value);
    // The code goes in after the memory words, so it wins where they overlap.
    m_mem.Poke(kCode, VMTest_Hex(c.code));
    s.eip = kCode;
    s.cycles = 0;
  }

  void Check(const Case& c)
  {
    SVMCpuState& s = m_mem.State();
    static constexpr const char* kNames[8] = {"EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI"};
    for (uint32_t i = 0; i < 8; ++i)
      EXPECT_EQ(s.regs[i], c.out[i]) << kNames[i];
    // Bit 1 of EFLAGS always reads as one and is ignored on both sides. Flags outside eflagsMask
    // are dropped from the expected value only, so they must read as clear.
    EXPECT_EQ(VMCpu_GetEflags(&s) & ~2u, c.flagsOut & s.eflagsMask & ~2u);
    EXPECT_EQ(s.eip, c.eipOut);
    EXPECT_EQ(s.cycles, c.cycles);
    if (c.memOut.address != kNoMem)
    {
      EXPECT_EQ(m_mem.Peek32(c.memOut.address), c.memOut.value);
    }
  }

  void RunTable(std::span<const Case> cases)
  {
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.name);
      Load(c);
      VMCpu_Step(&m_mem.State());
      Check(c);
      // The first run has changed registers, flags and memory, so the case is loaded again and the
      // slice starts from the same state as the single step.
      Load(c);
      EXPECT_EQ(VMCpu_RunSlice(&m_mem.State(), 1), 1u);
      Check(c);
    }
  }
};

} // namespace vmtest

// TestBoard: a small stand-in for the KI board so the processor is tested alone. It owns the
// memory image, I/O tables (a report port, a done port and a scratch register bank), a fake
// scheduler and a log capture.
#pragma once

#include "machine_ki/cpu/mips_cpu.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTestBoard
{
public:
  static constexpr uint32_t kReportPort = 0x10000000;  ///< each 32-bit store appends a report
  static constexpr uint32_t kDonePort = 0x10000004;    ///< a store ends the program
  static constexpr uint32_t kScratchPort = 0x10000100; ///< 16 bytes; reads return m_ioReadValue

  struct SEvent
  {
    double time;
    uint32_t id;
    uint64_t parameter;
  };
  struct SIoAccess
  {
    bool write;
    uint32_t address;
    uint32_t width; ///< bytes
    uint64_t value;
    uint32_t executed; ///< the processor's count when the handler ran
  };

  CTestBoard();
  ~CTestBoard();

  CMIPSCpu& Cpu() { return *m_cpu; }
  SMIPSState& State() { return m_cpu->state; }
  uint8_t* Memory() { return m_memory.get(); }

  /// Words stored little-endian at a memory offset.
  void WriteWords(uint32_t offset, const std::vector<uint32_t>& words);
  void WriteWord(uint32_t offset, uint32_t word);
  uint32_t ReadWord(uint32_t offset) const;
  /// Loads a raw file at a memory offset; false when it cannot be read or does not fit.
  bool LoadFile(const std::string& path, uint32_t offset);

  /// Runs slices of `slice` cycles, firing due events between them, until the done port is
  /// written or `maxCycles` pass. Returns the cycles run.
  uint64_t RunProgram(uint32_t slice, uint64_t maxCycles);
  /// The sync step of the real board: runs the CPU up to `target` microseconds.
  double SyncToTime(double target);
  /// Fires the earliest event when it is due at or before the CPU time.
  bool FireDueEvent();

  // Fake scheduler: ordered by time, earliest last.
  std::vector<SEvent> m_events;
  double m_cpuTime = 0; ///< microseconds
  uint32_t m_listenerCalls = 0;

  std::vector<uint32_t> m_reports;
  bool m_done = false;
  uint64_t m_ioReadValue = 0;
  std::vector<SIoAccess> m_ioLog;
  std::function<void(const SIoAccess&)> m_ioHook; ///< called after each logged access
  std::vector<std::pair<int32_t, std::string>> m_log;
  /// Breakpoint callbacks: (callback id, offset, word) -> result. Empty: every callback gives 1.
  std::function<int32_t(uint32_t, uint32_t, uint32_t)> m_script;
  std::vector<uint32_t> m_scriptCalls;

  static constexpr uint32_t kCompareEventId = 4;

private:
  static uint64_t ReadIo(void* machine, uint32_t address, uint32_t width);
  static void WriteIo(void* machine, uint32_t address, uint32_t width, uint64_t value);
  template<uint32_t W> static uint64_t ReadIoW(void* m, uint32_t a) { return ReadIo(m, a, W); }
  template<uint32_t W> static void WriteIoW(void* m, uint32_t a, uint64_t v) { WriteIo(m, a, W, v); }

  std::unique_ptr<uint8_t, void (*)(void*)> m_memory;
  std::unique_ptr<CMIPSCpu> m_cpu;
  MIPSIoReadFn m_ioRead[kMIPSIoGroups][4];
  MIPSIoWriteFn m_ioWrite[kMIPSIoGroups][4];
};

/// Instruction encoders for hand-written test programs.
namespace enc
{
constexpr uint32_t R(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0)
{
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm)
{
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr uint32_t J(uint32_t op, uint32_t target)
{
  return (op << 26) | ((target >> 2) & 0x3FFFFFF);
}
constexpr uint32_t kNop = 0;
constexpr uint32_t Addiu(uint32_t rt, uint32_t rs, int32_t imm)
{
  return I(9, rs, rt, static_cast<uint32_t>(imm));
}
constexpr uint32_t Andi(uint32_t rt, uint32_t rs, uint32_t imm)
{
  return I(12, rs, rt, imm);
}
constexpr uint32_t Ori(uint32_t rt, uint32_t rs, uint32_t imm)
{
  return I(13, rs, rt, imm);
}
constexpr uint32_t Lui(uint32_t rt, uint32_t imm)
{
  return I(15, 0, rt, imm);
}
constexpr uint32_t Lw(uint32_t rt, uint32_t base, int32_t off)
{
  return I(35, base, rt, static_cast<uint32_t>(off));
}
constexpr uint32_t Sw(uint32_t rt, uint32_t base, int32_t off)
{
  return I(43, base, rt, static_cast<uint32_t>(off));
}
constexpr uint32_t Addu(uint32_t rd, uint32_t rs, uint32_t rt)
{
  return R(33, rs, rt, rd);
}
/// Branch from the word at `from` (byte address) to `to`.
constexpr uint32_t Branch(uint32_t op, uint32_t rs, uint32_t rt, uint32_t from, uint32_t to)
{
  return I(op, rs, rt, ((to - from - 4) >> 2) & 0xFFFF);
}
constexpr uint32_t Regimm(uint32_t rt, uint32_t rs, uint32_t from, uint32_t to)
{
  return I(1, rs, rt, ((to - from - 4) >> 2) & 0xFFFF);
}
constexpr uint32_t Mfc0(uint32_t rt, uint32_t rd)
{
  return (16u << 26) | (0u << 21) | (rt << 16) | (rd << 11);
}
constexpr uint32_t Dmfc0(uint32_t rt, uint32_t rd)
{
  return (16u << 26) | (1u << 21) | (rt << 16) | (rd << 11);
}
constexpr uint32_t Mtc0(uint32_t rt, uint32_t rd)
{
  return (16u << 26) | (4u << 21) | (rt << 16) | (rd << 11);
}
constexpr uint32_t kEret = (16u << 26) | (1u << 25) | 24;
constexpr uint32_t kTlbwi = (16u << 26) | (1u << 25) | 2;
constexpr uint32_t kSyscall = 12;
} // namespace enc

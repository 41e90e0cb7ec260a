// TestBoard: a small stand-in for the KI board so the processor is tested alone. It owns the
// memory image, I/O tables (a report port, a done port and a scratch register bank), a fake
// scheduler and a log capture.
#pragma once

#include "machine_ki/cpu/mips_cpu.h"
#include "machine_ki/cpu/tests/mips_encode.h"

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
    uint32_t pc;       ///< the processor's pc when the handler ran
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
  /// Whether accesses are appended to m_ioLog. Benchmarks turn it off: the log serves the tests'
  /// checks, and its growth would be charged to the processor's speed. The hook still runs.
  bool m_logIo = true;
  std::function<void(const SIoAccess&)> m_ioHook; ///< called after each logged access
  std::vector<std::pair<int32_t, std::string>> m_log;
  /// Breakpoint callbacks: (callback id, offset, word) -> result. Empty: every callback gives 1.
  std::function<int32_t(uint32_t, uint32_t, uint32_t)> m_script;
  std::vector<uint32_t> m_scriptCalls;

  static constexpr uint32_t kCompareEventId = 4;

private:
  /// Logs an access (when m_logIo) and passes it to the hook.
  void Record(bool write, uint32_t address, uint32_t width, uint64_t value);
  static uint64_t ReadIo(void* machine, uint32_t address, uint32_t width);
  static void WriteIo(void* machine, uint32_t address, uint32_t width, uint64_t value);
  template<uint32_t W> static uint64_t ReadIoW(void* m, uint32_t a) { return ReadIo(m, a, W); }
  template<uint32_t W> static void WriteIoW(void* m, uint32_t a, uint64_t v) { WriteIo(m, a, W, v); }

  std::unique_ptr<uint8_t, void (*)(void*)> m_memory;
  std::unique_ptr<CMIPSCpu> m_cpu;
  MIPSIoReadFn m_ioRead[kMIPSIoGroups][4];
  MIPSIoWriteFn m_ioWrite[kMIPSIoGroups][4];
};

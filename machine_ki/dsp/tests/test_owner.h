// A small owner for driving the DSP core in tests: a sound ROM, handler tables that record every
// access, counters for the owner hooks, and a log sink that keeps the messages.
#pragma once

#include "machine_ki/dsp/adsp_core.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class CTestOwner
{
public:
  CTestOwner();
  ~CTestOwner();
  CTestOwner(const CTestOwner&) = delete;
  CTestOwner& operator=(const CTestOwner&) = delete;

  CADSPCore& Core() { return m_core; }
  SADSPState& State() { return *m_state; }

  /// Clears the state to the chip's reset values (SSTAT 0x55, no loop, linear DAGs).
  void Reset();
  /// Runs one instruction as the run loop does: fetch at PC, advance PC, dispatch, count a cycle.
  void Step();
  /// Writes words into program memory from `address` on.
  void Load(uint32_t address, std::initializer_list<uint32_t> words);
  /// Routes DM `address` to the recording handlers; reads there return `readValue`.
  void MapHandler(uint32_t address, uint16_t readValue);

  struct SAccess
  {
    bool write;
    uint32_t address;
    uint16_t value;
  };
  std::vector<SAccess> accesses;
  std::vector<uint8_t> rom;
  int interruptChecks = 0;
  int sampleTimerRecomputes = 0;
  std::vector<uint32_t> escapes;
  std::vector<std::string> log; ///< "level:text" for every message since construction

  SADSPOwner owner{};

private:
  std::unique_ptr<SADSPState> m_state;
  CADSPCore m_core;
  std::vector<ADSPReadHandler> m_readHandlers;
  std::vector<ADSPWriteHandler> m_writeHandlers;
  std::vector<uint16_t> m_readValues;
};

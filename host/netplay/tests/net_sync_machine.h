// A tiny deterministic machine for the input-exchange tests: every frame mixes the player count
// and every player's whole input record into a 64-bit history, so any input that differs between
// two runs shows in the checksum of that frame and every later one.
#pragma once

#include "testing/stub_machine.h"

#include <cstdint>
#include <vector>

class CSyncTestMachine final : public CStubMachine
{
public:
  bool IsContentLoaded() override { return true; }
  void SaveState(SMachineStateBuffer* writer, bool transient) override;
  bool LoadState(SMachineStateBuffer* reader) override;
  uint64_t GetFrameNumber() override { return m_frame; }
  void RunFrame() override;
  void SetInput(const SMachineInput* records, uint32_t count) override;
  uint64_t GetStateChecksum() override { return m_history; }

  uint32_t saves = 0;
  uint32_t loads = 0;
  uint32_t padBytes = 0; ///< extra state bytes (a machine whose state grows)

private:
  uint64_t m_frame = 0;
  uint64_t m_history = 0;
  uint32_t m_count = 0;
  SMachineInput m_inputs[kMachineInputMaxRecords]{};
};

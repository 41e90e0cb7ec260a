// A machine object for tests that drive host code directly: every required method answers
// "nothing" (no content, no frame, no state). Tests derive from it and override what they watch.
#pragma once

#include "plugin_api/machine_api.h"

#include <memory>

class CStubMachine : public CZorvaneMachineBase
{
public:
  bool LoadContent(const uint8_t*, uint64_t, const std::shared_ptr<CZorvaneCDImageBase>&, const char16_t*) override
  {
    return false;
  }
  uint32_t GetFrameWidth() override { return 0; }
  uint32_t GetFrameHeight() override { return 0; }
  uint32_t GetAudioSampleRate() override { return 0; }
  uint8_t* GetMemoryBase() override { return nullptr; }
  void Reset() override {}
  bool IsContentLoaded() override { return false; }
  void SaveState(SMachineStateBuffer*, bool) override {}
  bool LoadState(SMachineStateBuffer*) override { return false; }
  uint64_t GetFrameNumber() override { return 0; }
  void RunFrame() override {}
  void SetInput(const SMachineInput*, uint32_t) override {}
};

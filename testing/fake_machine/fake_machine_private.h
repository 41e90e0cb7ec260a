// Inside the fake machine plug-in.
#pragma once

#include "plugin_api/plugin_api.h"
#include "testing/fake_machine/fake_machine.h"

#include <cstdio>
#include <memory>
#include <vector>

/// The host table kept by ZorvanePlugin_Init.
extern const SZorvaneHostApi* g_fakeMachineHost;

bool FakeMachine_RefuseSetting();
int32_t FakeMachine_StepSetting();
bool FakeMachine_RefuseStateSetting();
int32_t FakeMachine_StatePadSetting();
bool FakeMachine_DiscModeSetting();

// The frame size and sample rate come from constants, so they don't depend on the loaded content;
// the other answers come from the fields below.
class CFakeMachine final : public CZorvaneMachineBase
{
public:
  CFakeMachine();
  ~CFakeMachine() override;
  // A copy would hold the same raw m_log stream as the original, so both copy operations are
  // deleted.
  CFakeMachine(const CFakeMachine&) = delete;
  CFakeMachine& operator=(const CFakeMachine&) = delete;

  bool LoadContent(const uint8_t* cartridge, uint64_t cartridgeSize, const std::shared_ptr<CZorvaneCDImageBase>& disc,
                   const char16_t* path) override;
  uint32_t GetFrameWidth() override { return kFakeMachineWidth; }
  uint32_t GetFrameHeight() override { return kFakeMachineHeight; }
  uint32_t GetAudioSampleRate() override { return kFakeMachineSampleRate; }
  // Hands out the picture buffer itself, so the pointer goes stale when m_picture reallocates and
  // may be null while the vector is empty.
  uint8_t* GetMemoryBase() override { return m_picture.data(); }
  void Reset() override;
  bool IsContentLoaded() override { return m_contentLoaded; }
  void SaveState(SMachineStateBuffer* writer, bool transient) override;
  bool LoadState(SMachineStateBuffer* reader) override;
  uint64_t GetFrameNumber() override { return m_frameNumber; }
  void RunFrame() override;
  void SetInput(const SMachineInput* records, uint32_t count) override;
  void ApplySettings() override;
  uint64_t GetStateChecksum() override;

private:
  bool m_contentLoaded = false;
  uint64_t m_counter = 0;
  uint64_t m_frameNumber = 0;
  uint32_t m_buttons = 0;
  uint64_t m_history = 0;
  // Room for kMachineInputMaxRecords records and no more. Code that fills it has to keep
  // m_inputCount within that limit, or a loop over the count would run past the array.
  SMachineInput m_inputs[kMachineInputMaxRecords] = {};
  uint32_t m_inputCount = 0;
  std::FILE* m_log = nullptr; // ZORV_FAKE_MACHINE_LOG's file, or null
  int32_t m_step = 1;
  std::vector<uint8_t> m_picture;
  std::vector<int16_t> m_audio;
  std::shared_ptr<CZorvaneCDImageBase> m_disc; // kept while the content is loaded, as a machine does
};

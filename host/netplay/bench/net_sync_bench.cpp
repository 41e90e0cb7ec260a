// The input exchange's cost per frame with every slot in use: merging the fifteen remote inputs a
// network pass brings and gathering the frame's sixteen input records; and a script data channel's
// change packet for its largest block, with none, one word in sixteen or every word changed, and
// that packet's check and apply on the receiving side.
#include "host/netplay/net_input_sync.h"
#include "host/netplay/net_script_data.h"
#include "testing/stub_machine.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
class CCountingMachine final : public CStubMachine
{
public:
  uint64_t GetFrameNumber() override { return m_frame; }
  void RunFrame() override { ++m_frame; }

private:
  uint64_t m_frame = 0;
};

// A host's view with all sixteen slots in use; lockstep, so no ring work enters the figure.
SNetSyncView FullSessionView()
{
  SNetSyncView view;
  view.running = true;
  view.stateSync = true;
  view.ownSlot = 0;
  view.inputDelay = 1;
  view.playerMask = 0xFFFF;
  view.maskReceived = true;
  view.frontEndExists = false;
  for (SNetSyncSlot& slot : view.slots)
    slot = SNetSyncSlot{true, true, 0, true};
  return view;
}

void BM_GatherAndMerge16Slots(benchmark::State& state)
{
  CNetInputSync sync;
  sync.SetView(FullSessionView());
  CCountingMachine machine;
  std::vector<SNetPlayerInput> remote(uint32_t(kNetSyncSlots) - 1);
  uint32_t assembled = 0;
  for (auto _ : state)
  {
    const uint64_t frame = machine.GetFrameNumber();
    for (uint32_t i = 0; i < remote.size(); ++i)
    {
      remote[i].frame = frame;
      remote[i].slot = i + 1;
      remote[i].input.buttons = uint32_t(frame) * (i + 1);
    }
    sync.MergeRemoteInput(frame, remote);
    assembled += sync.GatherFrameInput(&machine, 1);
    machine.RunFrame();
  }
  // 16 when every frame got every slot's record: the loop measured full frames, not stalls.
  state.counters["records"] = benchmark::Counter(double(assembled), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GatherAndMerge16Slots)->Unit(benchmark::kMicrosecond);

// range(0): every range(0)-th word changes between sends (0: none).
void BM_ScriptDataLargestBlock(benchmark::State& state)
{
  const uint32_t size = kNetScriptDataMaxBlock;
  const int64_t every = state.range(0);
  std::vector<uint32_t> words(size / 4, 0x5A5A5A5Au);
  SNetScriptSendState sender;
  SNetScriptReceiveState receiver;
  const std::vector<uint8_t> first =
      Net_BuildScriptData(sender, 3, reinterpret_cast<const uint8_t*>(words.data()), size, false);
  Net_ApplyScriptData(receiver, first.data() + 4, first.size() - 4);
  size_t sent = 0;
  for (auto _ : state)
  {
    if (every > 0)
      for (size_t i = 0; i < words.size(); i += size_t(every))
        ++words[i];
    const std::vector<uint8_t> packet =
        Net_BuildScriptData(sender, 3, reinterpret_cast<const uint8_t*>(words.data()), size, false);
    sent += packet.size();
    uint16_t channel = 0;
    uint32_t received = 0;
    if (packet.size() > 4 && Net_CheckScriptData(packet.data() + 4, packet.size() - 4, channel, received))
      Net_ApplyScriptData(receiver, packet.data() + 4, packet.size() - 4);
  }
  state.counters["packet_bytes"] = benchmark::Counter(double(sent), benchmark::Counter::kAvgIterations);
  benchmark::DoNotOptimize(receiver.block.data());
}
BENCHMARK(BM_ScriptDataLargestBlock)->Arg(0)->Arg(16)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace

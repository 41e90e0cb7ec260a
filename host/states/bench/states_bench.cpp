// Save-state figures for an 8 MiB machine state: capturing it into an image (save, host section,
// deflate level 1) and applying an image (checks, inflate, load into the machine), for a state of
// repeated pages and for one with a quarter of noise.
#include "host/run/emu_runner.h"
#include "host/states/state_image.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
constexpr uint32_t kStateBytes = 8u << 20;
constexpr uint64_t kMachineHash = 0xB3AC4B3AC4ull;

// The share of the state that is noise (deflate is slowest on it): none, or one 4 KiB page in four.
bool s_noisy = false;

/// A machine whose state is 8 MiB of RAM-like bytes: pages of repeated values, and with s_noisy
/// one page in four of noise.
class CEightMiBMachine : public CZorvaneMachineBase
{
public:
  CEightMiBMachine()
  {
    uint32_t x = 1;
    for (size_t i = 0; i < m_ram.size(); i++)
    {
      x = x * 1103515245u + 12345u;
      m_ram[i] = (!s_noisy || (i & 0x3000)) ? uint8_t(i >> 12) : uint8_t(x >> 24);
    }
  }
  bool LoadContent(const uint8_t*, uint64_t, const std::shared_ptr<CZorvaneCDImageBase>&, const char16_t*) override
  {
    return true;
  }
  uint32_t GetFrameWidth() override { return 4; }
  uint32_t GetFrameHeight() override { return 4; }
  uint32_t GetAudioSampleRate() override { return 48000; }
  uint8_t* GetMemoryBase() override { return m_ram.data(); }
  void Reset() override {}
  bool IsContentLoaded() override { return true; }
  void SaveState(SMachineStateBuffer* writer, bool) override
  {
    if (writer->position <= writer->capacity && writer->capacity - writer->position >= m_ram.size())
      std::memcpy(writer->data + writer->position, m_ram.data(), m_ram.size());
    writer->position += uint32_t(m_ram.size());
  }
  bool LoadState(SMachineStateBuffer* reader) override
  {
    if (reader->position > reader->capacity || reader->capacity - reader->position < m_ram.size())
      return false;
    std::memcpy(m_ram.data(), reader->data + reader->position, m_ram.size());
    reader->position += uint32_t(m_ram.size());
    return true;
  }
  uint64_t GetFrameNumber() override { return 0; }
  void RunFrame() override {}
  void SetInput(const SMachineInput*, uint32_t) override {}

private:
  std::vector<uint8_t> m_ram = std::vector<uint8_t>(kStateBytes);
};

SMachineApi MakeApi()
{
  SMachineApi api{};
  api.MachineApi_CreateMachine = []() -> CZorvaneMachineBase* { return new CEightMiBMachine; };
  api.MachineApi_DestroyMachine = [](CZorvaneMachineBase* machine) { delete machine; };
  api.MachineApi_GetMaxStateSize = []() { return kStateBytes + 4096; };
  api.MachineApi_GetMachineHash = []() { return kMachineHash; };
  return api;
}
const SMachineApi g_api = MakeApi();

std::vector<uint8_t> Capture(CZorvaneEmuRunner& runner)
{
  SSaveStateHeader header;
  std::vector<uint8_t> raw, compressed;
  const std::vector<uint8_t>* stored = State_CompressMachineState(raw, compressed, header, runner);
  std::vector<uint8_t> image(kStateHeaderBytes + (stored ? stored->size() : 0));
  std::memcpy(image.data(), &header, kStateHeaderBytes);
  if (stored)
    std::memcpy(image.data() + kStateHeaderBytes, stored->data(), stored->size());
  return image;
}

void BM_Capture8MiB(benchmark::State& state)
{
  s_noisy = state.range(0) != 0;
  CZorvaneEmuRunner runner(&g_api, 2, 0.0);
  runner.SetMainThreadMode(true); // no producer running frames against the capture
  runner.LoadContent(nullptr, 0, nullptr, u"bench");
  size_t size = 0;
  for (auto _ : state)
    size = Capture(runner).size();
  state.counters["image_bytes"] = double(size);
}
BENCHMARK(BM_Capture8MiB)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Apply8MiB(benchmark::State& state)
{
  s_noisy = state.range(0) != 0;
  CZorvaneEmuRunner runner(&g_api, 2, 0.0);
  runner.SetMainThreadMode(true); // no producer running frames against the capture
  runner.LoadContent(nullptr, 0, nullptr, u"bench");
  const std::vector<uint8_t> image = Capture(runner);
  SSaveStateHeader header;
  std::memcpy(&header, image.data(), sizeof(header));
  for (auto _ : state)
  {
    SDecodedState decoded;
    if (State_DecodeImageFor(image.data(), image.size(), false, header.gameId, kMachineHash, decoded) !=
        EStateRefusal::None)
      state.SkipWithError("the image was refused");
    SMachineStateBuffer buffer{decoded.mainBlock.data(), uint32_t(decoded.mainBlock.size()), 0, 0};
    if (!runner.LoadState(&buffer))
      state.SkipWithError("the machine refused the state");
  }
}
BENCHMARK(BM_Apply8MiB)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace

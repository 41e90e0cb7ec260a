// The block table the machine links, on the end-to-end demo and on the board demo (whose boot ROM
// copies its program to RAM): the build's blocks attach to the programs' code in RAM (none with
// the empty table), and each runs to the same memory and processor state with them as without.
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_mips_cpu.h"
#include "host/media/zlib_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <memory>
#include <ostream>
#include <vector>

namespace
{
constexpr uint32_t kRamWords = 0x880000 / 4;

struct SDemoRun
{
  std::vector<uint8_t> frame;
  CKISettings settings;
  CKIMipsCpu* cpu = nullptr;
  std::unique_ptr<CKIMachine> machine;

  explicit SDemoRun(bool blocks)
  {
    SKIMachineHooks hooks;
    hooks.user = this;
    hooks.getFrameBuffer = [](void* u, uint32_t, uint32_t w, uint32_t h, uint32_t bpp, bool) -> void*
    {
      auto* run = static_cast<SDemoRun*>(u);
      run->frame.resize(static_cast<size_t>(w) * h * bpp);
      return run->frame.data();
    };
    // The plug-in's path: the stored index is unpacked through the host's inflater.
    hooks.inflateScrambled = Host_InflateScrambled;
    auto owned = std::make_unique<CKIMipsCpu>();
    cpu = owned.get();
    // Without blocks the same machine never attaches the index: every run is interpreted.
    cpu->SetBlocksEnabled(blocks);
    machine = std::make_unique<CKIMachine>(std::move(owned), &settings, hooks);
    machine->m_pfnAudioOut = [](CZorvaneMachineBase*, const int16_t*, uint32_t) {};
  }

  bool Boot(const char* image)
  {
    if (!machine->LoadContentPath(image))
      return false;
    machine->Reset();
    return true;
  }

  void Frames(int n, uint32_t buttons, uint32_t buttons2 = 0)
  {
    SMachineInput records[2] = {};
    records[0].buttons = buttons;
    records[1].buttons = buttons2;
    records[0].scale = records[1].scale = 1.0f;
    for (int i = 0; i < n; ++i)
    {
      machine->SetInput(records, 2);
      machine->RunFrame();
    }
  }

  uint32_t AttachedBlocks() const
  {
    uint32_t n = 0;
    const SMIPSDecodeEntry* cache = cpu->Core().DecodeCache();
    for (uint32_t i = 0; i < kRamWords; ++i)
      n += (cache[i].flags & kDecBlock) != 0;
    return n;
  }
};

/// One program and the input it is run with: frames, player 1's and player 2's buttons.
struct SBlockDemo
{
  const char* name;
  const char* image;
  std::vector<std::array<uint32_t, 3>> phases;
};

const SBlockDemo kBlockDemos[] = {
    // Idle, then held presses: the game's input and drawing paths run too.
    {"EndToEndGame", KI_E2E_IMAGE, {{40, 0, 0}, {6, 1u << 0, 0}, {6, 0, 0}, {6, 1u << 3, 0}, {6, 0, 0}, {20, 1u << 11, 0}, {6, 0, 0}}},
    // Waiting for the blank, then busy mode (element 11) with the picture inverted (element 0)
    // and the square moved (player 2), and back to waiting.
    {"BoardDemo", KI_DEMO_IMAGE, {{10, 0, 0}, {20, 1u << 11, 0}, {6, (1u << 11) | 1u, 0x7}, {6, 1u << 11, 0}, {6, 0, 0x1}}},
};

void PrintTo(const SBlockDemo& demo, std::ostream* os)
{
  *os << demo.name;
}

class KIBlockTable : public ::testing::TestWithParam<SBlockDemo>
{
};

TEST_P(KIBlockTable, TheProgramRunsThroughTheLinkedBlocks)
{
  SDemoRun run(true);
  ASSERT_TRUE(run.Boot(GetParam().image));
  run.Frames(60, 0);
  if (ZORV_KI_EXPECT_BLOCKS)
    EXPECT_GT(run.AttachedBlocks(), 0u) << "the program's blocks were refused or never matched its code";
  else
    EXPECT_EQ(run.AttachedBlocks(), 0u);
}

TEST_P(KIBlockTable, TheProgramEndsInTheSameStateWithAndWithoutBlocks)
{
  SDemoRun with(true), without(false);
  ASSERT_TRUE(with.Boot(GetParam().image));
  ASSERT_TRUE(without.Boot(GetParam().image));
  for (const auto& [frames, buttons, buttons2] : GetParam().phases)
  {
    with.Frames(static_cast<int>(frames), buttons, buttons2);
    without.Frames(static_cast<int>(frames), buttons, buttons2);
  }
  EXPECT_EQ(without.AttachedBlocks(), 0u);
  const SMIPSState& a = with.cpu->Core().state;
  const SMIPSState& b = without.cpu->Core().state;
  EXPECT_EQ(a.pc, b.pc);
  for (int r = 0; r < 32; ++r)
    EXPECT_EQ(a.gpr[r], b.gpr[r]) << "r" << r;
  EXPECT_EQ(std::memcmp(with.machine->GetMemoryBase(), without.machine->GetMemoryBase(), 4ull * kRamWords), 0)
      << "main RAM differs";
  EXPECT_EQ(with.frame, without.frame) << "the last frame differs";
}

INSTANTIATE_TEST_SUITE_P(Programs, KIBlockTable, ::testing::ValuesIn(kBlockDemos),
                         [](const ::testing::TestParamInfo<SBlockDemo>& info) { return std::string(info.param.name); });
} // namespace

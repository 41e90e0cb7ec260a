// The block table the machine links, on the end-to-end demo: the build's blocks attach to the
// game's code in RAM (none with the empty table), and the demo runs to the same memory and
// processor state with them as without them.
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_mips_cpu.h"
#include "host/media/zlib_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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

  bool Boot()
  {
    if (!machine->LoadContentPath(KI_E2E_IMAGE))
      return false;
    machine->Reset();
    return true;
  }

  void Frames(int n, uint32_t buttons)
  {
    SMachineInput records[2] = {};
    records[0].buttons = buttons;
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

TEST(KIBlockTable, TheDemoGameRunsThroughTheLinkedBlocks)
{
  SDemoRun run(true);
  ASSERT_TRUE(run.Boot());
  run.Frames(60, 0);
  if (ZORV_KI_EXPECT_BLOCKS)
    EXPECT_GT(run.AttachedBlocks(), 0u) << "the demo's blocks were refused or never matched its code";
  else
    EXPECT_EQ(run.AttachedBlocks(), 0u);
}

TEST(KIBlockTable, TheDemoEndsInTheSameStateWithAndWithoutBlocks)
{
  SDemoRun with(true), without(false);
  ASSERT_TRUE(with.Boot());
  ASSERT_TRUE(without.Boot());
  // Idle, then held presses: the game's input and drawing paths run too.
  const uint32_t phases[][2] = {{40, 0}, {6, 1u << 0}, {6, 0}, {6, 1u << 3}, {6, 0}, {20, 1u << 11}, {6, 0}};
  for (const auto& [frames, buttons] : phases)
  {
    with.Frames(static_cast<int>(frames), buttons);
    without.Frames(static_cast<int>(frames), buttons);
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
} // namespace

// The demo image in the KI plug-in with the real MIPS core. The picture must be exactly the one
// the host-compiled drawing gives for what the program was told: the game's first screen (or,
// while the board has no drive, the no-drive error screen), then one marker step per press.
#include "machine_ki/board/tests/fake_host.h"
#include "machine_ki/demo/tests/e2e_expected.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Player 1 board bits of the arrows and the busy key, as input elements of the host record.
constexpr uint32_t kElementUp = 1u << 5, kElementDown = 1u << 6, kElementLeft = 1u << 7, kElementRight = 1u << 8;
constexpr uint32_t kElementBusy = 1u << 0;

std::u16string Wide(const std::string& s)
{
  return std::u16string(s.begin(), s.end());
}

class E2EDemoMachine : public KIPluginFixture
{
protected:
  void SetUp() override
  {
    KIPluginFixture::SetUp();
    // A private copy: the program writes its counter back to the disk.
    std::string pattern = (fs::path(::testing::TempDir()) / "zorv_e2e_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    const char* bin = std::getenv("ZORV_BIN_DIR");
    fs::copy_file(fs::path(bin ? bin : ".") / "Content" / "ki_e2e_demo.zorhard", m_dir / "demo.zorhard");
    m_machine = m_api->MachineApi_CreateMachine();
    ASSERT_NE(m_machine, nullptr);
    m_machine->m_pfnFrameKind = [](CZorvaneMachineBase*) { return kMachineFrameShown; };
    ASSERT_TRUE(m_machine->LoadContent(nullptr, 0, nullptr, Wide((m_dir / "demo.zorhard").string()).c_str()));
    m_machine->Reset();
  }
  void TearDown() override
  {
    if (m_machine)
      m_api->MachineApi_DestroyMachine(m_machine);
    KIPluginFixture::TearDown();
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  void RunFrames(int n, uint32_t player1)
  {
    SMachineInput records[2] = {};
    records[0].buttons = player1;
    records[0].scale = records[1].scale = 1.0f;
    for (int i = 0; i < n; ++i)
    {
      m_machine->SetInput(records, 2);
      m_machine->RunFrame();
    }
  }

  // Boots until the picture settles; returns the view it shows: the game's first screen, or the
  // no-drive error while the board's ATA slots are inert.
  SE2EView BootedView()
  {
    RunFrames(40, 0);
    const SE2EView game = E2ETestView(1);
    const SE2EView noDrive = E2ETestView(0, E2E_ERROR_NO_DRIVE);
    if (g_fake.frame == E2ETestFrame(game))
      return game;
    EXPECT_EQ(g_fake.frame, E2ETestFrame(noDrive)) << "neither the game's first screen nor the no-drive error";
    return noDrive;
  }

  // Presses a key for a few frames and releases it; the expected view takes the same press.
  void Press(uint32_t element, uint32_t boardBit, SE2EView* expected)
  {
    RunFrames(6, element);
    RunFrames(6, 0);
    if (!expected->error)
      E2E_Step(expected, boardBit, 0);
  }

  fs::path m_dir;
  CZorvaneMachineBase* m_machine = nullptr;
};

uint32_t VBlankCount(CZorvaneMachineBase* machine)
{
  uint32_t count;
  std::memcpy(&count, machine->GetMemoryBase() + 0x200, 4); // low RAM, where the handler counts
  return count;
}

TEST_F(E2EDemoMachine, BootsToAPictureItCanAccountFor)
{
  BootedView();
  // The blank interrupt is taken once per frame: masked in the handler, unmasked after the line drops.
  const uint32_t before = VBlankCount(m_machine);
  RunFrames(10, 0);
  EXPECT_EQ(VBlankCount(m_machine) - before, 10u);
  // The program never reads task-file registers 1-6 and issues only commands the drive knows.
  for (const auto& [level, line] : g_fake.log)
    EXPECT_EQ(line.find("ATA"), std::string::npos) << line;
}

TEST_F(E2EDemoMachine, EachPressMovesTheMarkerOneCellHoldingDoesNothingMore)
{
  SE2EView expected = BootedView();
  Press(kElementRight, E2E_KEY_RIGHT, &expected);
  Press(kElementRight, E2E_KEY_RIGHT, &expected);
  Press(kElementDown, E2E_KEY_DOWN, &expected);
  EXPECT_EQ(g_fake.frame, E2ETestFrame(expected));
  // Held for many frames: still one step.
  RunFrames(30, kElementLeft);
  RunFrames(3, 0);
  if (!expected.error)
    E2E_Step(&expected, E2E_KEY_LEFT, 0);
  EXPECT_EQ(g_fake.frame, E2ETestFrame(expected));
  Press(kElementUp, E2E_KEY_UP, &expected);
  EXPECT_EQ(g_fake.frame, E2ETestFrame(expected));
}

TEST_F(E2EDemoMachine, NothingChangesWithoutInputAndBusyModeRedrawsEveryFrame)
{
  SE2EView expected = BootedView();
  RunFrames(20, 0);
  EXPECT_EQ(g_fake.frame, E2ETestFrame(expected));
  if (expected.error)
    return; // the error screen ignores the busy key
  Press(kElementBusy, E2E_KEY_BUSY, &expected);
  std::vector<uint8_t> first = g_fake.frame;
  RunFrames(1, 0);
  EXPECT_NE(g_fake.frame, first) << "busy mode shows a new frame count every frame";
}
} // namespace

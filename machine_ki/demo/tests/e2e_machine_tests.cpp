// The demo image in the KI plug-in with the real MIPS core. The picture must be exactly the one
// the host-compiled drawing gives for what the program was told: the game's first screen with
// its start count from the disk, then one marker step per press.
#include "machine_ki/board/tests/fake_host.h"
#include "machine_ki/demo/tests/e2e_expected.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Player 1 board bits of the arrows and the busy key, as input elements of the host record.
constexpr uint32_t kElementUp = 1u << 5, kElementDown = 1u << 6, kElementLeft = 1u << 7, kElementRight = 1u << 8;
constexpr uint32_t kElementBusy = 1u << 0;
constexpr uint32_t kElementTone = 1u << 1, kElementQuiet = 1u << 2;

std::u16string Wide(const std::string& s)
{
  return std::u16string(s.begin(), s.end());
}

class E2EDemoMachine : public KIPluginFixture
{
protected:
  void SetUp() override
  {
    // A private copy of the image and a private user data folder for the disk's delta file: the
    // program writes its start counter back to the disk.
    std::string pattern = (fs::path(::testing::TempDir()) / "zorv_e2e_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    s_userDir = Wide(m_dir.string());
    s_host.HostApi_GetUserDataDir = [] { return s_userDir.c_str(); };
    KIPluginFixture::SetUp();
    const char* bin = std::getenv("ZORV_BIN_DIR");
    fs::copy_file(fs::path(bin ? bin : ".") / "Content" / "ki_e2e_demo.zorhard", m_dir / "demo.zorhard");
    StartMachine();
  }
  void TearDown() override
  {
    StopMachine();
    KIPluginFixture::TearDown();
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  void StartMachine()
  {
    m_machine = m_api->MachineApi_CreateMachine();
    ASSERT_NE(m_machine, nullptr);
    m_machine->m_pfnFrameKind = [](CZorvaneMachineBase*) { return kMachineFrameShown; };
    ASSERT_TRUE(m_machine->LoadContent(nullptr, 0, nullptr, Wide((m_dir / "demo.zorhard").string()).c_str()));
    m_machine->Reset();
  }
  void StopMachine()
  {
    if (m_machine)
      m_api->MachineApi_DestroyMachine(m_machine);
    m_machine = nullptr;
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

  // Boots until the picture settles: the game's first screen for the given start count.
  SE2EView BootedView(uint32_t boots = 1)
  {
    RunFrames(40, 0);
    const SE2EView game = E2ETestView(boots);
    EXPECT_EQ(g_fake.frame, E2ETestFrame(game)) << "not the game's first screen of start " << boots;
    return game;
  }

  // Presses a key for a few frames and releases it; the expected view takes the same press.
  void Press(uint32_t element, uint32_t boardBit, SE2EView* expected)
  {
    RunFrames(6, element);
    RunFrames(6, 0);
    E2E_Step(expected, boardBit, 0);
  }

  std::vector<uint64_t> FrameHashes(int n)
  {
    std::vector<uint64_t> hashes;
    for (int i = 0; i < n; ++i)
    {
      RunFrames(1, 0);
      hashes.push_back(FakeHash(g_fake.frame.data(), g_fake.frame.size()));
    }
    return hashes;
  }

  /// Removes what the machine kept in the user data folder (the disk's delta, the decode cache).
  void ForgetUserData()
  {
    for (const fs::directory_entry& e : fs::directory_iterator(m_dir))
      if (e.path().filename() != "demo.zorhard")
        fs::remove(e.path());
  }

  static inline std::u16string s_userDir;
  fs::path m_dir;
  CZorvaneMachineBase* m_machine = nullptr;
};

uint32_t VBlankCount(CZorvaneMachineBase* machine)
{
  uint32_t count;
  std::memcpy(&count, machine->GetMemoryBase() + 0x200, 4); // low RAM, where the handler counts
  return count;
}

TEST_F(E2EDemoMachine, BootsToTheGameAndTakesOneBlankInterruptPerFrame)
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
  Press(kElementBusy, E2E_KEY_BUSY, &expected);
  std::vector<uint8_t> first = g_fake.frame;
  RunFrames(1, 0);
  EXPECT_NE(g_fake.frame, first) << "busy mode shows a new frame count every frame";
}
TEST_F(E2EDemoMachine, FramesAfterAResetEqualThoseOfAFreshStartFrameByFrame)
{
  // The program counts its start on the disk within its first frame; the reset comes then.
  RunFrames(1, 0);
  m_machine->Reset();
  const std::vector<uint64_t> afterReset = FrameHashes(40);
  EXPECT_EQ(g_fake.frame, E2ETestFrame(E2ETestView(2)));
  // A fresh start from the same disk: one start counted and kept in the delta file.
  StopMachine();
  ForgetUserData();
  StartMachine();
  RunFrames(1, 0);
  StopMachine();
  StartMachine();
  const std::vector<uint64_t> fresh = FrameHashes(40);
  EXPECT_EQ(afterReset, fresh);
}

TEST_F(E2EDemoMachine, TheStartCounterSurvivesARestartAndTheImageStaysAsBuilt)
{
  const std::vector<char> image = [&]
  {
    std::ifstream f(m_dir / "demo.zorhard", std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }();
  BootedView(1);
  StopMachine(); // releasing the disk flushes its delta into the user data folder
  StartMachine();
  BootedView(2);
  m_machine->Reset(); // a reset restarts the program on the same disk
  BootedView(3);
  std::ifstream f(m_dir / "demo.zorhard", std::ios::binary);
  EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()), image);
}

// The left channel of what the frames deliver; the machine's frames come at its own rate.
std::vector<int16_t> g_left;

// The tone key makes the game send the tone command: the sound program's sawtooth then wraps
// every 65,536 / (16 x 64) = 64 samples, a steady 488.28 Hz at 31,250 Hz; the quiet key silences
// it. The picture stays as it was.
TEST_F(E2EDemoMachine, TheToneKeyPlaysTheSoundProgramsToneAndTheQuietKeyStopsIt)
{
  m_machine->m_pfnAudioOut = [](CZorvaneMachineBase*, const int16_t* samples, uint32_t count)
  {
    for (uint32_t i = 0; i + 1 < count; i += 2)
      g_left.push_back(samples[i]);
  };
  const SE2EView game = BootedView();
  ASSERT_EQ(m_machine->GetAudioSampleRate(), 31250u);
  struct SPhase
  {
    const char* name;
    uint32_t element;
    bool tone;
  };
  const SPhase phases[] = {{"before any key", 0, false},
                           {"after the tone key", kElementTone, true},
                           {"after the quiet key", kElementQuiet, false},
                           {"after the tone key again", kElementTone, true}};
  for (const SPhase& phase : phases)
  {
    SCOPED_TRACE(phase.name);
    RunFrames(6, phase.element);
    RunFrames(6, 0); // what the DSP already buffered drains
    g_left.clear();
    RunFrames(20, 0);
    ASSERT_GT(g_left.size(), 8000u);
    std::vector<size_t> wraps;
    for (size_t i = 1; i < g_left.size(); ++i)
      if (g_left[i] - g_left[i - 1] < -30000)
        wraps.push_back(i);
    if (!phase.tone)
    {
      EXPECT_TRUE(std::all_of(g_left.begin(), g_left.end(), [](int16_t v) { return v == 0; }));
      continue;
    }
    ASSERT_GT(wraps.size(), 100u);
    for (size_t k = 1; k < wraps.size(); ++k)
      ASSERT_EQ(wraps[k] - wraps[k - 1], 64u) << "wrap " << k;
    const auto [lo, hi] = std::minmax_element(g_left.begin(), g_left.end());
    EXPECT_EQ(*lo, -32768); // phase steps of 1,024 from 0 over the whole 16-bit range
    EXPECT_EQ(*hi, 32768 - 1024);
  }
  EXPECT_EQ(g_fake.frame, E2ETestFrame(game));
}
} // namespace

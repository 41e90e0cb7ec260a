// The rip session through its hooks: a rip from an image to the end, a cancel during the survey,
// an existing output, refused sources and the dialog's text.
#include "host/config/config_settings.h"
#include "host/discs/disc_rip.h"
#include "host/discs/disc_zorvimg.h"
#include "host/discs/tests/disc_test_files.h"
#include "host/files/tests/test_support.h"
#include "platform/event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace
{

namespace fs = std::filesystem;

// What the hooks installed by SetUp recorded. The order of the notices matters: tests compare them
// by index or look at the last one.
struct SRipWorld
{
  std::vector<std::u16string> notices;
  int dialogsOpened = 0;
  int dialogsClosed = 0;
};
SRipWorld s_world;

class DiscRip : public testing::Test
{
protected:
  void SetUp() override
  {
    s_world = {};
    g_DiscRipHooks.notify = [](const std::u16string& text) { s_world.notices.push_back(text); };
    // Returns the key itself with a colon, so the expected texts name the key that was asked for
    // and need no language table.
    g_DiscRipHooks.text = [](const char16_t* key) { return std::u16string(key) + u":"; };
    g_DiscRipHooks.openDialog = [] { ++s_world.dialogsOpened; };
    g_DiscRipHooks.closeDialog = [] { ++s_world.dialogsClosed; };
    g_DiscRipHooks.isDiscExtension = [](const char16_t*) { return true; };
    g_Settings.DevMode.PreserveSubChannel = 1;
    // Off by default; the cancel test turns it on to get a survey before the rip proper.
    g_Settings.DevMode.CompPrePass = 0;
  }
  void TearDown() override
  {
    // The release comes first so that anything it still reports finds its hooks in place.
    Disc_ReleaseRipState();
    g_DiscRipHooks = {};
  }

  // Polls the dialog as the front end does every frame until the rip ends.
  static void PollUntilEnded()
  {
    // Gives up after 3000 polls of 5 ms, about 15 seconds, so a stuck rip ends in failed checks
    // and not in a hang.
    for (int i = 0; i < 3000 && DiscRip_PollDialog(0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

// A one-track disc whose Seek to sector 100 waits at a gate, to cancel while the rip is there.
class CGatedDisc : public CZorvaneCDImageBase
{
public:
  // Set by Seek once it has reached sector 100; the test waits for it before cancelling.
  CPlatEvent entered;
  // Set by the test to let the held Seek go on.
  CPlatEvent gate;
  uint32_t GetTrackSectorSize(uint32_t) override { return kCdMainBytes; }
  uint32_t GetTrackCount() override { return 1; }
  uint32_t GetSessionCount() override { return 1; }
  bool IsGood() override { return true; }
  void GetSessionTracks(int* first, int* last, uint32_t) override { *first = *last = 1; }
  void GetSessionLeadOutMSF(int* m, int* s, int* f, uint32_t) override { Cd_LbaToMsf(300, m, s, f); }
  void GetTrackStartMSF(int* m, int* s, int* f, uint32_t) override { Cd_LbaToMsf(150, m, s, f); }
  uint32_t GetTrackSession(uint32_t) override { return 0; }
  // Sector 100 lies before the track start at 150, so the gate is met only if the rip seeks
  // through the lead as well. m_held makes it a single stop: a later pass over sector 100 goes
  // straight through.
  bool Seek(uint32_t x) override
  {
    if (x == 100 && !m_held)
    {
      m_held = true;
      entered.Set();
      gate.Wait();
    }
    m_pos = x;
    return x < 300;
  }
  uint32_t GetPosition() override { return m_pos; }
  const uint8_t* GetSectorData() override { return m_main; }
  const uint8_t* GetSubchannelData() override { return m_main; }

private:
  bool m_held = false;
  uint32_t m_pos = 0;
  uint8_t m_main[kCdMainBytes] = {1, 2, 3};
};

TEST_F(DiscRip, AnImageRipsToItsNameBesideIt)
{
  const fs::path fixtures = ZORV_DISC_FIXTURES;
  if (!fs::exists(fixtures / "mixed.cue"))
    GTEST_SKIP() << "fixture tools missing";
  CScratchDir dir;
  // The sheet gets a new name while its BIN keeps the old one, so an output called game.zorvimg
  // shows that the name comes from the sheet.
  fs::copy_file(fixtures / "mixed.cue", dir.Path() / "game.cue");
  fs::copy_file(fixtures / "mixed.bin", dir.Path() / "mixed.bin");
  // Returns 1 for refused sources too, as RefusedStartsOpenNoDialog shows, so success has to be
  // read from the dialog count and the notices.
  EXPECT_EQ(DiscRip_FromImage(dir.Folder() + u"game.cue"), 1);
  EXPECT_EQ(s_world.dialogsOpened, 1);
  char16_t text[4096];
  // Has to run before the polling, while the rip's dialog is open. The progress text has the bare
  // file name where the notices have the full path.
  DiscRip_FormatProgress(text);
  EXPECT_NE(std::u16string(text).find(u"STR_CREATE_STATUS:\n***(color=[1.0,1.0,0.0])*game.zorvimg***(color=default)*\n"),
            std::u16string::npos);
  PollUntilEnded();
  EXPECT_EQ(s_world.dialogsClosed, 1);
  const std::u16string out = dir.Folder() + u"game.zorvimg";
  ASSERT_EQ(s_world.notices.size(), 2u);
  EXPECT_EQ(s_world.notices[0], u"STR_CREATE_STATUS: ***(color=[1.0,1.0,0.0])*" + out + u"***(color=default)*");
  EXPECT_EQ(s_world.notices[1], u"STR_CREATE_DONE: ***(color=[1.0,1.0,0.0])*" + out + u"***(color=default)*");
  uint64_t id = 0, size = 0;
  EXPECT_TRUE(Disc_ProbeZorvImg(id, size, out));
  EXPECT_NE(id, 0u);
  EXPECT_FALSE(DiscRip_IsRunning());
}

TEST_F(DiscRip, CancelDuringTheSurveyLeavesNoFile)
{
  // TearDown does not undo this; the next SetUp sets it back to 0.
  g_Settings.DevMode.CompPrePass = 1;
  CScratchDir dir;
  auto disc = std::make_shared<CGatedDisc>();
  const std::u16string out = dir.Folder() + u"x.zorvimg";
  DiscRip_Start(disc, 5, out);
  ASSERT_TRUE(disc->entered.Wait(10000));
  // A second thread opens the gate because this one goes on into the poll below while the rip is
  // still held in Seek. The 30 ms give the cancel time to arrive first.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    disc->gate.Set();
  });
  // Masking with the cancel bits makes the test fail if 0x20 stops being one of them. The same
  // call that cancels must already report the end, as the checks below wait for nothing more.
  EXPECT_EQ(DiscRip_PollDialog(kDiscRipCancelBits & 0x20), 1); // back
  opener.join();
  EXPECT_EQ(s_world.notices.back(), u"STR_CREATE_ABORT:");
  EXPECT_FALSE(fs::exists(dir.Path() / "x.zorvimg"));
  EXPECT_FALSE(fs::exists(dir.Path() / "x.zorvimg.part"));
  EXPECT_EQ(s_world.dialogsClosed, 1);
}

TEST_F(DiscRip, RefusedStartsOpenNoDialog)
{
  CScratchDir dir;
  dir.Write("taken.zorvimg", std::string("mine"));
  DiscRip_Start(std::make_shared<CGatedDisc>(), 0, dir.Folder() + u"taken.zorvimg");
  ASSERT_EQ(s_world.notices.size(), 1u);
  EXPECT_EQ(s_world.notices[0], u"STR_CREATE_EXISTS: " + dir.Folder() + u"taken.zorvimg");
  // The refusal must leave the existing file's bytes alone.
  EXPECT_EQ(ReadDiskFile(dir.Path() / "taken.zorvimg"), Bytes("mine"));
  dir.Write("game.bin", std::string("not a sheet"));
  EXPECT_EQ(DiscRip_FromImage(dir.Folder() + u"game.bin"), 1);
  EXPECT_EQ(s_world.notices.back(), u"STR_CREATE_FAILED_MOUNT:");
  // Emptied so that the check below covers the two drive calls alone: numbers out of range still
  // return 1 but bring no notice.
  s_world.notices.clear();
  EXPECT_EQ(DiscRip_FromDrive(-1), 1);
  EXPECT_EQ(DiscRip_FromDrive(1000), 1);
  EXPECT_TRUE(s_world.notices.empty());
  EXPECT_EQ(s_world.dialogsOpened, 0);
}

} // namespace

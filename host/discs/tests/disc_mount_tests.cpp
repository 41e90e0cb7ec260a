/*
 * Opens discs through Disc_OpenImage, Disc_WrapInCache and Disc_RemountFromConfig, using a scratch
 * folder of small sheets and a fake capture table. The fixture points g_DiscMountHooks at
 * functions and fields of s_world, so a test sets the state of the running content there and
 * afterwards reads how often it was unloaded. A failed open must leave the caller's image and id
 * as they were, which the tests check by starting both from known values. The tests that vary the
 * running content reset s_world and the fake capture for each case, since both are globals.
 */
#include "host/discs/disc_mount.h"
#include "host/discs/tests/disc_test_files.h"
#include "host/discs/tests/fake_capture.h"
#include "host/files/tests/test_support.h"

#include "host/config/config.h"
#include "host/config/config_settings.h"
#include "host/discs/disc_cache.h"
#include "host/discs/disc_id.h"
#include "host/discs/disc_parse.h"
#include "host/discs/disc_sysaudio.h"

#include <gtest/gtest.h>

namespace
{

constexpr uint32_t kSectors = 40;

// Test state the hooks report.
struct SMountWorld
{
  bool running = false;
  int unloads = 0;
  // The argument of the latest CaptureTable call, which tells a local audio disc from a system
  // audio one.
  bool lastLocal = false;
  // False makes CaptureTable return null, as if no capture interface could be had.
  bool hasTable = true;
  // The hooks hold this field's address; its 2 is the device number expected in the "Failed to
  // start audio capture" text.
  uint32_t device = 2;
  uint32_t drive = 0;
};
SMountWorld s_world;

const SMMDevApi* CaptureTable(bool local)
{
  s_world.lastLocal = local;
  return s_world.hasTable ? FakeCapture_Table() : nullptr;
}
bool Running()
{
  return s_world.running;
}
// Clears running as well as counting, so a later Running() call sees the content as gone.
void Unload()
{
  ++s_world.unloads;
  s_world.running = false;
}

class DiscMount : public ::testing::Test
{
protected:
  void SetUp() override
  {
    s_world = SMountWorld{};
    FakeCapture_State() = SFakeCapture{};
    m_savedHooks = g_DiscMountHooks;
    g_DiscMountHooks = {CaptureTable, Running, Unload, &s_world.device, &s_world.drive};
    // Nothing writes this name to the folder, so no disc choice can come from a file.
    Config_LoadFile(m_dir.Folder() + u"absent.zorvcfg", false);
    g_Settings.System.FullImageCache = 0;
    g_Settings.System.SysAudSampleScale = 1.0f;
    std::vector<uint8_t> bin(kSectors * kCdMainBytes);
    // The sector term makes the first bytes of neighbouring sectors differ by 2352 * 7 + 1, which
    // is 81 modulo 256. That step is odd, so all 40 sectors start with a different byte; a step of
    // 80 would repeat after 16 sectors and hide a read from the wrong place.
    for (size_t i = 0; i < bin.size(); ++i)
      bin[i] = static_cast<uint8_t>(i * 7 + i / kCdMainBytes);
    m_dir.Write("disc/game.bin", bin);
    m_dir.Write("disc/game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    // Shares game.bin and the same track layout with game.cue, so both sheets must give the same
    // disc id.
    m_dir.Write("disc/GAME2.CUE", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    m_dir.Write("disc/broken.cue", "FILE \"missing.bin\" BINARY\n  TRACK 01 MODE1/2352\n");
    m_dir.Write("disc/game.txt", "not a disc");
  }
  void TearDown() override
  {
    g_DiscMountHooks = m_savedHooks;
    Config_Release();
    g_Settings.System.FullImageCache = 0;
  }
  std::u16string Path(const char* name) const { return m_dir.Folder() + u"disc/" + U16(name); }

  CScratchDir m_dir;
  SDiscMountHooks m_savedHooks;
};

// Computes the expected id from the parsed sheet, without Disc_OpenImage. A failed parse or hash
// is reported but does not stop the test here; the caller's check for zero does that.
uint64_t IdOfSheet(const std::u16string& path)
{
  SCdImageDesc desc;
  EXPECT_TRUE(Disc_ParseCue(desc, path));
  uint64_t id = 0;
  int64_t total = 0;
  EXPECT_TRUE(Disc_ComputeId(id, total, Disc_ReadTrackFromDesc, &desc, desc.sessions, desc.tracks, kDiscIdLimitImage));
  return id;
}

// Which paths open, what they open as, and what a failure leaves behind.
TEST_F(DiscMount, OpenImageCases)
{
  enum EKind { kFails, kEmptyTray, kAudio, kFile };
  struct SCase
  {
    const char* name;
    std::u16string path;
    EKind kind;
    // Null means the log is not checked, not that it must be empty.
    const char* logged;
  };
  const SCase cases[] = {
      {"empty tray", kVirtualDiscEmptyTray, kEmptyTray, nullptr},
      {"empty tray in other letters is a file that is not there", u"*virtualdisc_emptytray", kFails, nullptr},
      {"empty tray with more after it", u"*VirtualDisc_EmptyTray2", kFails, nullptr},
      {"unknown virtual disc", u"*VirtualDisc_Nothing", kFails, nullptr},
      {"system audio", kVirtualDiscSystemAudio, kAudio, nullptr},
      {"local audio", kVirtualDiscLocalAudio, kAudio, nullptr},
      {"drive without a drive layer", kVirtualDiscSystemPath, kFails, "No eligible physical drives."},
      {"cue sheet", Path("game.cue"), kFile, nullptr},
      {"cue sheet with a capital extension", Path("GAME2.CUE"), kFile, nullptr},
      {"sheet whose file is missing", Path("broken.cue"), kFails, "Failed to open FILE"},
      {"other extension", Path("game.txt"), kFails, nullptr},
      {"file that does not exist", Path("gone.cue"), kFails, nullptr},
  };
  const uint64_t sheetId = IdOfSheet(Path("game.cue"));
  ASSERT_NE(sheetId, 0u);
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    auto before = std::make_shared<CZorvaneCDImageSysAudio>(nullptr, 0); // a stand-in previous disc
    std::shared_ptr<CZorvaneCDImageBase> image = before;
    // A value no case expects from a successful open, so an untouched id can be told from a
    // written one.
    uint64_t id = 77;
    CLogCapture log;
    const bool opened = Disc_OpenImage(image, &id, c.path.c_str());
    EXPECT_EQ(opened, c.kind != kFails);
    if (c.logged != nullptr)
    {
      EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    }
    if (c.kind == kFails)
    {
      EXPECT_EQ(image, before);
      EXPECT_EQ(id, 77u);
      continue;
    }
    ASSERT_NE(image, before);
    // The open must have let go of the previous disc, leaving the local pointer as its one owner.
    EXPECT_EQ(before.use_count(), 1);
    std::shared_ptr<CZorvaneCDImageBase> source;
    EXPECT_EQ(image->GetSourceImage(source), nullptr) << "wrapped without FullImageCache";
    switch (c.kind)
    {
    case kEmptyTray:
      EXPECT_EQ(id, 0u);
      EXPECT_FALSE(image->IsGood());
      EXPECT_EQ(image->GetTrackCount(), 0u);
      break;
    case kAudio:
      EXPECT_EQ(id, 0u);
      EXPECT_TRUE(image->IsGood());
      EXPECT_EQ(s_world.lastLocal, c.path == kVirtualDiscLocalAudio);
      break;
    default:
      EXPECT_EQ(id, sheetId);
      // Sector numbers include the two seconds (150 sectors) before the track, so 153 is sector 3
      // of the BIN. Its byte 5 is (3 * 2352 + 5) * 7 + 3 = 49430, or 22 as a byte.
      ASSERT_TRUE(image->Seek(150 + 3));
      EXPECT_EQ(image->GetSectorData()[5], static_cast<uint8_t>((3 * kCdMainBytes + 5) * 7 + 3));
      break;
    }
  }
}

// GetSourceImage tells the two kinds apart: a cache wrapper returns the image it wraps, the
// virtual discs return null although the setting is still on.
TEST_F(DiscMount, FullImageCacheWrapsFilesOnly)
{
  g_Settings.System.FullImageCache = 1;
  std::shared_ptr<CZorvaneCDImageBase> image;
  uint64_t id = 0;
  ASSERT_TRUE(Disc_OpenImage(image, &id, Path("game.cue").c_str()));
  std::shared_ptr<CZorvaneCDImageBase> source;
  ASSERT_NE(image->GetSourceImage(source), nullptr);
  // The last sector, 189, is where an off-by-one in the cached size would show. Its first byte is
  // 39 * 81 modulo 256, which is 87.
  ASSERT_TRUE(image->Seek(150 + kSectors - 1));
  EXPECT_EQ(image->GetSectorData()[0], static_cast<uint8_t>(((kSectors - 1) * kCdMainBytes) * 7 + kSectors - 1));
  for (const char16_t* name : {kVirtualDiscEmptyTray, kVirtualDiscSystemAudio})
  {
    ASSERT_TRUE(Disc_OpenImage(image, &id, name));
    EXPECT_EQ(image->GetSourceImage(source), nullptr);
  }
}

TEST_F(DiscMount, WrapInCacheForcedEvenWithTheSettingOff)
{
  std::shared_ptr<CZorvaneCDImageBase> image;
  uint64_t id = 0;
  ASSERT_TRUE(Disc_OpenImage(image, &id, Path("game.cue").c_str()));
  // A second reference, so the pointer checks below still have the unwrapped image to compare with
  // once `image` is replaced.
  const std::shared_ptr<CZorvaneCDImageBase> plain = image;
  // SetUp left the setting at 0, so the unforced call has to hand back the very same image.
  Disc_WrapInCache(image, false);
  EXPECT_EQ(image, plain);
  Disc_WrapInCache(image, true);
  ASSERT_NE(image, plain);
  std::shared_ptr<CZorvaneCDImageBase> source;
  EXPECT_EQ(image->GetSourceImage(source), plain);
  std::shared_ptr<CZorvaneCDImageBase> none;
  // Forcing the wrap on an empty pointer must leave it empty rather than wrap nothing.
  Disc_WrapInCache(none, true);
  EXPECT_EQ(none, nullptr);
}

// The audio discs take the capture device from running content, and fail cleanly without one.
TEST_F(DiscMount, AudioDiscsAndTheRunningContent)
{
  struct SCase
  {
    const char* name;
    bool hasTable;
    bool startSucceeds;
    bool running;
    bool opens;
    int unloads;
    const char* logged;
  };
  // The first case has content running yet expects no unload: a missing capture table must be
  // noticed before anything is powered off.
  const SCase cases[] = {
      {"no capture table", false, true, true, false, 0, "GetMMDevAPI failed, can't create a SystemAudio image."},
      {"capture starts, content powered off first", true, true, true, true, 1, nullptr},
      {"capture starts, nothing running", true, true, false, true, 0, nullptr},
      {"capture refused", true, false, false, false, 0, "Failed to start audio capture for device 2, 'Fake loopback'."},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    s_world = SMountWorld{};
    s_world.hasTable = c.hasTable;
    s_world.running = c.running;
    FakeCapture_State() = SFakeCapture{};
    FakeCapture_State().startSucceeds = c.startSucceeds;
    std::shared_ptr<CZorvaneCDImageBase> image;
    uint64_t id = 5;
    CLogCapture log;
    EXPECT_EQ(Disc_OpenImage(image, &id, kVirtualDiscSystemAudio), c.opens);
    EXPECT_EQ(s_world.unloads, c.unloads);
    // A virtual disc has id 0 on success; a failure keeps the 5 set above.
    EXPECT_EQ(id, c.opens ? 0u : 5u);
    if (c.logged != nullptr)
    {
      EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    }
    image.reset();
    // Every started capture is stopped once the disc goes.
    EXPECT_EQ(FakeCapture_State().stops, c.opens ? 1 : 0);
  }
}

// The menu's disc choice while content runs: nothing is opened for real, nothing powered off.
TEST_F(DiscMount, RemountKeepsTheRunningDisc)
{
  struct SCase
  {
    const char* name;
    bool running;
    const char16_t* setDisc; // null: no key
    const char* logged;      // null: nothing logged
  };
  const std::u16string good = Path("game.cue");
  const std::u16string broken = Path("broken.cue");
  const SCase cases[] = {
      {"nothing running", false, good.c_str(), nullptr},
      {"no SetDisc", true, nullptr, nullptr},
      {"empty SetDisc", true, u"", nullptr},
      {"a sheet that opens", true, good.c_str(), "applies when the content next starts"},
      {"a sheet that does not open", true, broken.c_str(), "The chosen disc does not open"},
      {"a virtual audio disc", true, kVirtualDiscSystemAudio, "applies when the content next starts"},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    s_world = SMountWorld{};
    s_world.running = c.running;
    FakeCapture_State() = SFakeCapture{};
    // Loading again drops the SetDisc that the previous case put into the document, which "no
    // SetDisc" depends on.
    Config_LoadFile(m_dir.Folder() + u"absent.zorvcfg", false);
    if (c.setDisc != nullptr)
      Config_SetString(Config_GetCurrent()->document.get(), "SetDisc", c.setDisc);
    CLogCapture log;
    Disc_RemountFromConfig();
    EXPECT_EQ(s_world.unloads, 0);
    // Even a chosen audio disc must be judged without starting the capture.
    EXPECT_EQ(FakeCapture_State().starts, 0);
    // Without an expected text just the word "disc" is ruled out, so unrelated log lines do not
    // fail the case.
    if (c.logged == nullptr)
      EXPECT_EQ(log.Text().find("disc"), std::string::npos) << log.Text();
    else
      EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
  }
}

} // namespace

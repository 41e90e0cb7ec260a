// Content loading, reloading, mounting, power-off and the start on the runner with its BIOS
// images, against the fake machine plug-in.
#include "host/content/content_load.h"
#include "host/content/tests/content_test_support.h"

#include "base/utf.h"
#include "host/content/content_mount.h"
#include "host/run/frame_state.h"
#include "host/run/host_runner.h"
#include "host/media/host_util.h"
#include "host/plugins/plugin_choice.h"
#include "host/core/startup.h"
#include "host/discs/disc_mount.h"
#include "host/discs/disc_rip_writer.h"
#include "host/run/run_script_vm.h"
#include "host/core/layer_hooks.h"
#include "testing/fake_audio/fake_audio.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace
{

using ContentLoadTest = CContentTest;

// The id a load is expected to give: the hash over the raw content bytes. The size comes from the
// string, so zero bytes inside the content count too.
uint64_t Fnv(const std::string& text)
{
  return Host_HashFNV1a64(text.data(), text.size());
}

// Writes into the document of whichever configuration is current at the moment of the call. Tests
// call it before loading content, because content with a file of its own makes another document
// current.
void SetRootString(const char* key, const std::u16string& value)
{
  Config_SetString(Config_GetCurrent()->document.get(), key, value);
}

// Every failed load also logs one line with its load error, the path and the reason.
TEST_F(ContentLoadTest, LoadErrorSaysWhyALoadFailed)
{
  struct Case
  {
    const char* name;
    // The name is joined to the games folder whether or not such a file was created, so
    // "missing.fcart" gives a well-formed path with nothing behind it.
    const char* cart; // file names in the games folder; null for none
    const char* disc;
    bool withCdBios;
    bool loads;
    int32_t error;
    const char* reason; // after the path in the logged line; null when nothing is logged
  };
  // The order matters. The unreadable files come before the first case that loads, because a
  // failed read leaves running content running and the Host_HasContent() check would then see the
  // earlier content. A refused cartridge may follow loaded content, since a refusal takes that
  // content away.
  static constexpr Case kCases[] = {
      {"nothing to load", nullptr, nullptr, false, false, 2, "no content named"},
      {"unreadable cartridge", "missing.fcart", nullptr, false, false, 1, "the file does not exist or cannot be read"},
      {"missing machine image", nullptr, "missing.fake", false, false, 1, "the file does not exist or cannot be read"},
      {"machine image the machine does not know", nullptr, "bad.fake", false, false, 1,
       "the machine does not recognise the image"},
      {"cartridge", "game.fcart", nullptr, false, true, 0, nullptr},
      {"machine image as a disc", nullptr, "game.fake", false, true, 0, nullptr},
      {"cartridge the machine refuses", "refuse.fcart", nullptr, false, false, 1, "the machine refused it"},
      {"disc that does not mount", nullptr, "nodisc.cue", false, false, 1, "not a disc image that opens"},
      {"mounted disc refused without a CD BIOS", nullptr, "game.cue", false, false, 3,
       "the machine refused the disc and no CD BIOS image is loaded"},
      {"mounted disc refused with a CD BIOS", nullptr, "game.cue", true, false, 1, "the machine refused it"},
      {"cartridge with a disc", "game.fcart", "game.cue", true, true, 0, nullptr},
  };
  PutCart("game.fcart");
  PutCart("refuse.fcart", true);
  PutImage("game.fake");
  PutFile("bad.fake", ""); // the fake machine knows no empty image
  // Starts from an empty setting, so a CD BIOS named by the test configuration cannot turn the
  // expected error 3 into error 1.
  SetRootString("CDBIOS", u"");
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Rewritten in every round because the document keeps the value of the round before. The same
    // "game.cue" gives error 3 with the empty value and error 1 with the 200-byte file.
    SetRootString("CDBIOS", c.withCdBios ? PutFile("cd.bios", std::string(200, 'B')) : u"");
    const std::u16string cart = c.cart ? Utf_ToUtf16((m_games / c.cart).string()) : u"";
    const std::u16string disc = c.disc ? Utf_ToUtf16((m_games / c.disc).string()) : u"";
    ClearLog();
    // A name missing from the table is passed as a null pointer, not as an empty string, so the
    // first case names no content at all.
    EXPECT_EQ(Host_LoadContent(c.cart ? cart.c_str() : nullptr, c.disc ? disc.c_str() : nullptr), c.loads);
    EXPECT_EQ(Host_GetLoadError(), c.error);
    EXPECT_EQ(Host_HasContent(), c.loads);
    const std::vector<std::string> lines = LoggedWith("Content load failed");
    if (c.reason == nullptr)
    {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    // The logged path is the cartridge's if one was given, otherwise the disc's. With neither, the
    // string stays empty and the expected line loses the path together with its colon.
    const std::string path = Utf_ToUtf8(c.cart ? cart : disc);
    const std::string head = "Content load failed (load error " + std::to_string(c.error) + "): ";
    // Must stop the test on a mismatch, because the next check indexes the first line.
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and text after the reason is allowed. For the first case the prefix is "Content load failed
    // (load error 2): no content named".
    EXPECT_EQ(lines[0].rfind(head + (path.empty() ? "" : path + ": ") + c.reason, 0), 0u) << lines[0];
  }
}

TEST_F(ContentLoadTest, LoadedContentSetsPathsIdsAndRecentFiles)
{
  struct Case
  {
    const char* name;
    const char* file;
    bool asDisc;
    bool discPathSet;
  };
  static constexpr Case kCases[] = {
      {"cartridge", "game.fcart", false, false},
      {"machine image", "game.fake", true, true},
      {"machine image in any case", "GAME2.FaKe", true, true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // The bytes contain the file name, so each case has a different hash and an id left over from
    // the case before would not match.
    const std::string bytes = "content " + std::string(c.file);
    const std::u16string path = PutFile(c.file, bytes);
    ASSERT_TRUE(c.asDisc ? Host_LoadContent(nullptr, path.c_str()) : Host_LoadContent(path.c_str(), nullptr));
    EXPECT_EQ(g_Host.contentPath, path);
    EXPECT_EQ(g_Host.discPath, c.discPathSet ? path : u"");
    EXPECT_EQ(g_Host.contentIds[0], Fnv(bytes));
    // The second id belongs to the disc. A machine image is content and disc at once, so both ids
    // carry the same hash; a lone cartridge leaves the second at 0.
    EXPECT_EQ(g_Host.contentIds[1], c.discPathSet ? Fnv(bytes) : 0);
    ASSERT_FALSE(g_Settings.RecentFiles.empty());
    // The newest entry is at the back of the list; the assertion before it keeps back() from being
    // called on an empty list.
    EXPECT_EQ(g_Settings.RecentFiles.back(), path);
  }
}

TEST_F(ContentLoadTest, AFolderNameDotIsNoExtension)
{
  // "games.fake/image" has no extension: the machine is not asked to identify it as an image, so it
  // goes to the disc opener.
  std::filesystem::create_directories(m_games / "games.fake");
  // The only dot in the relative path is in the folder name. Taking the extension from the last
  // dot of the whole path would yield "fake/image" instead of none.
  const std::u16string path = PutFile("games.fake/image", "not an image");
  EXPECT_FALSE(Host_LoadContent(nullptr, path.c_str()));
  // The load fails either way, so the recorded opening is what shows which road the path took.
  ASSERT_EQ(OpenedDiscs().size(), 1u);
  EXPECT_EQ(OpenedDiscs()[0], path);
}

TEST_F(ContentLoadTest, FailedCartReadLeavesRunningContentRunning)
{
  const std::u16string game = PutCart("game.fcart");
  ASSERT_TRUE(Host_LoadContent(game.c_str(), nullptr));
  const uint64_t id = g_Host.contentIds[0];
  // Moves the counter away from 0, the value a freshly loaded machine has. Without these frames an
  // untouched machine and a restarted one would look the same.
  RunFrames(3);
  ASSERT_EQ(MachineCounter(), 3u);
  const std::u16string missing = Utf_ToUtf16((m_games / "missing.fcart").string());
  EXPECT_FALSE(Host_LoadContent(missing.c_str(), nullptr));
  EXPECT_TRUE(Host_HasContent());
  EXPECT_EQ(MachineCounter(), 3u) << "the running machine is untouched";
  EXPECT_EQ(g_Host.contentPath, game);
  EXPECT_EQ(g_Host.contentIds[0], id);
  ClearLog();
  // The reload works from the stored paths, so it also shows that the failed load did not leave
  // the missing file's path behind.
  EXPECT_TRUE(Host_ReloadContent());
  EXPECT_EQ(CartLoads(), 1u);
  EXPECT_EQ(MachineCounter(), 0u) << "a reload starts the content afresh";
}

// Unlike a file that cannot be read, a refusal comes from the machine itself, so the earlier
// content is already gone when the load fails. What goes back is the host's record of it: path, id
// and configuration, which together let a reload bring it back.
TEST_F(ContentLoadTest, RefusedContentRestoresPathsIdsAndConfiguration)
{
  struct Case
  {
    const char* name;
    bool previousContent; // the previous content runs under its own configuration
  };
  // The second case depends on the first: it loads nothing itself and uses the path and id that
  // stay behind after the power-off at the end of the first round.
  static constexpr Case kCases[] = {{"after content with its own configuration", true},
                                    {"after that content was powered off", false}};
  const std::u16string game = PutCart("game.fcart");
  PutContentConfig("game", R"("Video": {"VSync": 1})");
  const std::u16string refused = PutCart("refuse.fcart", true);
  // Both values differ from those of the running content, 0 against 1 and 75 against 60, so either
  // one leaking through shows. After the power-off VSync is 0 anyway, and there the frequency of
  // 75 is what gives a leak away.
  PutContentConfig("refuse", R"("Video": {"VSync": 0, "DisplayFrequency": 75})");
  // The text is kept from before the load, as leaving a per-content configuration normally writes
  // its file back with every setting filled in.
  const std::string refusedConfig = ReadGameFile("refuse.zorvcfg");
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    if (c.previousContent)
    {
      ASSERT_TRUE(Host_LoadContent(game.c_str(), nullptr));
    }
    const std::u16string configBefore = Config_GetCurrent()->path;
    const int32_t vsyncBefore = g_Settings.Video.VSync;
    const std::u16string pathBefore = g_Host.contentPath;
    const uint64_t idBefore = g_Host.contentIds[0];

    EXPECT_FALSE(Host_LoadContent(refused.c_str(), nullptr));
    EXPECT_EQ(Host_GetLoadError(), 1);
    // False in both cases, for the first one too: the content that ran before the refusal is not
    // started again by the host on its own.
    EXPECT_FALSE(Host_HasContent()) << "the runner holds a machine without content";
    EXPECT_EQ(g_Host.contentPath, pathBefore);
    EXPECT_EQ(g_Host.contentIds[0], idBefore);
    EXPECT_EQ(Config_GetCurrent()->path, configBefore);
    // With the previous content's file current the flag is 1; after the power-off the main
    // configuration is current and it is 0.
    EXPECT_EQ(Config_GetCurrent()->perContent, c.previousContent ? 1 : 0);
    EXPECT_EQ(g_Settings.Video.VSync, vsyncBefore);
    EXPECT_EQ(g_Settings.Video.DisplayFrequency, 60);
    EXPECT_EQ(ReadGameFile("refuse.zorvcfg"), refusedConfig) << "content that never ran does not rewrite its file";
    if (c.previousContent)
    {
      ClearLog();
      EXPECT_TRUE(Host_ReloadContent());
      EXPECT_EQ(CartLoads(), 1u);
    }
    // Returns to the main configuration while leaving path and id in place, which is the starting
    // point the second case needs.
    Game_PowerOff();
  }
}

TEST_F(ContentLoadTest, ReloadLoadsTheRunningContentAgain)
{
  const std::u16string cart = PutCart("game.fcart");
  const std::u16string image = PutImage("game.fake");
  const std::u16string disc = Utf_ToUtf16((m_games / "game.cue").string());
  struct Case
  {
    const char* name;
    const std::u16string* cart;
    const std::u16string* disc;
    // The three counts separate the roads content can take: cartridge bytes given to the machine,
    // a path the machine loads itself, and a disc image opened by the host. A cartridge with a
    // disc expects 1, 0 and 1.
    size_t cartLoads;
    size_t pathLoads;
    size_t discsOpened;
  };
  const Case cases[] = {
      {"cartridge", &cart, nullptr, 1, 0, 0},
      // Mounted as a disc, the image is both content and disc path: it loads once, as a disc.
      {"same file as cartridge and disc", nullptr, &image, 0, 1, 0},
      {"cartridge with a disc", &cart, &disc, 1, 0, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Game_Mount takes a single path and sorts it into cartridge or disc, so the pair has to go
    // through Host_LoadContent.
    if (c.cart != nullptr && c.disc != nullptr)
    {
      ASSERT_TRUE(Host_LoadContent(c.cart->c_str(), c.disc->c_str()));
    }
    else
    {
      ASSERT_TRUE(Game_Mount((c.cart ? c.cart : c.disc)->c_str()));
    }
    const std::u16string contentPath = g_Host.contentPath;
    const std::u16string discPath = g_Host.discPath;
    // Log and opened discs are emptied after the first load, so the counts below belong to the
    // reload alone.
    ClearLog();
    OpenedDiscs().clear();
    EXPECT_TRUE(Host_ReloadContent());
    EXPECT_EQ(CartLoads(), c.cartLoads);
    EXPECT_EQ(PathLoads(), c.pathLoads);
    // Must stop the test on a mismatch, since the first entry is read next. The machine image
    // expects 0 here because the machine loads it by path without the disc opener.
    ASSERT_EQ(OpenedDiscs().size(), c.discsOpened);
    if (c.discsOpened != 0)
    {
      EXPECT_EQ(OpenedDiscs()[0], disc);
    }
    EXPECT_EQ(g_Host.contentPath, contentPath);
    EXPECT_EQ(g_Host.discPath, discPath);
  }
}

TEST_F(ContentLoadTest, ReloadWithoutContentHasNothingToLoad)
{
  EXPECT_FALSE(Host_ReloadContent());
  // The same code as a load that names neither a cartridge nor a disc.
  EXPECT_EQ(Host_GetLoadError(), 2);
}

TEST_F(ContentLoadTest, MountClassifiesThePathAndRecordsIt)
{
  struct Case
  {
    const char* name;
    std::u16string path;
    bool loads;
    bool asDisc;
  };
  // The virtual disc is expected not to load here. That it was classified as a disc shows in the
  // opener having received its path, even with the name in mixed case.
  const Case cases[] = {
      {"cartridge", PutCart("game.fcart"), true, false},
      {"machine image", PutImage("game.fake"), true, true},
      {"virtual disc in any case", u"*virtualDISC_EmptyTray", false, true},
      {"unknown extension is a cartridge", PutCart("game.xyz"), true, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A marker in both keys tells "not written" from "written empty". A mount that loads fills one
    // key and empties the other, while a failed one must leave "before" in both.
    SetRootString("SetCart", u"before");
    SetRootString("SetDisc", u"before");
    OpenedDiscs().clear();
    EXPECT_EQ(Game_Mount(c.path.c_str()), c.loads);
    EXPECT_EQ(ConfigString("SetCart"), !c.loads ? "before" : c.asDisc ? "" : Utf_ToUtf8(c.path));
    EXPECT_EQ(ConfigString("SetDisc"), !c.loads ? "before" : c.asDisc ? Utf_ToUtf8(c.path) : "");
    if (!c.loads)
    {
      ASSERT_EQ(OpenedDiscs().size(), 1u);
      EXPECT_EQ(OpenedDiscs()[0], c.path);
    }
  }
  // A null path counts as naming no content and gives error 2, not the error 1 of an unreadable
  // file.
  EXPECT_FALSE(Game_Mount(nullptr));
  EXPECT_EQ(Host_GetLoadError(), 2);
}

TEST_F(ContentLoadTest, PowerOffEmptiesTheRunnerAndKeepsThePaths)
{
  // Powering off with nothing loaded must be harmless, so it is called once before any content
  // exists.
  Game_PowerOff();
  EXPECT_FALSE(Host_HasContent());
  const std::u16string game = PutCart("game.fcart");
  SetRootString("BootROM", PutFile("boot.rom", std::string(300, 'R')));
  ASSERT_TRUE(Game_Mount(game.c_str()));
  // Checked while the content runs, so that the null pointer after the power-off is known to be a
  // release and not an image that was never there.
  EXPECT_EQ(Host_GetRunner()->GetBiosImages().bootRomSize, 300u);
  Game_PowerOff();
  EXPECT_FALSE(Host_HasContent());
  EXPECT_EQ(Host_GetRunner()->GetBiosImages().bootRom, nullptr);
  // The path outlives the power-off on purpose: the reload below has nothing else to find the
  // content by.
  EXPECT_EQ(g_Host.contentPath, game);
  EXPECT_TRUE(Host_ReloadContent());
  EXPECT_TRUE(Host_HasContent());
}

TEST_F(ContentLoadTest, RunAheadChoosesWhereFramesRun)
{
  const std::u16string game = PutCart("game.fcart");
  // The closing 0 checks the way back: after loads with run-ahead, a load without it must return
  // the runner to main-thread mode. The load is repeated in each round because the mode is checked
  // as a result of it.
  for (int32_t runAhead : {0, 1, 2, 3, 0})
  {
    SCOPED_TRACE(runAhead);
    g_Settings.System.RunAhead = runAhead;
    ASSERT_TRUE(Host_LoadContent(game.c_str(), nullptr));
    EXPECT_EQ(Host_GetRunner()->IsMainThreadMode(), runAhead == 0);
  }
}

TEST_F(ContentLoadTest, LaunchPausedStartsNewContentPaused)
{
  const std::u16string game = PutCart("game.fcart");
  g_Settings.System.RunAhead = 0;
  // Going 1, 0, 1 checks that a paused start does not stick to the next content and that an
  // unpaused one does not prevent a later paused start.
  for (int32_t launchPaused : {1, 0, 1})
  {
    SCOPED_TRACE(launchPaused);
    g_Settings.DevMode.LaunchPaused = launchPaused;
    // Set again in each round because a paused start clears it. With LaunchPaused at 0 the load
    // leaves it alone, so it is expected to be still true then.
    g_FrameStep.menuPaused = true;
    ASSERT_TRUE(Host_LoadContent(game.c_str(), nullptr));
    EXPECT_EQ(Host_GetRunner()->IsPaused(), launchPaused == 1);
    // A menu pause from before the load does not carry over to content that starts paused.
    EXPECT_EQ(g_FrameStep.menuPaused, launchPaused != 1);
  }
}

TEST_F(ContentLoadTest, BiosImagesFollowTheConfigurationAndTheContent)
{
  const std::u16string bootRom = PutFile("boot.rom", std::string(300, 'R'));
  const std::u16string cdBios = PutFile("cd.bios", std::string(200, 'B'));
  const std::u16string game = PutCart("game.fcart");
  const std::u16string image = PutImage("game.fake");
  const std::u16string disc = Utf_ToUtf16((m_games / "game.cue").string());
  struct Case
  {
    const char* name;
    const std::u16string* cdBiosSetting; // null: empty value
    const std::u16string* cart;
    const std::u16string* disc;
    uint32_t cdBiosSize;
    bool cdBiosFlag;
  };
  // The third case relies on the second: the setting still names the CD BIOS and the runner still
  // holds its 200 bytes from the disc, so a size of 0 shows that the image was dropped for a lone
  // cartridge.
  const Case cases[] = {
      {"machine image with a CD BIOS", &cdBios, nullptr, &image, 200, false},
      {"cartridge with a disc boots through the CD BIOS", &cdBios, &game, &disc, 200, true},
      {"cartridge alone frees the CD BIOS left from the disc", &cdBios, &game, nullptr, 0, false},
      {"empty CD BIOS setting with a disc", nullptr, nullptr, &image, 0, false},
  };
  // Set once, because the BootROM is expected with all kinds of content, whereas the CD BIOS
  // depends on whether there is a disc.
  SetRootString("BootROM", bootRom);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SetRootString("CDBIOS", c.cdBiosSetting ? *c.cdBiosSetting : u"");
    ASSERT_TRUE(Host_LoadContent(c.cart ? c.cart->c_str() : nullptr, c.disc ? c.disc->c_str() : nullptr));
    const SEmuBiosImages images = Host_GetRunner()->GetBiosImages();
    EXPECT_EQ(images.bootRomSize, 300u);
    ASSERT_NE(images.bootRom, nullptr);
    EXPECT_EQ(images.bootRom[0], 'R');
    EXPECT_EQ(images.cdBiosSize, c.cdBiosSize);
    EXPECT_EQ(images.cdBios != nullptr, c.cdBiosSize != 0);
    // The flag is separate from the image being present: a machine image gets the 200 bytes as
    // well, yet only the cartridge with a mounted disc sets it.
    EXPECT_EQ(images.cdBiosFlag, c.cdBiosFlag);
  }
}

TEST_F(ContentLoadTest, AnUnreadableBiosImageIsLogged)
{
  const std::u16string game = PutCart("game.fcart");
  const std::u16string missing = Utf_ToUtf16((m_games / "missing.rom").string());
  SetRootString("BootROM", missing);
  ClearLog();
  // The load itself must succeed: a BootROM that cannot be read costs a log line, not the content.
  ASSERT_TRUE(Host_LoadContent(game.c_str(), nullptr));
  EXPECT_TRUE(Logged("Failed to load the BootROM image " + Utf_ToUtf8(missing) +
                     ": the file does not exist or cannot be read"));
}

TEST_F(ContentLoadTest, PerContentFileCannotNameTheBiosImages)
{
  SetRootString("BootROM", PutFile("boot.rom", std::string(300, 'R')));
  // The file exists and has a size of its own, so if the per-content key were obeyed the runner
  // would report 10 bytes, not 300.
  PutFile("other.rom", std::string(10, 'X'));
  const std::u16string game = PutCart("game.fcart");
  PutContentConfig("game", R"("BootROM": ")" + (m_games / "other.rom").string() + R"(")");
  ASSERT_TRUE(Host_LoadContent(game.c_str(), nullptr));
  // Shows that the per-content file really was taken into use; otherwise the size check below
  // would pass without testing anything.
  EXPECT_EQ(Config_GetCurrent()->perContent, 1);
  EXPECT_EQ(Host_GetRunner()->GetBiosImages().bootRomSize, 300u);
}

TEST_F(ContentLoadTest, ZippedCartridgeLoadsItsEntry)
{
  // A stored entry of 200 bytes named "inner.FCART", written by hand (the ZIP reader's own tests use
  // archives from Python's zipfile).
  const std::string name = "inner.FCART";
  // The text before the filler is 10 characters long, which with the 190 that follow makes the 200
  // bytes of the entry.
  const std::string data = "cartridge " + std::string(190, 'z');
  std::string zip;
  // ZIP stores numbers with the low byte first, so these helpers write byte by byte, independent
  // of the byte order of the platform. The 32-bit one sends its low half first.
  auto u16 = [&zip](uint32_t v) { zip += char(v & 0xFF), zip += char(v >> 8); };
  auto u32 = [&u16](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  // The local header: signature, version, flags, method 0 for stored data, time and date, a
  // checksum field of 0, then the same size twice because nothing is compressed.
  u32(0x04034B50), u16(10), u16(0), u16(0), u32(0), u32(0), u32(uint32_t(data.size())), u32(uint32_t(data.size()));
  u16(uint32_t(name.size())), u16(0);
  zip += name + data;
  // The end record needs the directory's offset, so it is taken before the directory is added: 30
  // header bytes, 11 of name and 200 of data make 241.
  const uint32_t directory = uint32_t(zip.size());
  u32(0x02014B50), u16(20), u16(10), u16(0), u16(0), u32(0), u32(0), u32(uint32_t(data.size()));
  u32(uint32_t(data.size())), u16(uint32_t(name.size())), u16(0), u16(0), u16(0), u16(0), u32(0), u32(0);
  zip += name;
  // The directory is one 46-byte entry plus the 11-byte name, 57 bytes. It has to be measured
  // before the end record is appended.
  const uint32_t directorySize = uint32_t(zip.size()) - directory;
  u32(0x06054B50), u16(0), u16(0), u16(1), u16(1), u32(directorySize), u32(directory), u16(0);
  const std::u16string path = PutFile("archive.ZIP", zip);
  ASSERT_TRUE(Game_Mount(path.c_str()));
  // The id is the hash of the unpacked entry, not of the archive, so the same cartridge has one id
  // whether zipped or not.
  EXPECT_EQ(g_Host.contentIds[0], Fnv(data));
  EXPECT_EQ(CartLoads(), 1u);
}

TEST_F(ContentLoadTest, ContentStartQuietsTheAudioStream)
{
  ASSERT_NE(Plugin_LoadOrDefault(*Plugin_FindKey(kPluginTypeAudio)), nullptr);
  const SZorvanePluginRecord* audio = Plugin_GetAudioRecord();
  ASSERT_NE(audio, nullptr);
  const auto* control =
      static_cast<const SFakeAudioControl*>(audio->Plugin_GetExtensionAPI(kFakeAudioControlName, nullptr));
  ASSERT_NE(control, nullptr);
  // A baseline, because loading the plug-in may already have stopped the stream; the load is
  // judged by the difference of one.
  const uint32_t stops = control->GetStopCount();
  // Takes a restart that may still be pending, so that the one found after the load is known to
  // come from the load.
  Host_TakeAudioRestart();
  ASSERT_TRUE(Host_LoadContent(PutCart("game.fcart").c_str(), nullptr));
  EXPECT_EQ(control->GetStopCount(), stops + 1);
  EXPECT_TRUE(Host_TakeAudioRestart());
  EXPECT_FALSE(Host_TakeAudioRestart()) << "the fresh start is taken once";
}

// The real machine plug-in: its demo image mounts as a machine image and boots through the same
// road the program takes for content on its command line.
class KIContentTest : public CStartupTest
{
protected:
  // The order matters: the configuration names the machine plug-in and the loader knows its folder
  // before the machine API is asked for, and the API is initialised before a runner is created on
  // it. A failed assertion returns early, which is why m_api can still be null in TearDown.
  void SetUp() override
  {
    CStartupTest::SetUp();
    LoadConfig(R"("MachinePlugin": "Zorvane_Machine_KI_Multi", "System": {"RunAhead": 0})");
    const char* bin = std::getenv("ZORV_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    Plugin_SetLoader(std::make_unique<CZorvanePluginLoader>(Utf_ToUtf16(std::string(bin) + "/Plugins/")));
    m_api = Host_GetMachineApi();
    ASSERT_NE(m_api, nullptr);
    ASSERT_TRUE(m_api->MachineApi_GlobalInit());
    Host_CreateRunner();
  }
  // Runs in the reverse order of the setup: the runner goes before the machine API it was created
  // on shuts down. The paths are cleared by hand because g_Host is global and a power-off keeps
  // them.
  void TearDown() override
  {
    Host_DestroyRunner();
    Host_ReleaseBiosImages();
    if (m_api != nullptr)
      m_api->MachineApi_GlobalShutdown();
    g_Host.contentPath.clear();
    g_Host.discPath.clear();
    CStartupTest::TearDown();
  }
  const SMachineApi* m_api = nullptr;
};

TEST_F(KIContentTest, DemoImageBootsThroughMount)
{
  const char* testBin = std::getenv("ZORV_TEST_BIN_DIR");
  ASSERT_NE(testBin, nullptr);
  const std::u16string image = Utf_ToUtf16(std::string(testBin) + "/ki_demo/ki_demo_v0.zorhard");
  ASSERT_TRUE(Game_Mount(image.c_str()));
  EXPECT_EQ(Host_GetLoadError(), 0);
  EXPECT_TRUE(Host_HasContent());
  EXPECT_EQ(g_Host.contentPath, image);
  EXPECT_EQ(g_Host.discPath, image);
  EXPECT_NE(g_Host.contentIds[0], 0u);
  // With run-ahead at 0 the frame is run on this thread, so its output can be taken directly
  // afterwards.
  Host_GetRunner()->RunFrame();
  SEmuFrameOutput frame;
  EXPECT_TRUE(Host_GetRunner()->TakeFrame(frame));
  EXPECT_NE(frame.picture, nullptr);
}

// The machine takes its own state back, so run-ahead stays on: the hidden frames are undone and
// each shown frame moves the demo one frame, whatever the number of them.
TEST_F(KIContentTest, EachShownFrameMovesTheDemoOneFrameWhateverTheRunForward)
{
  ClearLog();
  const char* bin = std::getenv("ZORV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  const std::u16string image = Utf_ToUtf16(std::string(bin) + "/Content/ki_e2e_demo.zorhard");
  for (int32_t forward : {0, 1, 3})
  {
    SCOPED_TRACE(forward);
    // Mounted afresh in each round so that the frame numbers begin at 0 again; the number of
    // hidden frames is set on the runner after that.
    ASSERT_TRUE(Game_Mount(image.c_str()));
    CZorvaneEmuRunner* runner = Host_GetRunner();
    runner->SetRunForwardFrames(forward);
    for (int shown = 0; shown < 10; shown++)
    {
      runner->RunFrame();
      SEmuFrameOutput frame;
      ASSERT_TRUE(runner->TakeFrame(frame));
      EXPECT_EQ(frame.frameNumber, uint64_t(shown));
    }
    // The machine is read directly here, so its lock is held. It is released at the end of the
    // round, before the next mount needs the machine.
    std::lock_guard lock(runner->MachineLock());
    // Ten shown frames must leave the machine at 10 for every setting. If 3 hidden frames per
    // shown one were not undone, it would stand at 40.
    EXPECT_EQ(runner->GetMachine()->GetFrameNumber(), 10u);
  }
  // Giving up run-ahead would also satisfy the frame numbers above, so the missing log lines show
  // that the hidden frames were really in use.
  EXPECT_TRUE(LoggedWith("Run-ahead is off").empty());
  EXPECT_TRUE(LoggedWith("KI machine: state refused").empty());
}

// An image whose header passes but whose body is cut off: the machine says why it refuses it, and
// the host's line names the path.
TEST_F(KIContentTest, ARefusedImageLogsTheMachinesReason)
{
  const char* testBin = std::getenv("ZORV_TEST_BIN_DIR");
  ASSERT_NE(testBin, nullptr);
  std::vector<uint8_t> bytes = ReadDiskFile(std::string(testBin) + "/ki_demo/ki_demo_v0.zorhard");
  // Half of the image must still be long enough to carry the header, or the load would fail on
  // something other than the cut-off body.
  ASSERT_GT(bytes.size(), 1024u);
  bytes.resize(bytes.size() / 2);
  m_dir->Write("cut.zorhard", bytes);
  const std::u16string image = m_dir->Folder() + u"cut.zorhard";
  ClearLog();
  EXPECT_FALSE(Game_Mount(image.c_str()));
  EXPECT_FALSE(LoggedWith("KI machine: disk image refused: ").empty());
  EXPECT_TRUE(Logged("Content load failed (load error 1): " + Utf_ToUtf8(image) + ": "));
}

} // namespace

TEST_F(ContentLoadTest, TheLoadedContentKeepsItsMrqCompanion)
{
  const std::vector<uint8_t> companion(200, 0x4D);
  // The companion belongs to the cartridge by its name: "with.mrq" beside "with.fcart". The second
  // cartridge has no such neighbour.
  const std::u16string withCompanion = PutCart("with.fcart");
  {
    // The inner block closes the stream, so the bytes are on disk before the cartridge is loaded.
    std::ofstream out(m_games / "with.mrq", std::ios::binary);
    out.write(reinterpret_cast<const char*>(companion.data()), std::streamsize(companion.size()));
  }
  const std::u16string without = PutCart("without.fcart");
  ASSERT_TRUE(Host_LoadContent(withCompanion.c_str(), nullptr));
  EXPECT_EQ(Cart_GetLoadedMrqCompanion(), companion);
  const std::u16string missing = Utf_ToUtf16((m_games / "missing.fcart").string());
  EXPECT_FALSE(Host_LoadContent(missing.c_str(), nullptr));
  EXPECT_EQ(Cart_GetLoadedMrqCompanion(), companion) << "a failed load keeps the running content's";
  // A load that succeeds replaces the companion even when the new content has none, so the old
  // bytes cannot be taken for its own.
  ASSERT_TRUE(Host_LoadContent(without.c_str(), nullptr));
  EXPECT_TRUE(Cart_GetLoadedMrqCompanion().empty());
}

namespace
{
// Adapts Disc_OpenImage, which takes the id by pointer, to the opener's signature with a
// reference, so that the test can have real images opened.
bool OpenRealDisc(std::shared_ptr<CZorvaneCDImageBase>& image, uint64_t& id, const char16_t* path)
{
  return Disc_OpenImage(image, &id, path);
}
} // namespace

// A ripped disc image is known by the id stored in it (the id of the disc it was ripped from), not
// by a hash of the file: states and settings of the original disc stay its own.
TEST_F(ContentLoadTest, ARippedDiscIsKnownByTheIdStoredInIt)
{
  std::vector<uint8_t> sectors(40 * 2352);
  // The bytes vary within a sector and from one to the next: byte 0 of sector 0 is 0, that of
  // sector 1 is 16464 + 1, stored as 81.
  for (size_t i = 0; i < sectors.size(); ++i)
    sectors[i] = uint8_t(i * 7 + i / 2352);
  PutFile("rip.bin", sectors);
  const std::u16string cue =
      PutFile("rip.cue", "FILE \"rip.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n");
  std::shared_ptr<CZorvaneCDImageBase> source;
  uint64_t sheetId = 0;
  ASSERT_TRUE(Disc_OpenImage(source, &sheetId, cue.c_str()));
  constexpr uint64_t kStoredId = 0x0123456789ABCDEFull;
  const std::u16string image = Utf_ToUtf16((m_games / "rip.zorvimg").string());
  SDiscRipProgress progress;
  const std::atomic<bool> stop{false};
  // The id handed to the writer is deliberately not the one the cue sheet gave. If the load
  // computed an id from the contents, it could not arrive at this value.
  ASSERT_EQ(DiscRip_WriteImage(*source, kStoredId, image, SDiscRipOptions{}, progress, stop), EDiscRipResult::kDone);
  source.reset();

  // Replaces the opener the fixture works with, since the id has to be read out of the image that
  // was just written.
  Host_SetDiscImageOpener(OpenRealDisc);
  SetRootString("CDBIOS", PutFile("cd.bios", std::string(200, 'B')));
  const std::u16string cart = PutCart("game.fcart");
  ASSERT_TRUE(Host_LoadContent(cart.c_str(), image.c_str()));
  EXPECT_EQ(g_Host.discPath, image);
  EXPECT_EQ(g_Host.contentIds[1], kStoredId);
  EXPECT_NE(kStoredId, sheetId);
}

namespace
{
// Kept outside the test because the dispatch function captures nothing and can reach it only this
// way.
std::vector<uint32_t> s_scriptEvents;
} // namespace

// Scripts hear of the machine's reset before its content goes: at power-off, and when an audio
// disc or a drive takes the device from running content.
TEST_F(ContentLoadTest, ScriptsHearTheResetBeforeContentGoes)
{
  Host_InstallLayerHooks();
  SRunScriptVm vm;
  vm.vm = &s_scriptEvents;
  // Records an event only if the machine still has its content. A reset announced too late is
  // therefore missing from the list and fails the comparison below.
  vm.dispatch = [](void*, uint32_t event, void* machine, int32_t) {
    // The machine still holds its content when the event arrives.
    if (machine != nullptr && static_cast<CZorvaneMachineBase*>(machine)->IsContentLoaded())
      s_scriptEvents.push_back(event);
    return 0u;
  };
  Run_SetScriptVm(&vm);
  struct SCase
  {
    const char* name;
    void (*unload)();
  };
  const SCase cases[] = {
    {"power-off", Game_PowerOff},
    {"a disc that takes the device", [] { g_DiscMountHooks.unloadContent(); }},
  };
  const std::u16string cart = PutCart("game.fcart");
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Host_LoadContent(cart.c_str(), nullptr));
    // Loading may have sent events of its own; what counts is what the unload sends.
    s_scriptEvents.clear();
    c.unload();
    EXPECT_EQ(s_scriptEvents, std::vector<uint32_t>{2});
    EXPECT_FALSE(Host_HasContent());
    // Without content there is nothing to reset.
    c.unload();
    EXPECT_EQ(s_scriptEvents.size(), 1u);
  }
  // The record is a local of this test, so the pointer to it has to be withdrawn before the
  // function returns.
  Run_SetScriptVm(nullptr);
}

// State images and slot files on the fake machine: the header bytes, round trips, every refusal
// (the machine untouched, the file untouched, the log naming the path and the reason), raw and
// deflated blocks, states larger than the machine's stated maximum, and slot names.
#include "host/states/tests/state_test_support.h"

#include "base/utf.h"
#include "host/config/config_settings.h"
#include "host/content/content_mount.h"
#include "host/plugins/host_state.h"
#include "host/states/state_slots.h"
#include "testing/fake_machine/fake_machine.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{
using StateSlotTest = CStateTest;

// Expected at byte 24 of the header. A state with another value there is refused as belonging to
// other content.
constexpr uint64_t kFakeMachineHash = 0x46414B454D414348ull;

TEST_F(StateSlotTest, HeaderBytesAreLaidOutAsStored)
{
  MountAndRun("game.fcart", 3);
  std::vector<uint8_t> image;
  const size_t size = State_CaptureImage(image);
  ASSERT_EQ(size, image.size());
  ASSERT_GE(size, 88u);
  // The magic fills bytes 0 to 7 and the version starts at byte 8. Comparing plain bytes rather
  // than struct fields catches a change of layout or byte order that writer and reader would
  // share.
  const std::vector<uint8_t> kMagicAndVersion = {0xD5, 0x00, 0x7D, 0x05, 0x8C, 0x00, 0x98, 0x81,
                                                 0x6C, 0x04, 0x01, 0x00, 0,    0,    0,    0};
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 16), kMagicAndVersion);
  uint64_t gameId = 0, machineId = 0;
  std::memcpy(&gameId, image.data() + 16, 8);
  std::memcpy(&machineId, image.data() + 24, 8);
  EXPECT_EQ(gameId, g_Host.contentIds[0]);
  EXPECT_NE(gameId, 0u);
  EXPECT_EQ(machineId, kFakeMachineHash);
  uint32_t sizes[4];
  std::memcpy(sizes, image.data() + 32, 16);
  // The four sizes are the main block's stored and raw size, then the two of the trailing block.
  // The trailing ones are 0 because this image carries no movie stream.
  EXPECT_EQ(sizes[0], image.size() - 88);
  EXPECT_EQ(sizes[1], kFakeMachineStateBytes + 8); // the machine's state, an empty host section and the scripts' empty one
  EXPECT_EQ(sizes[2], 0u);
  EXPECT_EQ(sizes[3], 0u);
  // The version text has bytes 48 to 63, and this comparison relies on a terminator among them.
  EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + 48), g_Host.versionText);
  // These 24 bytes complete the 88-byte header and have to be written as zero, not left with
  // whatever the memory held.
  for (size_t i = 64; i < 88; i++)
    EXPECT_EQ(image[i], 0) << i;
}

TEST_F(StateSlotTest, SavedSlotLoadsBackTheMachine)
{
  MountAndRun("game.fcart", 5);
  ASSERT_TRUE(State_WriteSlotFile(false));
  RunFrames(4);
  ASSERT_EQ(MachineCounter(), 9u);
  // Starting from a failure value shows that a successful load sets the reason to None rather than
  // leaving it alone.
  EStateRefusal reason = EStateRefusal::Refused;
  ASSERT_TRUE(State_ReadSlotFile(nullptr, nullptr, &reason));
  EXPECT_EQ(reason, EStateRefusal::None);
  EXPECT_EQ(MachineCounter(), 5u);
  EXPECT_EQ(State_FileName(), UserData_PathJoin(u"state000.zorvstate"));
}

TEST_F(StateSlotTest, SmallStateIsStoredRawAndLargerOneDeflated)
{
  struct Case
  {
    const char* name;
    int32_t pad;
    bool raw;
  };
  static constexpr Case kCases[] = {{"noisy state does not compress", 256, true},
                                    {"long padded state compresses", 4000, false}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SetStatePad(c.pad);
    MountAndRun("game.fcart", 2);
    std::vector<uint8_t> image;
    ASSERT_NE(State_CaptureImage(image), 0u);
    const SSaveStateHeader header = HeaderOf(image);
    // Equal stored and raw sizes are what mark a raw block. The reader must therefore never meet a
    // deflated block whose length happens to equal its raw size.
    EXPECT_EQ(header.mainStoredSize == header.mainRawSize, c.raw);
    if (c.raw)
    {
      uint32_t magic = 0;
      std::memcpy(&magic, image.data() + 88, 4);
      EXPECT_EQ(magic, kFakeMachineStateMagic) << "the raw block follows the header as the machine wrote it";
    }
    RunFrames(3);
    // The two null arguments are optional outputs, for the trailing block and the version text.
    ASSERT_TRUE(State_ApplyImage(image.data(), image.size(), nullptr, nullptr));
    EXPECT_EQ(MachineCounter(), 2u);
  }
}

TEST_F(StateSlotTest, StateLargerThanTheMachineMaximumIsSavedWhole)
{
  // The fake machine says 4 KiB at most; its padded state is far beyond.
  SetStatePad(int32_t(kFakeMachineMaxStateSize) * 64);
  MountAndRun("game.fcart", 6);
  ASSERT_TRUE(State_WriteSlotFile(false));
  const SSaveStateHeader header = HeaderOf(ReadData(State_FileName()));
  // The 8 bytes at the end are the empty host and script sections that follow the machine's own
  // state, as in the header test.
  EXPECT_EQ(header.mainRawSize, kFakeMachineStateBytes + 4 + kFakeMachineMaxStateSize * 64 + 8);
  RunFrames(2);
  ASSERT_TRUE(State_ReadSlotFile(nullptr, nullptr));
  EXPECT_EQ(MachineCounter(), 6u);
}

// A refused file changes nothing: the machine runs on, the file keeps its bytes, the log names it.
TEST_F(StateSlotTest, RefusedSlotFilesLeaveTheMachineAndTheFile)
{
  SetStatePad(4000); // a deflated main block, so a damaged stream can be made
  MountAndRun("game.fcart", 4);
  ASSERT_TRUE(State_WriteSlotFile(false));
  const std::vector<uint8_t> good = ReadData(State_FileName());
  const SSaveStateHeader goodHeader = HeaderOf(good);
  // Guards the cases below: with a raw block there would be no stream to damage, and they would
  // test something else.
  ASSERT_LT(goodHeader.mainStoredSize, goodHeader.mainRawSize);

  struct Case
  {
    const char* name;
    EStateRefusal reason;
    std::vector<uint8_t> (*make)(std::vector<uint8_t> bytes);
  };
  // Byte 16 starts the game id, byte 24 the machine id, and byte 36 holds the main block's raw
  // size. 87 bytes is one short of a header. Lowering the raw size by 1 leaves a valid stream that
  // yields more than announced, which must count as damage. The size limit is inclusive:
  // 268,435,456 is the largest raw size, and the case uses one more.
  static const Case kCases[] = {
      {"87 bytes", EStateRefusal::NotAState, [](std::vector<uint8_t> b) { b.resize(87); return b; }},
      {"another magic", EStateRefusal::NotAState, [](std::vector<uint8_t> b) { b[0] ^= 1; return b; }},
      {"another version", EStateRefusal::NotAState, [](std::vector<uint8_t> b) { b[8] ^= 1; return b; }},
      {"other content", EStateRefusal::OtherContent, [](std::vector<uint8_t> b) { b[16] ^= 1; return b; }},
      {"other machine", EStateRefusal::OtherContent, [](std::vector<uint8_t> b) { b[24] ^= 1; return b; }},
      {"main block cut short", EStateRefusal::Damaged,
       [](std::vector<uint8_t> b) { b.resize(b.size() - 1); return b; }},
      {"stream damaged", EStateRefusal::Damaged, [](std::vector<uint8_t> b) { b[b.size() / 2] ^= 0x55; b[90] ^= 0xFF; return b; }},
      {"raw size too small for the stream", EStateRefusal::Damaged,
       [](std::vector<uint8_t> b) { uint32_t raw; std::memcpy(&raw, &b[36], 4); raw -= 1; std::memcpy(&b[36], &raw, 4); return b; }},
      {"raw size above 256 MiB", EStateRefusal::TooLarge,
       [](std::vector<uint8_t> b) { const uint32_t raw = (256u << 20) + 1; std::memcpy(&b[36], &raw, 4); return b; }},
  };
  // The state was saved at 4, so the machine now stands at 7. A load that wrongly went through
  // would set it back to 4.
  RunFrames(3);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bad = c.make(good);
    WriteData(State_FileName(), bad);
    // Drops the lines of earlier cases, so exactly one line per refusal can be required.
    ClearLog();
    EStateRefusal reason = EStateRefusal::None;
    EXPECT_FALSE(State_ReadSlotFile(nullptr, nullptr, &reason));
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(MachineCounter(), 7u) << "the machine is not touched";
    EXPECT_EQ(ReadData(State_FileName()), bad) << "the file is not touched";
    const auto lines = LoggedWith("State file ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(Utf_ToUtf8(State_FileName())), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(State_RefusalText(c.reason)), std::string::npos) << lines[0];
  }
  std::filesystem::remove(Utf_ToUtf8(State_FileName()));
  EStateRefusal reason = EStateRefusal::None;
  EXPECT_FALSE(State_ReadSlotFile(nullptr, nullptr, &reason));
  EXPECT_EQ(reason, EStateRefusal::Missing);
}

TEST_F(StateSlotTest, StateOfAnotherVersionTextStillLoads)
{
  MountAndRun("game.fcart", 5);
  ASSERT_TRUE(State_WriteSlotFile(false));
  std::vector<uint8_t> bytes = ReadData(State_FileName());
  // Sixteen bytes with no terminator: byte 63 is read as one.
  std::memset(bytes.data() + 48, 'x', 16);
  WriteData(State_FileName(), bytes);
  RunFrames(1);
  // A different version text is no reason to refuse a state; only the magic and version number in
  // front of it are compared.
  ASSERT_TRUE(State_ApplyImage(bytes.data(), bytes.size(), nullptr, nullptr));
  EXPECT_EQ(MachineCounter(), 5u);
  // The buffer needs all 16 bytes: up to 15 characters of text and the terminator that replaces
  // byte 63, which is why 15 of the 16 'x' come back.
  char version[16];
  std::vector<uint8_t> trailing;
  ASSERT_TRUE(State_ApplyImage(bytes.data(), bytes.size(), &trailing, version));
  EXPECT_EQ(std::string(version), std::string(15, 'x'));
  EXPECT_TRUE(trailing.empty());
}

TEST_F(StateSlotTest, MachineThatRefusesTheStateFailsTheLoad)
{
  MountAndRun("game.fcart", 2);
  ASSERT_TRUE(State_WriteSlotFile(false));
  *static_cast<uint8_t*>(m_api->MachineApi_GetSettings()->first[kFakeSettingRefuseState].current) = 1;
  EStateRefusal reason = EStateRefusal::None;
  EXPECT_FALSE(State_ReadSlotFile(nullptr, nullptr, &reason));
  *static_cast<uint8_t*>(m_api->MachineApi_GetSettings()->first[kFakeSettingRefuseState].current) = 0;
  // The file is intact, so the reason must name the machine's own refusal and not Damaged.
  EXPECT_EQ(reason, EStateRefusal::Refused);
}

// No content is mounted here. Saving has to stop before it creates a file, and a capture reports
// failure as size 0.
TEST_F(StateSlotTest, WithoutContentNothingIsWrittenOrRead)
{
  EStateRefusal reason = EStateRefusal::None;
  EXPECT_FALSE(State_WriteSlotFile(false, &reason));
  EXPECT_EQ(reason, EStateRefusal::NoContent);
  EXPECT_FALSE(std::filesystem::exists(Utf_ToUtf8(State_FileName())));
  EXPECT_FALSE(State_ReadSlotFile(nullptr, nullptr, &reason));
  std::vector<uint8_t> image;
  EXPECT_EQ(State_CaptureImage(image), 0u);
}

TEST_F(StateSlotTest, AutoIncrementWrapsAndSavesTheConfigurationEvenWhenTheWriteFails)
{
  MountAndRun("game.fcart", 1);
  g_Settings.System.SaveAutoIncr = 1;
  struct Case
  {
    const char* name;
    bool blocked; // the target name is taken by a folder, so the write fails
  };
  static constexpr Case kCases[] = {{"write succeeds", false}, {"write fails", true}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // 99 is the last slot. The increment comes before the write, so the save goes to slot 0 and
    // the target is state000.
    g_Settings.System.StateSlot = 99;
    const std::filesystem::path target = m_data / "state000.zorvstate";
    std::filesystem::remove_all(target);
    // A folder with the target's name cannot be replaced by a file, which makes the write fail
    // without touching permissions.
    if (c.blocked)
      std::filesystem::create_directory(target);
    // With the old configuration removed, finding the new slot in the file below proves that this
    // save wrote it.
    std::filesystem::remove(m_data / "HarrowquillConfig.zorvcfg");
    EStateRefusal reason = EStateRefusal::None;
    EXPECT_EQ(State_WriteSlotFile(false, &reason), !c.blocked);
    // The slot moves on even when the write failed, so a retry would go to slot 1.
    EXPECT_EQ(g_Settings.System.StateSlot, 0);
    EXPECT_EQ(std::filesystem::is_regular_file(target), !c.blocked);
    if (c.blocked)
    {
      EXPECT_EQ(reason, EStateRefusal::WriteFailed);
    }
    std::ifstream config(m_data / "HarrowquillConfig.zorvcfg");
    const std::string text((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"StateSlot\": 0"), std::string::npos) << text.substr(0, 400);
    std::filesystem::remove_all(target);
  }
}

TEST_F(StateSlotTest, PerGameNamesCarryTheContentId)
{
  MountAndRun("game.fcart", 1);
  g_Settings.System.StateSlot = 7;
  char expected[64];
  // The id is padded to 16 hexadecimal digits, so the prefix has a fixed length: 4 for "game", 16
  // digits and the underscore make 21.
  std::snprintf(expected, sizeof(expected), "game%016llX_state007.zorvstate",
                static_cast<unsigned long long>(g_Host.contentIds[0]));
  struct Case
  {
    const char* name;
    int32_t perGame;
    std::string state;
    std::string movie;
  };
  // The movie name keeps those 21 characters and swaps the 18 of "state007.zorvstate" for its own
  // ending.
  const Case kCases[] = {
      {"per game", 1, expected, std::string(expected).replace(21, 18, "recording007.zorvmovie")},
      {"shared", 0, "state007.zorvstate", "recording007.zorvmovie"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // The names follow the setting at the moment they are built, with no new mount needed.
    g_Settings.System.PerGameSlots = c.perGame;
    EXPECT_EQ(State_FileName(), UserData_PathJoin(Utf_ToUtf16(c.state)));
    EXPECT_EQ(State_SlotPath(u"recording", u"zorvmovie", 7), UserData_PathJoin(Utf_ToUtf16(c.movie)));
  }
}

TEST_F(StateSlotTest, SlotGameIdComesFromAValidHeaderOnly)
{
  MountAndRun("game.fcart", 1);
  uint64_t id = 0;
  EXPECT_FALSE(State_ReadSlotGameId(id));
  ASSERT_TRUE(State_WriteSlotFile(false));
  ASSERT_TRUE(State_ReadSlotGameId(id));
  EXPECT_EQ(id, g_Host.contentIds[0]);
  std::vector<uint8_t> bytes = ReadData(State_FileName());
  // Only the version is changed and the id bytes stay intact, so the refusal shows that the header
  // is checked before the id is handed out.
  bytes[8] ^= 1;
  WriteData(State_FileName(), bytes);
  EXPECT_FALSE(State_ReadSlotGameId(id));
}

} // namespace

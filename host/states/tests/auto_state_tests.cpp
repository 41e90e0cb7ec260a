// The automatic state: the file's layout for each kind of session, the size bounds and path
// checks of the reader, the PreserveState switch, and a session brought back.
#include "host/states/tests/state_test_support.h"

#include "base/utf.h"
#include "host/config/config_settings.h"
#include "host/content/content_mount.h"
#include "host/core/startup.h"
#include "host/plugins/host_state.h"
#include "host/states/auto_state.h"

#include <cstring>
#include <filesystem>

namespace
{
using AutoStateTest = CStateTest;

// The bytes are copied because a byte vector's data may not be aligned for the struct. Nothing
// checks the length, so the vector must hold at least sizeof(SAutoStateHeader) bytes.
SAutoStateHeader HeaderOfAuto(const std::vector<uint8_t>& bytes)
{
  SAutoStateHeader header;
  std::memcpy(&header, bytes.data(), sizeof(header));
  return header;
}

// Overwrites four bytes in place without growing the vector, so `at + 4` must not exceed its size.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
  std::memcpy(bytes.data() + at, &value, 4);
}

TEST_F(AutoStateTest, SessionsOfEachKindAreStoredWithTheirPaths)
{
  g_Settings.DevMode.PreserveState = 1;
  struct Case
  {
    const char* name;
    bool disc;
  };
  static constexpr Case kCases[] = {{"cartridge only", false}, {"disc only", true}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const std::u16string path = c.disc ? PutImage("game.fake") : PutCart("game.fcart");
    ASSERT_TRUE(Game_Mount(path.c_str()));
    RunFrames(4);
    ASSERT_TRUE(State_WriteAutoState());
    const std::vector<uint8_t> bytes = ReadData(State_AutoStatePath());
    const SAutoStateHeader h = HeaderOfAuto(bytes);
    // A stored path is UTF-16 with its terminating zero counted: a path of 10 units takes (10 + 1)
    // * 2 = 22 bytes.
    const uint32_t pathBytes = uint32_t((path.size() + 1) * 2);
    EXPECT_EQ(h.magic, kAutoStateMagic);
    EXPECT_EQ(h.version, 1u);
    EXPECT_EQ(h.imageOffset, 48u);
    // The parts lie back to back: header, image, cartridge path, disc path. With a 100-byte image
    // the cartridge path starts at 148; when that path is absent its size is 0 and the disc path
    // starts at 148 instead.
    EXPECT_EQ(h.cartPathOffset, 48 + h.imageSize);
    EXPECT_EQ(h.cartPathSize, c.disc ? 0u : pathBytes);
    EXPECT_EQ(h.discPathSize, c.disc ? pathBytes : 0u);
    EXPECT_EQ(h.discPathOffset, 48 + h.imageSize + h.cartPathSize);
    EXPECT_EQ(bytes.size(), size_t(48) + h.imageSize + pathBytes);

    // The next run: other content, then the stored session comes back where it stopped.
    MountAndRun("elsewhere.fcart", 9);
    ClearLog();
    ASSERT_TRUE(State_LoadAutoState());
    EXPECT_EQ(g_Host.contentPath, path);
    // The other content ran nine frames, so a counter of 4 can only come from the stored image.
    EXPECT_EQ(MachineCounter(), 4u);
    EXPECT_EQ(CartLoads(), c.disc ? 0u : 1u);
    EXPECT_EQ(PathLoads(), c.disc ? 1u : 0u);
  }
}

TEST_F(AutoStateTest, PreserveStateOffWritesAndOffersNothing)
{
  MountAndRun("game.fcart", 2);
  EXPECT_FALSE(State_WriteAutoState());
  EXPECT_FALSE(std::filesystem::exists(Utf_ToUtf8(State_AutoStatePath())));
  g_Settings.DevMode.PreserveState = 1;
  ASSERT_TRUE(State_WriteAutoState());
  EXPECT_TRUE(State_HasAutoState());
  g_Settings.DevMode.PreserveState = 0;
  // The switch is looked at when the state is asked for, not only when it is written.
  EXPECT_FALSE(State_HasAutoState()) << "the file exists but the setting is off";
  EXPECT_FALSE(State_LoadAutoState());
}

TEST_F(AutoStateTest, ReaderChecksSizesAndPaths)
{
  // The good file is 178 bytes: 48 of header, 100 of image and 30 for the 14-unit cartridge path
  // with its zero. The empty disc path adds nothing, so the file's last unit is the cartridge
  // path's terminator.
  const std::vector<uint8_t> image(100, 0xAB);
  const std::vector<uint8_t> good = State_BuildAutoState(image, u"/games/a.fcart", u"");
  SAutoStateContents out;
  ASSERT_TRUE(State_ParseAutoState(good.data(), good.size(), out));
  EXPECT_EQ(out.image, image);
  EXPECT_EQ(out.cartPath, u"/games/a.fcart");
  EXPECT_EQ(out.discPath, u"");

  struct Case
  {
    const char* name;
    void (*change)(std::vector<uint8_t>& b);
  };
  // Offset 8 holds the version, 12 the image size and 16 the image offset. An image of 178 bytes
  // at offset 48 would end at 226, past the file. The offset 0xFFFFFFF0 plus 100 wraps to 84 in 32
  // bits, so a bounds check that adds in 32 bits would wrongly accept it.
  static const Case kCases[] = {
      {"48 bytes: the header alone", [](std::vector<uint8_t>& b) { b.resize(48); }},
      {"another magic", [](std::vector<uint8_t>& b) { b[7] ^= 1; }},
      {"another version", [](std::vector<uint8_t>& b) { PutU32(b, 8, 2); }},
      {"image past the end", [](std::vector<uint8_t>& b) { PutU32(b, 12, uint32_t(b.size())); }},
      {"image offset past the end", [](std::vector<uint8_t>& b) { PutU32(b, 16, 0xFFFFFFF0u); }},
      {"path past the end", [](std::vector<uint8_t>& b) { PutU32(b, 20, uint32_t(b.size())); }},
      {"path of an odd size", [](std::vector<uint8_t>& b) { PutU32(b, 20, 29 - 1); }},
      {"path without its zero", [](std::vector<uint8_t>& b) { b[b.size() - 2] = 'x'; }},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Starting again from the good bytes keeps one case's damage out of the next.
    std::vector<uint8_t> bad = good;
    c.change(bad);
    EXPECT_FALSE(State_ParseAutoState(bad.data(), bad.size(), out));
  }
  // A path of 4,095 units is the longest accepted.
  for (size_t units : {size_t(4095), size_t(4096)})
  {
    SCOPED_TRACE(units);
    const std::vector<uint8_t> bytes = State_BuildAutoState(image, std::u16string(units, u'p'), u"");
    EXPECT_EQ(State_ParseAutoState(bytes.data(), bytes.size(), out), units == 4095);
  }
}

TEST_F(AutoStateTest, FileSizeBoundsAreFortyNineBytesToJustUnderThreeHundredMiB)
{
  // One buffer serves both ends: a valid file padded with zeros behind its last path.
  std::vector<uint8_t> bytes = State_BuildAutoState({}, u"", u"/d.fake");
  // "/d.fake" is 7 units, 8 with its zero, hence the 16 bytes behind the header. The size 49 + 15
  // passed below is exactly this whole file.
  ASSERT_EQ(bytes.size(), 48u + 16u);
  SAutoStateContents out;
  EXPECT_TRUE(State_ParseAutoState(bytes.data(), 49 + 15, out));
  std::vector<uint8_t> headerOnly = State_BuildAutoState({}, u"", u"");
  EXPECT_FALSE(State_ParseAutoState(headerOnly.data(), headerOnly.size(), out));
  headerOnly.push_back(0);
  EXPECT_TRUE(State_ParseAutoState(headerOnly.data(), headerOnly.size(), out)) << "49 bytes";
  // The memory is the same for both calls and only the size passed differs, so the refusal comes
  // from the bound alone. The accepted call also shows that bytes behind the last path are
  // tolerated.
  bytes.resize(kAutoStateMaxBytes + 1, 0);
  EXPECT_TRUE(State_ParseAutoState(bytes.data(), kAutoStateMaxBytes, out));
  EXPECT_FALSE(State_ParseAutoState(bytes.data(), kAutoStateMaxBytes + 1, out));
}

TEST_F(AutoStateTest, PromptAnswerLoadsThroughTheInstalledHooks)
{
  g_Settings.DevMode.PreserveState = 1;
  MountAndRun("game.fcart", 3);
  ASSERT_TRUE(State_WriteAutoState());
  MountAndRun("elsewhere.fcart", 1);
  SAutoStateHooks hooks;
  hooks.load = State_LoadAutoState;
  hooks.has = State_HasAutoState;
  Host_SetAutoStateHooks(hooks);
  ASSERT_TRUE(Host_GetAutoStateHooks().has());
  EXPECT_TRUE(Host_OnAutoStatePrompt(0x10));
  // The hooks outlive the test body, so they are emptied before the checks.
  Host_SetAutoStateHooks({});
  EXPECT_EQ(MachineCounter(), 3u);
  EXPECT_FALSE(std::filesystem::exists(Utf_ToUtf8(State_AutoStatePath()))) << "a loaded file is used up";
}

} // namespace

// The About show over a fake host audio record and the recording video plug-in: its tune starts,
// stops with any dialog's closing and ends the flashes when it finishes; the background colours
// by type, fade and music level; the embedded tunes and page and how the page splits into lines.
#include "frontend_test_fixture.h"

#include "host/frontend/frontend_audio.h"
#include "host/frontend/frontend_controls.h"
#include "host/frontend/ui_draw.h"
#include "host/plugins/host_assets.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

const void* About_ShowTune1Asset(uint32_t* inflatedSize, uint32_t* storedSize);
const void* About_ShowTune2Asset(uint32_t* inflatedSize, uint32_t* storedSize);
const void* About_ShowPageAsset(uint32_t* inflatedSize, uint32_t* storedSize);

namespace
{
struct SFakeAudio
{
  std::vector<std::string> calls;
  std::vector<uint8_t> lastTune;
  uint64_t nextHandle = 40;
  float level = 0.0f;
  bool finished = false;
};
SFakeAudio s_audio;

std::string Call(const char* name, uint64_t handle, uint64_t value = 0)
{
  return std::string(name) + " " + std::to_string(handle) + (value ? " " + std::to_string(value) : "");
}

const SFrontEndAudio kFakeAudio = {
    [](const uint8_t* bytes, uint32_t size) -> uint64_t
    {
      s_audio.lastTune.assign(bytes, bytes + size);
      s_audio.calls.push_back(Call("play", ++s_audio.nextHandle));
      return s_audio.nextHandle;
    },
    [](uint64_t h, uint32_t option, uint64_t value)
    { s_audio.calls.push_back(Call("option", h, (uint64_t(option) << 32) | value)); },
    [](uint64_t h) { s_audio.calls.push_back(Call("stop", h)); },
    [](uint64_t) { return s_audio.finished; },
    [](uint64_t h) { s_audio.calls.push_back(Call("level-on", h)); },
    [](uint64_t) { return s_audio.level; },
};

struct SQuad
{
  std::array<float, 4> c1, c2;
  float w, h;
};
std::vector<SQuad> s_quads;
void RecordQuad(const SGfxTextureHandle*, const float* c1, const float* c2, float, float, float w, float h)
{
  s_quads.push_back({{c1[0], c1[1], c1[2], c1[3]}, {c2[0], c2[1], c2[2], c2[3]}, w, h});
}

class AboutShowTest : public FrontEndTest
{
protected:
  void SetUp() override
  {
    FrontEndTest::SetUp();
    s_audio = SFakeAudio{};
    s_quads.clear();
    FrontEnd_SetAudio(&kFakeAudio);
    m_fe = Make();
    m_video.VideoPlugin_GetUISize = [](float* w, float* h) { *w = 640.0f, *h = 480.0f; };
    m_video.VideoPlugin_DrawQuad = RecordQuad;
  }
  void TearDown() override
  {
    FrontEnd_SetAudio(nullptr);
    FrontEndTest::TearDown();
  }
  /// One show frame at `elapsed` ms after the show started; the background it drew.
  SQuad DrawAt(double elapsed)
  {
    s_quads.clear();
    s_now = m_fe->m_aboutShowStart + elapsed;
    About_DrawShow(*m_fe, &m_video);
    EXPECT_EQ(s_quads.size(), 1u);
    return s_quads.empty() ? SQuad{} : s_quads[0];
  }
};

std::string Unpacked(HostAssetGetter getter)
{
  std::vector<uint8_t> bytes;
  const uint32_t size = Host_UnpackScrambledAsset(bytes, getter);
  return std::string(reinterpret_cast<const char*>(bytes.data()), size);
}

TEST_F(AboutShowTest, EachShowPlaysItsTuneAndAnyClosingDialogStopsIt)
{
  struct SCase
  {
    int32_t type;
    HostAssetGetter tune;
    std::string setUp; ///< the call after "play" on the new handle
  };
  const SCase cases[] = {
      {1, About_ShowTune1Asset, Call("option", 41, 1336)}, // option 0 = the mute mask
      {2, About_ShowTune2Asset, Call("level-on", 41)},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.type);
    s_audio = SFakeAudio{};
    About_PlaySecretSound(*m_fe, c.type);
    EXPECT_EQ(m_fe->m_aboutShowType, c.type);
    EXPECT_EQ(m_fe->m_aboutShowStart, s_now.load());
    EXPECT_EQ(m_fe->m_aboutTextScale, 1.5f);
    EXPECT_EQ(s_audio.calls, (std::vector<std::string>{Call("play", 41), c.setUp}));
    EXPECT_EQ(std::string(s_audio.lastTune.begin(), s_audio.lastTune.end()), Unpacked(c.tune));
    // A show started over a running one stops that one's tune first.
    About_PlaySecretSound(*m_fe, c.type);
    EXPECT_EQ(s_audio.calls[2], Call("stop", 41));
    EXPECT_EQ(s_audio.calls[3], Call("play", 42));
    EXPECT_EQ(m_fe->m_aboutMusic, 42u);

    // Keys other than enter, backspace and escape leave the dialog and the show alone.
    FrontEnd_OpenDialog(*m_fe, Dialog_CopyText, Dialog_CloseOnAnyKey, 0, kDialogMode_Accept);
    EXPECT_FALSE(Dialog_CloseOnAnyKey(*m_fe, 0, kUIInput_Up, 0));
    EXPECT_EQ(m_fe->m_aboutShowType, c.type);
    EXPECT_TRUE(Dialog_CloseOnAnyKey(*m_fe, 0, kUIInput_Escape, 0));
    EXPECT_TRUE(m_fe->m_flags & kUIFlag_DialogClosing);
    EXPECT_EQ(s_audio.calls.back(), Call("stop", 42));
    EXPECT_EQ(m_fe->m_aboutShowType, 0);
    EXPECT_EQ(m_fe->m_aboutMusic, 0u);
    // Stopping an ended show, or escape on a closing dialog, stops nothing more.
    const size_t calls = s_audio.calls.size();
    About_StopSecretSound(*m_fe);
    About_PlaySecretSound(*m_fe, c.type);
    const size_t running = s_audio.calls.size();
    EXPECT_TRUE(Dialog_CloseOnAnyKey(*m_fe, 0, kUIInput_Escape, 0));
    EXPECT_EQ(s_audio.calls.size(), running) << "the dialog was already closing";
    EXPECT_EQ(running, calls + 2);
    About_StopSecretSound(*m_fe);
    m_fe->m_flags &= ~(kUIFlag_DialogOpen | kUIFlag_DialogClosing);
  }
}

TEST_F(AboutShowTest, OtherTypesAndAMissingAudioRecordRunWithoutMusic)
{
  About_PlaySecretSound(*m_fe, 3);
  EXPECT_EQ(m_fe->m_aboutShowType, 3);
  EXPECT_TRUE(s_audio.calls.empty());
  About_StopSecretSound(*m_fe);
  EXPECT_TRUE(s_audio.calls.empty()) << "nothing played, nothing to stop";

  FrontEnd_SetAudio(nullptr);
  About_PlaySecretSound(*m_fe, 1);
  EXPECT_EQ(m_fe->m_aboutShowType, 1);
  EXPECT_EQ(m_fe->m_aboutMusic, 0u);
  const SQuad q = DrawAt(3000.0);
  EXPECT_EQ(q.c1, (std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f}));
  About_StopSecretSound(*m_fe);
  EXPECT_EQ(m_fe->m_aboutShowType, 0);
}

TEST_F(AboutShowTest, TheBackgroundFollowsTypeFadeAndMusicLevel)
{
  using C = std::array<float, 4>;
  About_PlaySecretSound(*m_fe, 1);
  SQuad q = DrawAt(750.0);
  EXPECT_EQ(q.c1, (C{0.0f, 0.0f, 1.0f, 0.5f}));
  EXPECT_EQ(q.c2, (C{0.0f, 0.0f, 0.6f, 0.5f}));
  EXPECT_EQ(q.w, 640.0f);
  EXPECT_EQ(q.h, 480.0f);
  EXPECT_EQ(DrawAt(60000.0).c1, (C{0.0f, 0.0f, 1.0f, 1.0f})) << "the page keeps going";
  EXPECT_EQ(m_fe->m_aboutShowType, 1);

  About_PlaySecretSound(*m_fe, 2);
  q = DrawAt(750.0);
  EXPECT_EQ(q.c1, (C{0.0f, 0.0f, 0.0f, 0.5f}));
  EXPECT_EQ(q.c2, q.c1);
  s_audio.level = 0.0f;
  q = DrawAt(1500.0);
  EXPECT_EQ(q.c1, (C{0.25f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(q.c2, (C{0.0f, 0.0f, 0.0f, 1.0f}));
  // Full level (32 x |v| reaches 1 at 1/32, either sign): red gone, the three random bytes.
  for (float level : {-0.5f, 1.0f / 32.0f})
  {
    s_audio.level = level;
    UI_SetRandomState(777);
    C expected{0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 3; ++i)
      expected[i] = float(UI_Random() & 0xFF) / 255.0f;
    UI_SetRandomState(777);
    q = DrawAt(2000.0);
    EXPECT_EQ(q.c1, (C{0.0f, 0.0f, 0.0f, 1.0f})) << level;
    EXPECT_EQ(q.c2, expected) << level;
    EXPECT_NE(q.c2, (C{0.0f, 0.0f, 0.0f, 1.0f}));
  }
  // Half level: both halves scaled.
  s_audio.level = 1.0f / 64.0f;
  q = DrawAt(2000.0);
  EXPECT_EQ(q.c1[0], 0.125f);
  EXPECT_EQ(m_fe->m_aboutShowType, 2) << "the tune plays on";

  // The tune's end ends the flashes (after drawing that frame) and stops its source.
  s_audio.finished = true;
  DrawAt(2100.0);
  EXPECT_EQ(m_fe->m_aboutShowType, 0);
  EXPECT_EQ(s_audio.calls.back(), Call("stop", 42));
  s_quads.clear();
  About_DrawShow(*m_fe, &m_video);
  EXPECT_TRUE(s_quads.empty()) << "no show, nothing drawn";
}

TEST_F(AboutShowTest, NothingIsDrawnInPortraitOrWithoutADevice)
{
  About_PlaySecretSound(*m_fe, 1);
  m_fe->m_portrait = true;
  About_DrawShow(*m_fe, &m_video);
  About_DrawShow(*m_fe, nullptr);
  EXPECT_TRUE(s_quads.empty());
  EXPECT_EQ(m_fe->m_aboutShowType, 1);
  m_fe->m_portrait = false;
  DrawAt(10.0);
}

// The show draws last in a menu frame, over the dialog, and not while the menu is hidden.
TEST_F(AboutShowTest, TheFrameDrawsTheShowOnlyWhileTheMenuShows)
{
  About_PlaySecretSound(*m_fe, 1);
  Frame(s_now + 16.0);
  EXPECT_TRUE(s_quads.empty());
  FrontEnd_OpenMenu(*m_fe);
  s_quads.clear();
  Frame(s_now + 16.0);
  ASSERT_FALSE(s_quads.empty());
  EXPECT_EQ(s_quads.back().c2, (std::array<float, 4>{0.0f, 0.0f, 0.6f, s_quads.back().c2[3]}));
  About_StopSecretSound(*m_fe);
}

TEST(AboutShowAssets, TheTunesAreMidiFilesAndThePageStartsWithAByteOrderMark)
{
  for (HostAssetGetter tune : {About_ShowTune1Asset, About_ShowTune2Asset})
    EXPECT_EQ(Unpacked(tune).substr(0, 4), "MThd");
  const std::string page = Unpacked(About_ShowPageAsset);
  ASSERT_GE(page.size(), 4u);
  std::u16string units(page.size() / 2, 0);
  std::memcpy(units.data(), page.data(), units.size() * 2);
  EXPECT_EQ(units[0], 0xFEFF);
  const auto lines = About_SplitPage(units.data() + 1, units.size() - 1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(units.substr(1 + lines[0].start, lines[0].length), u"Zorvane");
  EXPECT_EQ(lines[0].lineNumber, 0u);
}

TEST(AboutShowPage, LinesSkipLeadingSpaceAndCountLineFeeds)
{
  using namespace std::literals;
  struct SCase
  {
    std::u16string_view page;
    std::vector<std::u16string> texts;
    std::vector<uint32_t> numbers;
  };
  const SCase cases[] = {
      {u""sv, {}, {}},
      {u" \t\r\n \n"sv, {}, {}},
      {u"one\ntwo"sv, {u"one", u"two"}, {0, 1}},
      {u"\n\n  indented  \r\nnext\n\nlast"sv, {u"indented  ", u"next", u"last"}, {2, 3, 5}},
      {u"a b\tc\rd"sv, {u"a b\tc", u"d"}, {0, 0}}, // a carriage return ends a line but counts no feed
      {u"x\0hidden"sv, {u"x"}, {0}},               // a zero ends the page
      {u"\x01\x1F"sv, {u"\x01\x1F"}, {0}},         // control units other than the four start a line
  };
  for (const SCase& c : cases)
  {
    const std::u16string page(c.page);
    const auto lines = About_SplitPage(page.data(), page.size());
    ASSERT_EQ(lines.size(), c.texts.size()) << &c - cases;
    for (size_t i = 0; i < lines.size(); ++i)
    {
      EXPECT_EQ(page.substr(lines[i].start, lines[i].length), c.texts[i]) << &c - cases;
      EXPECT_EQ(lines[i].lineNumber, c.numbers[i]) << &c - cases;
    }
  }
}
} // namespace

// Opening the menu, the frame step's clocks, the background and finishing a close.
#include "frontend_test_fixture.h"

#include "base/utf.h"
#include "host/config/config.h"
#include "host/config/config_settings.h"
#include "host/plugins/host_state.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace
{
// Steps the front end through opening, running and closing the menu, and checks its clocks,
// background calls and closing side effects. A spy menu stands behind the menu operations and
// records what the front end asks of it, while the recording plug-in lists the video calls in
// order. Time moves only through the frames a test runs, and a step is capped at 50 ms, so fades
// need several frames. Closing is likewise spread over frames: the menu stays shown until the fade
// ends, and only then are input, the host and the configuration dealt with.
struct SMenuSpy
{
  float originX = -1, originY = -1;
  int created = 0, destroyed = 0, initialRow = 0, resetTimes = 0, drawn = 0;
  float lastV = -1;
};
// Shared by every spy menu and not reset between tests, so the counters are compared with each
// other and not with fixed numbers.
SMenuSpy s_menu;

// The menu handle is the address of s_menu, so creating allocates nothing and destroying only
// counts. The last argument of updateDraw is kept because the closing test follows the fade
// through it.
SFrontEndMenuOps SpyOps()
{
  SFrontEndMenuOps ops;
  ops.create = [](CZorvaneFrontEnd&, CZorvaneTextSystem*) -> void* { return ++s_menu.created, &s_menu; };
  ops.destroy = [](void*) { ++s_menu.destroyed; };
  ops.setOrigin = [](void*, float x, float y) { s_menu.originX = x, s_menu.originY = y; };
  ops.selectInitialRow = [](void*) { ++s_menu.initialRow; };
  ops.resetNodeTimes = [](void*) { ++s_menu.resetTimes; };
  ops.updateDraw = [](void*, const SZorvanePluginRecord*, CZorvaneTextSystem*, CZorvaneFrontEnd&, uint32_t, float,
                      float, float, double, double, float v) { ++s_menu.drawn, s_menu.lastV = v; };
  return ops;
}

size_t VersionNotices(const CZorvaneFrontEnd& fe)
{
  size_t n = 0;
  // Two searches are needed because colour markup stands between the product name and the word
  // "version", so one joined string would not match.
  for (const SNotification& entry : fe.m_notifyHistory)
    n += entry.text.find(u"Harrowquill") != std::u16string::npos && entry.text.find(u" version ") != std::u16string::npos;
  return n;
}

int32_t OpenGLKind()
{
  return kRendererKindOpenGL;
}
} // namespace

TEST_F(FrontEndTest, AFrameAfterALongGapAdvancesTheMenuByFiftyMilliseconds)
{
  m_fe = Make();
  FrontEnd_OpenMenu(*m_fe);
  Frame(1000.0 + 2000.0);
  EXPECT_DOUBLE_EQ(m_fe->m_frameDelta, 50.0);
  EXPECT_DOUBLE_EQ(m_fe->m_menuTime, 50.0);
  // The step is 16 and not larger because the real time of the long frame was remembered, not the
  // capped one. The menu clock reaches 50 + 16 = 66.
  Frame(3016.0);
  EXPECT_DOUBLE_EQ(m_fe->m_frameDelta, 16.0);
  EXPECT_DOUBLE_EQ(m_fe->m_menuTime, 66.0);
  EXPECT_EQ(m_fe->m_frameCount, 2u);
}

TEST_F(FrontEndTest, TheVersionNoticeIsPostedOncePerObjectAndNeverAfterARecreation)
{
  m_fe = Make();
  FrontEnd_OpenMenu(*m_fe);
  FrontEnd_OpenMenu(*m_fe);
  EXPECT_EQ(VersionNotices(*m_fe), 1u);
  EXPECT_TRUE(m_fe->m_flags & kUIFlag_VersionShown);
  EXPECT_NE(m_fe->m_notifyHistory[0].text.find(u"***(color=[0.75,0.0,0.05])*Harrowquill***(color=default)* version "),
            std::u16string::npos);
  // A front end made again after a plug-in restart comes with the flag set by the host.
  m_fe = Make();
  m_fe->m_flags |= kUIFlag_VersionShown;
  FrontEnd_OpenMenu(*m_fe);
  EXPECT_EQ(VersionNotices(*m_fe), 0u);
}

TEST_F(FrontEndTest, TheMenuRowOriginFollowsOrientationTouchAndOptions)
{
  // Portrait moves x from 200 to 20, and touch moves y from 150 to 210. A placement option
  // overrides both: its 7 and 5 are added to 200 and 150 whatever the orientation and touch
  // setting.
  struct Row
  {
    bool portrait;
    int touch;
    bool optionGiven;
    float expectX, expectY;
  } rows[] = {
      {false, 0, false, 200, 150}, {true, 0, false, 20, 150}, {false, 1, false, 200, 210},
      {true, 1, false, 20, 210},   {true, 0, true, 207, 155}, {false, 1, true, 207, 155},
  };
  const SFrontEndMenuOps ops = SpyOps();
  FrontEnd_SetMenuOps(&ops);
  // The settings and the command line are globals, so they are put back after the loop for the
  // tests that follow.
  const int32_t touchBefore = g_Settings.Input.TouchUI;
  for (const Row& row : rows)
  {
    g_CmdLine.menuPlacementGiven = row.optionGiven;
    g_CmdLine.menuNodeX = row.optionGiven ? 7.0f : 0.0f;
    g_CmdLine.menuNodeY = row.optionGiven ? 5.0f : 0.0f;
    g_Settings.Input.TouchUI = row.touch;
    m_fe = Make();
    // Must be set before the menu opens, since opening is what places the row origin.
    m_fe->m_portrait = row.portrait;
    FrontEnd_OpenMenu(*m_fe);
    EXPECT_FLOAT_EQ(s_menu.originX, row.expectX) << row.portrait << row.touch << row.optionGiven;
    EXPECT_FLOAT_EQ(s_menu.originY, row.expectY) << row.portrait << row.touch << row.optionGiven;
  }
  g_Settings.Input.TouchUI = touchBefore;
  g_CmdLine = SCommandLineValues{};
  // Destroys the last front end now, as its menu would otherwise still be missing from the
  // destroyed count.
  m_fe.reset();
  EXPECT_EQ(s_menu.created, s_menu.destroyed);
}

TEST_F(FrontEndTest, WithoutAMenuTheMenuIsEmptyButStillFades)
{
  m_fe = Make();
  EXPECT_EQ(m_fe->m_menu, nullptr);
  FrontEnd_OpenMenu(*m_fe);
  for (double t = 1000.0; t <= 1400.0; t += 20.0)
    Frame(t);
  EXPECT_TRUE(FrontEnd_IsMenuShown(*m_fe));
}

TEST_F(FrontEndTest, TheBackgroundIsSkippedForSoftwareRenderingAndTheNoBackgroundOption)
{
  struct Row
  {
    bool software, disabled;
  } rows[] = {{true, false}, {false, true}};
  for (const Row& row : rows)
  {
    // Restores the plug-in's own record, which reports software, so that an override from another
    // row does not carry over.
    m_video = m_plugin->record;
    if (!row.software)
      m_video.VideoPlugin_GetRendererKind = OpenGLKind;
    m_fe = Make();
    m_fe->m_menuBgDisabled = row.disabled;
    FrontEnd_OpenMenu(*m_fe);
    // Drops the calls made while opening, so the checks below see those of one frame.
    ClearCalls();
    Frame(1016.0);
    EXPECT_TRUE(Calls("VideoPlugin_DrawEffectQuad").empty());
    EXPECT_TRUE(Calls("VideoPlugin_SetDrawMode").empty());
    EXPECT_TRUE(Calls("VideoPlugin_CreateTexture").empty());
  }
}

TEST_F(FrontEndTest, TheBackgroundFallsBackToAPlainQuadWithoutShaders)
{
  m_video.VideoPlugin_GetRendererKind = OpenGLKind;
  m_fe = Make();
  FrontEnd_OpenMenu(*m_fe);
  ClearCalls();
  Frame(1016.0);
  // Two generated images of 256 x 256 with every level to 1 x 1.
  EXPECT_EQ(Calls("VideoPlugin_CreateTexture"),
            (std::vector<std::string>{"VideoPlugin_CreateTexture type=1 256x256 levels=9 flags=0",
                                      "VideoPlugin_CreateTexture type=1 256x256 levels=9 flags=0"}));
  // Filtering one list keeps the order between the three kinds of call: the effect quad is tried
  // first, then the plain quad is drawn between setting draw mode 1 and putting back 0.
  std::vector<std::string> drawn;
  for (const std::string& call : Calls())
    if (call.starts_with("VideoPlugin_DrawEffectQuad") || call.starts_with("VideoPlugin_SetDrawMode") ||
        call.starts_with("VideoPlugin_DrawQuad"))
      drawn.push_back(call);
  ASSERT_GE(drawn.size(), 4u);
  EXPECT_TRUE(drawn[0].starts_with("VideoPlugin_DrawEffectQuad tex=1,2 0.0,0.0 640.0x480.0"));
  EXPECT_EQ(drawn[1], "VideoPlugin_SetDrawMode 1");
  EXPECT_EQ(drawn[2], "VideoPlugin_DrawQuad tex=0 0.0,0.0 640.0x480.0");
  EXPECT_EQ(drawn[3], "VideoPlugin_SetDrawMode 0");

  // With shaders the effect quad draws and nothing falls back.
  m_control->SetCapabilities(true, true);
  ClearCalls();
  Frame(1032.0);
  EXPECT_EQ(Calls("VideoPlugin_DrawEffectQuad").size(), 1u);
  EXPECT_TRUE(Calls("VideoPlugin_SetDrawMode").empty());
  // The two images made in the first frame are reused.
  EXPECT_TRUE(Calls("VideoPlugin_CreateTexture").empty());
}

TEST_F(FrontEndTest, FinishingACloseHoldsOffOnlyForAcceptOrBack)
{
  // The last row shows that Accept or Back is looked for among the held bits, so another key held
  // with it makes no difference.
  struct Row
  {
    uint32_t held;
    int holdOff;
  } rows[] = {{0, 0}, {kUIInput_Accept, 1}, {kUIInput_Back, 1}, {kUIInput_Down, 0}, {kUIInput_Up | kUIInput_Back, 1}};
  for (const Row& row : rows)
  {
    s_holdOffCalls = s_resumeCalls = 0;
    m_fe = Make();
    FrontEnd_OpenMenu(*m_fe);
    Frame(1100.0);
    FrontEnd_BeginCloseMenu(*m_fe);
    m_fe->m_inputHeld = row.held;
    double t = 1100.0;
    while (FrontEnd_IsMenuShown(*m_fe) && t < 2000.0)
      Frame(t += 16.0);
    EXPECT_FALSE(FrontEnd_IsMenuShown(*m_fe));
    EXPECT_FALSE(m_fe->m_flags & kUIFlag_MenuClosing);
    // 300 ms of closing, then the frame that finishes it.
    EXPECT_NEAR(t, 1100.0 + 320.0, 16.0);
    EXPECT_EQ(s_holdOffCalls, row.holdOff) << row.held;
    // The resume call comes once for each close, whichever keys are held.
    EXPECT_EQ(s_resumeCalls, 1);
  }
}

TEST_F(FrontEndTest, EveryCloseWritesTheConfiguration)
{
  // The process id in the name keeps test processes running side by side from sharing the file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("zorv_fe_close_" + std::to_string(getpid()) + ".zorvcfg");
  // The stream is a temporary, so the file is flushed and closed before it is loaded.
  std::ofstream(file) << R"({"ZorvaneConfig": {}})";
  Config_LoadFile(Utf_ToUtf16(file.string()), false);
  m_fe = Make();
  double t = 1000.0;
  for (int close = 0; close < 2; ++close)
  {
    // With the file gone, finding it again proves that this close wrote it, the second time as
    // well as the first.
    std::filesystem::remove(file);
    FrontEnd_OpenMenu(*m_fe);
    Frame(t += 16.0);
    FrontEnd_BeginCloseMenu(*m_fe);
    while (FrontEnd_IsMenuShown(*m_fe))
    {
      EXPECT_FALSE(std::filesystem::exists(file)) << "written only when the close finishes";
      Frame(t += 16.0);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << "close " << close;
  }
  Config_Release();
  std::filesystem::remove(file);
}

TEST_F(FrontEndTest, ClosingClearsAnOpenDialogAndTheMenuFadesOut)
{
  const SFrontEndMenuOps ops = SpyOps();
  FrontEnd_SetMenuOps(&ops);
  m_fe = Make();
  FrontEnd_OpenMenu(*m_fe);
  for (double t = 1000.0; t <= 1400.0; t += 20.0)
    Frame(t);
  EXPECT_FLOAT_EQ(s_menu.lastV, 1.0f);
  FrontEnd_OpenDialog(*m_fe, Dialog_CopyText, Dialog_CloseOnAnyKey, uint64_t(uintptr_t(u"Sure?")),
                      kDialogMode_AcceptCancel);
  FrontEnd_BeginCloseMenu(*m_fe);
  // Two steps of 50 ms put the close at 100 of its 300 ms, so the value must lie strictly between
  // 0 and 1.
  Frame(1450.0);
  Frame(1500.0);
  EXPECT_GT(s_menu.lastV, 0.0f);
  EXPECT_LT(s_menu.lastV, 1.0f);
  for (double t = 1500.0; t <= 2000.0; t += 20.0)
    Frame(t);
  // The dialog was never answered, yet both of its flags must be gone together with the menu.
  EXPECT_EQ(m_fe->m_flags & (kUIFlag_DialogOpen | kUIFlag_DialogClosing | kUIFlag_MenuShown), 0u);
}

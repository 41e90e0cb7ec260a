// VR presentation against the fake VR plug-in after a real start-up: starting once until stopped,
// the failures and their messages, the eye images of a submitted frame and the frame calls of a
// presented one.
#include "base/utf.h"
#include "host/config/bindings.h"
#include "host/config/config.h"
#include "host/content/content_load.h"
#include "host/plugins/extension_tables.h"
#include "host/plugins/plugin_choice.h"
#include "host/run/emu_runner.h"
#include "host/run/frame_present.h"
#include "host/run/tests/frame_test_fixture.h"
#include "testing/fake_vr/fake_vr.h"

#include <string>
#include <vector>

namespace
{
using Calls = std::vector<std::string>;

class VRPresentationTest : public CFrameTest
{
protected:
  void TearDown() override
  {
    Host_StopVR();
    CFrameTest::TearDown();
  }

  /// Starts the devices with the fake VR plug-in configured and binds it, so the test can set it
  /// up before VR starts (the start keeps a held plug-in of the configured name).
  void StartWithFakeVR()
  {
    Start(R"("VRPlugin": "Zorvane_VR_Fake")");
    auto vr = Plugin_GetLoader()->LoadPlugin(u"Zorvane_VR_Fake", kPluginTypeVR);
    ASSERT_NE(vr, nullptr);
    m_vr = static_cast<const SFakeVRControl*>(vr->record.Plugin_GetExtensionAPI(kFakeVRControlName, nullptr));
    ASSERT_NE(m_vr, nullptr);
    m_vr->SetOfferTable(true);
    m_vr->SetInitResult(true);
    m_vr->TakeCalls();
  }

  std::string InitLine() const { return "init " + std::to_string(m_videoRecord->Plugin_GetType()); }

  const SFakeVRControl* m_vr = nullptr;
};

TEST_F(VRPresentationTest, StartsOnceUntilStoppedAndAVideoResetStopsIt)
{
  StartWithFakeVR();
  Host_StartVR();
  EXPECT_TRUE(Host_IsVRActive());
  EXPECT_EQ(m_vr->TakeCalls(), (Calls{"window", InitLine()}));
  Host_StartVR();
  EXPECT_EQ(m_vr->TakeCalls(), Calls{});

  Host_StopVR();
  EXPECT_FALSE(Host_IsVRActive());
  EXPECT_FALSE(Host_IsVRStarted());
  EXPECT_EQ(m_vr->TakeCalls(), Calls{"shutdown"});
  Host_StopVR();
  EXPECT_EQ(m_vr->TakeCalls(), Calls{});

  Host_StartVR();
  EXPECT_EQ(m_vr->TakeCalls(), (Calls{"window", InitLine()}));
  // The VR plug-in draws through the video device: a reset ends VR before the device goes.
  Host_ResetVideoDevice(true);
  EXPECT_FALSE(Host_IsVRStarted());
  EXPECT_EQ(m_vr->TakeCalls(), Calls{"shutdown"});
}

TEST_F(VRPresentationTest, FailuresLeaveVROffWithTheirMessages)
{
  struct Case
  {
    const char* what;
    bool offerTable;
    bool initResult;
    bool initCalled;
  };
  const Case cases[] = {
      {"the plug-in's Init refuses", true, false, true},
      {"the plug-in offers no table", false, true, false},
  };
  StartWithFakeVR();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ClearLog();
    m_vr->SetOfferTable(c.offerTable);
    m_vr->SetInitResult(c.initResult);
    Host_StartVR();
    EXPECT_FALSE(Host_IsVRActive());
    EXPECT_TRUE(Host_IsVRStarted());
    const Calls expected = c.initCalled ? Calls{"window", InitLine()} : Calls{};
    EXPECT_EQ(m_vr->TakeCalls(), expected);
    EXPECT_EQ(Logged("VR module load failure, possible dependency issue."), !c.initCalled);
    EXPECT_TRUE(Logged("VR init failure: Zorvane_VR_Fake"));
    // Until stopped, a failed start is not tried again; a stop of a failed start ends nothing.
    ClearLog();
    Host_StartVR();
    EXPECT_FALSE(Logged("VR init failure"));
    Host_StopVR();
    EXPECT_EQ(m_vr->TakeCalls(), Calls{});
  }
}

TEST_F(VRPresentationTest, MissingPluginAndDefaultNameTheConfiguredOne)
{
  Start(R"("VRPlugin": "Zorvane_VR_Missing")");
  Host_StartVR();
  EXPECT_FALSE(Host_IsVRActive());
  EXPECT_TRUE(Logged("VR module load failure, possible dependency issue."));
  EXPECT_TRUE(Logged("VR init failure: Zorvane_VR_Missing"));
  EXPECT_EQ(Host_GetVRApi(), nullptr);
}

TEST_F(VRPresentationTest, EyeImagesOfSubmittedFramesAndFrameCallsOfPresentedOnes)
{
  StartWithFakeVR();
  std::vector<uint8_t> left(16 * 8 * 4, 11), right(16 * 8 * 4, 22);
  SEmuFrameOutput single;
  single.picture = left.data();
  single.width = 16;
  single.height = 8;
  SEmuFrameOutput pair;
  pair.picture = left.data();
  pair.secondPicture = right.data();
  pair.width = 16;
  pair.height = 8;

  // Not started: nothing reaches the VR plug-in.
  Host_SubmitFrameVideo(pair);
  std::vector<SEmuScriptFrameCallback> callbacks;
  Host_PresentFrame(callbacks);
  EXPECT_EQ(m_vr->TakeCalls(), Calls{});

  Host_StartVR();
  m_vr->TakeCalls();
  struct Case
  {
    const char* what;
    const SEmuFrameOutput* entry;
    int32_t swapEyes, screenFilter;
    Calls expected; // the second call carries what the first returned (7)
  };
  const Case cases[] = {
      {"one picture: eye 1, then eye 0", &single, 0, 0, {"eye 1 16x8 1 0 px11", "eye 0 16x8 1 7 px11"}},
      {"nearest filter", &single, 1, 1, {"eye 1 16x8 0 0 px11", "eye 0 16x8 0 7 px11"}},
      {"stereo pair", &pair, 0, 0, {"eye 1 16x8 1 0 px11", "eye 0 16x8 1 7 px22"}},
      {"stereo pair, eyes swapped", &pair, 1, 0, {"eye 0 16x8 1 0 px11", "eye 1 16x8 1 7 px22"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    g_Settings.Video.SwapEyes = c.swapEyes;
    g_Settings.Video.ScreenFilter = c.screenFilter;
    Host_SubmitFrameVideo(*c.entry);
    EXPECT_EQ(m_vr->TakeCalls(), c.expected);
  }

  g_Settings.Video.ScreenScaling = 2;
  g_Settings.Video.EyeOffsetX = 0.5f;
  g_Settings.Video.EyeOffsetY = -1.5f;
  g_Settings.Video.EyeSpaceImageSize = 3.0f;
  for (int32_t subFrames : {0, 2})
  {
    SCOPED_TRACE(subFrames);
    g_Settings.Video.VRSubCount = subFrames;
    Host_PresentFrame(callbacks);
    Calls calls = m_vr->TakeCalls();
    ASSERT_FALSE(calls.empty());
    // The picture size comes from the presentation's own reckoning; the rest from the settings.
    EXPECT_TRUE(calls[0].starts_with("frame ") && calls[0].ends_with(" 2 0.5 -1.5 3.0")) << calls[0];
    calls.erase(calls.begin());
    const Calls subCalls = subFrames == 0 ? Calls{} : Calls{"begin-sub 100", "end-sub 101", "begin-sub 102", "end-sub 103"};
    EXPECT_EQ(calls, subCalls);
  }
}

TEST_F(VRPresentationTest, HeadTrackerReadsTheHeadsetOnlyWhileVRIsActive)
{
  StartWithFakeVR();
  ASSERT_NE(Bind_GetEnv().getHeadAngles, nullptr);
  m_vr->SetHeadAngles(12.5f, -30.0f);
  float pitch = 0.0f, yaw = 0.0f;
  EXPECT_FALSE(Bind_GetEnv().getHeadAngles(&pitch, &yaw));
  Host_StartVR();
  ASSERT_TRUE(Bind_GetEnv().getHeadAngles(&pitch, &yaw));
  EXPECT_EQ(pitch, 12.5f);
  EXPECT_EQ(yaw, -30.0f);
  Host_StopVR();
  EXPECT_FALSE(Bind_GetEnv().getHeadAngles(&pitch, &yaw));
}

TEST_F(VRPresentationTest, ContentConfigurationHandsTheNamedLensOver)
{
  struct Case
  {
    const char* what;
    const char* lens; // null: no "VRLens" member
    Calls expected;
    const char* logged;
  };
  // The fixture lens (tests' Data/Lenses/) holds 15 bytes.
  const Case cases[] = {
      {"a lens in the lenses folder", "fake_lens.bin", {"lens none", "lens 15"}, nullptr},
      {"no lens named", nullptr, {"lens none"}, nullptr},
      {"an empty name", "", {"lens none"}, nullptr},
      {"a lens that does not exist", "missing.bin", {"lens none"}, nullptr},
      {"a name leaving the folder", "../../Plugins/Zorvane_VR_Fake.so", {"lens none"},
       "VR lens path leaves the lenses folder: ../../Plugins/Zorvane_VR_Fake.so"},
  };
  StartWithFakeVR();
  const std::u16string content = Utf_ToUtf16((m_dir->Path() / "game.zip").string());
  m_dir->Write("game.zip", "not read");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string member = c.lens != nullptr ? std::string(R"("VRLens": ")") + c.lens + "\"" : "";
    m_dir->Write("game.zorvcfg", R"({"ZorvaneConfig": {)" + member + "}}");
    Host_StartVR();
    m_vr->TakeCalls();
    ClearLog();
    Host_ApplyContentConfig(content.c_str());
    EXPECT_EQ(m_vr->TakeCalls(), c.expected);
    if (c.logged != nullptr)
    {
      EXPECT_TRUE(Logged(c.logged));
    }
    Host_ApplyContentConfig(nullptr);
    m_vr->TakeCalls();
  }
  // Without VR running the lens is left alone.
  Host_StopVR();
  m_vr->TakeCalls();
  Host_ApplyContentConfig(content.c_str());
  EXPECT_EQ(m_vr->TakeCalls(), Calls{});
  Host_ApplyContentConfig(nullptr);
}

} // namespace

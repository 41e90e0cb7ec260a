// Capture and restore of running content across a restart of the runner, and the per-content
// configuration as content comes and goes.
#include "host/content/content_load.h"
#include "host/content/tests/content_test_support.h"

#include "base/utf.h"
#include "host/content/content_mount.h"
#include "host/run/frame_state.h"
#include "host/run/host_runner.h"
#include "host/config/config_settings.h"
#include "host/core/host_scripts.h"
#include "host/core/startup.h"
#include "host/plugins/effect_values.h"
#include "host/plugins/host_notice.h"
#include "host/plugins/host_state.h"
#include "host/frontend/frontend.h"
#include "host/run/run_script_vm.h"
#include "host/text/text_system.h"

#include <algorithm>

namespace
{

using ContentPendingTest = CContentTest;
using ContentConfigTest = CContentTest;

// The host itself has to carry path and state across the gap, because the runner and its machine
// are destroyed between capture and restore.
TEST_F(ContentPendingTest, CapturedContentComesBackWithItsStateAfterARunnerRestart)
{
  struct Case
  {
    const char* name;
    bool image; // a disc-only content (content path equal to the disc path)
  };
  static constexpr Case kCases[] = {{"cartridge only", false}, {"disc only", true}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const std::u16string path = c.image ? PutImage("game.fake") : PutCart("game.fcart");
    ASSERT_TRUE(Game_Mount(path.c_str()));
    // Five frames bring the counter to 5, while content that was merely loaded again would stand
    // at 0.
    RunFrames(5);
    Host_CapturePendingContent(true);
    EXPECT_FALSE(Host_HasContent()) << "capture powers the content off";
    Host_DestroyRunner();
    Host_CreateRunner();
    ClearLog();
    Host_ApplyPendingContent();
    ASSERT_TRUE(Host_HasContent());
    EXPECT_EQ(MachineCounter(), 5u) << "the state is restored";
    // A cartridge must come back as a cartridge and an image as a disc, although the image's path
    // is also the content path. The counts tell the two roads apart.
    EXPECT_EQ(CartLoads(), c.image ? 0u : 1u);
    EXPECT_EQ(PathLoads(), c.image ? 1u : 0u);
    EXPECT_EQ(g_Host.contentPath, path);
    EXPECT_EQ(g_Host.discPath, c.image ? path : u"");
    // Nothing stays pending.
    Game_PowerOff();
    ClearLog();
    Host_ApplyPendingContent();
    EXPECT_FALSE(Host_HasContent());
    EXPECT_EQ(CartLoads() + PathLoads(), 0u);
  }
}

TEST_F(ContentPendingTest, CaptureWithoutStateOrContentLeavesNothingPending)
{
  // No content: nothing is powered off or pending.
  Host_CapturePendingContent(true);
  // Applying with nothing captured must do nothing and must not fail.
  Host_ApplyPendingContent();
  EXPECT_FALSE(Host_HasContent());
  // Without the state: the content is only powered off.
  ASSERT_TRUE(Game_Mount(PutCart("game.fcart").c_str()));
  // Without the state nothing is remembered, not even the path: the apply that follows does not
  // load the cartridge from its beginning either.
  Host_CapturePendingContent(false);
  EXPECT_FALSE(Host_HasContent());
  ClearLog();
  Host_ApplyPendingContent();
  EXPECT_FALSE(Host_HasContent());
  EXPECT_EQ(CartLoads(), 0u);
}

TEST_F(ContentPendingTest, ContentThatNoLongerLoadsDropsThePendingState)
{
  const std::u16string game = PutCart("game.fcart");
  ASSERT_TRUE(Game_Mount(game.c_str()));
  RunFrames(2);
  Host_CapturePendingContent(true);
  // The file disappears between capture and restore, so the load fails with error 1 as for any
  // file that cannot be read.
  std::filesystem::remove(m_games / "game.fcart");
  Host_ApplyPendingContent();
  EXPECT_FALSE(Host_HasContent());
  EXPECT_EQ(Host_GetLoadError(), 1);
  // The file is put back so that a capture still pending could succeed now and would show as one
  // cartridge load. With the file missing, the second apply would prove nothing.
  PutCart("game.fcart");
  ClearLog();
  Host_ApplyPendingContent();
  EXPECT_EQ(CartLoads(), 0u) << "nothing was left pending";
}

// The rebuild action brings the running content back (with its machine state only when
// "ScriptsPreserveState" is 1); the reload action powers it off. Both empty the effect values
// the scripts set.
TEST_F(ContentPendingTest, ScriptActionsAndTheRunningContent)
{
  Host_StartScripts();
  ASSERT_TRUE(Game_Mount(PutCart("game.fcart").c_str()));
  struct Case
  {
    const char* name;
    int32_t preserve;
    uint64_t counterAfter;
  };
  // The rounds build on each other. The first goes from 0 to 5 and keeps 5; the second starts at
  // 5, runs to 10 and falls back to 0. The last column is read only when the state is not kept.
  static constexpr Case kCases[] = {{"state kept", 1, 5}, {"from the start", 0, 0}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    g_Settings.DevMode.ScriptsPreserveState = c.preserve;
    // Taken in every round, as the counter starts at whatever the previous rebuild left behind.
    const uint64_t before = MachineCounter();
    RunFrames(5);
    ASSERT_EQ(MachineCounter(), before + 5);
    const float glow = 2.5f;
    Host_SetEffectValue("Glow", &glow, 4);
    ClearLog();
    Host_RebuildScripts();
    ASSERT_TRUE(Host_HasContent());
    EXPECT_EQ(MachineCounter(), c.preserve == 1 ? before + 5 : c.counterAfter);
    // The cartridge is loaded once in both cases: keeping the state means loading the content and
    // then restoring into it, not leaving the machine alone.
    EXPECT_EQ(CartLoads(), 1u);
    // Starts at -1 so that a call writing nothing would be noticed; a value that is no longer set
    // reads as 0.
    float read = -1.0f;
    Host_GetEffectValue(&read, "Glow", 4);
    EXPECT_EQ(read, 0.0f) << "the effect values go with the scripts";
  }
  g_Settings.DevMode.ScriptsPreserveState = 0;
  const float glow = 1.0f;
  Host_SetEffectValue("Glow", &glow, 4);
  // Unlike the rebuild, this action does not bring the content back, which is why the rebuild
  // after it finds nothing to load.
  Host_ReloadScripts();
  EXPECT_FALSE(Host_HasContent()) << "the reload powers the content off";
  float read = -1.0f;
  Host_GetEffectValue(&read, "Glow", 4);
  EXPECT_EQ(read, 0.0f);
  // Without content the rebuild loads nothing.
  ClearLog();
  Host_RebuildScripts();
  EXPECT_FALSE(Host_HasContent());
  EXPECT_EQ(CartLoads(), 0u);
  Host_ReleaseScripts();
}

// Kept outside the test because the notice sink captures nothing.
std::vector<std::u16string> s_notices;

// Emptying the scripts ends a running netplay session with a warning (the peers compared the
// scripts when they joined) and drops what the front end kept for them: the script menu's close
// callback and the hidden touch elements.
TEST_F(ContentPendingTest, ScriptsResetEndsANetplaySessionAndClearsTheScriptsFrontEndState)
{
  struct Case
  {
    const char* name;
    int32_t active;
    int32_t requestedAfter;
    bool warned;
  };
  static constexpr Case kCases[] = {
      {"no session", 0, 0, false},
      {"hosting", 1, 0, true},
      {"joined", 2, 0, true},
  };
  // The host's texts are set aside and put back at the end, so that the warning can be checked
  // against a known string.
  std::unique_ptr<CZorvaneTextSystem> savedTexts = std::move(g_Host.textSystem);
  g_Host.textSystem = std::make_unique<CZorvaneTextSystem>();
  g_Host.textSystem->m_strings[u"STR_NET_VM_CHANGE_WARN"] = u"Session over";
  g_FrontEnd = std::make_unique<CZorvaneFrontEnd>(g_Host.textSystem.get());
  Host_SetNoticeSink([](const char16_t* text) { s_notices.emplace_back(text); });
  Host_StartScripts();
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    s_notices.clear();
    // Active and requested mode start out equal, as in a session that is already running. The
    // reload is expected to withdraw the request; the active mode is not checked here.
    sNetModeActive.store(c.active);
    sNetModeRequested.store(c.active);
    CZorvaneFrontEnd& fe = *g_FrontEnd;
    // Non-zero values in all three fields, renewed in each round, so that the zeros afterwards can
    // only come from the reload.
    fe.m_scriptMenuCallback = 0x1234;
    fe.m_scriptMenuUser = 7;
    fe.m_overlayHidden = 0x6;
    const float glow = 2.5f;
    Host_SetEffectValue("Glow", &glow, 4);
    Host_ReloadScripts();
    EXPECT_EQ(sNetModeRequested.load(), c.requestedAfter);
    // The notice is the text from the string table between a colour code for yellow and one that
    // returns to the default.
    if (c.warned)
      EXPECT_EQ(s_notices, std::vector<std::u16string>{u"***(color=[1.0,1.0,0.0])*Session over***(color=default)*"});
    else
      EXPECT_TRUE(s_notices.empty());
    EXPECT_EQ(fe.m_scriptMenuCallback, 0u) << "a menu still open closes without calling the unloaded script";
    EXPECT_EQ(fe.m_scriptMenuUser, 0u);
    EXPECT_EQ(fe.m_overlayHidden, 0u);
    float read = -1.0f;
    Host_GetEffectValue(&read, "Glow", 4);
    EXPECT_EQ(read, 0.0f);
  }
  sNetModeActive.store(0);
  sNetModeRequested.store(0);
  Host_ReleaseScripts();
  Host_SetNoticeSink(nullptr);
  // The front end was given a plain pointer to the text system, so it has to go before that text
  // system is replaced.
  g_FrontEnd.reset();
  g_Host.textSystem = std::move(savedTexts);
}

TEST_F(ContentConfigTest, ConfigurationFollowsTheContent)
{
  const std::u16string mainPath = Config_GetCurrent()->path;
  const std::u16string a = PutCart("a.fcart");
  const std::u16string b = PutCart("b.fcart");
  const std::u16string c = PutCart("c.fcart");
  // Each file sets one value and says nothing of the other, which makes it visible where a value
  // comes from after a switch.
  PutContentConfig("a", R"("Video": {"VSync": 1})");
  PutContentConfig("b", R"("Video": {"DisplayFrequency": 75})");
  struct Step
  {
    const char* name;
    const std::u16string* content; // null: power off
    const char* currentFile;       // in the games folder; null: the main file
    int32_t vsync;
    int32_t frequency;
  };
  // The pairs of VSync and frequency run 1/60, 1/75, 0/60, 1/60, 0/60. B names no VSync and so
  // keeps A's 1; going back to the main file resets both.
  const Step steps[] = {
      {"main, then content with its own file", &a, "a.zorvcfg", 1, 60},
      {"other content with its own file: A's value stays where B is silent", &b, "b.zorvcfg", 1, 75},
      {"content without a file: the main file is back", &c, nullptr, 0, 60},
      {"content with its own file again", &a, "a.zorvcfg", 1, 60},
      {"closed: the main file is back", nullptr, nullptr, 0, 60},
  };
  for (const Step& s : steps)
  {
    SCOPED_TRACE(s.name);
    if (s.content)
      ASSERT_TRUE(Game_Mount(s.content->c_str()));
    else
      Game_PowerOff();
    CZorvaneConfig* config = Config_GetCurrent();
    EXPECT_EQ(config->perContent, s.currentFile ? 1 : 0);
    // The file is looked for beside the content, under its name with the other extension;
    // otherwise the path must be exactly that of the main file.
    EXPECT_EQ(config->path, s.currentFile ? Utf_ToUtf16((m_games / s.currentFile).string()) : mainPath);
    EXPECT_EQ(g_Settings.Video.VSync, s.vsync);
    EXPECT_EQ(g_Settings.Video.DisplayFrequency, s.frequency);
  }
  // Each per-content file was written back when its content was left: it now holds every setting.
  for (const char* file : {"a.zorvcfg", "b.zorvcfg"})
  {
    SCOPED_TRACE(file);
    const std::string text = ReadGameFile(file);
    // The test wrote one setting into each file, so finding this key shows that the whole set was
    // written out.
    EXPECT_NE(text.find("\"DisplayWidth\""), std::string::npos);
    EXPECT_EQ(text.find("\"MachinePlugin\""), std::string::npos) << "host-only keys stay out of content files";
  }
}

TEST_F(ContentConfigTest, MainConfigurationStaysWhenNoContentFileIsInvolved)
{
  // Comparing the pointer is stricter than comparing values: a main configuration loaded again
  // into a new object would have the same values but another address.
  CZorvaneConfig* main = Config_GetCurrent();
  ASSERT_TRUE(Game_Mount(PutCart("game.fcart").c_str()));
  EXPECT_EQ(Config_GetCurrent(), main) << "no reload for content without its own file";
  Game_PowerOff();
  EXPECT_EQ(Config_GetCurrent(), main) << "no reload when closing content under the main file";
}

TEST_F(ContentConfigTest, ContentChangeDropsTheTransientState)
{
  Host_RequestContent(u"queued.fcart");
  Host_RequestPause(true);
  g_FrameStep.fastForwardActive.store(true);
  g_FrameStep.rewindActive.store(true);
  // Called directly with no content, so that the effects come from the configuration step alone
  // and not from a load or a power-off.
  Host_ApplyContentConfig(nullptr);
  // These receive the result if a request is still there; the test expects both calls to find
  // none.
  std::u16string path;
  bool paused = false;
  EXPECT_FALSE(Host_TakeContentRequest(path));
  EXPECT_FALSE(Host_TakePauseRequest(paused));
  EXPECT_FALSE(g_FrameStep.fastForwardActive.load());
  EXPECT_FALSE(g_FrameStep.rewindActive.load());
}

TEST_F(ContentConfigTest, ScreenEffectNameThatIsNotUtf8IsReportedAndTreatedAsAbsent)
{
  const std::u16string game = PutCart("game.fcart");
  // The bytes FF and FE cannot occur in valid UTF-8. They need escapes, hence no raw string here,
  // and the dot ends the second escape because it is not a hexadecimal digit.
  PutContentConfig("game", "\"ScreenEffect\": \"\xFF\xFE.dstack\"");
  ASSERT_TRUE(Game_Mount(game.c_str()));
  // One unusable value does not cost the content its file: the file is still the current
  // configuration.
  EXPECT_EQ(Config_GetCurrent()->perContent, 1);
  EXPECT_TRUE(Logged("ZorvaneConfig/ScreenEffect is not valid UTF-8"));
}

TEST_F(ContentConfigTest, RestartRequestPendingBeforeTheSwitchIsKept)
{
  const std::u16string game = PutCart("game.fcart");
  PutContentConfig("game", R"("Video": {"VSync": 1})");
  // Stands for a restart asked for before the load. The switch changes VSync, yet must neither
  // overwrite the 2 nor report an attempt to force a restart.
  g_FrameStep.restartRequest.store(2);
  ASSERT_TRUE(Game_Mount(game.c_str()));
  EXPECT_EQ(g_Settings.Video.VSync, 1);
  // Reads and clears in one step, so that the request does not stay behind in the global state.
  EXPECT_EQ(g_FrameStep.restartRequest.exchange(0), 2);
  EXPECT_FALSE(Logged("Config change tried to force a restart"));
}

TEST_F(ContentConfigTest, BuiltInContentHasNoFileBesideIt)
{
  // A file named after the built-in cartridge in the working folder is not its configuration.
  const std::filesystem::path working = std::filesystem::current_path();
  // A path without a folder is resolved against the working folder, so only from here could the
  // file be mistaken for the cartridge's own.
  std::filesystem::current_path(m_games);
  PutContentConfig("*VirtualCart_BootStub", R"("Video": {"VSync": 1})");
  // The result is kept and asserted later, so that the working folder is restored even if the
  // mount fails; an assertion here would leave the test at once.
  const bool mounted = Game_Mount(u"*VirtualCart_BootStub");
  std::filesystem::current_path(working);
  ASSERT_TRUE(mounted);
  EXPECT_EQ(Config_GetCurrent()->perContent, 0);
  EXPECT_EQ(g_Settings.Video.VSync, 0);
}

// What the loading of a content's own module saw, through a script record of its own.
struct SModuleCalls
{
  int standardLoads = 0;
  std::vector<std::u16string> contentModules;
  // Follows the two load functions the way a script system would: set when a content module loads,
  // cleared when the standard set is loaded.
  bool contentModuleLoaded = false;
};
SModuleCalls s_moduleCalls;

// Returned by value, and the script layer is given a pointer to it. The callers therefore keep the
// record as a local and withdraw it before they return.
SRunScriptVm ModuleCallRecord()
{
  SRunScriptVm record;
  record.vm = &s_moduleCalls;
  record.reloadModules = []
  {
    ++s_moduleCalls.standardLoads;
    s_moduleCalls.contentModuleLoaded = false;
  };
  record.loadWithContentModule = [](const char16_t* path)
  {
    s_moduleCalls.contentModules.emplace_back(path);
    s_moduleCalls.contentModuleLoaded = true;
  };
  record.hasContentModule = [](void*) { return s_moduleCalls.contentModuleLoaded; };
  return record;
}

// A module beside the content is outside code: it runs only after a yes to the question, and a yes
// loads the content again so the module starts with it.
TEST_F(ContentConfigTest, AContentsOwnModuleRunsOnlyAfterTheUserSaysYes)
{
  struct Case
  {
    const char* stem;
    uint32_t answer; // UI input pressed while the question is open
    bool loaded;
  };
  static constexpr Case kCases[] = {
      {"yes", kUIInput_Accept, true},
      {"back", kUIInput_Back, false},
      {"escape", kUIInput_Escape, false},
  };
  CZorvaneTextSystem texts;
  texts.m_strings[u"STR_SCRIPT_CONTENTVM_ASK"] = u"Run it?";
  g_FrontEnd = std::make_unique<CZorvaneFrontEnd>(&texts);
  const SRunScriptVm record = ModuleCallRecord();
  Run_SetScriptVm(&record);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.stem);
    // Emptied before the mount, so that the counts below start at zero for each answer.
    s_moduleCalls = {};
    const std::u16string game = PutCart(std::string(c.stem) + ".fcart");
    const std::u16string module = PutFile(std::string(c.stem) + ".zorvcvm", "module");
    ClearLog();
    ASSERT_TRUE(Game_Mount(game.c_str()));
    // The dialog is driven by hand: the test calls its text and input functions itself instead of
    // running the front end's frames.
    CZorvaneFrontEnd& fe = *g_FrontEnd;
    ASSERT_NE(fe.m_flags & kUIFlag_DialogOpen, 0u) << "the question is asked";
    EXPECT_EQ(fe.m_dialogMode, kDialogMode_AcceptCancel);
    EXPECT_TRUE(s_moduleCalls.contentModules.empty()) << "nothing runs before the answer";
    std::vector<char16_t> text(kFrontEndTextUnits);
    fe.m_dialogText(text.data(), fe, fe.m_dialogUser);
    // The question names the module by its file name alone, on a line of its own below the text.
    EXPECT_EQ(std::u16string(text.data()), u"Run it?\n" + Utf_ToUtf16(std::string(c.stem) + ".zorvcvm"));
    EXPECT_TRUE(fe.m_dialogExec(fe, 0, 0, fe.m_dialogUser)) << "other input is held while it asks";
    EXPECT_EQ(fe.m_flags & kUIFlag_DialogClosing, 0u);
    EXPECT_TRUE(fe.m_dialogExec(fe, c.answer, c.answer, fe.m_dialogUser));
    EXPECT_NE(fe.m_flags & kUIFlag_DialogClosing, 0u) << "an answer closes the question";
    std::u16string requested;
    // A yes does not load anything directly. It leaves a request for the same content, which the
    // test takes and mounts as the host would.
    EXPECT_EQ(Host_TakeContentRequest(requested), c.loaded);
    if (c.loaded)
    {
      EXPECT_EQ(requested, game);
      ASSERT_TRUE(Game_Mount(requested.c_str()));
      EXPECT_EQ(s_moduleCalls.contentModules, std::vector<std::u16string>{module});
      EXPECT_EQ(s_moduleCalls.standardLoads, 0) << "the standard modules come with the content's own";
      // The yes holds for that module: loading the content again asks nothing.
      fe.m_flags &= ~(kUIFlag_DialogOpen | kUIFlag_DialogClosing);
      ASSERT_TRUE(Game_Mount(game.c_str()));
      EXPECT_EQ(fe.m_flags & kUIFlag_DialogOpen, 0u);
      EXPECT_EQ(s_moduleCalls.contentModules.size(), 2u);
      // Content without a module of its own drops it again.
      ASSERT_TRUE(Game_Mount(PutCart("plain.fcart").c_str()));
      // The one standard load so far: both earlier mounts brought the standard modules in together
      // with the content's own.
      EXPECT_EQ(s_moduleCalls.standardLoads, 1);
    }
    else
    {
      EXPECT_TRUE(s_moduleCalls.contentModules.empty());
      EXPECT_TRUE(Logged("not loaded: the user said no"));
    }
    fe.m_flags &= ~(kUIFlag_DialogOpen | kUIFlag_DialogClosing);
  }
  // Without a front end nobody can be asked, and nothing runs.
  g_FrontEnd.reset();
  // Clears the calls of the last answer, so that an empty list means that the mount below ran
  // nothing.
  s_moduleCalls = {};
  ClearLog();
  const std::u16string game = PutCart("unasked.fcart");
  PutFile("unasked.zorvcvm", "module");
  ASSERT_TRUE(Game_Mount(game.c_str()));
  EXPECT_TRUE(s_moduleCalls.contentModules.empty());
  EXPECT_TRUE(Logged("nobody could be asked"));
  Game_PowerOff();
  Run_SetScriptVm(nullptr);
}

// During a netplay session the scripts stay as they are: no module beside the content loads (and
// nobody is asked), a configuration switch does not reload the standard set, and the warning shows
// once for the load however many steps kept the scripts.
TEST_F(ContentConfigTest, NetplaySessionKeepsTheScriptsAndWarnsOnce)
{
  struct Case
  {
    const char* stem;
    bool module;
    bool config;
    bool session;
    int standardLoads;
  };
  // In "both" the module and the configuration each give a reason to keep the scripts, yet one
  // warning is expected. "alone" is the counter-check: the same configuration switch without a
  // session reloads the standard set once.
  static constexpr Case kCases[] = {
      {"module", true, false, true, 0},
      {"config", false, true, true, 0},
      {"both", true, true, true, 0},
      {"alone", false, true, false, 1},
  };
  CZorvaneTextSystem texts;
  texts.m_strings[u"STR_NET_VM_CONFIG_WARN"] = u"Scripts kept";
  g_FrontEnd = std::make_unique<CZorvaneFrontEnd>(&texts);
  const SRunScriptVm record = ModuleCallRecord();
  Run_SetScriptVm(&record);
  const std::u16string warning = u"***(color=[1.0,1.0,0.0])*Scripts kept***(color=default)*";
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.stem);
    s_moduleCalls = {};
    const std::u16string game = PutCart(std::string(c.stem) + ".fcart");
    if (c.module)
      PutFile(std::string(c.stem) + ".zorvcvm", "module");
    if (c.config)
      PutContentConfig(c.stem, R"("Video": {"VSync": 1})");
    CZorvaneFrontEnd& fe = *g_FrontEnd;
    // The front end lives through all rounds, so the warnings of the round before have to be
    // removed before counting.
    fe.m_notifyShown.clear();
    sNetModeActive.store(c.session ? 1 : 0);
    sNetModeRequested.store(c.session ? 1 : 0);
    ASSERT_TRUE(Game_Mount(game.c_str()));
    // The session ends right after the mount, so that the power-off at the end of the round takes
    // place outside it and adds no warning about kept scripts.
    sNetModeActive.store(0);
    sNetModeRequested.store(0);
    EXPECT_EQ(fe.m_flags & kUIFlag_DialogOpen, 0u) << "nothing is asked";
    EXPECT_TRUE(s_moduleCalls.contentModules.empty());
    EXPECT_EQ(s_moduleCalls.standardLoads, c.standardLoads);
    // Counts only notices with exactly this text, so that others shown during the load do not
    // matter.
    const auto warnings = std::count_if(fe.m_notifyShown.begin(), fe.m_notifyShown.end(),
                                        [&](const SNotification& n) { return n.text == warning; });
    EXPECT_EQ(warnings, c.session ? 1 : 0);
    // Leaves the per-content configuration, so that the next round's mount switches from the main
    // one again. The load counts were checked before this and are reset at the top of the loop.
    Game_PowerOff();
  }
  // The front end points to the local text system and must be gone before that is destroyed.
  g_FrontEnd.reset();
  Run_SetScriptVm(nullptr);
}

} // namespace

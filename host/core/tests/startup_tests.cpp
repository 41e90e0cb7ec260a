// Start-up and shut-down in order, the start-up check, the user data folder, the strings and the
// program as a process.
#include "host/core/startup.h"
#include "host/core/tests/startup_test_support.h"

#include "base/utf.h"
#include "host/text/text_markup.h"
#include "host/config/config.h"
#include "host/core/command_line.h"
#include "host/core/layer_hooks.h"
#include "host/frontend/frontend.h"
#include "host/plugins/host_api.h"
#include "host/plugins/plugin_choice.h"
#include "host/run/host_runner.h"
#include "host/core/log.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "host/states/state_ui.h"
#include "host/discs/disc_mount.h"
#include "host/content/content_load.h"
#include "host/content/content_mount.h"
#include "host/menu/menu_services.h"
#include "host/netplay/join_link.h"
#include "host/netplay/net_join_target.h"
#include "host/netplay/master_client.h"
#include "host/plugins/host_state.h"
#include "host/run/frame_state.h"
#include "plugin_api/extension_api.h"
#include "host/states/movie.h"
#include "host/states/state_undo.h"

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace
{

// Runs the host's start-up and shut-down inside the test process and, in the ProgramTest cases, as
// a child process. StartWith writes a configuration, sets an argument vector and creates the main
// window, which carries the start-up through; CloseWindow destroys that window and so drives the
// shut-down. Meanwhile RecordStep collects the named steps in s_trace. The other tests change
// global state such as g_CmdLine, g_Host or g_FrontEnd directly and call one start-up function, so
// each has to put that state in order before it checks the result.
std::vector<std::string> s_trace;

void RecordStep(const char* step)
{
  s_trace.push_back(step);
}

// Adds step tracing to the base fixture. The sink goes in after the base SetUp, so s_trace begins
// with the steps of the test itself; the base TearDown removes it.
class StartupTest : public CStartupTest
{
protected:
  void SetUp() override
  {
    CStartupTest::SetUp();
    s_trace.clear();
    Host_SetTraceSink(RecordStep);
  }
  // Runs the start-up as the program does, with `body` as the configuration.
  bool StartWith(const std::string& body, std::vector<std::u16string> extraArgs = {}, std::u16string content = u"")
  {
    // The vector holds no program name: element 0 is the content path, so an empty string has to
    // stand there when there is none. Otherwise "-cfgpathabs" would be read as the content.
    std::vector<std::u16string> args = {content, u"-cfgpathabs", Utf_ToUtf16(WriteConfig(body))};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    Host_SetArgumentVector(args);
    return Host_CreateMainWindow();
  }
  void CloseWindow()
  {
    // A start that failed has already cleared mainWindow, so calling this afterwards does nothing.
    if (g_Host.mainWindow != nullptr)
      Plat_DestroyWindow(g_Host.mainWindow);
  }
};

TEST_F(StartupTest, StartsAndShutsDownInOrder)
{
  ASSERT_TRUE(StartWith(kFakePluginsConfig));
  EXPECT_TRUE(Host_StartupCheck());
  // The whole vectors are compared, so a step that is added, lost or moved fails the test. A
  // deliberate change of the start-up order has to be repeated here.
  const std::vector<std::string> startup = {
      "window created",      "command line parsed",   "devices torn down", "user data ready", "config loaded",
      "machine initialised", "device plugins loaded", "video open",        "audio open",      "input open",      "scripts loaded",
      "strings loaded",      "front end created",     "runner created",    "menu opened",     "init done"};
  EXPECT_EQ(s_trace, startup);
  // Emptied so that the second comparison sees the shut-down steps alone.
  s_trace.clear();
  CloseWindow();
  const std::vector<std::string> shutdown = {
      "shutdown begins", "config saved",      "runner destroyed",  "scripts released", "strings released", "input closed", "audio closed",
      "video closed",    "devices torn down", "machine shut down", "plugins unloaded", "shutdown done"};
  EXPECT_EQ(s_trace, shutdown);
  EXPECT_EQ(Plugin_GetLoader(), nullptr);
  EXPECT_EQ(g_Host.mainWindow, nullptr);
  EXPECT_TRUE(g_Host.quit);
}

// The menu's state, movie and disc rows reach the real subsystems once the program has started.
TEST_F(StartupTest, TheMenuReachesStatesMoviesAndDiscs)
{
  ASSERT_TRUE(StartWith(kFakePluginsConfig));
  const SMenuServices& s = Menu_GetServices();
  // These compare function addresses without calling them: they prove how the menu is wired, not
  // what the functions do.
  EXPECT_EQ(s.saveState, &State_ConfirmSaveWithUndo);
  EXPECT_EQ(s.loadState, &State_LoadSlotWithUndo);
  EXPECT_EQ(s.undoState, &State_UndoLast);
  EXPECT_EQ(s.playMovie, &Movie_PlayWithNotice);
  EXPECT_EQ(s.toggleRecording, &Movie_ToggleRecording);
  EXPECT_EQ(s.isRecording, &Movie_IsRecording);
  EXPECT_EQ(s.openDisc, &Disc_OpenImage);
  EXPECT_EQ(s.remountDisc, &Disc_RemountFromConfig);
  EXPECT_EQ(s.reloadContent, &Host_ReloadContent);
  EXPECT_EQ(s.loadContent, &Host_LoadContent);
  EXPECT_EQ(s.powerOff, &Game_PowerOff);
  // Nothing runs yet: no undo entry, and no machine to reset.
  EXPECT_EQ(s.undoNewestKind(), -1);
  EXPECT_FALSE(s.resetMachine());
  CloseWindow();
}

// Host service 73 names the thread that runs the machine: the producer with the shipped
// RunAhead, the main thread when frames run there, and nothing once the runner is gone.
TEST_F(StartupTest, HostServiceNamesTheThreadThatRunsTheMachine)
{
  const SZorvaneHostApi* api = Host_GetHostApi();
  ASSERT_TRUE(StartWith(kFakePluginsConfig));
  CZorvaneEmuRunner* runner = Host_GetRunner();
  ASSERT_NE(runner, nullptr);
  // Kept for comparison: setting 0 must move the machine to this thread, and setting 2 must bring
  // back this very handle.
  const ZorvThreadHandle producer = api->HostApi_GetEmuThread();
  EXPECT_NE(producer, nullptr);
  EXPECT_NE(producer, Plat_CurrentThread());
  runner->ApplyRunAheadSetting(0);
  EXPECT_EQ(api->HostApi_GetEmuThread(), Plat_CurrentThread());
  runner->ApplyRunAheadSetting(2);
  EXPECT_EQ(api->HostApi_GetEmuThread(), producer);
  CloseWindow();
  EXPECT_EQ(api->HostApi_GetEmuThread(), nullptr);
}

// The command line is read before logging is switched on; what it logs (a refused archive) still
// reaches the log file, whichever order the options come in.
TEST_F(StartupTest, ARefusedArchiveOnTheCommandLineReachesTheLogFile)
{
  Log_SetConsoleSink(nullptr);
  Log_SetFolders(m_dir->Folder(), m_dir->Folder());
  m_dir->Write("broken.zarc", "not an archive");
  const std::u16string broken = m_dir->Folder() + u"broken.zarc";
  // "-logging" comes last on purpose: the archive is refused before the option that switches
  // logging on has been read, so the line must be held until the file opens.
  const bool started = StartWith(kFakePluginsConfig, {u"-mountarc", broken, u"-logging"});
  CloseWindow();
  // The file is closed before it is read back. The global log settings are also restored before
  // the ASSERT below, which would otherwise leave logging on for later tests when the start fails.
  Log_CloseFile();
  Log_SetEnabled(false, false);
  Log_SetFolders(u"", u"");
  ASSERT_TRUE(started);
  const std::vector<uint8_t> bytes = ReadDiskFile(m_dir->Path() / kLogFileName);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("Error: Failed to mount archive on path: " + Utf_ToUtf8(broken) +
                      ": too short for an archive header\n"),
            std::string::npos)
      << text;
}

// The first argument is the content path whatever it looks like; one that names nothing says so.
TEST_F(StartupTest, AContentPathThatNamesNothingIsLogged)
{
  struct Case
  {
    const char* name;
    std::u16string content;
    bool logged;
  };
  const Case cases[] = {
      {"an option put first", u"-localdata", true},
      {"a missing file", m_dir->Folder() + u"no-such-game.fake", true},
      {"a missing file whose name holds markup", m_dir->Folder() + u"x***(color=[1.0,0.0,0.0])*y", true},
      {"no content", u"", false},
      {"a starred name", u"*join", false},
      // Last: a join link starts its lookup over the open menu (the master login's dialog).
      {"a join link", u"harrowquill://joinmaster=12", false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ClearLog();
    ASSERT_TRUE(StartWith(kFakePluginsConfig, {}, c.content));
    EXPECT_EQ(Logged("Content not found: " + Utf_ToUtf8(c.content) + " (the first argument is always the content path"),
              c.logged);
    EXPECT_TRUE(Test_MenuShown());
    // The user sees it too, over the menu, and names cannot add markup to the notice.
    std::u16string neutral = c.content;
    // Works in place on the string's buffer, giving the form in which the notice is expected to
    // quote the name.
    TextSys_NeutraliseMarkup(neutral.data());
    // A notice counts when it holds the quoted, neutralised name and no raw colour markup. For the
    // markup case, a notice with the name unchanged would fail both conditions.
    bool shown = false;
    for (const SNotification& n : g_FrontEnd->m_notifyShown)
      shown = shown || (n.text.find(u"'" + neutral + u"'") != std::u16string::npos &&
                        n.text.find(u"***(color=[1.0,0.0") == std::u16string::npos);
    EXPECT_EQ(shown, c.logged);
    const bool link = c.content.starts_with(u"harrowquill://");
    // The id is the number after "joinmaster=", 12 here; the cases that are not links must leave
    // it 0.
    EXPECT_EQ(JoinLink_LookupId(), link ? 12u : 0u);
    EXPECT_EQ(g_FrontEnd && (g_FrontEnd->m_flags & kUIFlag_DialogOpen), link);
    CloseWindow();
  }
  // Ends the master client's work that the join link began, so none of it runs on into the next
  // test.
  Master_Stop();
}

// What SetLaunchInfo was told, and its answer (whether the extension knows the session).
struct SLaunchRecord
{
  int calls = 0;
  uint64_t sessionId = 0;
  bool answer = true;
};
SLaunchRecord s_launch;

// Value initialisation leaves the table's other entries null. The lambda captures nothing, so it
// converts to a plain function pointer and has to report through the file-wide s_launch.
SSteamApi LaunchTable()
{
  SSteamApi t{};
  t.SteamApi_SetLaunchInfo = [](const SZorvSteamBrowseServerInfo*, uint64_t id) {
    ++s_launch.calls;
    s_launch.sessionId = id;
    return s_launch.answer;
  };
  return t;
}
const SSteamApi kLaunchTable = LaunchTable();

// A program Steam launched for a session joins it and leaves the argument vector alone: neither
// content nor a join link from it is taken. Steam mode without the join, or no Steam, reads the
// arguments as usual.
TEST_F(StartupTest, ASteamLaunchJoinsItsSessionInsteadOfTheArguments)
{
  m_dir->Write("game.fake", "x");
  const std::u16string game = m_dir->Folder() + u"game.fake";
  const std::u16string missing = m_dir->Folder() + u"none.fake";
  const std::u16string link = u"harrowquill://joinmaster=12";
  // The program starts once for the whole table. Each case then repeats just
  // Host_ChooseFirstScreen, which is why the loop has to reset by hand what the choice may change.
  ASSERT_TRUE(StartWith(kFakePluginsConfig));
  struct Case
  {
    const char* name;
    bool steam;        // Steam mode: the table is given
    bool join;         // "-steam_connect" on the command line
    bool known;        // the extension answers SetLaunchInfo with true
    std::u16string arg; // the one argument; none when empty
    bool launchTold;   // SetLaunchInfo was called
    bool joined;       // the Steam join target set and client mode asked for
    bool content;      // the argument queued as content
    bool lookup;       // the argument looked up as a join link
    bool notFound;     // "Content not found" logged
    bool versionNotice; // the menu posted the version notice
  };
  // A refused session does not fall back to the arguments: with the game path given, SetLaunchInfo
  // is called once, nothing is joined, no content is queued and the menu is shown. The version
  // notice is expected in a single case, Steam mode with neither a join nor an argument.
  const Case cases[] = {
      {"Steam launch with content", true, true, true, game, true, true, false, false, false, false},
      {"Steam launch with a join link", true, true, true, link, true, true, false, false, false, false},
      {"Steam launch with a missing path", true, true, true, missing, true, true, false, false, false, false},
      {"Steam launch without arguments", true, true, true, u"", true, true, false, false, false, false},
      {"Steam launch of a session the extension refuses", true, true, false, game, true, false, false, false, false,
       false},
      {"Steam mode without the join", true, false, true, game, false, false, true, false, false, false},
      {"Steam mode without the join, no arguments", true, false, true, u"", false, false, false, false, false, true},
      {"no Steam, the join asked for", false, true, true, game, false, false, true, false, false, false},
      {"no Steam, a missing path", false, true, true, missing, false, false, false, false, true, false},
      // Last: the lookup opens the master login's dialog over the menu.
      {"no Steam, a join link", false, true, true, link, false, false, false, true, false, false},
  };
  const bool steamMode = g_Host.steamMode;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ClearLog();
    // The reset puts the answer back to true, so the case's own answer must be set after it.
    s_launch = {};
    s_launch.answer = c.known;
    // From here to the join target, the values checked below return to a neutral state. Without
    // this a case could pass on what the one before it left, such as a queued content request or a
    // notice still listed.
    Host_CancelContentRequests();
    g_FrameStep.firstScreenContent = false;
    Test_SetMenuShown(false);
    g_FrontEnd->m_flags &= ~kUIFlag_VersionShown;
    g_FrontEnd->m_notifyShown.clear();
    sNetModeRequested.store(0);
    Net_SetDirectJoinTarget();
    g_Host.steamMode = c.steam;
    g_CmdLine.steamJoin = c.join;
    // 77 is an arbitrary session number that must come back unchanged through SetLaunchInfo.
    g_CmdLine.steamSession = c.join ? 77 : 0;
    // No argument means an empty vector here, not a vector holding one empty string.
    Host_SetArgumentVector(c.arg.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.arg});

    Host_ChooseFirstScreen(c.steam ? &kLaunchTable : nullptr);

    EXPECT_EQ(s_launch.calls, c.launchTold ? 1 : 0);
    if (c.launchTold)
    {
      EXPECT_EQ(s_launch.sessionId, 77u);
    }
    EXPECT_EQ(Net_GetJoinTarget().kind == ENetJoinKind::Steam, c.joined);
    EXPECT_EQ(sNetModeRequested.load(), c.joined ? 2 : 0);
    EXPECT_EQ(g_FrameStep.firstScreenContent, c.content);
    // The menu is the first screen whenever no content was queued, and that includes a successful
    // join.
    EXPECT_EQ(Test_MenuShown(), !c.content);
    EXPECT_EQ(JoinLink_LookupId(), c.lookup ? 12u : 0u);
    EXPECT_EQ(Logged("Content not found: "), c.notFound);
    bool versionNotice = false;
    for (const SNotification& n : g_FrontEnd->m_notifyShown)
      versionNotice = versionNotice || n.text.find(u" version ") != std::u16string::npos;
    EXPECT_EQ(versionNotice, c.versionNotice);
  }
  // The last content case may have left a request queued, and the globals changed by the table
  // would outlive this test. Both are settled before the window closes.
  Host_CancelContentRequests();
  sNetModeRequested.store(0);
  Net_SetDirectJoinTarget();
  g_Host.steamMode = steamMode;
  Host_ResetCommandLine();
  CloseWindow();
  Master_Stop();
}

TEST_F(StartupTest, FailedDeviceFailsTheCheckWithTheLocalisedText)
{
  // A missing audio plug-in does not stop the start: StartWith still returns true, and the failure
  // shows in audioOpen and in Host_StartupCheck.
  ASSERT_TRUE(StartWith(R"("VideoPlugin": "Zorvane_Video_Recording", "AudioPlugin": "Zorvane_Gone",
                          "InputPlugin": "Zorvane_Input_Fake", "MachinePlugin": "Zorvane_Machine_Fake")"));
  EXPECT_FALSE(g_HostDevices.audioOpen);
  EXPECT_TRUE(g_HostDevices.videoOpen);
  EXPECT_TRUE(Logged("Audio init failure: Zorvane_Gone"));
  EXPECT_FALSE(Host_StartupCheck());
  std::u16string text = Host_StartupFailureText();
  EXPECT_NE(text, u"STR_TERRIBLETRAGEDY");
  EXPECT_EQ(text, TextSys_GetString(g_Host.textSystem.get(), u"STR_TERRIBLETRAGEDY", false));
  // Without any strings the built-in English text is shown.
  g_Host.textSystem = std::make_unique<CZorvaneTextSystem>();
  // The first 21 units are exactly "Everything is broken," with its comma, so the rest of the
  // message can change freely.
  EXPECT_EQ(Host_StartupFailureText().substr(0, 21), u"Everything is broken,");
  CloseWindow();
}

TEST_F(StartupTest, MissingMachineEndsInitAndUnloadsEverything)
{
  // Unlike a missing device, a missing machine makes the start itself fail. The window is already
  // gone by then, so there is no CloseWindow at the end.
  EXPECT_FALSE(StartWith(R"("MachinePlugin": "Zorvane_Gone")"));
  EXPECT_TRUE(Logged("The machine module failed to initialize."));
  EXPECT_EQ(Plugin_GetLoader(), nullptr);
  EXPECT_EQ(g_Host.mainWindow, nullptr);
}

TEST_F(StartupTest, StringsPathFallsBackToTheEnglishFile)
{
  struct Case
  {
    const char* setting;
    bool logged;
  };
  // All three settings end with the English file loaded and its name written back to the
  // configuration. Just the first, a file that does not exist, also logs a failure.
  static constexpr Case kCases[] = {{"strings_missing.txt", true}, {"../strings_en.txt", false}, {"", false}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.setting);
    LoadConfig(std::string(R"("StringsPath": ")") + c.setting + "\"");
    // Cleared after the configuration is loaded, so a match below can come from Host_LoadStrings
    // alone.
    ClearLog();
    Host_LoadStrings();
    EXPECT_EQ(Logged(std::string("Failed to load strings: Strings/") + c.setting), c.logged);
    EXPECT_EQ(ConfigString("StringsPath"), "strings_en.txt");
    ASSERT_NE(g_Host.textSystem, nullptr);
    EXPECT_TRUE(g_Host.textSystem->HasMainText());
  }
}

TEST_F(StartupTest, UserDataFolderIsCreatedWithItsParents)
{
  // Neither "fresh" nor "share" exists yet, so creating the last folder alone would fail.
  std::filesystem::path home = m_dir->Path() / "fresh" / "share";
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  UserData_Init();
  std::filesystem::path folder = home / "Harrowquill";
  EXPECT_EQ(Utf_ToUtf8(Host_GetUserDataDir()), folder.string() + "/");
  struct stat info
  {
  };
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions: full access for the
  // owner and none for others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_STREQ(g_Host.versionText, "1.01");

  g_CmdLine.localData = true;
  UserData_Init();
  EXPECT_EQ(std::u16string(Host_GetUserDataDir()), Host_MakeExePath(u"UserData/"));
}

TEST_F(StartupTest, AutoStatePromptDeletesTheFileUnlessLoadingFailed)
{
  struct Case
  {
    const char* name;
    uint32_t answer;
    bool loadResult;
    bool handled;
    bool fileKept;
  };
  // The bits 0x10, 0x20 and 0x40 stand for confirm, decline and cancel. A confirmed load that
  // fails keeps the file but still counts as handled. Cancel has a load result of false too, yet
  // its file goes, so that result matters just after a confirm. An answer with none of the three
  // bits is not handled and leaves the file alone.
  static constexpr Case kCases[] = {
      {"confirm, loads", 0x10, true, true, false},    {"confirm, load fails", 0x10, false, true, true},
      {"decline", 0x20, true, true, false},           {"cancel", 0x40, false, true, false},
      {"other answer bits", 0x01, true, false, true},
  };
  Host_SetUserDataDir(m_dir->Folder());
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Written anew for each case, because most of the answers delete it.
    m_dir->Write("_zorv_auto_state.zorvauto", "state");
    // Static because the hook's lambda captures nothing and could not reach a local variable.
    static bool s_loadResult;
    s_loadResult = c.loadResult;
    Host_SetAutoStateHooks({.load = [] { return s_loadResult; }});
    EXPECT_EQ(Host_OnAutoStatePrompt(c.answer), c.handled);
    EXPECT_EQ(std::filesystem::exists(m_dir->Path() / "_zorv_auto_state.zorvauto"), c.fileKept);
  }
  // The hooks are global, so the test's lambda must not stay installed after it.
  Host_SetAutoStateHooks({});
}

TEST(HolidayTest, DatesGiveTheirIndex)
{
  struct Case
  {
    int32_t year, month, day, index;
  };
  // Both sides of the ranges are covered: December 16 and 27 give 0, while 17 to 24 give 6 and 25
  // to 26 give 7. Index 2 is Easter Sunday, which moves each year. 1981 and 1954 are the
  // exceptions in Gauss's Easter formula: uncorrected, it gives April 26 and April 25, a week
  // late.
  static constexpr Case kCases[] = {
      {2026, 1, 1, 8},   {2026, 12, 25, 7}, {2026, 12, 26, 7}, {2026, 12, 17, 6}, {2026, 12, 24, 6},
      {2026, 12, 4, 4},  {2026, 7, 4, 5},   {2026, 6, 19, 3},  {2026, 3, 20, 1},  {2025, 4, 20, 2},
      {2024, 3, 31, 2},  {2026, 4, 5, 2},   {2019, 4, 21, 2},  {2026, 4, 6, 0},   {2026, 12, 27, 0},
      {2026, 12, 16, 0}, {2026, 5, 1, 0},   {1981, 4, 19, 2},  {1954, 4, 18, 2},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(Host_ComputeHolidayIndex(c.year, c.month, c.day), c.index);
  }
}

using ProgramTest = CStartupTest;

TEST_F(StartupTest, StateQuestionsAreAskedInAYesNoDialog)
{
  // No start-up runs in this test, so the hooks and the front end that State_Confirm depends on
  // are set up by hand.
  Host_InstallLayerHooks();
  g_FrontEnd = std::make_unique<CZorvaneFrontEnd>(nullptr);
  // Static so that callbacks without captures can write it. -1 means unanswered, and 7 would show
  // that a refused question's callback had run.
  static int s_answer = -1;
  struct SCase
  {
    const char* name;
    uint32_t pressed;
    int answer;
  };
  const SCase cases[] = {{"accept", kUIInput_Accept, 1}, {"back", kUIInput_Back, 0}, {"escape", kUIInput_Escape, 0}};
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    s_answer = -1;
    ASSERT_TRUE(State_Confirm(u"Save over it?", [](bool yes) { s_answer = yes ? 1 : 0; }));
    CZorvaneFrontEnd& fe = *g_FrontEnd;
    ASSERT_TRUE(fe.m_flags & kUIFlag_DialogOpen);
    EXPECT_EQ(fe.m_dialogMode, kDialogMode_AcceptCancel);
    char16_t text[kFrontEndTextUnits] = {};
    fe.m_dialogText(text, fe, fe.m_dialogUser);
    EXPECT_EQ(std::u16string(text), u"Save over it?");
    EXPECT_FALSE(State_Confirm(u"another", [](bool) { s_answer = 7; })) << "one question at a time";
    // False means that the dialog stays open. The check for -1 below then covers both this call
    // and the refused second question.
    EXPECT_FALSE(fe.m_dialogExec(fe, 0, kUIInput_Down, fe.m_dialogUser)) << "a direction answers nothing";
    EXPECT_EQ(s_answer, -1);
    EXPECT_TRUE(fe.m_dialogExec(fe, c.pressed, c.pressed, fe.m_dialogUser));
    EXPECT_EQ(s_answer, c.answer);
    EXPECT_TRUE(fe.m_flags & kUIFlag_DialogClosing);
    // No frames run here to finish the closing, so the flags are cleared by hand. Otherwise the
    // next case's question would be refused because a dialog is still open.
    fe.m_flags &= ~(kUIFlag_DialogOpen | kUIFlag_DialogClosing);
  }
  g_FrontEnd.reset();
  EXPECT_FALSE(State_Confirm(u"no front end", [](bool) { s_answer = 7; }));
}

TEST_F(ProgramTest, ExitCodesOfARunAndOfAFailedStart)
{
  struct Case
  {
    const char* name;
    std::string body;
    int exitCode;
  };
  // The second case starts but fails its check for want of an input device, and the third fails
  // during start-up. Both have to end in the same exit code, 1.
  const Case cases[] = {
      {"runs on the fake plug-ins", kFakePluginsConfig, 0},
      {"no input device", R"("VideoPlugin": "Zorvane_Video_Recording", "AudioPlugin": "Zorvane_Audio_Fake",
          "InputPlugin": "Zorvane_Gone", "MachinePlugin": "Zorvane_Machine_Fake")",
       1},
      {"no machine", R"("MachinePlugin": "Zorvane_Gone")", 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The empty first argument keeps "-cfgpathabs" out of the content's place. The variable makes
    // a healthy program leave by itself; without it the wait would not end.
    pid_t pid = Test_SpawnProgram({"", "-cfgpathabs", WriteConfig(c.body)}, {"ZORV_QUIT_AFTER_LOOPS=2"});
    EXPECT_EQ(Test_WaitExit(pid), c.exitCode);
  }
}

TEST_F(ProgramTest, TerminationSignalShutsDownInOrder)
{
  std::string config = WriteConfig(kFakePluginsConfig);
  // The child inherits XDG_DATA_HOME from the fixture, so its user data folder appears inside the
  // scratch folder.
  std::filesystem::path userData = m_dir->Path() / "data" / "Harrowquill";
  pid_t pid = Test_SpawnProgram({"", "-cfgpathabs", config}, {});
  // The user data folder appears once the signal watcher runs and the window exists.
  for (int i = 0; i < 1000 && !std::filesystem::exists(userData); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above gives up after 1000 waits of 10 ms, about ten seconds, so a child that never
  // gets this far fails the test here.
  ASSERT_TRUE(std::filesystem::exists(userData));
  kill(pid, SIGTERM);
  // Killed by the signal the status would be 128 + 15; the orderly way out returns 0 and saves.
  EXPECT_EQ(Test_WaitExit(pid), 0);
  std::vector<uint8_t> saved = ReadDiskFile(config);
  // The configuration as written has no "StringsPath", so finding the key proves that the program
  // saved the file on its way out.
  EXPECT_NE(std::string(saved.begin(), saved.end()).find("\"StringsPath\""), std::string::npos);
}

} // namespace

// The entry sequence and application initialisation.
//
// Deliberate differences from the Windows program this follows:
// - The DLL search folder step is gone: RUNPATH lets the program and plug-ins find their libraries.
// - A failed start-up exits with status 1 (not 0), so scripts and CI see the failure; a second
//   instance that handed its content over exits with 0.
// - SIGTERM and SIGINT end the main loop, after which the main window is closed by the same
//   orderly shut-down as the user closing it.
// - The holiday index uses the local date.
#include "host/netplay/net_host.h"
#include "host/netplay/join_scheme.h"
#include "host/netplay/net_join_target.h"
#include "host/netplay/steam_session.h"
#include "host/frontend/frontend_prompt.h"
#include "host/plugins/extension_tables.h"
#include "host/plugins/host_notice.h"
#include "host/script_host/script_host.h"
#include "host/netplay/join_link.h"
#include "host/netplay/master_client.h"
#include "host/netplay/master_dialogs.h"
#include "host/netplay/master_join_list.h"
#include "host/core/startup.h"

#include "base/utf.h"
#include "host/text/text_markup.h"
#include "host/config/config.h"
#include "host/core/command_line.h"
#include "host/files/file_object.h"
#include "host/frontend/frontend.h"
#include "host/frontend/touch_controls.h"
#include "host/frontend/touch_overlay.h"
#include "host/shell/touch_input.h"
#include "host/run/frame_present.h"
#include "host/run/frame_state.h"
#include "host/run/host_bindings.h"
#include "host/plugins/host_api.h"
#include "host/run/host_runner.h"
#include "host/run/host_watch_power.h"
#include "host/media/host_util.h"
#include "host/menu/menu.h"
#include "host/menu/menu_net_lists.h"
#include "host/menu/menu_services.h"
#include "host/discs/disc_mount.h"
#include "host/discs/disc_physical.h"
#include "host/discs/disc_rip.h"
#include "host/core/content_identify.h"
#include "host/core/host_launch.h"
#include "host/states/movie.h"
#include "host/states/state_undo.h"
#include "host/content/content_load.h"
#include "host/content/content_mount.h"
#include "host/core/host_scripts.h"
#include "host/core/frontend_audio_hooks.h"
#include "host/core/layer_hooks.h"
#include "host/core/log.h"
#include "host/run/main_loop.h"
#include "host/plugins/plugin_choice.h"
#include "host/core/single_instance.h"
#include "host/shell/window_shell.h"
#include "platform/message.h"
#include "platform/msgbox.h"
#include "platform/signals.h"
#include "platform/process.h"
#include "platform/window.h"

#include <ctime>

namespace
{

// The libraries below reach the start-up and content loading through hooks: filled before main,
// so that no path, in the program or in a test, runs without them.
[[maybe_unused]] const bool s_layerHooksInstalled = (Host_InstallLayerHooks(), true);

constexpr char kBuiltInFailureText[] =
    "Everything is broken, even the localization system failed to initialize. I'm sorry this fate has befallen "
    "you. Enable logging and check the log for details.";

// Runs on the signal watcher's thread, which must not read the main window (the main thread
// replaces it): the quit message ends the main loop, and Host_Main then closes the window.
void OnQuitSignal(void*)
{
  Plat_PostQuitMessage(0);
}

bool IsContentArgument(const std::u16string& arg)
{
  if (arg.starts_with(u"*VirtualCart_") || arg.starts_with(u"*VirtualDisc_"))
    return true;
  return !arg.empty() && arg[0] != u'*' && File_Exists(arg);
}

// The automatic-state dialog's answer: handled answers close the dialog.
bool AnswerAutoState(CZorvaneFrontEnd& frontEnd, uint32_t, uint32_t pressed, uint64_t)
{
  if (!Host_OnAutoStatePrompt(pressed))
    return false;
  FrontEnd_CloseDialog(frontEnd);
  return true;
}

} // namespace

// Content, dialog or menu, from the first argument. Content named here is queued for the first
// frame step, which mounts it (and opens the menu when that fails).
void Host_ChooseFirstScreen(const SSteamApi* steam)
{
  const std::vector<std::u16string>& launch = Host_GetArgumentVector();
  // A session Steam launched the program for comes instead of content from the argument vector.
  const bool steamLaunch = steam != nullptr && g_CmdLine.steamJoin;
  if (steamLaunch)
  {
    g_FrontEnd->m_flags |= kUIFlag_VersionShown;
    Net_JoinSteamLaunchSession(steam);
  }
  static const std::vector<std::u16string> s_none;
  const std::vector<std::u16string>& args = steamLaunch ? s_none : launch;
  if (!args.empty() && IsContentArgument(args[0]))
  {
    Host_Trace("content on command line");
    // The netplay mode the command line asked for is applied here once netplay exists.
    Host_RequestContent(args[0]);
    g_FrameStep.firstScreenContent = true;
    g_FrontEnd->m_flags |= kUIFlag_VersionShown;
    return;
  }
  if (!args.empty())
    g_FrontEnd->m_flags |= kUIFlag_VersionShown;
  // The automatic-state offer takes the first screen's place: no version notice over it.
  const bool autoState = Host_HasAutoState();
  if (autoState)
    g_FrontEnd->m_flags |= kUIFlag_VersionShown;
  FrontEnd_OpenMenu(*g_FrontEnd);
  Host_Trace("menu opened");
  // A join link in the content's place is looked up over the open menu (not under the offer).
  const bool joinLink = !autoState && !args.empty() && Master_TryJoinLink(args[0]);
  // A mistyped path, or an option put first (the first argument is always the content path).
  if (!joinLink && !args.empty() && !args[0].empty() && args[0][0] != u'*')
  {
    Log_Printf(2,
               "Content not found: %ls (the first argument is always the content path; give \"\" there to "
               "start without content)\n",
               args[0].c_str());
    // The log alone leaves a user who mistyped the path looking at the menu with no reason.
    std::u16string shown = args[0];
    TextSys_NeutraliseMarkup(shown.data());
    FrontEnd_Notify(*g_FrontEnd, u"%ls '%ls': %ls", TextSys_GetString(g_Host.textSystem.get(), u"STR_BADROM0", true),
                    shown.c_str(), TextSys_GetString(g_Host.textSystem.get(), u"STR_BADROM_NOFILE", true));
  }
  if (!autoState)
    return;
  const char16_t* prompt = TextSys_GetString(g_Host.textSystem.get(), u"STR_AUTOLOADPROMPT", true);
  FrontEnd_OpenDialog(*g_FrontEnd, Dialog_CopyText, AnswerAutoState, uint64_t(uintptr_t(prompt)),
                      kDialogMode_AcceptCancel);
  Host_Trace("automatic-state dialog opened");
}

namespace
{

const SZorvanePluginRecord* OpenVideoForFrontEnd()
{
  return g_HostDevices.videoOpen ? Plugin_GetVideoRecord() : nullptr;
}

// Menu input runs between machine frames: the machine hears that the menu let go under its lock.
void NotifyMachineResume()
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  if (runner == nullptr)
    return;
  std::lock_guard lock(runner->MachineLock());
  if (CZorvaneMachineBase* machine = runner->GetMachine())
    machine->OnScriptHooksChanged();
}

// Hands the machine to `use` under its lock when it has content; false when there is none.
template <typename Use>
bool WithContentMachine(Use use)
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  if (runner == nullptr)
    return false;
  std::lock_guard lock(runner->MachineLock());
  CZorvaneMachineBase* machine = runner->GetMachine();
  if (machine == nullptr || !machine->IsContentLoaded())
    return false;
  use(*machine);
  return true;
}

// The menu's reset row: the machine starts over.
bool ResetRunningMachine()
{
  return WithContentMachine([](CZorvaneMachineBase& machine) { machine.Reset(); });
}

// The backdrop is black unless a machine with content runs.
bool MachineHasContent()
{
  return WithContentMachine([](CZorvaneMachineBase&) {});
}

void InstallSteamHooks()
{
  SSteamSessionHooks hooks;
  hooks.frontEndExists = [] { return g_FrontEnd != nullptr; };
  hooks.menuOpen = [] { return g_FrontEnd != nullptr && FrontEnd_IsMenuShown(*g_FrontEnd); };
  hooks.openMenu = [] {
    if (g_FrontEnd)
      FrontEnd_OpenMenu(*g_FrontEnd);
  };
  hooks.dialogOpen = [] { return g_FrontEnd != nullptr && (g_FrontEnd->m_flags & kUIFlag_DialogOpen) != 0; };
  hooks.textPromptOpen = [] { return g_FrontEnd != nullptr && g_FrontEnd->m_promptOpen; };
  hooks.openPasswordPrompt = [] {
    if (g_FrontEnd)
      FrontEnd_OpenTextPrompt(*g_FrontEnd,
                              TextSys_GetString(g_Host.textSystem.get(), u"STR_NET_PASSWORDPROMPT", true), u"", 127,
                              [](const char16_t* text, CZorvaneFrontEnd&, uint64_t) { Net_OnJoinPasswordEntered(text); });
  };
  hooks.showDroppedDialog = [] {
    if (g_FrontEnd)
      FrontEnd_OpenDialog(*g_FrontEnd, Dialog_CopyText, Dialog_CloseOnAnyKey,
                          uint64_t(uintptr_t(TextSys_GetString(g_Host.textSystem.get(), u"STR_NET_SVDROPPED", true))),
                          kDialogMode_Accept);
  };
  hooks.notify = [](const char16_t* key) {
    Host_PostNotice(u"%ls", TextSys_GetString(g_Host.textSystem.get(), key, true));
  };
  hooks.contentLoaded = MachineHasContent;
  hooks.presenceText = Script_GetPresenceText;
  hooks.serverDescription = [] { return TextSys_GetString(g_Host.textSystem.get(), u"STR_NET_SERVERDESC", true); };
  Net_SetSteamHooks(hooks);
}

void InstallFrontEndHooks()
{
  SFrontEndHostHooks hooks;
  hooks.getVideo = OpenVideoForFrontEnd;
  hooks.setHoldOff = [] { g_FrameStep.holdOff = true; };
  hooks.notifyMachineResume = NotifyMachineResume;
  hooks.resetTouchInput = [] { Host_GetTouchInput().Reset(); };
  hooks.contentLoaded = MachineHasContent;
  hooks.netplayStatusText = Net_FormatOverlayStatus;
  FrontEnd_SetHostHooks(hooks);
  Host_InstallFrontEndAudio();

  SMasterDialogHooks master;
  master.openDialog = FrontEnd_OpenDialog;
  master.closeDialog = FrontEnd_CloseDialog;
  master.copyText = Dialog_CopyText;
  master.closeOnAnyKey = Dialog_CloseOnAnyKey;
  master.openUrl = Plat_OpenUrl;
  master.minimiseMainWindow = [] { Plat_MinimizeWindow(g_Host.mainWindow); };
  master.menuWithoutDialog = []() -> CZorvaneFrontEnd* {
    const uint32_t flags = g_FrontEnd ? g_FrontEnd->m_flags : 0;
    const bool menu = (flags & kUIFlag_MenuShown) && !(flags & kUIFlag_MenuClosing);
    return menu && !(flags & (kUIFlag_DialogOpen | kUIFlag_DialogClosing)) ? g_FrontEnd.get() : nullptr;
  };
  master.frontEndWithoutDialog = []() -> CZorvaneFrontEnd* {
    const uint32_t flags = g_FrontEnd ? g_FrontEnd->m_flags : 0;
    return g_FrontEnd && !(flags & (kUIFlag_DialogOpen | kUIFlag_DialogClosing)) ? g_FrontEnd.get() : nullptr;
  };
  master.openMenu = [](CZorvaneFrontEnd& frontEnd) {
    if (!(frontEnd.m_flags & kUIFlag_MenuShown) || (frontEnd.m_flags & kUIFlag_MenuClosing))
      FrontEnd_OpenMenu(frontEnd);
  };
  Master_SetDialogHooks(master);
  SJoinLinkHooks joinLinks;
  joinLinks.notify = [](const char16_t* key) {
    Host_PostNotice(u"%ls", TextSys_GetString(g_Host.textSystem.get(), key, true));
  };
  joinLinks.joinListedServer = Net_JoinListedServer;
  Master_SetJoinLinkHooks(joinLinks);

  SMenuServices services;
  services.isGameLoaded = Host_HasContent;
  services.isRecording = Movie_IsRecording;
  services.requestClose = Host_RequestClose;
  services.netListen = Net_ListenAction;
  services.netConnect = Net_ConnectAction;
  services.netDisconnect = Net_DisconnectAction;
  services.ownJoinId = [] {
    uint16_t serverId = 0;
    uint64_t joinId = 0;
    if (ZorMaster_IsListServerReady())
      ZorMaster_GetListing(&serverId, &joinId);
    return joinId;
  };
  services.tryJoinLink = Master_TryJoinLink;
  services.saveState = State_ConfirmSaveWithUndo;
  services.loadState = State_LoadSlotWithUndo;
  services.undoState = State_UndoLast;
  services.playMovie = Movie_PlayWithNotice;
  services.toggleRecording = Movie_ToggleRecording;
  services.openDisc = Disc_OpenImage;
  services.remountDisc = Disc_RemountFromConfig;
  services.netIsActive = Net_IsActive;
  services.netIsHosting = Net_IsHosting;
  services.undoNewestKind = [] {
    const SStateUndoEntry* entry = State_UndoNewest();
    return entry != nullptr ? entry->kind : -1;
  };
  services.movieFileExists = [] { return File_Exists(Movie_FileName()); };
  services.resetMachine = ResetRunningMachine;
  services.reloadContent = Host_ReloadContent;
  services.loadContent = Host_LoadContent;
  services.powerOff = Game_PowerOff;
  services.rebuildScripts = Host_RebuildScripts;
  services.mountContent = Game_Mount;
  services.lastLoadError = Host_GetLoadError;
  services.userFolder = Host_GetUserFolder;
  services.listDrives = [](std::vector<std::u16string>& labels) {
    labels.clear();
    for (const SDriveEntry& drive : Disc_EnumerateDrives())
      labels.push_back(drive.label);
  };
  services.ripFromDrive = DiscRip_FromDrive;
  services.ripFromImage = DiscRip_FromImage;
  services.identifyContent = Host_IdentifyContent;
  services.loadMrqCompanion = Cart_LoadMrqCompanion;
  services.reloadScripts = Host_ReloadScripts;
  services.listNetClients = [](std::vector<std::u16string>& lines) {
    lines.clear();
    Net_WithSession([&](CZorvaneNetSession& session) { session.ListClientNames(lines); });
  };
  services.kickNetClient = [](const std::u16string& line, bool ban) {
    Net_WithSession([&](CZorvaneNetSession& session) { session.KickClient(line, ban); });
  };
  Menu_SetServices(services);
  SNetServerListServices serverList;
  serverList.steamApi = Host_GetSteamApi;
  serverList.readLobbies = Steam_ReadLobbyList;
  serverList.lobbyName = Steam_DisplayName;
  serverList.joinSteamSession = Net_JoinSteamSession;
  serverList.masterStart = [](CZorvaneFrontEnd& frontEnd) { Master_Start(frontEnd, nullptr); };
  serverList.masterInProgress = ZorMaster_InProgress;
  serverList.masterListServerReady = ZorMaster_IsListServerReady;
  serverList.masterRequestList = Master_RequestServerListNow;
  serverList.masterBuildRows = [](std::vector<SBrowserEntry>& rows, const CZorvaneTextSystem* text) {
    std::vector<SMasterListRow> listed;
    Master_BuildServerListRows(listed, text);
    for (SMasterListRow& row : listed)
    {
      SBrowserEntry entry;
      entry.path = std::move(row.label);
      entry.kind = kBrowserEntry_Special;
      entry.value = row.id;
      rows.push_back(std::move(entry));
    }
  };
  serverList.joinListedServer = Net_JoinListedServerAt;
  Menu_SetNetServerListServices(serverList);
  Menu_InstallFrontEndOps();

  SShellFrontEndHooks shell;
  shell.drawUIBackdrop = [] {
    if (g_FrontEnd)
      FrontEnd_DimGameImage(*g_FrontEnd, OpenVideoForFrontEnd());
  };
  shell.describe = [](STouchFrontEnd* out) {
    out->exists = g_FrontEnd != nullptr;
    out->shown = g_FrontEnd && FrontEnd_IsMenuShown(*g_FrontEnd);
    out->portrait = g_FrontEnd && g_FrontEnd->m_portrait;
    out->queueRelease = [](uint64_t id) {
      if (g_FrontEnd)
        FrontEnd_QueueTouchRelease(*g_FrontEnd, id);
    };
    out->hitTestOverlay = [](float x, float y, float radius) {
      uint32_t masks[kOverlayElementCount] = {};
      return g_FrontEnd && FrontEnd_HitTestTouchOverlay(*g_FrontEnd, masks, x, y, radius) > 0;
    };
    out->addSwipe = [](float x, float y, uint64_t id, bool reset) {
      if (g_FrontEnd)
        FrontEnd_AddSwipe(*g_FrontEnd, x, y, id, reset);
    };
  };
  shell.uiArea = [](float* width, float* height) {
    if (!g_FrontEnd || g_FrontEnd->m_uiHeight <= 0.0f)
      return false;
    *width = g_FrontEnd->m_uiWidth;
    *height = g_FrontEnd->m_uiHeight;
    return true;
  };
  Host_SetShellFrontEndHooks(shell);
}

} // namespace

int32_t Host_ComputeHolidayIndex(int32_t year, int32_t month, int32_t day)
{
  if (month == 1 && day == 1)
    return 8;
  if (month == 12 && (day == 25 || day == 26))
    return 7;
  if (month == 12 && day >= 17 && day <= 24)
    return 6;
  if (month == 12 && day == 4)
    return 4;
  if (month == 7 && day == 4)
    return 5;
  if (month == 6 && day == 19)
    return 3;
  if (month == 3 && day == 20)
    return 1;
  if (month != 3 && month != 4)
    return 0;
  // Gauss's Easter algorithm (Gregorian calendar).
  int32_t k = year / 100;
  int32_t p = k / 4;
  int32_t m = (15 - (8 * k + 13) / 25 + k - p) % 30;
  int32_t n = (4 + k - p) % 7;
  int32_t d = (19 * (year % 19) + m) % 30;
  int32_t e = (2 * (year % 4) + 4 * (year % 7) + 6 * d + n) % 7;
  int32_t easterMonth = 3, easterDay = 22 + d + e;
  if (d == 29 && e == 6)
    easterMonth = 4, easterDay = 19;
  else if (d == 28 && e == 6)
    easterMonth = 4, easterDay = 18;
  else if (easterDay > 31)
    easterMonth = 4, easterDay = d + e - 9;
  return (month == easterMonth && day == easterDay) ? 2 : 0;
}

bool Host_CreateMainWindow()
{
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  g_Host.holidayIndex = Host_ComputeHolidayIndex(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // The window stays hidden until the configured mode is applied after initialisation.
  Host_InstallShellServices();
  // The machine's thread is the runner's to name, and the runner sits above the shell.
  SZorvaneHostApi runnerEntries{};
  runnerEntries.HostApi_GetEmuThread = Host_GetEmuThread;
  Host_SetShellEntries(runnerEntries);
  g_Host.mainWindow = Host_CreateWindow();
  if (g_Host.mainWindow == nullptr)
    return false;
  Host_Trace("window created");
  if (Host_Init())
  {
    g_WindowShell.runnerReady = Host_GetRunner() != nullptr;
    Host_EnumerateDisplays();
    Host_ApplyWindowMode();
    return true;
  }
  SPlatWindow* window = g_Host.mainWindow;
  Plat_DestroyWindow(window);
  g_Host.mainWindow = nullptr;
  return false;
}

bool Host_Init()
{
  g_Host.contentPath.clear();
  g_Host.discPath.clear();
  Host_CancelContentRequests();
  Host_ResetPresentation();
  g_FrameStep.firstScreenContent = false;
  g_Host.contentIds[0] = g_Host.contentIds[1] = 0;
  g_CmdLine.fullSpeed = false;
  // The command line says whether to log, so what it logs itself (a refused archive) waits.
  Log_HoldEarlyMessages();
  const bool goOn = Host_ParseCommandLine();
  Log_ReleaseEarlyMessages();
  if (!goOn)
    return false;
  Host_Trace("command line parsed");
  if (g_CmdLine.registerUri)
    Master_RegisterJoinScheme();
  if (g_CmdLine.devMode)
  {
    Log_Printf(0, "Developer mode enabled.\n");
    Host_OpenScriptFolderWatch(Host_MakeExePath(u"Scripts/"));
  }
  if (g_CmdLine.noDeviceChange)
    Log_Printf(0, "Ignoring DEVICECHANGE messages.\n");
  if (g_CmdLine.fullDeviceRefresh)
    Log_Printf(0, "Full device refresh mode enabled.\n");
  Plugin_SetLoader(std::make_unique<CZorvanePluginLoader>());
  Host_InstallConfigHooks();
  if (!Host_ReinitPlugins(true, true))
    return false;
  Host_LoadStrings();
  Net_Install();
  InstallSteamHooks();
  InstallFrontEndHooks();
  g_FrontEnd = std::make_unique<CZorvaneFrontEnd>(g_Host.textSystem.get());
  Host_Trace("front end created");
  // Its latched UI flags start clear.
  g_FrameStep.uiTakesRawInput = false;
  g_FrameStep.menuBlocksInput = false;
  // The runner comes with the machine input callback and the audio path; netplay's hooks join
  // with netplay.
  Host_CreateRunner();
  Host_Trace("runner created");
  Host_ChooseFirstScreen(g_Host.steamMode ? Host_GetSteamApi() : nullptr);
  Input_AutoAssignControllers(Plugin_GetRecord(kPluginTypeInput));
  Host_Trace("init done");
  return true;
}

bool Host_StartupCheck()
{
  return g_HostDevices.videoOpen && g_HostDevices.audioOpen && g_HostDevices.inputOpen &&
         g_Host.textSystem != nullptr && g_Host.machineInitialised;
}

std::u16string Host_StartupFailureText()
{
  const CZorvaneTextSystem* text = g_Host.textSystem.get();
  if (text != nullptr && !text->m_strings.empty())
    return TextSys_GetString(text, u"STR_TERRIBLETRAGEDY", true);
  return Utf_ToUtf16(kBuiltInFailureText);
}

int Host_Main(std::vector<std::u16string> args)
{
  Host_InitExeDir();
  Log_ConnectLibrarySinks();
  Log_HoldEarlyMessages();
  Host_SetArgumentVector(std::move(args));
  Plat_StartQuitSignalWatch(OnQuitSignal, nullptr);
  int exitCode = 1;
  if (!Host_CreateMainWindow())
  {
    exitCode = SingleInstance_HandedOff() ? 0 : 1;
  }
  else if (!Host_StartupCheck())
  {
    Host_Trace("startup check failed");
    Plat_MessageBox(g_Host.mainWindow, Utf_ToUtf8(Host_StartupFailureText()).c_str(), nullptr, PlatMessageBox_Error);
    g_Host.quit = true;
    Plat_DestroyWindow(g_Host.mainWindow);
  }
  else
  {
    exitCode = Host_MainLoop();
    // A quit message that came without the window closing (a signal during start-up) still
    // ends through the orderly shut-down.
    if (g_Host.mainWindow != nullptr)
      Plat_DestroyWindow(g_Host.mainWindow);
  }
  Plat_StopQuitSignalWatch();
  Plat_ShutdownVideo();
  return exitCode;
}

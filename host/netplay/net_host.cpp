/*
 * Runs the program's netplay session: starts and ends it, hands it the program's services and
 * answers the runner's questions about it. A mode is asked for through sNetModeRequested (0 off, 1
 * host, 2 client); Net_FrameStep compares it with sNetModeActive, tears down the old session,
 * starts the new one and then runs its step. The session reaches content, settings, notices and
 * saved states through the callbacks that ProgramEnv fills in. The session pointer changes under
 * the session lock, and the machine lock ranks before that lock, so a mode change queries, closes
 * and loads content outside it. Net_Install connects all of this to the runner's hooks.
 */
#include "host/netplay/net_host.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/config/config_settings.h"
#include "host/content/content_load.h"
#include "host/content/content_mount.h"
#include "host/plugins/device_hooks.h"
#include "host/plugins/host_api.h"
#include "host/plugins/host_notice.h"
#include "host/plugins/host_state.h"
#include "host/plugins/plugin_choice.h"
#include "host/run/frame_hooks.h"
#include "host/run/host_runner.h"
#include "host/run/netplay_hooks.h"
#include "host/states/state_image.h"
#include "host/text/text_system.h"
#include "host/config/config.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/netplay/master_client.h"
#include "host/netplay/net_adopt_scripts.h"
#include "host/netplay/net_context.h"
#include "host/netplay/net_join_target.h"
#include "host/netplay/net_script_record.h"
#include "host/netplay/net_scripts_reset.h"
#include "host/netplay/steam_session.h"
#include "host/plugins/extension_tables.h"
#include "platform/clock.h"
#include "platform/open_beneath.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace {
constexpr int32_t kDefaultPort = 44666;

// These are references into the shared context, not copies. Net_GetContext builds the context on
// its first call, so binding them during static initialization does not depend on the order of
// source files.
CRankedRecursiveMutex& g_sessionLock = Net_GetContext().sessionLock;
std::unique_ptr<CZorvaneNetSession>& g_session = Net_GetContext().session;

// Whether content runs, as last seen with no netplay lock held (the machine lock ranks before
// them): before each frame's network step and whenever content was loaded or powered off.
std::atomic<bool> s_contentRunning{false};

// Takes the machine lock, so it must not be called while the session lock is held; code under that
// lock reads s_contentRunning instead.
bool MachineHasContent()
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  if (runner == nullptr)
    return false;
  std::lock_guard lock(runner->MachineLock());
  CZorvaneMachineBase* machine = runner->GetMachine();
  return machine != nullptr && machine->IsContentLoaded();
}

const char16_t* Text(const char16_t* key)
{
  return TextSys_GetString(g_Host.textSystem.get(), key, true);
}

// Accepts both separators, so "roms\disc/a.z64" gives "a.z64". A path without a separator comes
// back whole, and one that ends in a separator gives an empty name. The result is a view into the
// argument and must not outlive it.
std::u16string_view FileNameOf(std::u16string_view path)
{
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// A name the host sent, as a path inside the ROM folder: a single name of a regular file that
// is there once links are resolved. Empty otherwise.
std::u16string ConfinedRomPath(const std::u16string& romFolder, const std::string& name)
{
  const std::u16string wide = Utf_ToUtf16(name);
  // The name comes from another machine, so anything that is not a plain file name is refused
  // before it reaches the file system.
  if (!File_IsSingleName(wide))
    return {};
  const int fd = Plat_OpenBeneath(Utf_ToUtf8(romFolder), name, EPlatBeneathKind::ReadFile);
  if (fd < 0)
    return {};
  // The path is read back from the open descriptor, so it names the file that was actually opened,
  // with links resolved. It has to be read before the descriptor is closed.
  const std::string resolved = Plat_DescriptorPath(fd);
  Plat_CloseDescriptor(fd);
  return Utf_ToUtf16(resolved);
}

bool LoadHostContent(void*, const std::string& cart, const std::string& disc, std::u16string& shown)
{
  // The plain name is set first so that a failed load can still tell the user which content the
  // host runs; once the files are found, the full path replaces it.
  shown = Utf_ToUtf16(cart.empty() ? disc : cart);
  const char16_t* rom = nullptr;
  if (!Config_GetString(&rom, Config_GetCurrentDocument(), "ROMPath", nullptr) || rom == nullptr || *rom == 0 ||
      !File_DirExists(rom))
    return false;
  const std::u16string cartPath = cart.empty() ? std::u16string() : ConfinedRomPath(rom, cart);
  const std::u16string discPath = disc.empty() ? std::u16string() : ConfinedRomPath(rom, disc);
  // Both names are resolved before anything is powered off, so a file the client lacks leaves its
  // running content untouched.
  if ((!cart.empty() && cartPath.empty()) || (!disc.empty() && discPath.empty()))
    return false;
  shown = cartPath.empty() ? discPath : cartPath;
  Game_PowerOff();
  if (disc.empty())
    return Host_LoadContent(cartPath.c_str(), nullptr);
  // Equal names mean content that consists of a disc alone: "a.iso" for both loads only the disc.
  // A different cart name loads the two together, and an empty one passes null for the cart.
  if (cart == disc)
    return Host_LoadContent(nullptr, discPath.c_str());
  return Host_LoadContent(cartPath.empty() ? nullptr : cartPath.c_str(), discPath.c_str());
}

// The scripts' netplay events (the script host's event numbers, which this library cannot name).
constexpr uint32_t kScriptEventNetUpdate = 7;
constexpr uint32_t kScriptEventNetScriptData = 8;

void RaiseScriptDataEvent(void*, uint16_t channel, const uint8_t* block, uint32_t size, int32_t sender)
{
  SNetScriptDataEvent& event = Net_GetContext().scriptDataEvent;
  // The event lives in the shared context only while the scripts run, where Net_GetScriptDataEvent
  // picks it up. It is reset afterwards because block points at the caller's memory, which need
  // not last beyond this call.
  event = SNetScriptDataEvent{channel, block, size, sender};
  Net_RaiseScriptEvent(kScriptEventNetScriptData);
  event = SNetScriptDataEvent{};
}

// The machine's settings snapshot size; 0 when it makes none.
uint32_t SnapshotSize()
{
  const SMachineApi* api = Host_GetMachineApi();
  // Both functions must exist, so a size other than 0 also tells the callers that a snapshot can
  // be made.
  return api != nullptr && api->MachineApi_GetSettingsSnapshotSize != nullptr && api->MachineApi_MakeSettingsSnapshot != nullptr
             ? api->MachineApi_GetSettingsSnapshotSize()
             : 0;
}

// Builds the table of callbacks the session uses to reach the program. The lambdas capture nothing
// and ignore their context argument, since what they need is global.
SNetSessionEnv ProgramEnv()
{
  SNetSessionEnv env;
  env.now = [](void*) { return Plat_GetTimeMs(); };
  env.notify = [](void*, const char16_t* text) { Host_PostNotice(u"%ls", text); };
  env.text = [](void*, const char16_t* key) { return Text(key); };
  env.contentId = [](void*) { return g_Host.contentIds[0]; };
  // Answers from the cached flag because the session may ask while a netplay lock is held, when
  // taking the machine lock would break the lock order.
  env.contentRunning = [](void*) { return s_contentRunning.load(); };
  // The disconnect box: shown as a notice, which needs no answer.
  env.showDisconnect = [](void*, const char16_t* text) { Host_PostNotice(u"%ls", text); };
  env.contentNames = [](void*, std::string& cart, std::string& disc) {
    cart = Utf_ToUtf8(FileNameOf(g_Host.contentPath));
    disc = Utf_ToUtf8(FileNameOf(g_Host.discPath));
  };
  env.loadHostContent = LoadHostContent;
  env.inputSync = &Net_GetContext().inputSync;
  env.desync = &Net_GetContext().desync;
  env.snapshotSize = [](void*) { return SnapshotSize(); };
  env.makeSnapshot = [](void*, std::vector<uint8_t>& out) {
    const uint32_t size = SnapshotSize();
    // The snapshot is built in a local structure, so a machine that reports more than that
    // structure holds is refused instead of writing past its end.
    if (size == 0 || size > sizeof(SKISettingsSnapshot))
      return false;
    SKISettingsSnapshot snapshot{};
    // The API pointer needs no check here: SnapshotSize returns 0 when the API or this function is
    // missing, and that case has already left.
    Host_GetMachineApi()->MachineApi_MakeSettingsSnapshot(&snapshot);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&snapshot);
    out.assign(bytes, bytes + size);
    return true;
  };
  env.applySnapshot = [](void*, const uint8_t* data, size_t size) {
    const SMachineApi* api = Host_GetMachineApi();
    // The size arrives with the data, so it is checked against the local structure before the
    // copy. A shorter snapshot is accepted: the rest of the structure stays zero and the machine
    // is told the real size.
    if (api == nullptr || api->MachineApi_ApplySettingsSnapshot == nullptr || size > sizeof(SKISettingsSnapshot))
      return false;
    SKISettingsSnapshot snapshot{};
    std::memcpy(&snapshot, data, size);
    return api->MachineApi_ApplySettingsSnapshot(&snapshot, static_cast<uint32_t>(size));
  };
  env.scriptData = RaiseScriptDataEvent;
  env.netUpdate = [](void*) { Net_RaiseScriptEvent(kScriptEventNetUpdate); };
  env.maxStateSize = [](void*) -> size_t {
    const SMachineApi* api = Host_GetMachineApi();
    return api != nullptr && api->MachineApi_GetMaxStateSize != nullptr ? api->MachineApi_GetMaxStateSize() : 0;
  };
  env.captureState = [](void*, std::vector<uint8_t>& image) { return State_CaptureImage(image); };
  env.applyState = [](void*, const uint8_t* image, size_t size) {
    return State_ApplyImage(image, size, nullptr, nullptr, nullptr);
  };
  env.setPaused = [](void*, bool paused) {
    if (CZorvaneEmuRunner* runner = Host_GetRunner())
      runner->SetPaused(paused);
  };
  env.stopAudio = [](void*) { Host_StopRunnerAudio(); };
  env.offerHostScripts = [](void*, const std::vector<std::u16string>& names) { Net_OfferHostScripts(names); };
  env.powerOff = [](void*) {
    Game_PowerOff();
    // Cleared at once, since the next refresh in Net_FrameStep would come too late for the rest of
    // the current session step.
    s_contentRunning.store(false);
  };
  return env;
}

// Ends the session and drops the queued inputs, so that none of them reach the next session.
// Calling it without a session is harmless to the pointer: the reset does nothing. A session
// pointer obtained earlier is invalid afterwards.
void DestroySession()
{
  {
    std::lock_guard lock(g_sessionLock);
    g_session.reset();
  }
  Net_ResetFrameRing();
}

void NotifyStart(int32_t mode, const SNetSessionConfig& config, bool ok)
{
  // A host has no address to show, so its notice carries the port alone; a client's names the host
  // and the port.
  if (mode == 1)
    Host_PostNotice(u"%ls %i", Text(ok ? u"STR_NET_LISTEN_OK" : u"STR_NET_LISTEN_FAIL"), static_cast<int32_t>(config.port));
  else
    Host_PostNotice(u"%ls %ls:%i", Text(ok ? u"STR_NET_CONNECT_OK" : u"STR_NET_CONNECT_FAIL"),
                    Utf_ToUtf16(config.hostText).c_str(), static_cast<int32_t>(config.port));
}

// Starts a session in `mode`; false when no socket could be made or no network record exists.
bool StartSession(int32_t mode)
{
  SNetSessionConfig config = Net_ReadSessionConfig();
  // In Steam mode the extension's record carries the session's sockets.
  const SSteamApi* steam = g_Host.steamMode ? Host_GetSteamApi() : nullptr;
  // The session is told it runs in Steam mode only when the API was really found. With steamMode
  // set but no API, the start falls back to the ordinary network plug-in.
  config.steamMode = steam != nullptr;
  const SZorvanePluginRecord* net = steam != nullptr ? Host_GetSteamRecord() : Net_GetNetworkApi();
  if (net == nullptr)
  {
    Log_Printf(2, "Netplay needs the network plug-in, which could not be opened.\n");
    NotifyStart(mode, config, false);
    return false;
  }
  // A client keeps its content's paths and loads them again once connected.
  std::u16string cart, disc;
  const bool running = MachineHasContent();
  // Only a client reloads here. A host's content is put aside and brought back by Net_FrameStep
  // around this call.
  const bool reload = mode == 2 && running;
  if (reload)
  {
    cart = g_Host.contentPath;
    disc = g_Host.discPath;
  }
  // Only content that runs is closed: powering off also drops queued content, and content named
  // on the command line waits in that queue until the session has started.
  if (running)
    Game_PowerOff();
  bool failed = false;
  {
    // The lock is taken only now because the content check and the power-off above involve the
    // machine, whose lock ranks first. Start runs under it, so other threads never see a session
    // that is half started.
    std::lock_guard lock(g_sessionLock);
    SNetSessionEnv env = ProgramEnv();
    Net_AddSteamSessionHooks(env, steam);
    g_session = std::make_unique<CZorvaneNetSession>(config, env);
    Net_ResetFrameRing();
    g_session->Start(mode, net);
    failed = g_session->Failed();
  }
  NotifyStart(mode, config, !failed);
  if (failed)
  {
    // A failed session is removed at once, so g_session is null whenever this function returns
    // false and the frame step has nothing to update.
    DestroySession();
    return false;
  }
  if (reload)
  {
    // Equal paths mean disc content, recorded under both names. Clearing the cart path loads it as
    // a disc alone, as LoadHostContent does.
    if (cart == disc)
      cart.clear();
    Host_LoadContent(cart.empty() ? nullptr : cart.c_str(), disc.empty() ? nullptr : disc.c_str());
  }
  return true;
}
} // namespace

// Gives data only while RaiseScriptDataEvent is running; a negative sender means there is no
// event. The block pointer in the result must not be kept after the event.
bool Net_GetScriptDataEvent(SNetScriptDataEvent& out)
{
  out = Net_GetContext().scriptDataEvent;
  return out.sender >= 0;
}

CRankedRecursiveMutex& Net_SessionLock()
{
  return g_sessionLock;
}

// The pointer is usable only on the thread that runs Net_FrameStep, which makes and destroys the
// session, or while the caller holds Net_SessionLock.
CZorvaneNetSession* Net_SessionUnlocked()
{
  return g_session.get();
}

// Opens the network plug-in on first use and returns its record, or null when it cannot be opened
// or lacks a function the session calls. Since the result may be null on any call, callers have to
// check it.
const SZorvanePluginRecord* Net_GetNetworkApi()
{
  if (!g_HostDevices.networkOpen)
  {
    Plugin_InitNetwork(true, true);
    const SZorvanePluginRecord* net = Plugin_GetRecord(kPluginTypeNetwork);
    // TCP is chosen only right after this function opens the plug-in, before a session has made
    // its sockets. The function is optional, unlike those checked below.
    if (g_HostDevices.networkOpen && net != nullptr && g_CmdLine.useTcp && net->NetworkPlugin_SetUseTCP)
      net->NetworkPlugin_SetUseTCP(true);
  }
  if (!g_HostDevices.networkOpen)
    return nullptr;
  const SZorvanePluginRecord* net = Plugin_GetRecord(kPluginTypeNetwork);
  // Every stream slot the session calls must be there.
  if (net == nullptr || !net->NetworkPlugin_Connect || !net->NetworkPlugin_Listen || !net->NetworkPlugin_Accept ||
      !net->NetworkPlugin_Send || !net->NetworkPlugin_Receive || !net->NetworkPlugin_Pump ||
      !net->NetworkPlugin_IsConnected || !net->NetworkPlugin_CloseSocket || !net->NetworkPlugin_GetPeerName ||
      !net->NetworkPlugin_IsSendBehind || !net->NetworkPlugin_GetPing)
    return nullptr;
  return net;
}

SNetSessionConfig Net_ReadSessionConfig()
{
  const SNetworkSettings& n = g_Settings.Network;
  SNetSessionConfig c;
  c.sessionKind = n.NetDevice;
  c.name = Net_GetLocalPlayerName();
  c.red = n.NameRed;
  c.green = n.NameGreen;
  c.blue = n.NameBlue;
  // Settings can hold any number, so each one used as a count, delay or index is brought into its
  // range here and the session can rely on it.
  c.remap = std::clamp(n.NetStateSyncRemap, 0, 16);
  c.inputDelay = std::clamp(n.NetStateSyncDelay, 0, 100);
  c.rollback = n.NetRewind == 1;
  c.maxClientCount = std::clamp(n.MaxClientCount, 1, kNetMaxSlots);
  // The command line wins over the stored setting. It is widened to 64 bits so that the range
  // check sees the real value: 70000 is reported and replaced by 44666 and not cut down to 4464.
  const int64_t port = g_CmdLine.portGiven ? static_cast<int64_t>(g_CmdLine.netPort) : n.Port;
  if (port < 1 || port > 65535)
  {
    Log_Printf(1, "Netplay port %lld is out of range; using %i.\n", static_cast<long long>(port), kDefaultPort);
    c.port = kDefaultPort;
  }
  else
    c.port = static_cast<uint16_t>(port);
  // The length is bounded to 127 units, so a stored name that fills its field without a terminator
  // is not read past the end.
  const std::u16string host =
      g_CmdLine.addressGiven ? g_CmdLine.connectAddress : std::u16string(n.HostName, Utf_Length16(n.HostName, 127));
  c.hostText = Utf_ToUtf8(host);
  c.password.assign(n.Password, Utf_Length16(n.Password, 127));
  // A join prompt's password is the one a client offers.
  if (Net_GetJoinTarget().passwordGiven)
    c.password = Net_GetJoinTarget().password;
  // Both delays are in milliseconds and limited to one minute; clamping before the conversion
  // keeps a negative or huge value from overflowing the unsigned field.
  c.loadDelayMs = std::clamp(g_CmdLine.netLoadDelay, 0.0, 60000.0);
  c.uploadDelayMs = static_cast<uint32_t>(std::clamp(g_CmdLine.netPclDelay, 0.0, 60000.0));
  return c;
}

// One step of netplay, run by the runner through its frameStep hook. The mode change comes first,
// so the session updated further down is already the one that was asked for.
void Net_FrameStep()
{
  int32_t requested = sNetModeRequested.load();

  const int32_t device = g_Settings.Network.NetDevice;
  if (requested != 0)
  {
    std::lock_guard lock(g_sessionLock);
    // Switching netplay off in the settings, or choosing another kind than the running session's,
    // cancels the request. If a host was active, requested 0 now differs from active 1, and the
    // block below tears the session down without starting another.
    if (device == 0 || (g_session && g_session->SessionKind() != device))
    {
      sNetModeRequested.store(0);
      Net_ClearSteamRehost();
      requested = 0;
    }
  }
  if (requested != sNetModeActive.load())
  {
    if (requested != 0)
      Net_WarnScriptDeterminism();
    // A host keeps what runs: its paths and state go aside and come back once it listens.
    const bool keep = requested == 1 && MachineHasContent() && g_FrameHooks.capturePendingContent != nullptr &&
                      g_FrameHooks.applyPendingContent != nullptr;
    // Has to come before StartSession, which powers off running content; afterwards there would be
    // no state left to capture.
    if (keep)
      g_FrameHooks.capturePendingContent(true);
    DestroySession();
    if (requested != 0 && !StartSession(requested))
    {
      // Withdrawing the request makes both modes 0, so a failed start is reported once and not
      // tried again on every frame.
      sNetModeRequested.store(0);
      requested = 0;
    }
    sNetModeActive.store(requested);
    // Also runs when the start failed, so a host that could not listen still gets its content
    // back.
    if (keep)
      g_FrameHooks.applyPendingContent();
  }
  s_contentRunning.store(MachineHasContent());
  // Only this thread makes and destroys the session, so it runs its step without the session lock
  // (the step may load content, which takes the machine lock); the peer lock guards what others
  // read meanwhile.
  if (CZorvaneNetSession* session = g_session.get())
  {
    session->Update();
    // Net_IsActive is asked after Update, since the step itself may have ended netplay.
    if (g_Settings.Network.AdvertiseServer == 1 && Net_IsActive())
      session->UpdateMasterListing();
  }
  // Replies to list requests arrive on the shared datagram socket.
  ZorMaster_PumpDatagramSocket();
}

void Net_Shutdown()
{
  // The digest job must not outlive netplay; the hashes it makes are remade on the next use.
  ZorMaster_ResetLogin();
  ZorMaster_CloseDatagramSocket();
  DestroySession();
  // With both modes at 0, a later Net_FrameStep sees no difference and starts nothing.
  sNetModeRequested.store(0);
  sNetModeActive.store(0);
  Net_ClearSteamRehost();
}

bool Net_PreventsPause()
{
  if (!Net_IsActive() || g_Settings.Network.NetNoPause != 1)
    return false;
  // A session without peers may pause, so a host waiting alone is not kept running.
  std::lock_guard lock(g_sessionLock);
  // A runner that ran on while a state travels would leave the host on another state than the
  // one its clients load, or a client merging inputs its load then empties.
  return g_session && g_session->HasPeers() && !g_session->HoldsRunnerForTransfer();
}

// Rewinding applies to session kind 2 only. A host, or a client that has not yet heard from its
// host, goes by its own setting; after that the host's flag decides, so that both sides agree on
// whether rollback is used.
bool Net_RewindAllowed()
{
  std::lock_guard lock(g_sessionLock);
  if (!g_session || g_session->SessionKind() != 2)
    return false;
  if (g_session->IsHost() || !g_session->HostInfoReceived())
    return g_Settings.Network.NetRewind == 1;
  return (g_session->HostInfo().flags & kNetHostInfoRollback) != 0;
}

void Net_OnChatPromptDone(const char16_t* text)
{
  if (text == nullptr)
    return;
  Net_WithSession([&](CZorvaneNetSession& s) { s.SendChat(text); });
}

bool Net_FormatOverlayStatus(std::u16string& out)
{
  if (!Net_IsActive())
    return false;
  bool shown = false;
  // Stays at -1 when no session supplies a value, which keeps the progress line away.
  int32_t percent = -1;
  Net_WithSession([&](CZorvaneNetSession& s) {
    shown = s.FormatStatusText(out);
    percent = s.TransferPercent();
  });
  // A state image under way shows how far it came.
  if (percent >= 0)
  {
    // The line break is added only after earlier text. With a status shown and 40 percent
    // received, the result is the status, a new line, then the label and "40%"; without a status
    // it starts with the label.
    out += (shown ? u"\n" : u"") + std::u16string(Text(u"STR_NET_BULK_RECV")) + u" " +
           Utf_ToUtf16(std::to_string(percent)) + u"%";
    shown = true;
  }
  std::u16string desync;
  if (Host_GetDesyncNoticeText(desync))
  {
    out += (shown ? u"\n" : u"") + desync;
    shown = true;
  }
  return shown;
}

void Net_Install()
{
  // The session works on the network plug-in's sockets, so it has to end before the device closes.
  g_DeviceHooks.onNetworkClosing = DestroySession;
  g_RunNetplayHooks.frameStep = Net_FrameStep;
  g_RunNetplayHooks.preventsPause = Net_PreventsPause;
  g_RunNetplayHooks.preFrame = Net_PreFrameHook;
  g_RunNetplayHooks.postFrame = Net_PostFrameHook;
  g_RunNetplayHooks.runnerInputs = [](const SMachineInput* records, uint32_t count) {
    Net_GetContext().inputSync.SetRunnerInputs(records, count);
  };
  g_RunNetplayHooks.resetRing = Net_ResetFrameRing;
  g_RunNetplayHooks.chatPromptDone = Net_OnChatPromptDone;
  g_RunNetplayHooks.catchingUp = [] { return Net_GetContext().inputSync.CatchingUp(); };
  // A state loaded on this machine makes the inputs already exchanged worthless, so the sync state
  // is reset before the session reacts to the load.
  g_RunNetplayHooks.stateLoaded = [] {
    Net_WithSession([](CZorvaneNetSession& s) {
      s.ResetSyncState();
      s.OnStateLoaded();
    });
  };
  g_RunNetplayHooks.sendStateToPeers = [](const uint8_t* image, size_t size) {
    Net_WithSession([&](CZorvaneNetSession& s) { s.SendStateToPeers(image, size); });
  };
  g_ContentAnnounceHook = [] {
    // Refreshed before the session is entered, for the lock order and so that the announcement
    // sees the content as it is now.
    s_contentRunning.store(MachineHasContent());
    Net_WithSession([](CZorvaneNetSession& s) { s.AnnounceContent(); });
  };
  // Entries not assigned below stay null.
  SZorvaneHostApi entries{};
  entries.HostApi_IsNetplayActive = Net_IsActive;
  entries.HostApi_IsNetplayHost = Net_IsHosting;
  entries.HostApi_SendNetMessage = HostApi_SendNetMessage;
  entries.HostApi_JoinNetSession = HostApi_JoinNetSession;
  entries.HostApi_OnNetDisconnected = HostApi_OnNetDisconnected;
  entries.HostApi_OnNetReconnected = HostApi_OnNetReconnected;
  Host_SetNetplayEntries(entries);
  g_RunNetplayHooks.frameEnd = [] {
    // The mode and the API are looked up on each call, so neither has to be ready when the hooks
    // are installed.
    if (const SSteamApi* steam = g_Host.steamMode ? Host_GetSteamApi() : nullptr)
      Net_SteamFrameStep(*steam);
  };
}

#include "host/netplay/net_host.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/config/config_settings.h"
#include "host/content/content_load.h"
#include "host/content/content_mount.h"
#include "host/plugins/host_api.h"
#include "host/plugins/host_notice.h"
#include "host/plugins/host_state.h"
#include "host/plugins/plugin_choice.h"
#include "host/run/frame_hooks.h"
#include "host/run/host_runner.h"
#include "host/run/netplay_hooks.h"
#include "host/text/text_system.h"
#include "host/config/config.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/netplay/master_client.h"
#include "host/netplay/net_context.h"
#include "platform/clock.h"
#include "platform/open_beneath.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace {
constexpr int32_t kDefaultPort = 44666;

CRankedRecursiveMutex& g_sessionLock = Net_GetContext().sessionLock;
std::unique_ptr<CZorvaneNetSession>& g_session = Net_GetContext().session;

// Whether content runs, as last seen with no netplay lock held (the machine lock ranks before
// them): before each frame's network step and whenever content was loaded or powered off.
std::atomic<bool> s_contentRunning{false};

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
  if (!File_IsSingleName(wide))
    return {};
  const int fd = Plat_OpenBeneath(Utf_ToUtf8(romFolder), name, EPlatBeneathKind::ReadFile);
  if (fd < 0)
    return {};
  const std::string resolved = Plat_DescriptorPath(fd);
  Plat_CloseDescriptor(fd);
  return Utf_ToUtf16(resolved);
}

bool LoadHostContent(void*, const std::string& cart, const std::string& disc, std::u16string& shown)
{
  shown = Utf_ToUtf16(cart.empty() ? disc : cart);
  const char16_t* rom = nullptr;
  if (!Config_GetString(&rom, Config_GetCurrentDocument(), "ROMPath", nullptr) || rom == nullptr || *rom == 0 ||
      !File_DirExists(rom))
    return false;
  const std::u16string cartPath = cart.empty() ? std::u16string() : ConfinedRomPath(rom, cart);
  const std::u16string discPath = disc.empty() ? std::u16string() : ConfinedRomPath(rom, disc);
  if ((!cart.empty() && cartPath.empty()) || (!disc.empty() && discPath.empty()))
    return false;
  shown = cartPath.empty() ? discPath : cartPath;
  Game_PowerOff();
  if (disc.empty())
    return Host_LoadContent(cartPath.c_str(), nullptr);
  if (cart == disc)
    return Host_LoadContent(nullptr, discPath.c_str());
  return Host_LoadContent(cartPath.empty() ? nullptr : cartPath.c_str(), discPath.c_str());
}

SNetSessionEnv ProgramEnv()
{
  SNetSessionEnv env;
  env.now = [](void*) { return Plat_GetTimeMs(); };
  env.notify = [](void*, const char16_t* text) { Host_PostNotice(u"%ls", text); };
  env.text = [](void*, const char16_t* key) { return Text(key); };
  env.contentId = [](void*) { return g_Host.contentIds[0]; };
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
  return env;
}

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
  if (mode == 1)
    Host_PostNotice(u"%ls %i", Text(ok ? u"STR_NET_LISTEN_OK" : u"STR_NET_LISTEN_FAIL"), static_cast<int32_t>(config.port));
  else
    Host_PostNotice(u"%ls %ls:%i", Text(ok ? u"STR_NET_CONNECT_OK" : u"STR_NET_CONNECT_FAIL"),
                    Utf_ToUtf16(config.hostText).c_str(), static_cast<int32_t>(config.port));
}

// Starts a session in `mode`; false when no socket could be made or no network record exists.
bool StartSession(int32_t mode)
{
  const SNetSessionConfig config = Net_ReadSessionConfig();
  const SZorvanePluginRecord* net = Net_GetNetworkApi();
  if (net == nullptr)
  {
    Log_Printf(2, "Netplay needs the network plug-in, which could not be opened.\n");
    NotifyStart(mode, config, false);
    return false;
  }
  // A client keeps its content's paths and loads them again once connected.
  std::u16string cart, disc;
  const bool reload = mode == 2 && MachineHasContent();
  if (reload)
  {
    cart = g_Host.contentPath;
    disc = g_Host.discPath;
  }
  Game_PowerOff();
  bool failed = false;
  {
    std::lock_guard lock(g_sessionLock);
    g_session = std::make_unique<CZorvaneNetSession>(config, ProgramEnv());
    Net_ResetFrameRing();
    g_session->Start(mode, net);
    failed = g_session->Failed();
  }
  NotifyStart(mode, config, !failed);
  if (failed)
  {
    DestroySession();
    return false;
  }
  if (reload)
  {
    if (cart == disc)
      cart.clear();
    Host_LoadContent(cart.empty() ? nullptr : cart.c_str(), disc.empty() ? nullptr : disc.c_str());
  }
  return true;
}
} // namespace

CRankedRecursiveMutex& Net_SessionLock()
{
  return g_sessionLock;
}

CZorvaneNetSession* Net_SessionUnlocked()
{
  return g_session.get();
}

const SZorvanePluginRecord* Net_GetNetworkApi()
{
  if (!g_HostDevices.networkOpen)
  {
    Plugin_InitNetwork(true, true);
    const SZorvanePluginRecord* net = Plugin_GetRecord(kPluginTypeNetwork);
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
  c.name.assign(n.NetName, Utf_Length16(n.NetName, 31));
  c.red = n.NameRed;
  c.green = n.NameGreen;
  c.blue = n.NameBlue;
  c.remap = std::clamp(n.NetStateSyncRemap, 0, 16);
  c.inputDelay = std::clamp(n.NetStateSyncDelay, 0, 100);
  c.rollback = n.NetRewind == 1;
  c.maxClientCount = std::clamp(n.MaxClientCount, 1, kNetMaxSlots);
  const int64_t port = g_CmdLine.portGiven ? static_cast<int64_t>(g_CmdLine.netPort) : n.Port;
  if (port < 1 || port > 65535)
  {
    Log_Printf(1, "Netplay port %lld is out of range; using %i.\n", static_cast<long long>(port), kDefaultPort);
    c.port = kDefaultPort;
  }
  else
    c.port = static_cast<uint16_t>(port);
  const std::u16string host =
      g_CmdLine.addressGiven ? g_CmdLine.connectAddress : std::u16string(n.HostName, Utf_Length16(n.HostName, 127));
  c.hostText = Utf_ToUtf8(host);
  c.password.assign(n.Password, Utf_Length16(n.Password, 127));
  return c;
}

void Net_FrameStep()
{
  int32_t requested = sNetModeRequested.load();

  const int32_t device = g_Settings.Network.NetDevice;
  if (requested != 0)
  {
    std::lock_guard lock(g_sessionLock);
    if (device == 0 || (g_session && g_session->SessionKind() != device))
    {
      sNetModeRequested.store(0);
      requested = 0;
    }
  }
  if (requested != sNetModeActive.load())
  {
    // A host keeps what runs: its paths and state go aside and come back once it listens.
    const bool keep = requested == 1 && MachineHasContent() && g_FrameHooks.capturePendingContent != nullptr &&
                      g_FrameHooks.applyPendingContent != nullptr;
    if (keep)
      g_FrameHooks.capturePendingContent(true);
    DestroySession();
    if (requested != 0 && !StartSession(requested))
    {
      sNetModeRequested.store(0);
      requested = 0;
    }
    sNetModeActive.store(requested);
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
  sNetModeRequested.store(0);
  sNetModeActive.store(0);
}

bool Net_PreventsPause()
{
  if (!Net_IsActive() || g_Settings.Network.NetNoPause != 1)
    return false;
  std::lock_guard lock(g_sessionLock);
  return g_session && g_session->HasPeers();
}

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
  Net_WithSession([&](CZorvaneNetSession& s) { shown = s.FormatStatusText(out); });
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
  g_RunNetplayHooks.frameStep = Net_FrameStep;
  g_RunNetplayHooks.preventsPause = Net_PreventsPause;
  g_RunNetplayHooks.preFrame = Net_PreFrameHook;
  g_RunNetplayHooks.postFrame = Net_PostFrameHook;
  g_RunNetplayHooks.runnerInputs = [](const SMachineInput* records, uint32_t count) {
    Net_GetContext().inputSync.SetRunnerInputs(records, count);
  };
  g_RunNetplayHooks.resetRing = Net_ResetFrameRing;
  g_ContentAnnounceHook = [] {
    s_contentRunning.store(MachineHasContent());
    Net_WithSession([](CZorvaneNetSession& s) { s.AnnounceContent(); });
  };
  SZorvaneHostApi entries{};
  entries.HostApi_IsNetplayActive = Net_IsActive;
  entries.HostApi_IsNetplayHost = Net_IsHosting;
  Host_SetNetplayEntries(entries);
}

/*
 * Connects netplay to the Steam extension in both directions. Calls the extension makes about
 * joins, drops and reconnections are queued under a lock, and Net_SteamFrameStep runs them on the
 * main thread before it polls for a reconnection, publishes presence and lobby data, and runs the
 * extension's own frame. Joining, dropping and hosting again don't touch a session directly: they
 * store the wanted mode in sNetModeRequested, where 1 is hosting, 2 is joining and 0 is none. A
 * dropped host is remembered in s_rehostPending until it is hosted again or another action clears
 * it. Net_SetSteamHooks has to run on the main thread, since it records that thread for
 * HostApi_SendNetMessage.
 */
#include "host/netplay/steam_session.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/config/config_settings.h"
#include "host/files/file_path.h"
#include "host/netplay/net_host.h"
#include "host/netplay/net_join_target.h"
#include "host/plugins/extension_tables.h"
#include "host/plugins/host_state.h"
#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr double kReconnectCheckMs = 1000.0;
constexpr size_t kLobbyPlayerLimit = 64;
constexpr size_t kPlayerNameBytes = 256;

SSteamSessionHooks s_hooks;
std::thread::id s_mainThread = std::this_thread::get_id();
// Set by a drop while hosting; the frame step then asks the extension every second.
std::atomic<bool> s_rehostPending{false};
// Has no lock of its own: it is read and written in the frame step and the handlers run from it.
double s_nextCheckMs = 0.0;
// The hooks in Net_AddSteamSessionHooks capture nothing and reach the extension through this
// pointer.
const SSteamApi* s_sessionSteam = nullptr;

// What the extension called from its own threads, done on the main thread at the next frame.
enum class ECall
{
  Join,
  Disconnected,
  Reconnected,
};
struct SPendingCall
{
  ECall call;
  // A copy, so the queued call doesn't depend on the caller's record after Post returns. It stays
  // zeroed for calls without a record.
  SZorvSteamBrowseServerInfo record;
};
std::mutex s_pendingLock; // a leaf: nothing is taken or called while it is held
std::vector<SPendingCall> s_pending;

double Now()
{
  return s_hooks.now != nullptr ? s_hooks.now() : Plat_GetTimeMs();
}

bool Ask(bool (*fn)())
{
  return fn != nullptr && fn();
}

bool FrontEndExists()
{
  return Ask(s_hooks.frontEndExists);
}

void Notify(const char16_t* key)
{
  if (FrontEndExists() && s_hooks.notify != nullptr)
    s_hooks.notify(key);
}

bool ContentLoaded()
{
  return Ask(s_hooks.contentLoaded);
}

void Post(ECall call, const SZorvSteamBrowseServerInfo* record)
{
  SPendingCall pending{call, {}};
  if (record != nullptr)
    pending.record = *record;
  std::lock_guard lock(s_pendingLock);
  s_pending.push_back(pending);
}

void RunPendingCalls()
{
  // Swapping empties the queue and frees the lock before any handler runs. A call posted meanwhile
  // lands in the new queue and waits for the next frame.
  std::vector<SPendingCall> calls;
  {
    std::lock_guard lock(s_pendingLock);
    calls.swap(s_pending);
  }
  for (const SPendingCall& c : calls)
  {
    switch (c.call)
    {
    case ECall::Join: Net_JoinSteamSession(&c.record); break;
    case ECall::Disconnected: Net_OnSteamDisconnected(); break;
    case ECall::Reconnected: Net_RehostAfterSteamReconnect(); break;
    }
  }
}

void CheckReconnection(const SSteamApi& steam)
{
  if (!s_rehostPending.load())
    return;
  const double now = Now();
  if (now < s_nextCheckMs)
    return;
  // After a drop at 5000 ms the first question comes at 6000 and, if the answer is no, the next a
  // second after that. A yes needs no new time, because hosting again clears s_rehostPending and
  // ends the polling.
  if (steam.SteamApi_Tick != nullptr && steam.SteamApi_Tick(now))
  {
    Log_Printf(0, "Steam reconnected, re-creating server.\n");
    Net_RehostAfterSteamReconnect();
  }
  else
    s_nextCheckMs = now + kReconnectCheckMs;
}

// Hosting by the session's device kind; a host without its session yet counts as a client.
int32_t HostingKind(int32_t deviceKind)
{
  switch (deviceKind)
  {
  case 1: return 4;
  case 3: return 5;
  default: return 3;
  }
}

std::string PlayerName(const SSteamApi& steam)
{
  char buffer[kPlayerNameBytes] = {};
  if (steam.SteamApi_GetPlayerName == nullptr || !steam.SteamApi_GetPlayerName(buffer, sizeof buffer))
    return {};
  // The length is bounded by the buffer, so a name that fills it without a terminator is still
  // read correctly.
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

std::string LobbyDescription(const SSteamApi& steam)
{
  const char16_t* text = s_hooks.serverDescription != nullptr ? s_hooks.serverDescription() : nullptr;
  std::string description = Utf_ToUtf8(text != nullptr ? text : u"STR_NET_SERVERDESC");
  constexpr std::string_view kUserName = "[user_name]";
  const std::string name = PlayerName(steam);
  // The search goes on behind the inserted name. A player called "[user_name]" would otherwise be
  // replaced by itself forever.
  for (size_t at = description.find(kUserName); at != std::string::npos; at = description.find(kUserName, at + name.size()))
    description.replace(at, kUserName.size(), name);
  return description;
}

void CopyText(char* out, size_t capacity, std::string_view text)
{
  // Writes no terminator: out must already be zeroed, and the one byte held back by capacity - 1
  // then ends the text. The capacity must be at least 1.
  const std::string_view cut = Net_CutUtf8(text, capacity - 1);
  std::memcpy(out, cut.data(), cut.size());
}
} // namespace

void Net_SetSteamHooks(const SSteamSessionHooks& hooks)
{
  s_hooks = hooks;
  s_mainThread = std::this_thread::get_id();
  // Calls queued before the hooks were set are discarded, not run against the new ones.
  std::lock_guard lock(s_pendingLock);
  s_pending.clear();
}

std::string Steam_ReadRecordName(const SZorvSteamBrowseServerInfo& record)
{
  return std::string(record.name, strnlen(record.name, sizeof record.name));
}

void Steam_ReadLobbyList(const SSteamApi& steam, std::vector<SZorvSteamBrowseServerInfo>& out)
{
  out.clear();
  if (steam.SteamApi_GetLobbyList == nullptr)
    return;
  out.resize(kSteamLobbyListCapacity);
  const uint32_t count = steam.SteamApi_GetLobbyList(out.data(), kSteamLobbyListCapacity);
  // The returned count is capped, so a larger number can't leave made-up entries in the list.
  out.resize(std::min(count, kSteamLobbyListCapacity));
}

std::u16string Steam_DisplayName(const SZorvSteamBrowseServerInfo& record)
{
  std::u16string name = Str_Utf8PrefixToUtf16(Steam_ReadRecordName(record));
  // The name comes from another player's record, so markup and control characters are taken out
  // before it is shown.
  Net_NeutraliseText(name, false);
  return name;
}

std::u16string Net_GetLocalPlayerName()
{
  constexpr size_t kNameUnits = 31;
  const SSteamApi* steam = g_Host.steamMode ? Host_GetSteamApi() : nullptr;
  std::u16string name = steam != nullptr ? Str_Utf8PrefixToUtf16(PlayerName(*steam)) : std::u16string();
  if (name.empty())
    return std::u16string(g_Settings.Network.NetName, Utf_Length16(g_Settings.Network.NetName, kNameUnits));
  // Cuts to 31 units without splitting a surrogate pair: if the 31st unit is the first half of a
  // pair, only 30 are kept.
  if (name.size() > kNameUnits)
    name.resize(kNameUnits - ((name[kNameUnits - 1] & 0xFC00) == 0xD800 ? 1 : 0));
  return name;
}

void Net_NotifyJoin(const char16_t* key)
{
  Notify(key);
}

// True means this call opened the prompt, and the caller must then not request the join itself.
// False covers no front end, a prompt already open and no hook to open one.
bool Net_OpenJoinPasswordPrompt()
{
  if (!FrontEndExists() || Ask(s_hooks.textPromptOpen) || s_hooks.openPasswordPrompt == nullptr)
    return false;
  if (!Ask(s_hooks.menuOpen) && s_hooks.openMenu != nullptr)
    s_hooks.openMenu();
  s_hooks.openPasswordPrompt();
  return true;
}

void Net_JoinSteamSession(const SZorvSteamBrowseServerInfo* record)
{
  if (!g_Host.steamMode || record == nullptr)
    return;
  if (Net_IsActive())
  {
    Notify(u"STR_NET_ALREADYINSESS");
    return;
  }
  // The target and device are stored before the prompt, as the function returns without requesting
  // the join once the prompt is open.
  Net_SetSteamJoinTarget(*record);
  // Reverses the + 1 that Net_UpdateSteamPresence applies to the session kind: code 2 selects
  // device 1. Codes outside 2 to 4 leave the setting alone.
  if (record->deviceCode >= 2 && record->deviceCode <= 4)
    g_Settings.Network.NetDevice = record->deviceCode - 1;
  // With a prompt already open the join goes ahead without a password; the host refuses it.
  if ((record->flags & 1) != 0 && Net_OpenJoinPasswordPrompt())
    return;
  sNetModeRequested.store(2);
  // Without this, a host dropped earlier could start hosting again on a reconnection after the
  // joined session has ended.
  Net_ClearSteamRehost();
}

void Net_JoinSteamLaunchSession(const SSteamApi* steam)
{
  if (steam == nullptr || steam->SteamApi_SetLaunchInfo == nullptr)
    return;
  SZorvSteamBrowseServerInfo record{};
  std::strcpy(record.name, "Launch Session");
  record.flags = g_CmdLine.steamHasPassword ? 1 : 0;
  record.deviceCode = g_CmdLine.steamNetMode;
  if (steam->SteamApi_SetLaunchInfo(&record, g_CmdLine.steamSession))
    Net_JoinSteamSession(&record);
}

void Net_OnSteamDisconnected()
{
  const int32_t requested = sNetModeRequested.load();
  if (requested == 0)
    return;
  // Only a dropped host is marked for hosting again; for a dropped client the mark is cleared.
  s_rehostPending.store(requested == 1);
  sNetModeRequested.store(0);
  if (requested == 1)
    s_nextCheckMs = Now() + kReconnectCheckMs;
  else
  {
    if (!Ask(s_hooks.menuOpen) && s_hooks.openMenu != nullptr)
      s_hooks.openMenu();
    // Asked again because the menu may not have opened; the dialog is shown only over an open menu
    // and never on top of another dialog.
    if (Ask(s_hooks.menuOpen) && !Ask(s_hooks.dialogOpen) && s_hooks.showDroppedDialog != nullptr)
      s_hooks.showDroppedDialog();
  }
  Notify(u"STR_NET_STEAMDISCON");
}

void Net_RehostAfterSteamReconnect()
{
  // The exchange uses up the mark, so the extension's own call and the poll can't both restart
  // hosting. If another mode has been requested since the drop, the mark is dropped without
  // effect.
  if (s_rehostPending.exchange(false) && sNetModeRequested.load() == 0)
  {
    sNetModeRequested.store(1);
    Notify(u"STR_NET_STEAMRECON");
  }
}

void Net_ClearSteamRehost()
{
  s_rehostPending.store(false);
}

void Net_UpdateSteamPresence(const SSteamApi& steam)
{
  if (g_Settings.Network.RichPresence != 1 || steam.SteamApi_SetPresence == nullptr)
    return;
  // Starts at 1 and is raised to 2 with content loaded, to 6 in a session as a client, and to 3, 4
  // or 5 when hosting. If no session is there to ask, 6 and device code 0 remain.
  int32_t kind = 1;
  std::string contentName;
  bool haveName = false;
  if (ContentLoaded())
  {
    kind = 2;
    haveName = !g_Host.contentPath.empty();
    if (haveName)
      contentName = Utf_ToUtf8(File_GetFileName(g_Host.contentPath));
  }
  int32_t deviceCode = 0;
  const bool active = Net_IsActive();
  if (active)
  {
    const bool hosting = Net_IsHosting();
    kind = 6;
    Net_WithSession([&](CZorvaneNetSession& s) {
      deviceCode = s.SessionKind() + 1;
      if (hosting)
        kind = HostingKind(s.SessionKind());
    });
  }
  std::string status;
  const bool haveStatus = s_hooks.presenceText != nullptr && s_hooks.presenceText(status, Now());
  // Hosting with a password gives 1 + 2 + 4 = 7. The lobby flags use other bits: there the
  // password is 1.
  const uint32_t flags = (active ? 1u : 0u) | (Net_IsHosting() ? 2u : 0u) |
                         (g_Settings.Network.Password[0] != 0 ? 4u : 0u);
  // The string pointers refer to locals and hold only until this function returns.
  steam.SteamApi_SetPresence(kind, haveName ? contentName.c_str() : nullptr, haveStatus ? status.c_str() : nullptr,
                             deviceCode, flags);
}

void Net_UpdateSteamLobby(const SSteamApi& steam)
{
  if (!Net_IsActive() || steam.SteamApi_SetLobbyData == nullptr)
    return;
  std::vector<std::string> names;
  bool host = false;
  // The names are copied out inside the callback, so the extension is called later without the
  // session being held.
  Net_WithSession([&](CZorvaneNetSession& s) {
    host = s.IsHost();
    if (host)
      s.ListPlayerNames(names, kNetMaxSlots);
  });
  if (!host)
    return;
  // Zeroed because CopyText relies on it for the end of each text.
  SZorvSteamLobbyData lobby{};
  std::string content = "None";
  if (ContentLoaded())
    content = Utf_ToUtf8(File_StripExtension(File_GetFileName(g_Host.contentPath)));
  CopyText(lobby.contentName, sizeof lobby.contentName, content);
  CopyText(lobby.description, sizeof lobby.description, LobbyDescription(steam));
  lobby.playerCount = static_cast<int32_t>(names.size());
  lobby.flags = (g_Settings.Network.Password[0] != 0 ? 1 : 0) | (g_Settings.Network.AdvertiseServer == 1 ? 4 : 0);
  // Limits only the names handed over; playerCount still gives the full number. The pointers
  // borrow from names, which must stay unchanged until the call is over.
  const size_t listed = std::min(names.size(), kLobbyPlayerLimit);
  std::vector<const char*> list(listed);
  for (size_t i = 0; i < listed; ++i)
    list[i] = names[i].c_str();
  steam.SteamApi_SetLobbyData(&lobby, list.data(), static_cast<int32_t>(listed));
}

void Net_SteamFrameStep(const SSteamApi& steam)
{
  // First, so a reconnection the extension reported itself has already cleared the mark when
  // CheckReconnection looks at it.
  RunPendingCalls();
  CheckReconnection(steam);
  Net_UpdateSteamPresence(steam);
  Net_UpdateSteamLobby(steam);
  if (steam.SteamApi_RunFrame != nullptr)
    steam.SteamApi_RunFrame();
}

void HostApi_SendNetMessage(ZorvSocketHandle peer, const void* data, uint32_t length)
{
  if (!g_Host.steamMode || peer == nullptr || data == nullptr || length > 65535)
    return;
  // The main thread alone destroys the session, and it may be inside a pass (holding the peer
  // lock) when the extension sends from a relay payload: it must not take the session lock then.
  if (std::this_thread::get_id() == s_mainThread)
  {
    if (CZorvaneNetSession* session = Net_SessionUnlocked())
      session->SendSteamRelay(peer, data, length);
    return;
  }
  // Other threads need the session lock, since the main thread could otherwise destroy the session
  // in the middle of the send.
  Net_WithSession([&](CZorvaneNetSession& s) { s.SendSteamRelay(peer, data, length); });
}

void HostApi_JoinNetSession(const void* session)
{
  if (session != nullptr)
    Post(ECall::Join, static_cast<const SZorvSteamBrowseServerInfo*>(session));
}

void HostApi_OnNetDisconnected()
{
  Post(ECall::Disconnected, nullptr);
}

void HostApi_OnNetReconnected()
{
  Post(ECall::Reconnected, nullptr);
}

void Net_AddSteamSessionHooks(SNetSessionEnv& env, const SSteamApi* steam)
{
  // Set even when null, so hooks installed earlier turn into no-ops instead of using an old table.
  s_sessionSteam = steam;
  if (steam == nullptr)
    return;
  env.steamPrepareJoin = [](void*) {
    // A target of another kind returns false without calling the extension.
    const SNetJoinTarget& target = Net_GetJoinTarget();
    if (s_sessionSteam == nullptr || s_sessionSteam->SteamApi_PrepareJoin == nullptr ||
        target.kind != ENetJoinKind::Steam)
      return false;
    s_sessionSteam->SteamApi_PrepareJoin(&target.steam);
    return true;
  };
  env.steamPumpSocket = [](void*, ZorvSocketHandle socket) {
    if (s_sessionSteam != nullptr && s_sessionSteam->SteamApi_PumpSocket != nullptr)
      s_sessionSteam->SteamApi_PumpSocket(socket);
  };
  env.steamMessage = [](void*, ZorvSocketHandle socket, const uint8_t* payload, uint32_t length) {
    if (s_sessionSteam != nullptr && s_sessionSteam->SteamApi_OnNetMessage != nullptr)
      s_sessionSteam->SteamApi_OnNetMessage(socket, payload, length);
  };
}

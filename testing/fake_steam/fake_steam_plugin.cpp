// The fake Steam extension: a recording table, scripted answers, loopback sockets and host calls
// from a thread of its own (see fake_steam.h).
#include "testing/fake_steam/fake_steam.h"
#include "testing/fake_plugin_common.h"

#include "network_ws2/net_plugin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace
{

// The host may call the socket entries from its network pass and the test from its own thread.
struct SFakeSteamState
{
  std::mutex lock;
  bool offerTable = true;
  bool initResult = true;
  uint32_t initCalls = 0;
  std::string edition;
  bool debug = false;
  std::string launch;
  bool launchTerminated = true;
  std::vector<std::string> calls;
  // Each Tick takes one answer from the front.
  std::deque<bool> tickAnswers;
  std::vector<SZorvSteamBrowseServerInfo> lobbies;
  bool lobbiesDone = true;
  std::string playerName;
  std::vector<std::vector<uint8_t>> messages;
  // 0 means no target port, and Connect then uses the port it was passed.
  uint16_t joinPort = 0;
  ZorvSocketHandle lastConnected = nullptr;
  bool networkStarted = false;
  const SZorvaneHostApi* host = nullptr;
  // The network plug-in's untouched slots. Init, Connect and the unload slot call through this
  // copy, not through the record the host holds.
  SZorvanePluginRecord network{};
};
SFakeSteamState s_state;

// Takes the lock itself, and the mutex isn't recursive. Callers therefore record their line before
// they lock the state; the other way round would deadlock.
void Record(const std::string& line)
{
  std::lock_guard lock(s_state.lock);
  s_state.calls.push_back(line);
}

// Lets a null text be logged, since building a std::string from a null pointer is undefined.
std::string Shown(const char* text)
{
  return text != nullptr ? text : "-";
}

bool Init(const char* edition, bool debug)
{
  Record("0");
  std::lock_guard lock(s_state.lock);
  ++s_state.initCalls;
  // A null edition is kept as "(null)", so a test can tell it from an empty one.
  s_state.edition = edition != nullptr ? edition : "(null)";
  s_state.debug = debug;
  // The extension runs its own transport: the host never starts the record's network slots.
  if (s_state.initResult && !s_state.networkStarted && s_state.network.NetworkPlugin_Init != nullptr)
    s_state.networkStarted = s_state.network.NetworkPlugin_Init();
  // The scripted result is returned whatever the network start gave. If that start failed,
  // networkStarted stays false and the next Init tries again.
  return s_state.initResult;
}

bool GetLaunchCommandLine(char* out, uint32_t capacity)
{
  // Logged before the checks, so refused calls show up in the list as well.
  Record("12 capacity=" + std::to_string(capacity));
  if (s_state.launch.empty() || out == nullptr || capacity == 0)
    return false;
  // With the text "abc" and a capacity of 8, the unterminated form writes "abcabcab". The
  // terminated form below cuts to fit: a capacity of 3 gives "ab" and a NUL.
  if (!s_state.launchTerminated)
  {
    // Repeats the text to fill every byte, leaving no NUL anywhere.
    for (uint32_t i = 0; i < capacity; ++i)
      out[i] = s_state.launch[i % s_state.launch.size()];
    return true;
  }
  // The capacity is at least 1 here because 0 was turned away above, so the subtraction can't wrap
  // round.
  const size_t length = std::min<size_t>(s_state.launch.size(), capacity - 1);
  std::memcpy(out, s_state.launch.data(), length);
  out[length] = '\0';
  return true;
}

void SetPresence(int32_t kind, const char* content, const char* status, int32_t code, uint32_t flags)
{
  Record("2 kind=" + std::to_string(kind) + " content=" + Shown(content) + " status=" + Shown(status) +
         " code=" + std::to_string(code) + " flags=" + std::to_string(flags));
}

void SetLobbyData(const SZorvSteamLobbyData* lobby, const char* const* players, int32_t count)
{
  // A null lobby leaves out the description, content, player count and flags. Two players "a" and
  // "b" end the line with "list=a,b"; a null array or a count of 0 or less ends it with "list=".
  std::string line = "3";
  if (lobby != nullptr)
    line += " description=" + std::string(lobby->description) + " content=" + lobby->contentName +
            " players=" + std::to_string(lobby->playerCount) + " flags=" + std::to_string(lobby->flags);
  line += " list=";
  for (int32_t i = 0; players != nullptr && i < count; ++i)
    line += (i != 0 ? "," : "") + Shown(players[i]);
  Record(line);
}

bool GetPlayerName(char* out, uint32_t capacity)
{
  Record("4 capacity=" + std::to_string(capacity));
  std::lock_guard lock(s_state.lock);
  if (s_state.playerName.empty() || out == nullptr || capacity == 0)
    return false;
  // snprintf cuts a long name and still ends it with a NUL: "Player" with a capacity of 4 becomes
  // "Pla".
  std::snprintf(out, capacity, "%s", s_state.playerName.c_str());
  return true;
}

uint32_t GetLobbyList(SZorvSteamBrowseServerInfo* records, uint32_t capacity)
{
  Record("7 capacity=" + std::to_string(capacity));
  std::lock_guard lock(s_state.lock);
  // With 3 lobbies and a capacity of 2, the first 2 are copied and 2 is returned. A null buffer
  // gets nothing and the answer is 0.
  const uint32_t n = std::min<uint32_t>(capacity, static_cast<uint32_t>(s_state.lobbies.size()));
  if (records != nullptr)
    std::copy_n(s_state.lobbies.begin(), n, records);
  return records != nullptr ? n : 0;
}

void PrepareJoin(const SZorvSteamBrowseServerInfo* target)
{
  uint16_t port = 0;
  if (target != nullptr)
  {
    const auto* bytes = reinterpret_cast<const uint8_t*>(target);
    // The low byte comes first: 0x39 followed by 0x30 gives 0x3039, port 12345.
    port = static_cast<uint16_t>(bytes[kFakeSteamPortOffset] | (bytes[kFakeSteamPortOffset + 1] << 8));
  }
  // strnlen stops at 388 bytes if the name has no NUL before that.
  Record("8 name=" + (target != nullptr ? std::string(target->name, strnlen(target->name, 388)) : "-") +
         " port=" + std::to_string(port));
  std::lock_guard lock(s_state.lock);
  // Stays in force for every later Connect without a host text until the next PrepareJoin; a null
  // target sets it back to 0.
  s_state.joinPort = port;
}

void OnNetMessage(ZorvSocketHandle, const void* payload, uint32_t length)
{
  Record("10 length=" + std::to_string(length));
  const auto* p = static_cast<const uint8_t*>(payload);
  std::lock_guard lock(s_state.lock);
  // A null payload is stored as an empty message, so the message list still gains one entry per
  // call.
  s_state.messages.emplace_back(p, p + (p != nullptr ? length : 0));
}

bool Tick(double now)
{
  // The fraction is dropped to keep the line easy to compare: 1234.9 is logged as "15 now=1234".
  Record("15 now=" + std::to_string(static_cast<long long>(now)));
  std::lock_guard lock(s_state.lock);
  if (s_state.tickAnswers.empty())
    return false;
  const bool answer = s_state.tickAnswers.front();
  s_state.tickAnswers.pop_front();
  return answer;
}

// The number an entry records is its place in this list, from 0 for Init to 15 for Tick.
// Designated initializers have to keep the order in which SSteamApi declares its members.
const SSteamApi kTable = {
    .SteamApi_Init = Init,
    .SteamApi_RunFrame = [] { Record("1"); },
    .SteamApi_SetPresence = SetPresence,
    .SteamApi_SetLobbyData = SetLobbyData,
    .SteamApi_GetPlayerName = GetPlayerName,
    .SteamApi_RequestLobbyList = [](int32_t filter) { Record("5 filter=" + std::to_string(filter)); },
    .SteamApi_IsLobbyListDone =
        [] {
          Record("6");
          std::lock_guard lock(s_state.lock);
          return s_state.lobbiesDone;
        },
    .SteamApi_GetLobbyList = GetLobbyList,
    .SteamApi_PrepareJoin = PrepareJoin,
    .SteamApi_PumpSocket = [](ZorvSocketHandle) { Record("9"); },
    .SteamApi_OnNetMessage = OnNetMessage,
    .SteamApi_SetLaunchInfo =
        [](const SZorvSteamBrowseServerInfo* session, uint64_t id) {
          Record("11 name=" + (session != nullptr ? std::string(session->name, strnlen(session->name, 388)) : "-") +
                 " id=" + std::to_string(id));
          return false;
        },
    .SteamApi_GetLaunchCommandLine = GetLaunchCommandLine,
    .SteamApi_GetJoinInfo =
        [](char*, uint32_t capacity) {
          Record("13 capacity=" + std::to_string(capacity));
          return false;
        },
    .SteamApi_GetAppId =
        [] {
          Record("14");
          // The type is spelled out because the lambda's return type is deduced from it; a plain 0
          // would make it int, which doesn't convert to a function pointer returning uint32_t.
          return uint32_t(0);
        },
    .SteamApi_Tick = Tick,
};

// A connect without a host text goes to the session PrepareJoin named.
ZorvSocketHandle Connect(const char* hostText, uint16_t port)
{
  uint16_t joinPort = 0;
  {
    // The port is copied in a scope of its own so that the lock is free while the network plug-in
    // connects.
    std::lock_guard lock(s_state.lock);
    joinPort = s_state.joinPort;
  }
  ZorvSocketHandle socket = hostText == nullptr
                                ? s_state.network.NetworkPlugin_Connect("127.0.0.1", joinPort != 0 ? joinPort : port)
                                : s_state.network.NetworkPlugin_Connect(hostText, port);
  std::lock_guard lock(s_state.lock);
  s_state.lastConnected = socket;
  return socket;
}

bool CallHost(int entry, ZorvSocketHandle socket, const std::vector<uint8_t>& data,
              const SZorvSteamBrowseServerInfo* record)
{
  const SZorvaneHostApi* host = s_state.host;
  // Lets only 46 and 50 to 52 through, which is why the switch's default case can stand for 52.
  if (host == nullptr || (entry != 46 && (entry < 50 || entry > 52)))
    return false;
  // The lambda captures by reference, which works because join keeps this call's arguments alive
  // until the thread ends. The state lock isn't held here, so the host may call back into entries
  // that record.
  std::thread([&] {
    switch (entry)
    {
    case 46: host->HostApi_SendNetMessage(socket, data.data(), static_cast<uint32_t>(data.size())); break;
    case 50: host->HostApi_JoinNetSession(record); break;
    case 51: host->HostApi_OnNetDisconnected(); break;
    default: host->HostApi_OnNetReconnected(); break;
    }
  }).join();
  // True says that the host entry was called, not what came of it.
  return true;
}

// Returns a copy made under the lock, so the test can read a list while other threads go on adding
// to it.
template<typename T> T Locked(T SFakeSteamState::*member)
{
  std::lock_guard lock(s_state.lock);
  return s_state.*member;
}

const SFakeSteamControl kControl = {
    .SetOfferTable = [](bool offer) { s_state.offerTable = offer; },
    .SetInitResult = [](bool ok) { s_state.initResult = ok; },
    .SetLaunchCommandLine =
        [](const std::string& text, bool terminated) {
          s_state.launch = text;
          s_state.launchTerminated = terminated;
        },
    .GetInitCalls = [] { return Locked(&SFakeSteamState::initCalls); },
    .GetInitEdition = [] { return Locked(&SFakeSteamState::edition); },
    .GetInitDebug = [] { return Locked(&SFakeSteamState::debug); },
    .GetCalls = [] { return Locked(&SFakeSteamState::calls); },
    .ClearCalls =
        [] {
          std::lock_guard lock(s_state.lock);
          s_state.calls.clear();
          s_state.messages.clear();
        },
    .SetTickAnswers =
        [](const std::vector<bool>& answers) {
          std::lock_guard lock(s_state.lock);
          // Replaces answers that Tick hasn't used yet instead of adding to them.
          s_state.tickAnswers.assign(answers.begin(), answers.end());
        },
    .SetLobbyList =
        [](const std::vector<SZorvSteamBrowseServerInfo>& records, bool done) {
          std::lock_guard lock(s_state.lock);
          s_state.lobbies = records;
          s_state.lobbiesDone = done;
        },
    .SetPlayerName =
        [](const std::string& name) {
          std::lock_guard lock(s_state.lock);
          s_state.playerName = name;
        },
    .GetMessages = [] { return Locked(&SFakeSteamState::messages); },
    .CallHost = CallHost,
    .GetLastConnected = [] { return Locked(&SFakeSteamState::lastConnected); },
};

// The offer flag is read on each query, so a test can withdraw the table between two queries,
// while the control table is still found.
const void* GetExtensionAPI(const char* name, void*)
{
  return FakePlugin_AnswerExtension(name, kFakeSteamControlName, &kControl, kSteamApiName, &kTable,
                                    s_state.offerTable);
}

constexpr char kDescription[] = "Fake Steam extension";

} // namespace

ZORV_FAKE_PLUGIN_VERSION_ENTRY()

ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi* host)
{
  // Clears the record, so it has to come before the socket slots are copied in.
  FakePlugin_InitCommon<kPluginTypeExtension, kDescription>(record);
  s_state.host = host;
  // The socket slots are the network plug-in's own; only the connect learns the Steam target.
  NetworkPlugin_FillRecord(&s_state.network, host);
  // Copies the run of slots from NetworkPlugin_Init up to, but not including, Reserved96 in one
  // go. This relies on both records having the same layout and on the socket slots lying between
  // those two members.
  std::memcpy(&record->NetworkPlugin_Init, &s_state.network.NetworkPlugin_Init,
              offsetof(SZorvanePluginRecord, Reserved96) - offsetof(SZorvanePluginRecord, NetworkPlugin_Init));
  // Must follow the copy, which would overwrite it. Connect calls the slot kept in
  // s_state.network, so it doesn't end up calling itself.
  record->NetworkPlugin_Connect = Connect;
  record->Plugin_GetExtensionAPI = GetExtensionAPI;
  record->Plugin_OnUnload = [] {
    // Shuts down only what Init started, and clearing the flag lets a later Init start the network
    // again.
    if (s_state.networkStarted && s_state.network.NetworkPlugin_Shutdown != nullptr)
      s_state.network.NetworkPlugin_Shutdown();
    s_state.networkStarted = false;
  };
  return true;
}

// The fake Steam extension: an Init that can refuse and a launch command line.
#include "testing/fake_steam/fake_steam.h"
#include "testing/fake_plugin_common.h"

#include <algorithm>
#include <cstring>

namespace
{

// Called only on the main thread.
struct SFakeSteamState
{
  bool offerTable = true;
  bool initResult = true;
  uint32_t initCalls = 0;
  std::string edition;
  bool debug = false;
  std::string launch;
  bool launchTerminated = true;
};
SFakeSteamState s_state;

bool Init(const char* edition, bool debug)
{
  ++s_state.initCalls;
  s_state.edition = edition != nullptr ? edition : "(null)";
  s_state.debug = debug;
  return s_state.initResult;
}

bool GetLaunchCommandLine(char* out, uint32_t capacity)
{
  if (s_state.launch.empty() || out == nullptr || capacity == 0)
    return false;
  if (!s_state.launchTerminated)
  {
    // Repeats the text to fill every byte, leaving no NUL anywhere.
    for (uint32_t i = 0; i < capacity; ++i)
      out[i] = s_state.launch[i % s_state.launch.size()];
    return true;
  }
  const size_t length = std::min<size_t>(s_state.launch.size(), capacity - 1);
  std::memcpy(out, s_state.launch.data(), length);
  out[length] = '\0';
  return true;
}

const SSteamApi kTable = {
    .SteamApi_Init = Init,
    .SteamApi_RunFrame = [] {},
    .SteamApi_SetPresence = [](int32_t, const char*, const char*, int32_t, uint32_t) {},
    .SteamApi_SetLobbyData = [](const SZorvSteamLobbyData*, const char* const*, int32_t) {},
    .SteamApi_GetPlayerName = [](char*, uint32_t) { return false; },
    .SteamApi_RequestLobbyList = [](int32_t) {},
    .SteamApi_IsLobbyListDone = [] { return true; },
    .SteamApi_GetLobbyList = [](SZorvSteamBrowseServerInfo*, uint32_t) { return uint32_t(0); },
    .SteamApi_PrepareJoin = [](const SZorvSteamBrowseServerInfo*) {},
    .SteamApi_PumpSocket = [](ZorvSocketHandle) {},
    .SteamApi_OnNetMessage = [](ZorvSocketHandle, const void*, uint32_t) {},
    .SteamApi_SetLaunchInfo = [](const SZorvSteamBrowseServerInfo*, uint64_t) { return false; },
    .SteamApi_GetLaunchCommandLine = GetLaunchCommandLine,
    .SteamApi_GetJoinInfo = [](char*, uint32_t) { return false; },
    .SteamApi_GetAppId = [] { return uint32_t(0); },
    .SteamApi_Tick = [](double) { return false; },
};

const SFakeSteamControl kControl = {
    .SetOfferTable = [](bool offer) { s_state.offerTable = offer; },
    .SetInitResult = [](bool ok) { s_state.initResult = ok; },
    .SetLaunchCommandLine =
        [](const std::string& text, bool terminated) {
          s_state.launch = text;
          s_state.launchTerminated = terminated;
        },
    .GetInitCalls = [] { return s_state.initCalls; },
    .GetInitEdition = [] { return s_state.edition; },
    .GetInitDebug = [] { return s_state.debug; },
};

const void* GetExtensionAPI(const char* name, void*)
{
  if (name == nullptr)
    return nullptr;
  if (std::strcmp(name, kFakeSteamControlName) == 0)
    return &kControl;
  return (s_state.offerTable && std::strcmp(name, kSteamApiName) == 0) ? &kTable : nullptr;
}

constexpr char kDescription[] = "Fake Steam extension";

} // namespace

ZORV_FAKE_PLUGIN_VERSION_ENTRY()

ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi*)
{
  FakePlugin_InitCommon<kPluginTypeExtension, kDescription>(record);
  record->Plugin_GetExtensionAPI = GetExtensionAPI;
  record->Plugin_OnUnload = [] {};
  return true;
}

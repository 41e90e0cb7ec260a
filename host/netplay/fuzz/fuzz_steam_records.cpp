// Steam session records and lobby lists from the extension: the name reader, the shown name, a
// join of the record and a lobby list answering any count. The input is cut into 396-byte records.
#include "host/netplay/net_join_target.h"
#include "host/netplay/net_modes.h"
#include "host/netplay/steam_session.h"
#include "host/plugins/host_state.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
const uint8_t* s_data = nullptr;
size_t s_size = 0;

uint32_t GetLobbyList(SZorvSteamBrowseServerInfo* records, uint32_t capacity)
{
  const size_t whole = s_size / sizeof(SZorvSteamBrowseServerInfo);
  const size_t n = whole < capacity ? whole : capacity;
  std::memcpy(records, s_data, n * sizeof(SZorvSteamBrowseServerInfo));
  // The count the extension answers is not bounded by what it wrote.
  uint32_t answer = 0;
  if (s_size >= 4)
    std::memcpy(&answer, s_data, 4);
  return answer;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  s_data = data;
  s_size = size;
  g_Host.steamMode = true;
  SSteamApi table{};
  table.SteamApi_GetLobbyList = GetLobbyList;
  std::vector<SZorvSteamBrowseServerInfo> list;
  Steam_ReadLobbyList(table, list);
  for (const SZorvSteamBrowseServerInfo& record : list)
  {
    (void)Steam_ReadRecordName(record);
    (void)Steam_DisplayName(record);
    sNetModeRequested.store(0);
    sNetModeActive.store(0);
    Net_JoinSteamSession(&record);
  }
  Net_SetDirectJoinTarget();
  return 0;
}

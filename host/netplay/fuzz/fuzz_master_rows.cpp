// The master server's list as rows and joins: the input is a count (4 bytes), then entries of
// 136 bytes each with any name, version, flags and address bytes; every byte of the received
// flags comes from the input too. Rows are built, and each entry is joined and connected.
#include "host/netplay/master_join_list.h"
#include "host/netplay/net_join_target.h"
#include "host/netplay/net_modes.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  int32_t count = 0;
  if (size >= 4)
    std::memcpy(&count, data, 4);
  const uint8_t* rest = size >= 4 ? data + 4 : data;
  const size_t restSize = size >= 4 ? size - 4 : 0;
  auto entries = std::make_unique<SMasterServerEntry[]>(kMasterListSlots);
  bool received[kMasterListSlots] = {};
  const size_t whole = std::min<size_t>(restSize / sizeof(SMasterServerEntry), kMasterListSlots);
  for (size_t i = 0; i < whole; ++i)
  {
    std::memcpy(&entries[i], rest + i * sizeof(SMasterServerEntry), sizeof(SMasterServerEntry));
    received[i] = (entries[i].unused[0] & 1) != 0;
  }
  std::vector<SMasterListRow> rows;
  Master_AppendServerRows(entries.get(), received, count, nullptr, rows);
  for (size_t i = 0; i < whole; ++i)
  {
    sNetModeRequested.store(0);
    sNetModeActive.store(0);
    Net_JoinListedServer(entries[i]);
  }
  Net_SetDirectJoinTarget();
  sNetModeRequested.store(0);
  return 0;
}

// The server browser's rows for a full master list: 256 entries of the own version, with names
// of 63 characters and every mark, labels from the shipped key texts.
#include "host/netplay/master_join_list.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
void BM_ServerListRows(benchmark::State& state)
{
  auto entries = std::make_unique<SMasterServerEntry[]>(kMasterListSlots);
  bool received[kMasterListSlots];
  for (int i = 0; i < kMasterListSlots; ++i)
  {
    SMasterServerEntry& e = entries[i];
    e = {};
    std::memset(e.name, 'a' + i % 26, sizeof e.name - 1);
    std::memcpy(e.version, kMasterNetplayVersion, sizeof kMasterNetplayVersion);
    e.flags = static_cast<uint16_t>(1 | ((i % 4) << 1) | 0x20);
    received[i] = true;
  }
  std::vector<SMasterListRow> rows;
  for (auto _ : state)
  {
    rows.clear();
    Master_AppendServerRows(entries.get(), received, kMasterListSlots, nullptr, rows);
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_ServerListRows)->Unit(benchmark::kMicrosecond);
} // namespace

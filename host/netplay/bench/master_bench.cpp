// The master login's costs: the Argon2id password digest (4 passes over 64 MiB, run on the job
// pool, never on the UI thread) and one X25519 exchange.
#include "host/netplay/crypto.h"
#include "host/netplay/master_login.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_PasswordDigest(benchmark::State& state)
{
  uint8_t digest[32];
  for (auto _ : state)
  {
    ZorMaster_PasswordDigest(digest, u"bench user", u"bench password");
    benchmark::DoNotOptimize(digest);
  }
  state.counters["MiB"] = 64;
}
BENCHMARK(BM_PasswordDigest)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_X25519(benchmark::State& state)
{
  uint8_t scalar[32] = {1, 2, 3};
  uint8_t point[32] = {9};
  uint8_t out[32];
  for (auto _ : state)
  {
    X25519_Compute(out, scalar, point);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_X25519)->Unit(benchmark::kMicrosecond);
} // namespace

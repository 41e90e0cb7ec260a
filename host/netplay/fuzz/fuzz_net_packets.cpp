// Netplay packets from outside: the stream reader with both sides' dispatch (a host with a
// joined client, a client with its host), and the parsers of host-load packets, player tables,
// join records and the network plug-in's address bytes.
#include "host/netplay/fuzz/fuzz_client_stream.h"
#include "host/netplay/net_session.h"
#include "host/netplay/tests/fake_network.h"
#include "network_ws2/net_address.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {
double g_now = 0.0;

SNetSessionEnv Env()
{
  SNetSessionEnv env;
  env.now = [](void*) { return g_now; };
  return env;
}

void AsHost(const uint8_t* data, size_t size)
{
  CZorvaneNetSession host(SNetSessionConfig{}, Env());
  host.Start(1, FakeNet_Record());
  ZorvSocketHandle client = FakeNet_Connect(44666, "10.0.0.1");
  host.Update();
  SNetJoinRecord join{};
  join.name[0] = u'F';
  const std::vector<uint8_t> joinPacket = Net_BuildJoin(join);
  FakeNet_Record()->NetworkPlugin_Send(client, joinPacket.data(), static_cast<uint32_t>(joinPacket.size()));
  host.Update();
  host.Update();
  // The bytes arrive on the host's end of the connection.
  std::vector<uint8_t> stream(data, data + size);
  size_t at = 0;
  while (at < stream.size())
  {
    const size_t n = std::min<size_t>(stream.size() - at, 61);
    FakeNet_Record()->NetworkPlugin_Send(client, stream.data() + at, static_cast<uint32_t>(n));
    at += n;
    host.Update();
    g_now += 700.0;
  }
  for (int i = 0; i < 4; ++i)
    host.Update();
  std::u16string status;
  host.FormatStatusText(status);
}

void AsClient(const uint8_t* data, size_t size)
{
  Fuzz_FeedClient(Env(), data, size, 61, g_now, 700.0, [](CZorvaneNetSession& client) {
    std::u16string status;
    client.FormatStatusText(status);
  });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  FakeNet_Reset();
  NetBans_Clear();
  g_now = 0.0;
  const uint8_t role = data[0] % 4;
  ++data;
  --size;
  switch (role)
  {
  case 0: AsHost(data, size); break;
  case 1: AsClient(data, size); break;
  case 2:
  {
    SNetHostLoad load;
    Net_ParseHostLoad(data, size, load);
    std::vector<SNetPlayerSlot> slots;
    Net_ParsePlayerTable(data, size, 128, slots);
    SNetJoinRecord join;
    Net_ParseJoin(data, size, join);
    break;
  }
  default:
  {
    SPlatSocketAddress address;
    NetAddress_Read(data, size, address);
    break;
  }
  }
  FakeNet_Reset();
  return 0;
}

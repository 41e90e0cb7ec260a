// For the fuzz targets: a client session connected to a host end the target drives by hand, fed
// the host's bytes in pieces, one network pass per piece, then a few passes more.
#pragma once

#include "host/netplay/net_session.h"
#include "host/netplay/tests/fake_network.h"

#include <algorithm>

template<typename Fn>
void Fuzz_FeedClient(const SNetSessionEnv& env, const uint8_t* data, size_t size, size_t piece, double& now,
                     double step, Fn&& after)
{
  const SZorvanePluginRecord* net = FakeNet_Record();
  ZorvSocketHandle listening = net->NetworkPlugin_Listen(44666);
  CZorvaneNetSession client(SNetSessionConfig{}, env);
  client.Start(2, net);
  ZorvSocketHandle hostEnd = net->NetworkPlugin_Accept(listening);
  if (hostEnd == nullptr)
    return;
  client.Update();
  for (size_t at = 0; at < size;)
  {
    const size_t n = std::min(size - at, piece);
    net->NetworkPlugin_Send(hostEnd, data + at, static_cast<uint32_t>(n));
    at += n;
    client.Update();
    now += step;
  }
  for (int i = 0; i < 8; ++i)
  {
    client.Update();
    now += 400.0;
  }
  after(client);
}

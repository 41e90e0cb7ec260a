// Master-service input from outside: list-server reply datagrams, key replies, authorisation
// replies and list-server address texts. The first byte picks the reader.
#include "host/netplay/master_client.h"
#include "plugin_api/plugin_record.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace
{
// Stands in for name resolution without touching the network: the address bytes are the port
// followed by the host text, so the same host and port give the same address.
bool Resolve(SNetAddress* out, const char* host, uint16_t port, int32_t, int32_t)
{
  // Clearing first makes the bytes after the host text predictable and supplies its terminator.
  std::memset(out, 0, sizeof(*out));
  std::memcpy(out->bytes, &port, sizeof(port));
  // Of the 3 bytes held back, two are the port's and one stays zero, so a host text that is too
  // long is cut but still terminated.
  std::strncpy(reinterpret_cast<char*>(out->bytes) + 2, host, sizeof(out->bytes) - 3);
  return true;
}

// Receiving and sending are empty functions, so nothing leaves the process and replies come only
// from the fuzzer's bytes.
SZorvanePluginRecord MakeRecord()
{
  SZorvanePluginRecord r{};
  r.NetworkPlugin_ResolveAddress = Resolve;
  r.NetworkPlugin_StartReceive = [](const SNetAddress*, void*, NetPacketCallback) {};
  r.NetworkPlugin_SendTo = [](ZorvSocketHandle, const SNetAddress*, const void*, uint32_t) {};
  return r;
}
SZorvanePluginRecord s_record = MakeRecord();

void InstallFakes()
{
  // The hooks and the first connection are set up once per process; the master client's state
  // carries over from one input to the next.
  static bool done = false;
  if (done)
    return;
  done = true;
  // The machine hash is fixed at 1 and the clock at 0.0, so neither makes a run differ from
  // another with the same input.
  ZorMaster_SetHooks({[]() -> const SZorvanePluginRecord* { return &s_record; }, []() -> uint64_t { return 1; },
                      []() { return 0.0; },
                      [](const SNetAddress* to, const void* data, uint32_t size) {
                        s_record.NetworkPlugin_SendTo(reinterpret_cast<ZorvSocketHandle>(1), to, data, size);
                        return true;
                      }});
  ZorMaster_ConnectListServer("list.test:7000");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  InstallFakes();
  if (size == 0)
    return 0;
  const uint8_t* rest = data + 1;
  const size_t restSize = size - 1;
  // The remainder lets every first byte pick a reader: 6, for example, goes to the authorisation
  // reply.
  switch (data[0] % 4)
  {
  case 0: {
    SNetAddress from{};
    // The sender gets the host and port that InstallFakes connects to, so the datagram appears to
    // come from the list server.
    Resolve(&from, "list.test", 7000, 1, 1);
    ZorMaster_OnDatagram(nullptr, &from, rest, static_cast<uint32_t>(restSize));
    break;
  }
  case 1: {
    uint8_t key[32];
    ZorMaster_ParseKey(std::string_view(reinterpret_cast<const char*>(rest), restSize), key);
    ZorMaster_ReplyMessage(std::string_view(reinterpret_cast<const char*>(rest), restSize));
    break;
  }
  case 2:
    ZorMaster_ReadAuthReply(rest, static_cast<uint32_t>(restSize));
    // Connects to the fixed address again, so the next input does not start from what this reply
    // left behind.
    ZorMaster_ConnectListServer("list.test:7000");
    break;
  default:
    ZorMaster_ConnectListServer(std::string_view(reinterpret_cast<const char*>(rest), restSize));
    // Puts the fixed list server back after the fuzzed address text, for the datagram case of
    // later inputs.
    ZorMaster_ConnectListServer("list.test:7000");
    break;
  }
  return 0;
}

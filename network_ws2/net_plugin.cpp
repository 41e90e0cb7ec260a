/*
 * Implements the plug-in's socket slots and enters them, with the web request slots, in the host's
 * record. Connecting or listening picks ENet or TCP from a shared flag; after that the socket's
 * own `enet` mark decides whether a call goes to the ENet half or is handled here. TCP sends
 * append to the socket's queue, which Send, Pump and CloseSocket push towards the kernel.
 * Datagrams are matched by source address against a mutex-guarded list that belongs to no socket,
 * so a callback must be registered before its datagrams are read; unmatched ones are dropped.
 */
#include "network_ws2/net_plugin.h"

#include "network_ws2/net_address.h"
#include "network_ws2/net_enet.h"
#include "network_ws2/net_socket.h"
#include "network_ws2/net_web.h"
#include "platform/clock.h"
#include "platform/socket.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {
struct SReceiver
{
  SPlatSocketAddress from;
  NetPacketCallback callback;
};

// Guards the receiver list; no callback runs under it.
std::mutex g_lock;
std::vector<SReceiver> g_receivers;
const SZorvaneHostApi* g_host = nullptr;
// Streams go over ENet unless the host asks for TCP.
bool g_useTcp = false;

// Largest datagram read; larger ones are cut.
constexpr size_t kDatagramBytes = 65536;

uint32_t Plugin_GetType()
{
  return kPluginTypeNetwork;
}

const char* Plugin_GetAuthor()
{
  return "Zorvane";
}

const char* Plugin_GetDescription()
{
  return "Network (streams over ENet or TCP, UDP datagrams)";
}

bool Net_Init()
{
  return Enet_Init();
}

void Net_Shutdown()
{
  Enet_Shutdown();
  std::lock_guard<std::mutex> lock(g_lock);
  g_receivers.clear();
}

// Takes ownership of `s`. Null passes through, so callers can wrap a failed connect or an empty
// accept unchecked.
ZorvSocketHandle NewStream(SPlatSocket* s)
{
  if (s == nullptr)
    return nullptr;
  auto* out = new SNetSocket;
  out->kind = ENetSocketKind::Stream;
  out->stream = s;
  return out;
}

ZorvSocketHandle Net_Connect(const char* host, uint16_t port)
{
  SPlatSocketAddress address;
  if (host == nullptr || port == 0 || !Plat_SocketResolve(host, port, address))
    return nullptr;
  return g_useTcp ? NewStream(Plat_SocketConnect(address)) : Enet_Connect(address);
}

// The callback runs before this returns and gets the same handle the caller is about to receive,
// so it must not close it. A form that NetAddress_Read rejects, or a failed connect, gives null
// and no callback.
ZorvSocketHandle Net_ConnectAddress(const void* bytes, uint16_t length, NetConnectCallback callback)
{
  SPlatSocketAddress address;
  if (!NetAddress_Read(bytes, length, address))
    return nullptr;
  ZorvSocketHandle s = g_useTcp ? NewStream(Plat_SocketConnect(address)) : Enet_Connect(address);
  // One attempt per call: the relay hears of it once, before the connection is under way.
  if (s != nullptr && callback != nullptr)
    callback(s);
  return s;
}

ZorvSocketHandle Net_Listen(uint16_t port)
{
  if (port == 0)
    return nullptr;
  if (!g_useTcp)
    return Enet_Listen(port);
  SPlatSocket* listening = Plat_SocketListen(port);
  if (listening == nullptr)
    return nullptr;
  auto* out = new SNetSocket;
  out->kind = ENetSocketKind::Listening;
  out->stream = listening;
  // The datagram side shares the port; without it the socket still accepts streams.
  out->datagram = Plat_SocketOpenDatagram(port);
  return out;
}

ZorvSocketHandle Net_OpenDatagram(uint16_t port)
{
  SPlatSocket* s = Plat_SocketOpenDatagram(port);
  if (s == nullptr)
    return nullptr;
  auto* out = new SNetSocket;
  out->kind = ENetSocketKind::Datagram;
  out->datagram = s;
  return out;
}

// Sends from `queuedHead` on until the queue is empty or the transport takes nothing more. With 10
// bytes queued and the head at 4, a send that takes 3 moves the head to 7 and the loop offers the
// last 3. Only kPlatSocketClosed marks the socket failed; otherwise the rest waits for the next
// Send or Pump.
void Flush(SNetSocket* s)
{
  while (!s->failed && s->queuedHead < s->queued.size())
  {
    const int64_t n =
        Plat_SocketSend(s->stream, s->queued.data() + s->queuedHead, s->queued.size() - s->queuedHead);
    if (n == kPlatSocketClosed)
      s->failed = true;
    if (n <= 0)
      break;
    s->queuedHead += static_cast<size_t>(n);
  }
  NetBytes_DropConsumed(s->queued, s->queuedHead);
}

// Reads every waiting datagram and hands those from registered addresses to their callbacks.
// All are read before any callback runs: a callback may close `owner`, and `udp` with it.
void DeliverDatagrams(ZorvSocketHandle owner, SPlatSocket* udp)
{
  if (udp == nullptr)
    return;
  struct SWaiting
  {
    SNetAddress from;
    NetPacketCallback callback;
    std::vector<uint8_t> data;
  };
  std::vector<SWaiting> waiting;
  std::vector<uint8_t> buffer(kDatagramBytes);
  for (;;)
  {
    SPlatSocketAddress from;
    const int64_t n = Plat_SocketReceiveFrom(udp, buffer.data(), buffer.size(), from);
    if (n <= 0)
      break;
    // Bytes 0x31 0x66 give 0x31 | 0x6600 = 0x6631, the hole punch mark. The length test keeps a
    // one-byte datagram from being judged by a byte left over from an earlier read.
    if (n >= 2 && (buffer[0] | (buffer[1] << 8)) == kNetHolePunchMagic)
      continue;
    const NetPacketCallback callback = NetReceivers_Find(from);
    if (callback == nullptr)
      continue;
    SWaiting w{SNetAddress{}, callback, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n)};
    NetAddress_Write(from, w.from.bytes);
    waiting.push_back(std::move(w));
  }
  // An earlier callback may have closed `owner`, so the loop uses its own copies and passes the
  // handle on without dereferencing it.
  for (SWaiting& w : waiting)
    w.callback(owner, &w.from, w.data.data(), static_cast<uint32_t>(w.data.size()));
}

bool Net_IsConnected(ZorvSocketHandle s)
{
  if (s == nullptr || s->failed)
    return false;
  if (s->enet)
    return Enet_IsConnected(s);
  if (s->kind != ENetSocketKind::Stream)
    return true;
  return Plat_SocketState(s->stream) != EPlatSocketState::Failed;
}

bool Net_Pump(ZorvSocketHandle s)
{
  if (s == nullptr)
    return false;
  if (s->enet)
    return Enet_Pump(s);
  if (s->kind != ENetSocketKind::Stream)
  {
    // A callback may close `s` during this call, so nothing after it may touch the socket.
    DeliverDatagrams(s, s->datagram);
    return false;
  }
  Flush(s);
  return Plat_SocketReadable(s->stream);
}

ZorvSocketHandle Net_Accept(ZorvSocketHandle listening)
{
  // Datagram sockets are let through: they never yield a stream, but a host that only calls Accept
  // still gets their datagrams delivered.
  if (listening == nullptr || listening->kind == ENetSocketKind::Stream)
    return nullptr;
  if (listening->enet)
    return Enet_Accept(listening);
  // The stream is taken first: a datagram callback may close the listening socket.
  const ZorvSocketHandle accepted =
      listening->kind == ENetSocketKind::Listening ? NewStream(Plat_SocketAccept(listening->stream)) : nullptr;
  DeliverDatagrams(listening, listening->datagram);
  return accepted;
}

void Net_CloseSocket(ZorvSocketHandle s)
{
  if (s == nullptr)
    return;
  if (s->enet)
  {
    Enet_Close(s);
    return;
  }
  // One last push without waiting: bytes the transport does not take now are lost with the queue.
  if (s->kind == ENetSocketKind::Stream)
    Flush(s);
  Plat_SocketClose(s->stream);
  Plat_SocketClose(s->datagram);
  delete s;
}

int32_t Net_Receive(ZorvSocketHandle s, void* buffer, uint32_t size)
{
  if (s == nullptr || s->kind != ENetSocketKind::Stream || buffer == nullptr || size == 0)
    return 0;
  if (s->enet)
    return Enet_Receive(s, buffer, size);
  // The returned count is a signed 32-bit number, hence the limit of 0x7FFFFFFF bytes per read.
  // Zero does not tell an idle stream from an ended one.
  const int64_t n = Plat_SocketReceive(s->stream, buffer, size > 0x7FFFFFFFu ? 0x7FFFFFFFu : size);
  return n > 0 ? static_cast<int32_t>(n) : 0;
}

// A result of `size` means the bytes were accepted, not that they arrived; the host must keep
// pumping to push out the rest. Zero means refused arguments, a dead stream or a `size` of 0.
uint32_t Net_Send(ZorvSocketHandle s, const void* data, uint32_t size)
{
  if (s == nullptr || s->kind != ENetSocketKind::Stream || data == nullptr || !Net_IsConnected(s))
    return 0;
  if (s->enet)
    return Enet_Send(s, data, size);
  const auto* bytes = static_cast<const uint8_t*>(data);
  s->queued.insert(s->queued.end(), bytes, bytes + size);
  Flush(s);
  return s->failed ? 0 : size;
}

int32_t Net_GetPeerName(ZorvSocketHandle s, char* buffer, uint32_t size)
{
  SPlatSocketAddress address;
  if (s == nullptr || s->kind != ENetSocketKind::Stream || buffer == nullptr ||
      !(s->enet ? Enet_PeerAddress(s, address) : Plat_SocketPeerAddress(s->stream, address)))
    return 0;
  char text[64];
  const size_t n = Plat_SocketAddressText(address, text, sizeof(text));
  if (n == 0 || n > size)
    return 0;
  // The IP text only, without a terminator: bans compare these bytes.
  std::memcpy(buffer, text, n);
  return static_cast<int32_t>(n);
}

bool Net_IsSendBehind(ZorvSocketHandle s)
{
  if (s == nullptr || s->kind != ENetSocketKind::Stream)
    return false;
  if (s->enet)
    return Enet_IsSendBehind(s);
  // An empty queue is not enough: bytes handed to the kernel count as behind until the peer
  // acknowledges them.
  return s->queuedHead < s->queued.size() || Plat_SocketUnackedBytes(s->stream) > 0;
}

bool Net_GetPing(float* milliseconds, ZorvSocketHandle s)
{
  if (milliseconds == nullptr || s == nullptr || s->kind != ENetSocketKind::Stream)
    return false;
  if (s->enet)
    return Enet_GetPing(s, *milliseconds);
  return Plat_SocketRoundTripMs(s->stream, *milliseconds);
}

// Sockets made before the call keep their transport.
void Net_SetUseTCP(bool useTcp)
{
  g_useTcp = useTcp;
}

bool Net_ResolveAddress(SNetAddress* out, const char* host, uint16_t port, int32_t, int32_t)
{
  SPlatSocketAddress address;
  if (out == nullptr || !Plat_SocketResolve(host, port, address))
    return false;
  std::memset(out->bytes, 0, sizeof(out->bytes));
  NetAddress_Write(address, out->bytes);
  return true;
}

// Registering an address again replaces its callback instead of adding a second entry, so a
// datagram gets at most one call. An unreadable address or a null callback is silently ignored.
void Net_StartReceive(const SNetAddress* address, void*, NetPacketCallback callback)
{
  SPlatSocketAddress from;
  if (address == nullptr || callback == nullptr || !NetAddress_Read(address->bytes, kNetAddressFormBytes, from))
    return;
  std::lock_guard<std::mutex> lock(g_lock);
  for (SReceiver& r : g_receivers)
    if (NetAddress_Equal(r.from, from))
    {
      r.callback = callback;
      return;
    }
  g_receivers.push_back({from, callback});
}

void Net_SendTo(ZorvSocketHandle s, const SNetAddress* address, const void* data, uint32_t size)
{
  SPlatSocketAddress to;
  // ENet sockets need no `datagram` here, as Enet_SendTo serves them. A TCP stream, or a TCP
  // listener whose UDP socket could not be opened, has neither, and the datagram is dropped.
  if (s == nullptr || (s->datagram == nullptr && !s->enet) || address == nullptr || data == nullptr ||
      !NetAddress_Read(address->bytes, kNetAddressFormBytes, to))
    return;
  if (s->enet)
  {
    Enet_SendTo(s, to, data, size);
    return;
  }
  Plat_SocketSendTo(s->datagram, to, data, size);
}
} // namespace

// The callback is returned by value and the lock is released on return, so the caller runs it
// unlocked. That matters because a callback may call Net_StartReceive, which takes the same
// non-recursive mutex.
NetPacketCallback NetReceivers_Find(const SPlatSocketAddress& from)
{
  std::lock_guard<std::mutex> lock(g_lock);
  for (const SReceiver& r : g_receivers)
    if (NetAddress_Equal(r.from, from))
      return r.callback;
  return nullptr;
}

// The record is reset before the slots are assigned; an assignment placed above the reset would be
// lost. `host` is kept as a pointer, so it must outlive the plug-in's use of it.
void NetworkPlugin_FillRecord(SZorvanePluginRecord* record, const SZorvaneHostApi* host)
{
  g_host = host;
  *record = SZorvanePluginRecord{};
  record->Plugin_GetType = Plugin_GetType;
  record->Plugin_GetAuthor = Plugin_GetAuthor;
  record->Plugin_GetDescription = Plugin_GetDescription;
  record->NetworkPlugin_Init = Net_Init;
  record->NetworkPlugin_Shutdown = Net_Shutdown;
  NetWeb_SetHost(host);
  record->NetworkPlugin_RequestUrl = NetWeb_RequestUrl;
  record->NetworkPlugin_CloseRequest = NetWeb_CloseRequest;
  record->NetworkPlugin_IsRequestDone = NetWeb_IsRequestDone;
  record->NetworkPlugin_GetRequestData = NetWeb_GetRequestData;
  record->NetworkPlugin_Connect = Net_Connect;
  record->NetworkPlugin_ConnectAddress = Net_ConnectAddress;
  record->NetworkPlugin_Listen = Net_Listen;
  record->NetworkPlugin_OpenDatagram = Net_OpenDatagram;
  record->NetworkPlugin_IsConnected = Net_IsConnected;
  record->NetworkPlugin_Pump = Net_Pump;
  record->NetworkPlugin_Accept = Net_Accept;
  record->NetworkPlugin_CloseSocket = Net_CloseSocket;
  record->NetworkPlugin_Receive = Net_Receive;
  record->NetworkPlugin_Send = Net_Send;
  record->NetworkPlugin_GetPeerName = Net_GetPeerName;
  record->NetworkPlugin_IsSendBehind = Net_IsSendBehind;
  record->NetworkPlugin_GetPing = Net_GetPing;
  record->NetworkPlugin_SetUseTCP = Net_SetUseTCP;
  record->NetworkPlugin_ResolveAddress = Net_ResolveAddress;
  record->NetworkPlugin_StartReceive = Net_StartReceive;
  record->NetworkPlugin_SendTo = Net_SendTo;
}

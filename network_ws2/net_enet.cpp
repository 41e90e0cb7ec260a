#include "network_ws2/net_enet.h"

#include "network_ws2/net_address.h"
#include "network_ws2/net_plugin.h"
#include "platform/clock.h"

#include <enet/enet.h>

#include <algorithm>
#include <cstring>

struct SEnetHost;
namespace {
// Every live host. Each plug-in call services all of them, so a handshake or a resend moves on
// whichever socket the caller happens to pump, as a kernel's TCP would.
std::vector<SEnetHost*> g_hosts;
} // namespace

struct SEnetHost : std::enable_shared_from_this<SEnetHost>
{
  SEnetHost() { g_hosts.push_back(this); }

  ENetHost* host = nullptr;
  SNetSocket* listener = nullptr;          ///< the listening socket; null for a connecting host or once closed
  std::vector<SNetSocket*> pendingAccepts; ///< arrived streams Accept has not handed out yet

  struct SDatagram
  {
    SPlatSocketAddress from;
    NetPacketCallback callback;
    std::vector<uint8_t> data;
  };
  std::vector<SDatagram> datagrams; ///< held while ENet services, delivered after

  ~SEnetHost()
  {
    std::erase(g_hosts, this);
    for (SNetSocket* s : pendingAccepts)
      delete s;
    if (host != nullptr)
      enet_host_destroy(host);
  }
};

namespace {
// Peers a few connect retries may time out.
constexpr enet_uint32 kConnectTimeoutLimit = 8;
constexpr enet_uint32 kConnectTimeoutMinimumMs = 3000;
constexpr enet_uint32 kConnectTimeoutMaximumMs = 8000;
constexpr size_t kMaxPeers = 128;
// Sends are cut into packets of at most this; ENet fragments them on the wire.
constexpr size_t kPacketBytes = 32768;
// Bytes a peer may have unacknowledged. ENet's default (64 KiB) stalls a stream on every lost
// datagram while the resend waits for its timeout; a wider window keeps the rest flowing.
constexpr enet_uint32 kWindowBytes = 1u << 20;
// An established stream is given up only after this long with a datagram unacknowledged.
// ENet's default gives up after 5 s once one datagram or its acknowledgement is lost five times
// running: at 10% loss each way a few MiB meet that, and a slow process meets it sooner, so a
// live stream was cut off mid-transfer. TCP rides out far longer outages.
constexpr enet_uint32 kStreamTimeoutMs = 30000;
// How many times its first wait a datagram's resend wait must reach before a peer may be given
// up at all (the give-up itself still waits kStreamTimeoutMs).
constexpr enet_uint32 kStreamResendCap = 4;
// ENet doubles a datagram's resend wait on every loss of it, with no ceiling of its own: at 10%
// loss each way a datagram or its acknowledgement lost four or five times running waits 8-16 s
// before its next try, and every byte behind it in the stream waits too, which a peer takes for
// a dead link. The wait is held to this, or to one round trip's estimate where that is longer,
// so a lost datagram is tried again about every second until kStreamTimeoutMs gives the peer up.
constexpr enet_uint32 kStreamResendWaitCeilingMs = 1000;
// How long a closed stream's queued bytes may take to leave.
constexpr double kLingerMs = 3000;

struct SLinger
{
  std::shared_ptr<SEnetHost> host;
  ENetPeer* peer;
  enet_uint32 connectID;
  double until;
};
std::vector<SLinger> g_lingering;
bool g_initialised = false;
thread_local SEnetHost* t_servicing = nullptr;

SPlatSocketAddress FromEnet(const ENetAddress& a)
{
  SPlatSocketAddress out;
  out.family = 4;
  out.port = a.port;
  std::memcpy(out.ip, &a.host, 4); // both in network order
  return out;
}

bool ToEnet(const SPlatSocketAddress& a, ENetAddress& out)
{
  if (a.family != 4)
    return false;
  std::memcpy(&out.host, a.ip, 4);
  out.port = a.port;
  return true;
}

// ENet hands every datagram here before its own protocol sees it.
int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent*)
{
  if (t_servicing == nullptr || host->receivedDataLength < 2)
    return 0;
  const uint8_t* d = host->receivedData;
  if ((d[0] | (d[1] << 8)) == kNetHolePunchMagic)
    return 1;
  // A peer's own traffic is ENet's, even from an address with a callback.
  for (size_t i = 0; i < host->peerCount; ++i)
  {
    const ENetPeer& p = host->peers[i];
    if (p.state != ENET_PEER_STATE_DISCONNECTED && p.address.host == host->receivedAddress.host &&
        p.address.port == host->receivedAddress.port)
      return 0;
  }
  const SPlatSocketAddress from = FromEnet(host->receivedAddress);
  NetPacketCallback callback = NetReceivers_Find(from);
  if (callback == nullptr)
    return 0;
  t_servicing->datagrams.push_back({from, callback, std::vector<uint8_t>(d, d + host->receivedDataLength)});
  return 1;
}

SNetSocket* NewStream(const std::shared_ptr<SEnetHost>& host, ENetPeer* peer)
{
  auto* s = new SNetSocket;
  s->kind = ENetSocketKind::Stream;
  s->enet = true;
  s->host = host;
  s->peer = peer;
  peer->data = s;
  return s;
}

// A stream carries bulk data that must all arrive: the send rate is held at full instead of
// being cut back each time the round trip wobbles, the window widened, and a lossy patch ridden
// out.
void TuneForStreams(ENetPeer* peer)
{
  enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_ACCELERATION, 0);
  peer->packetThrottle = ENET_PEER_PACKET_THROTTLE_SCALE;
  peer->windowSize = kWindowBytes;
  enet_peer_timeout(peer, kStreamResendCap, kStreamTimeoutMs, kStreamTimeoutMs);
}

void HoldResendWaits(ENetHost& host)
{
  for (size_t i = 0; i < host.peerCount; ++i)
  {
    ENetPeer& peer = host.peers[i];
    if (peer.state != ENET_PEER_STATE_CONNECTED)
      continue;
    const enet_uint32 ceiling =
        std::max(kStreamResendWaitCeilingMs, peer.roundTripTime + 4 * peer.roundTripTimeVariance);
    ENetList& sent = peer.sentReliableCommands;
    for (ENetListIterator it = enet_list_begin(&sent); it != enet_list_end(&sent); it = enet_list_next(it))
    {
      auto* command = reinterpret_cast<ENetOutgoingCommand*>(it);
      command->roundTripTimeout = std::min(command->roundTripTimeout, ceiling);
    }
  }
}

void Service(SEnetHost& h)
{
  // A datagram callback may close the last socket that owns this host.
  const std::shared_ptr<SEnetHost> keep = h.shared_from_this();
  SEnetHost* outer = t_servicing;
  t_servicing = &h;
  ENetEvent e;
  while (enet_host_service(h.host, &e, 0) > 0)
  {
    auto* s = static_cast<SNetSocket*>(e.peer->data);
    switch (e.type)
    {
    case ENET_EVENT_TYPE_CONNECT:
      if (s != nullptr)
      {
        s->connected = true;
        TuneForStreams(e.peer);
      }
      else if (h.listener != nullptr)
      {
        SNetSocket* accepted = NewStream(h.shared_from_this(), e.peer);
        accepted->connected = true;
        TuneForStreams(e.peer);
        h.pendingAccepts.push_back(accepted);
      }
      else
        enet_peer_reset(e.peer);
      break;
    case ENET_EVENT_TYPE_RECEIVE:
      if (s != nullptr)
        s->received.insert(s->received.end(), e.packet->data, e.packet->data + e.packet->dataLength);
      enet_packet_destroy(e.packet);
      break;
    case ENET_EVENT_TYPE_DISCONNECT:
      if (s != nullptr)
      {
        s->ended = true;
        s->peer = nullptr;
      }
      e.peer->data = nullptr;
      break;
    default:
      break;
    }
  }
  t_servicing = outer;
  // Only the service doubles a wait, so holding them after it keeps every wait held.
  HoldResendWaits(*h.host);
  if (h.datagrams.empty())
    return;
  std::vector<SEnetHost::SDatagram> ready;
  ready.swap(h.datagrams);
  for (SEnetHost::SDatagram& d : ready)
  {
    SNetAddress address{};
    NetAddress_Write(d.from, address.bytes);
    // Datagrams for a closed listener have no socket to name; they are dropped.
    if (h.listener != nullptr)
      d.callback(h.listener, &address, d.data.data(), static_cast<uint32_t>(d.data.size()));
  }
}

void ServiceLingering()
{
  const double now = Plat_GetTimeMs();
  for (size_t i = 0; i < g_lingering.size();)
  {
    SLinger& l = g_lingering[i];
    Service(*l.host);
    const bool gone = l.peer->state == ENET_PEER_STATE_DISCONNECTED || l.peer->connectID != l.connectID;
    if (!gone && now < l.until)
    {
      ++i;
      continue;
    }
    if (!gone)
      enet_peer_reset(l.peer);
    g_lingering.erase(g_lingering.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void Flush(SNetSocket* s)
{
  if (s->peer == nullptr || !s->connected)
    return;
  while (s->queuedHead < s->queued.size())
  {
    const size_t n = std::min(kPacketBytes, s->queued.size() - s->queuedHead);
    ENetPacket* packet = enet_packet_create(s->queued.data() + s->queuedHead, n, ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr || enet_peer_send(s->peer, 0, packet) != 0)
    {
      if (packet != nullptr)
        enet_packet_destroy(packet);
      s->failed = true;
      return;
    }
    s->queuedHead += n;
  }
  s->queued.clear();
  s->queuedHead = 0;
}

// A datagram callback may close a listening socket while its host is serviced, so a listening
// socket is not touched after the services.
void Step(SNetSocket* s)
{
  const bool stream = s->kind == ENetSocketKind::Stream;
  ServiceLingering();
  const std::vector<SEnetHost*> hosts = g_hosts;
  for (SEnetHost* h : hosts)
    if (std::find(g_hosts.begin(), g_hosts.end(), h) != g_hosts.end())
      Service(*h);
  if (stream)
  {
    Flush(s);
    if (s->host != nullptr)
      enet_host_flush(s->host->host);
  }
}
} // namespace

bool Enet_Init()
{
  if (!g_initialised)
    g_initialised = enet_initialize() == 0;
  return g_initialised;
}

void Enet_Shutdown()
{
  g_lingering.clear();
}

SNetSocket* Enet_Connect(const SPlatSocketAddress& address)
{
  ENetAddress to;
  if (!Enet_Init() || !ToEnet(address, to))
    return nullptr;
  auto host = std::make_shared<SEnetHost>();
  host->host = enet_host_create(nullptr, 1, 1, 0, 0);
  if (host->host == nullptr)
    return nullptr;
  ENetPeer* peer = enet_host_connect(host->host, &to, 1, 0);
  if (peer == nullptr)
    return nullptr;
  enet_peer_timeout(peer, kConnectTimeoutLimit, kConnectTimeoutMinimumMs, kConnectTimeoutMaximumMs);
  SNetSocket* s = NewStream(host, peer);
  enet_host_flush(host->host);
  return s;
}

SNetSocket* Enet_Listen(uint16_t port)
{
  if (!Enet_Init())
    return nullptr;
  ENetAddress at;
  at.host = ENET_HOST_ANY;
  at.port = port;
  auto host = std::make_shared<SEnetHost>();
  host->host = enet_host_create(&at, kMaxPeers, 1, 0, 0);
  if (host->host == nullptr)
    return nullptr;
  host->host->intercept = Intercept;
  auto* s = new SNetSocket;
  s->kind = ENetSocketKind::Listening;
  s->enet = true;
  s->host = host;
  host->listener = s;
  return s;
}

SNetSocket* Enet_Accept(SNetSocket* listening)
{
  // A datagram callback during the step may close the listening socket; its host outlives it.
  const std::shared_ptr<SEnetHost> host = listening->host;
  Step(listening);
  std::vector<SNetSocket*>& pending = host->pendingAccepts;
  if (host->listener == nullptr || pending.empty())
    return nullptr;
  SNetSocket* s = pending.front();
  pending.erase(pending.begin());
  return s;
}

void Enet_Close(SNetSocket* s)
{
  if (s->kind == ENetSocketKind::Listening)
  {
    // Streams already accepted go on; new arrivals are turned away.
    s->host->listener = nullptr;
    for (SNetSocket* p : s->host->pendingAccepts)
    {
      if (p->peer != nullptr)
      {
        p->peer->data = nullptr;
        enet_peer_disconnect(p->peer, 0);
      }
      delete p;
    }
    s->host->pendingAccepts.clear();
  }
  else if (s->peer != nullptr)
  {
    Flush(s);
    s->peer->data = nullptr;
    if (s->connected)
    {
      enet_peer_disconnect_later(s->peer, 0);
      enet_host_flush(s->host->host);
      g_lingering.push_back({s->host, s->peer, s->peer->connectID, Plat_GetTimeMs() + kLingerMs});
    }
    else
      enet_peer_reset(s->peer);
  }
  delete s;
}

bool Enet_Pump(SNetSocket* s)
{
  if (s->kind != ENetSocketKind::Stream)
  {
    Step(s);
    return false;
  }
  Step(s);
  return s->receivedHead < s->received.size();
}

bool Enet_IsConnected(SNetSocket* s)
{
  if (s->kind != ENetSocketKind::Stream)
    return true;
  Step(s);
  if (s->failed)
    return false;
  // The end shows only once every byte that arrived before it has been read.
  return !s->ended || s->receivedHead < s->received.size();
}

int32_t Enet_Receive(SNetSocket* s, void* buffer, uint32_t size)
{
  if (s->receivedHead == s->received.size())
    Step(s);
  const size_t n = std::min<size_t>({size, s->received.size() - s->receivedHead, 0x7FFFFFFFu});
  if (n == 0)
    return 0;
  std::memcpy(buffer, s->received.data() + s->receivedHead, n);
  s->receivedHead += n;
  NetBytes_DropConsumed(s->received, s->receivedHead);
  return static_cast<int32_t>(n);
}

uint32_t Enet_Send(SNetSocket* s, const void* data, uint32_t size)
{
  if (s->failed || s->ended || s->peer == nullptr)
    return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  s->queued.insert(s->queued.end(), bytes, bytes + size);
  Flush(s);
  return s->failed ? 0 : size;
}

bool Enet_PeerAddress(SNetSocket* s, SPlatSocketAddress& out)
{
  if (s->peer == nullptr)
    return false;
  out = FromEnet(s->peer->address);
  return true;
}

namespace {
// Whether a command list holds the program's data. ENet's own pings (one every half second) carry
// no packet; counting them made an idle stream look behind for a moment twice a second, so a
// caller that waits for the answer to stay clear waited for ever.
bool HoldsData(ENetList& commands)
{
  for (ENetListIterator it = enet_list_begin(&commands); it != enet_list_end(&commands); it = enet_list_next(it))
    if (reinterpret_cast<ENetOutgoingCommand*>(it)->packet != nullptr)
      return true;
  return false;
}
} // namespace

bool Enet_IsSendBehind(SNetSocket* s)
{
  if (s->queuedHead < s->queued.size())
    return true;
  if (s->peer == nullptr)
    return false;
  return HoldsData(s->peer->outgoingCommands) || HoldsData(s->peer->sentReliableCommands);
}

bool Enet_MostTriedResend(SNetSocket* s, SEnetResend& out)
{
  if (s->peer == nullptr)
    return false;
  bool any = false;
  ENetList& sent = s->peer->sentReliableCommands;
  for (ENetListIterator it = enet_list_begin(&sent); it != enet_list_end(&sent); it = enet_list_next(it))
  {
    const auto* command = reinterpret_cast<const ENetOutgoingCommand*>(it);
    if (command->packet == nullptr || (any && command->sendAttempts <= out.sends))
      continue;
    out = {command->sendAttempts, command->roundTripTimeout};
    any = true;
  }
  return any;
}

bool Enet_GetPing(SNetSocket* s, float& milliseconds)
{
  if (s->peer == nullptr || !s->connected)
    return false;
  milliseconds = static_cast<float>(s->peer->roundTripTime);
  return true;
}

void Enet_SendTo(SNetSocket* s, const SPlatSocketAddress& to, const void* data, uint32_t size)
{
  ENetAddress address;
  if (s->host == nullptr || !ToEnet(to, address))
    return;
  ENetBuffer buffer;
  buffer.data = const_cast<void*>(data);
  buffer.dataLength = size;
  enet_socket_send(s->host->host->socket, &address, &buffer, 1);
}

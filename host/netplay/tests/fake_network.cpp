/*
 * Imitates stream sockets inside one process, with byte queues in place of a network.
 * FakeNet_Connect makes both ends of a stream at once, links them, and leaves the server end with
 * the listener until Accept takes it. Send appends to the far end's queue, from which Receive and
 * FakeNet_Drain take bytes. Closing only marks a socket: the object stays in g_sockets until
 * FakeNet_Reset, after which older handles dangle. The state is shared and unlocked, so calls must
 * not overlap between threads.
 */
#include "host/netplay/tests/fake_network.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

namespace {
struct SFakeSocket
{
  bool listening = false;
  uint16_t port = 0;
  bool open = true;
  // The far end of the stream, not owned; null on a listener.
  SFakeSocket* other = nullptr;
  std::deque<uint8_t> in;
  std::deque<SFakeSocket*> pending; ///< accepted ends waiting (listening sockets)
  std::string peerName;
};

// Handles are raw pointers to these objects. Holding them by unique_ptr keeps their addresses when
// the vector grows.
std::vector<std::unique_ptr<SFakeSocket>> g_sockets;
std::string g_nextPeerName = "10.0.0.1";
float g_ping = 12.5f;
bool g_sendBehind = false;
SZorvanePluginRecord g_record{};

SFakeSocket* S(ZorvSocketHandle h)
{
  return reinterpret_cast<SFakeSocket*>(h);
}

ZorvSocketHandle H(SFakeSocket* s)
{
  return reinterpret_cast<ZorvSocketHandle>(s);
}

SFakeSocket* NewSocket()
{
  g_sockets.push_back(std::make_unique<SFakeSocket>());
  return g_sockets.back().get();
}

ZorvSocketHandle Connect(const char*, uint16_t port)
{
  return FakeNet_Connect(port, g_nextPeerName);
}

ZorvSocketHandle Listen(uint16_t port)
{
  // One open listener per port; a closed one frees its port.
  for (const auto& s : g_sockets)
    if (s->listening && s->open && s->port == port)
      return nullptr;
  SFakeSocket* s = NewSocket();
  s->listening = true;
  s->port = port;
  return H(s);
}

bool IsConnected(ZorvSocketHandle h)
{
  SFakeSocket* s = S(h);
  if (s == nullptr || !s->open)
    return false;
  // A stream whose far end has closed still counts as connected while bytes wait, so a reader can
  // take the last data before it sees the end.
  return s->listening || (s->other != nullptr && s->other->open) || !s->in.empty();
}

bool Pump(ZorvSocketHandle h)
{
  return h != nullptr && !S(h)->in.empty();
}

ZorvSocketHandle Accept(ZorvSocketHandle h)
{
  SFakeSocket* s = S(h);
  if (s == nullptr || !s->listening || s->pending.empty())
    return nullptr;
  SFakeSocket* accepted = s->pending.front();
  s->pending.pop_front();
  return H(accepted);
}

void Close(ZorvSocketHandle h)
{
  if (h == nullptr)
    return;
  // Connections nobody accepted end with their listener.
  for (SFakeSocket* pending : S(h)->pending)
    pending->open = false;
  S(h)->pending.clear();
  // The far end learns of this through its `other` pointer. Unread bytes stay in the queue.
  S(h)->open = false;
}

int32_t Receive(ZorvSocketHandle h, void* buffer, uint32_t size)
{
  SFakeSocket* s = S(h);
  if (s == nullptr || !s->open)
    return 0;
  // Takes what is there without waiting: a request for 100 bytes with 3 queued returns 3. A result
  // of 0 means an empty queue as well as a closed socket.
  const size_t n = std::min<size_t>(size, s->in.size());
  std::copy_n(s->in.begin(), n, static_cast<uint8_t*>(buffer));
  s->in.erase(s->in.begin(), s->in.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<int32_t>(n);
}

uint32_t Send(ZorvSocketHandle h, const void* data, uint32_t size)
{
  SFakeSocket* s = S(h);
  // Sending is all or nothing, and the queue has no limit. 0 means that either end is closed or
  // there is no far end.
  if (s == nullptr || !s->open || s->other == nullptr || !s->other->open)
    return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  s->other->in.insert(s->other->in.end(), bytes, bytes + size);
  return size;
}

int32_t GetPeerName(ZorvSocketHandle h, char* buffer, uint32_t size)
{
  SFakeSocket* s = S(h);
  if (s == nullptr || s->peerName.empty() || s->peerName.size() > size)
    return 0;
  std::memcpy(buffer, s->peerName.data(), s->peerName.size());
  return static_cast<int32_t>(s->peerName.size());
}

bool IsSendBehind(ZorvSocketHandle h)
{
  return h != nullptr && g_sendBehind;
}

bool GetPing(float* ms, ZorvSocketHandle h)
{
  if (h == nullptr || g_ping < 0)
    return false;
  *ms = g_ping;
  return true;
}
} // namespace

const SZorvanePluginRecord* FakeNet_Record()
{
  // The shared record is rebuilt on each call, so slots changed through an earlier copy are
  // unaffected, while a kept pointer sees the reset.
  g_record = SZorvanePluginRecord{};
  g_record.NetworkPlugin_Connect = Connect;
  g_record.NetworkPlugin_Listen = Listen;
  g_record.NetworkPlugin_IsConnected = IsConnected;
  g_record.NetworkPlugin_Pump = Pump;
  g_record.NetworkPlugin_Accept = Accept;
  g_record.NetworkPlugin_CloseSocket = Close;
  g_record.NetworkPlugin_Receive = Receive;
  g_record.NetworkPlugin_Send = Send;
  g_record.NetworkPlugin_GetPeerName = GetPeerName;
  g_record.NetworkPlugin_IsSendBehind = IsSendBehind;
  g_record.NetworkPlugin_GetPing = GetPing;
  return &g_record;
}

void FakeNet_Reset()
{
  g_sockets.clear();
  g_nextPeerName = "10.0.0.1";
  g_ping = 12.5f;
  g_sendBehind = false;
}

void FakeNet_SetNextPeerName(const std::string& name)
{
  g_nextPeerName = name;
}

void FakeNet_SetSendBehind(bool behind)
{
  g_sendBehind = behind;
}

void FakeNet_SetPing(float milliseconds)
{
  g_ping = milliseconds;
}

size_t FakeNet_Waiting(ZorvSocketHandle socket)
{
  return socket ? S(socket)->in.size() : 0;
}

void FakeNet_Inject(ZorvSocketHandle socket, const std::vector<uint8_t>& bytes)
{
  if (socket != nullptr)
    S(socket)->in.insert(S(socket)->in.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> FakeNet_Drain(ZorvSocketHandle socket)
{
  std::vector<uint8_t> out;
  if (socket == nullptr)
    return out;
  out.assign(S(socket)->in.begin(), S(socket)->in.end());
  S(socket)->in.clear();
  return out;
}

ZorvSocketHandle FakeNet_Connect(uint16_t port, const std::string& peerName)
{
  SFakeSocket* listener = nullptr;
  // Listen refuses a port that is in use, so at most one listener matches.
  for (const auto& s : g_sockets)
    if (s->listening && s->open && s->port == port)
      listener = s.get();
  if (listener == nullptr)
    return nullptr;
  SFakeSocket* client = NewSocket();
  SFakeSocket* server = NewSocket();
  client->other = server;
  server->other = client;
  client->peerName = "127.0.0.1";
  server->peerName = peerName;
  // The stream works before it is accepted: what the client sends now waits in the server end's
  // queue.
  listener->pending.push_back(server);
  return H(client);
}

bool FakeNet_PeerClosed(ZorvSocketHandle socket)
{
  // Null and listeners, which have no far end, count as closed too.
  return socket == nullptr || S(socket)->other == nullptr || !S(socket)->other->open;
}


// The plug-in's socket record, shared by its TCP and ENet halves. Internal to the plug-in.
#pragma once

#include "platform/socket.h"
#include "plugin_api/plugin_record.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct _ENetPeer;
struct SEnetHost;

enum class ENetSocketKind
{
  Stream,
  Listening,
  Datagram,
};

struct SNetSocket
{
  ENetSocketKind kind = ENetSocketKind::Stream;
  bool enet = false;               ///< a stream or listening socket over ENet rather than TCP
  SPlatSocket* stream = nullptr;   ///< the TCP socket (stream and listening kinds)
  SPlatSocket* datagram = nullptr; ///< the UDP socket (datagram kind; a TCP listening socket's companion)
  std::vector<uint8_t> queued;     ///< bytes Send took that the transport has not yet
  size_t queuedHead = 0;           ///< first unsent byte in `queued`
  bool failed = false;

  // ENet only. Every stream on one host shares it: a listener's accepted streams keep it alive.
  std::shared_ptr<SEnetHost> host;
  _ENetPeer* peer = nullptr;      ///< null once the peer is gone
  bool connected = false;         ///< the connect handshake finished
  bool ended = false;             ///< the peer disconnected or timed out
  std::vector<uint8_t> received;  ///< arrived bytes not yet read
  size_t receivedHead = 0;
};

/// Drops the bytes before `head` once they are all consumed, or once they are most of a large
/// buffer, so a queue that never quite empties does not grow without bound.
inline void NetBytes_DropConsumed(std::vector<uint8_t>& bytes, size_t& head)
{
  if (head == bytes.size())
  {
    bytes.clear();
    head = 0;
  }
  else if (head > 65536 && head * 2 > bytes.size())
  {
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head));
    head = 0;
  }
}

/// The callback registered for datagrams from `from`, or null. Takes the plug-in's lock briefly.
NetPacketCallback NetReceivers_Find(const SPlatSocketAddress& from);

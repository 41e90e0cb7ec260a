// The list-server side of the master client: the list server's address, the server list that
// replies fill on the network plug-in's receive thread, the list fetch one entry at a time, and
// the hole punch a relay notice asks for.
#include "host/netplay/master_client.h"

#include "base/lock_rank.h"
#include "host/netplay/master_list_private.h"
#include "plugin_api/plugin_record.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace
{
constexpr double kEntryRequestMs = 1500;
constexpr double kCountRequestMs = 2000;
constexpr double kHolePunchGapMs = 1000;
constexpr size_t kReplyHeaderBytes = 8;
constexpr size_t kPeerAddressBytes = 52;
constexpr double kListingReplyWaitMs = 10000;
constexpr size_t kRelayAddressMax = 32;

struct SPunch
{
  uint8_t address[kPeerAddressBytes];
  double atMs;
};

// Written by the receive thread and the main thread, always under `lock`, except `ready`,
// `address` and `port`, which only the main thread writes while no callback is registered
// for a new address.
struct SListClient
{
  CRankedMutex lock{ELockRank::MasterList};
  std::atomic<bool> ready{false};
  SNetAddress address{};
  bool countKnown = false;
  uint16_t count = 0;
  SMasterServerEntry entries[kMasterListSlots] = {};
  bool received[kMasterListSlots] = {};
  double nextRequestMs = 0;
  uint16_t serverId = 0;
  bool serverIdSeen = false;
  uint64_t joinId = 0;
  std::vector<SPunch> punches;
  bool listingAwaited = false;
  double listingStartMs = 0;
  bool joining = false;
  SMasterServerEntry joinEntry{};
};
SListClient s_list;

uint16_t ReadU16(const uint8_t* p)
{
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

bool IsPrintableAddress(std::string_view text)
{
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// At most one hole punch per address per second, so a forged stream of notices cannot turn the
// host into a flood source.
bool MayPunch(const uint8_t* address, double nowMs)
{
  std::erase_if(s_list.punches, [&](const SPunch& p) { return nowMs - p.atMs >= kHolePunchGapMs; });
  for (const SPunch& p : s_list.punches)
    if (std::memcmp(p.address, address, kPeerAddressBytes) == 0)
      return false;
  SPunch punch;
  std::memcpy(punch.address, address, kPeerAddressBytes);
  punch.atMs = nowMs;
  s_list.punches.push_back(punch);
  return true;
}

// Sent after the list lock is released: the session's socket is used under the session's peer
// lock, which ranks before the list lock.
void SendHolePunch(const SNetAddress& peer)
{
  const SMasterClientHooks& hooks = ZorMaster_Hooks();
  static constexpr uint8_t kPunch[8] = {0x31, 0x66, 0, 0, 0, 0, 0, 0};
  if (hooks.sendFromSession != nullptr)
    hooks.sendFromSession(&peer, kPunch, sizeof(kPunch));
}

void SendListRequest(int64_t index)
{
  const SMasterClientHooks& hooks = ZorMaster_Hooks();
  Master_SendDatagram(kMasterMsg_ListRequest, hooks.machineHash(), static_cast<uint64_t>(index));
}

// Stores what one reply says; a relay notice that may be answered gives the peer to punch to.
std::optional<SNetAddress> HandleReply(uint16_t kind, uint16_t value, const uint8_t* payload, uint32_t available)
{
  switch (kind)
  {
  case kMasterReply_Ack:
    s_list.serverId = value;
    s_list.serverIdSeen = true;
    if (available == 8)
      std::memcpy(&s_list.joinId, payload, 8);
    break;
  case kMasterReply_Count:
    s_list.count = value;
    s_list.countKnown = true;
    break;
  case kMasterReply_Entry: {
    if (available < sizeof(SMasterServerEntry))
      break;
    SMasterServerEntry entry;
    std::memcpy(&entry, payload, sizeof(entry));
    if (entry.index >= kMasterListSlots)
      break;
    entry.name[63] = 0;
    entry.version[15] = 0;
    s_list.entries[entry.index] = entry;
    s_list.received[entry.index] = true;
    break;
  }
  case kMasterReply_RelayNotice:
    if (available >= kPeerAddressBytes && MayPunch(payload, ZorMaster_Hooks().nowMs()))
    {
      SNetAddress peer{};
      std::memcpy(peer.bytes, payload, kPeerAddressBytes);
      return peer;
    }
    break;
  default:
    break;
  }
  return std::nullopt;
}
} // namespace

void ZorMaster_ResetListServer()
{
  std::lock_guard lock(s_list.lock);
  s_list.ready.store(false);
  s_list.joinId = 0;
  s_list.countKnown = false;
  s_list.count = 0;
  std::fill(std::begin(s_list.received), std::end(s_list.received), false);
  s_list.nextRequestMs = 0;
}

bool ZorMaster_ConnectListServer(std::string_view address)
{
  address = address.substr(0, kMasterListAddressMax);
  if (!IsPrintableAddress(address))
    return false;
  const size_t firstColon = address.find(':');
  const size_t lastColon = address.rfind(':');
  const std::string host(address.substr(0, firstColon));
  uint32_t port = kMasterListPort;
  if (lastColon != std::string_view::npos)
  {
    port = 0;
    for (char c : address.substr(lastColon + 1))
    {
      if (c < '0' || c > '9')
        break;
      port = std::min<uint32_t>(port * 10 + static_cast<uint32_t>(c - '0'), 65536);
    }
  }
  if (host.empty() || port == 0 || port > 65535)
    return false;
  const SZorvanePluginRecord* net = ZorMaster_Hooks().network();
  if (net == nullptr || net->NetworkPlugin_ResolveAddress == nullptr || net->NetworkPlugin_StartReceive == nullptr)
    return false;
  SNetAddress resolved{};
  if (!net->NetworkPlugin_ResolveAddress(&resolved, host.c_str(), static_cast<uint16_t>(port), 1, 1))
    return false;
  {
    std::lock_guard lock(s_list.lock);
    s_list.address = resolved;
  }
  s_list.ready.store(true);
  net->NetworkPlugin_StartReceive(&resolved, nullptr, ZorMaster_OnDatagram);
  return true;
}

void ZorMaster_OnDatagram(ZorvSocketHandle, const SNetAddress* from, const void* data, uint32_t size)
{
  if (from == nullptr || data == nullptr || size < kReplyHeaderBytes || !s_list.ready.load())
    return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint16_t payloadSize = ReadU16(bytes + 2);
  const uint16_t kind = ReadU16(bytes + 4);
  const uint16_t value = ReadU16(bytes + 6);
  const uint8_t* payload = bytes + kReplyHeaderBytes;
  // The payload must be as long as stated and as long as its kind needs.
  const uint32_t available = std::min<uint32_t>(payloadSize, size - kReplyHeaderBytes);
  std::optional<SNetAddress> punch;
  {
    std::lock_guard lock(s_list.lock);
    // Replies are unauthenticated: only the resolved list server's are taken.
    if (std::memcmp(from->bytes, s_list.address.bytes, sizeof(from->bytes)) != 0 || payloadSize > size - kReplyHeaderBytes)
      return;
    punch = HandleReply(kind, value, payload, available);
  }
  if (punch)
    SendHolePunch(*punch);
}

bool Master_RequestServerList(double nowMs)
{
  if (!s_list.ready.load())
    return false;
  std::optional<int64_t> ask;
  {
    std::lock_guard lock(s_list.lock);
    if (s_list.countKnown)
    {
      const int n = std::min<int>(s_list.count, kMasterListSlots);
      const int missing = static_cast<int>(std::find(s_list.received, s_list.received + n, false) - s_list.received);
      if (missing >= n)
        return true;
      if (nowMs > s_list.nextRequestMs)
      {
        s_list.nextRequestMs = nowMs + kEntryRequestMs;
        ask = missing;
      }
    }
    else if (nowMs > s_list.nextRequestMs)
    {
      s_list.nextRequestMs = nowMs + kCountRequestMs;
      ask = -1;
    }
  }
  // The request goes out after the lock is released; without ready hashes it simply waits for
  // its next turn.
  if (ask)
    SendListRequest(*ask);
  return false;
}

bool ZorMaster_IsListServerReady()
{
  return s_list.ready.load();
}

bool ZorMaster_ListAddress(SNetAddress* out)
{
  if (!s_list.ready.load())
    return false;
  std::lock_guard lock(s_list.lock);
  *out = s_list.address;
  return true;
}

int ZorMaster_CopyList(SMasterServerEntry* entries, bool* received)
{
  std::lock_guard lock(s_list.lock);
  if (!s_list.countKnown)
    return 0;
  const int n = std::min<int>(s_list.count, kMasterListSlots);
  std::copy_n(s_list.entries, n, entries);
  std::copy_n(s_list.received, n, received);
  return n;
}

bool ZorMaster_CopyEntry(int index, SMasterServerEntry* out)
{
  if (index < 0 || index >= kMasterListSlots)
    return false;
  std::lock_guard lock(s_list.lock);
  if (!s_list.received[index])
    return false;
  *out = s_list.entries[index];
  return true;
}

void ZorMaster_ForgetEntry(int index)
{
  if (index < 0 || index >= kMasterListSlots)
    return;
  std::lock_guard lock(s_list.lock);
  s_list.received[index] = false;
}

void ZorMaster_GetListing(uint16_t* serverId, uint64_t* joinId)
{
  std::lock_guard lock(s_list.lock);
  *serverId = s_list.serverId;
  *joinId = s_list.joinId;
}

void Master_BeginListing()
{
  const double now = ZorMaster_Hooks().nowMs();
  std::lock_guard lock(s_list.lock);
  s_list.listingAwaited = true;
  s_list.listingStartMs = now;
  // Each listing waits for its own acknowledgement.
  s_list.serverIdSeen = false;
}

void ZorMaster_EndListingWait()
{
  std::lock_guard lock(s_list.lock);
  s_list.listingAwaited = false;
}

bool ZorMaster_TakeNoReplyNotice()
{
  const double now = ZorMaster_Hooks().nowMs();
  std::lock_guard lock(s_list.lock);
  if (!s_list.listingAwaited)
    return false;
  if (s_list.serverIdSeen)
  {
    s_list.listingAwaited = false;
    return false;
  }
  if (now - s_list.listingStartMs <= kListingReplyWaitMs)
    return false;
  s_list.listingAwaited = false;
  return true;
}

void ZorMaster_SetJoinEntry(const SMasterServerEntry* entry)
{
  std::lock_guard lock(s_list.lock);
  s_list.joining = entry != nullptr;
  s_list.joinEntry = entry != nullptr ? *entry : SMasterServerEntry{};
}

void Master_SendRelay(ZorvSocketHandle socket)
{
  SNetAddress to;
  const SZorvanePluginRecord* net = ZorMaster_Hooks().network();
  if (socket == nullptr || net == nullptr || net->NetworkPlugin_SendTo == nullptr || !ZorMaster_ListAddress(&to))
    return;
  uint8_t packet[sizeof(SMasterPacketHeader) + kRelayAddressMax];
  size_t n = 0;
  {
    std::lock_guard lock(s_list.lock);
    if (!s_list.joining)
      return;
    n = std::min<size_t>(s_list.joinEntry.addressLength, kRelayAddressMax);
    std::memcpy(packet + sizeof(SMasterPacketHeader), s_list.joinEntry.address, n);
  }
  SMasterPacketHeader header;
  if (!ZorMaster_FillHeader(&header, kMasterMsg_Relay, static_cast<uint16_t>(n)))
    return;
  std::memcpy(packet, &header, sizeof(header));
  net->NetworkPlugin_SendTo(socket, &to, packet, static_cast<uint32_t>(sizeof(header) + n));
}

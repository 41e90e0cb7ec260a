// The list server: announces become entries whose address is the announce's source, list
// requests are answered with the count or one entry, a join lookup with the entry of that join id
// (as entry 0), a relay becomes a relay notice to the host.
// Every datagram's header must carry the hashes of an authorised login.
#include "host/netplay/master_tables.h"
#include "network_ws2/net_address.h"
#include "testing/master_server/test_master.h"

#include <cstdio>
#include <cstring>

namespace
{
// Keeps an in-memory list of announced hosts and answers datagrams about it. Each datagram is
// checked for shape, then for the hashes of an authorised login, and only then passed on by kind.
// Announces fill the list, which list requests, join lookups and relays read. Entries stay for the
// life of the process, so an index or join id once given out remains valid.
constexpr size_t kHeader = 24;
// Bytes 0-95 come from the announce, 96 holds the index, 98 the address length and 100-131 the
// address; the last four stay zero.
constexpr size_t kEntry = 136;
// Bits 27 to 32 of a name hash, the six bits that choose its mask row.
constexpr uint64_t kRowBits = 0x3Full << 27;

struct SListed
{
  SPlatSocketAddress from;
  uint8_t entry[kEntry];
  uint16_t serverId;
  uint64_t joinId;
};
std::vector<SListed> s_listed;

uint16_t U16(const uint8_t* p)
{
  // Assembled byte by byte, so the value is little-endian on any machine.
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void Send(SPlatSocket* socket, const SPlatSocketAddress& to, uint16_t kind, uint16_t value, const void* payload,
          size_t size)
{
  // The vector starts zeroed and byte 5 is never written, so kind must stay below 256. The size
  // field counts the payload without these 8 bytes.
  std::vector<uint8_t> d(8 + size);
  d[0] = 0x0B;
  d[1] = 0xB0;
  d[2] = static_cast<uint8_t>(size);
  d[3] = static_cast<uint8_t>(size >> 8);
  d[4] = static_cast<uint8_t>(kind);
  d[6] = static_cast<uint8_t>(value);
  d[7] = static_cast<uint8_t>(value >> 8);
  if (size != 0)
    std::memcpy(d.data() + 8, payload, size);
  Plat_SocketSendTo(socket, to, d.data(), d.size());
}

// Recomputes, for each login, the two hashes its client should send and compares them with the
// header, since the masked values alone don't name the user.
bool HeaderIsAuthorised(const SService& service, const uint8_t* data)
{
  uint64_t user = 0, credential = 0;
  std::memcpy(&user, data + 8, 8);
  std::memcpy(&credential, data + 16, 8);
  for (const SLogin& login : service.logins)
  {
    const uint64_t h = login.user->nameHash;
    const uint64_t* row = kMasterMaskTable[(h >> 27) & 63];
    // The credential hash covers the digest's 64 lower-case hex digits, not its 32 raw bytes; the
    // extra byte is for snprintf's terminator.
    char hex[65];
    for (int i = 0; i < 32; ++i)
      std::snprintf(hex + i * 2, 3, "%02x", login.user->digest[i]);
    if (login.authorised && (h ^ (row[0] & ~kRowBits)) == user && (TestMaster_Fnv(hex, 64) ^ row[1]) == credential)
      return true;
  }
  return false;
}

SListed* FindBySource(const SPlatSocketAddress& from)
{
  for (SListed& l : s_listed)
    if (NetAddress_Equal(l.from, from))
      return &l;
  return nullptr;
}

void Announce(SPlatSocket* socket, const SPlatSocketAddress& from, const uint8_t* payload)
{
  // A host is known by its source address, so a repeated announce refreshes its entry and keeps
  // its ids.
  SListed* listed = FindBySource(from);
  if (listed == nullptr)
  {
    // Ids are computed before the entry is added: the first host gets server id 1 and join id
    // 0x1000, the second 2 and 0x1001.
    s_listed.push_back({from, {}, static_cast<uint16_t>(s_listed.size() + 1), 0x1000 + s_listed.size()});
    listed = &s_listed.back();
  }
  std::memcpy(listed->entry, payload, 96);
  uint8_t address[32] = {};
  NetAddress_Write(from, address);
  const uint16_t length = static_cast<uint16_t>(kNetAddressFormBytes);
  std::memcpy(listed->entry + 98, &length, 2);
  std::memcpy(listed->entry + 100, address, 32);
  uint32_t players = 0;
  std::memcpy(&players, payload + 72, 4);
  std::fprintf(stderr, "announce: %u players, join id %llu\n", players, static_cast<unsigned long long>(listed->joinId));
  Send(socket, from, 1, listed->serverId, &listed->joinId, 8);
}

void SendEntry(SPlatSocket* socket, const SPlatSocketAddress& to, const SListed& listed, uint16_t index)
{
  uint8_t entry[kEntry];
  std::memcpy(entry, listed.entry, kEntry);
  // The index goes into a copy because the same entry is sent as its list position or, for a join
  // lookup, as 0.
  std::memcpy(entry + 96, &index, 2);
  Send(socket, to, 3, 0, entry, kEntry);
}

void ListRequest(SPlatSocket* socket, const SPlatSocketAddress& from, const uint8_t* payload)
{
  int64_t index = 0;
  std::memcpy(&index, payload + 8, 8);
  std::fprintf(stderr, "list: %lld\n", static_cast<long long>(index));
  // A negative index asks for the count, which travels in the value field with no payload.
  if (index < 0)
  {
    Send(socket, from, 2, static_cast<uint16_t>(s_listed.size()), nullptr, 0);
    return;
  }
  // An index past the end gets no reply.
  if (static_cast<size_t>(index) < s_listed.size())
    SendEntry(socket, from, s_listed[index], static_cast<uint16_t>(index));
}

// An unknown join id gets no answer: the client gives up after its tenth lookup.
void JoinLookup(SPlatSocket* socket, const SPlatSocketAddress& from, const uint8_t* payload)
{
  uint64_t joinId = 0;
  std::memcpy(&joinId, payload + 8, 8);
  std::fprintf(stderr, "join lookup\n");
  for (const SListed& l : s_listed)
    if (l.joinId == joinId)
      SendEntry(socket, from, l, 0);
}

void Relay(SPlatSocket* socket, const SPlatSocketAddress& from, const uint8_t* payload, size_t size)
{
  std::fprintf(stderr, "relay\n");
  for (const SListed& l : s_listed)
  {
    // The size test comes first so that memcmp does not read past a short payload.
    if (size < kNetAddressFormBytes || std::memcmp(l.entry + 100, payload, kNetAddressFormBytes) != 0)
      continue;
    uint8_t notice[52] = {};
    // The notice carries the requester's address, and goes to the host that the payload named.
    NetAddress_Write(from, notice);
    Send(socket, l.from, 4, 0, notice, sizeof(notice));
  }
}
} // namespace

void TestMaster_OnDatagram(SService& service, SPlatSocket* socket, const SPlatSocketAddress& from, const uint8_t* data,
                           size_t size)
{
  // The stated length must match exactly: an announce with 96 bytes of payload is 120 bytes in
  // all.
  if (size < kHeader || U16(data) != 0xB00B || U16(data + 2) != 4 || size != kHeader + U16(data + 4))
    return;
  const uint16_t kind = U16(data + 6);
  if (!HeaderIsAuthorised(service, data))
  {
    std::fprintf(stderr, "datagram: bad hashes\n");
    return;
  }
  const uint8_t* payload = data + kHeader;
  const size_t payloadSize = size - kHeader;
  if (kind == 0 && payloadSize == 96 && !service.ignoreAnnounces)
    Announce(socket, from, payload);
  else if (kind == 1 && payloadSize == 16)
    ListRequest(socket, from, payload);
  else if (kind == 2 && payloadSize == 16)
    JoinLookup(socket, from, payload);
  else if (kind == 3 && payloadSize <= 32)
    Relay(socket, from, payload, payloadSize);
}

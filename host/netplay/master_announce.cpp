// The hosting session's side of the master-server listing: the announce that tells the list server
// about the session every 4 s, the notice when the list server never acknowledged it, and the
// socket a hole punch leaves from.
#include "host/netplay/master_client.h"
#include "host/netplay/master_dialogs.h"
#include "host/netplay/master_list_private.h"
#include "host/netplay/net_session.h"

#include "base/utf.h"
#include "host/config/config_settings.h"

#include <cstring>
#include <mutex>
#include <string>

namespace
{
constexpr double kAnnounceGapMs = 4000;
constexpr size_t kAnnouncePayloadBytes = offsetof(SMasterServerEntry, index);
static_assert(kAnnouncePayloadBytes == 96);

// The name as UTF-8 in at most `capacity` - 1 bytes, never cutting a character.
void CopyNameUtf8(char* out, size_t capacity, std::u16string_view name)
{
  std::memset(out, 0, capacity);
  size_t used = 0;
  size_t pos = 0;
  char32_t cp = 0;
  while (pos < name.size() && Utf_DecodeNext(name, pos, cp))
  {
    char bytes[4];
    const size_t n = Utf_Encode(cp, bytes);
    if (used + n > capacity - 1)
      break;
    std::memcpy(out + used, bytes, n);
    used += n;
  }
}

uint16_t DeviceKindBits(int32_t netDevice)
{
  const int32_t kind = (netDevice >= 1 && netDevice <= 3) ? netDevice - 1 : 1;
  return static_cast<uint16_t>(kind << 1);
}
} // namespace

void CZorvaneNetSession::UpdateMasterListing()
{
  if (m_config.steamMode || !ZorMaster_IsListServerReady())
    return;
  if (ZorMaster_TakeNoReplyNotice() && !Master_ShowNoticeDialog(u"STR_ZORMASTER_NOCOMMS"))
    Notify(Text(u"STR_ZORMASTER_NOCOMMS"));
  const double now = Now();
  SNetAddress to;
  if (now <= m_nextAnnounceMs || m_listening == nullptr || m_net == nullptr || m_net->NetworkPlugin_SendTo == nullptr ||
      !ZorMaster_ListAddress(&to))
    return;
  SMasterPacketHeader header;
  // Without ready hashes the announce is tried again next frame.
  if (!ZorMaster_FillHeader(&header, kMasterMsg_Announce, kAnnouncePayloadBytes))
    return;
  m_nextAnnounceMs = now + kAnnounceGapMs;

  std::string cart, disc;
  if (ContentRunning() && m_env.contentNames != nullptr)
    m_env.contentNames(m_env.context, cart, disc);
  const std::string& content = cart.empty() ? disc : cart;
  std::u16string name = m_config.name + u" - " + (content.empty() ? Text(u"STR_SVNAME_NOLOADS") : Utf_ToUtf16(content));
  // Markup is not carried to other instances' lists.
  Net_NeutraliseText(name, false);

  SMasterServerEntry entry{};
  CopyNameUtf8(entry.name, sizeof(entry.name), name);
  std::memcpy(entry.version, kMasterNetplayVersion, sizeof(kMasterNetplayVersion));
  entry.flags = static_cast<uint16_t>((m_config.password.empty() ? 0 : 1) | DeviceKindBits(m_config.sessionKind) |
                                      (g_Settings.ScriptsEnabled.empty() ? 0 : 0x20));
  uint64_t joinId = 0;
  ZorMaster_GetListing(&entry.serverId, &joinId);
  entry.machineHash = ZorMaster_Hooks().machineHash();
  uint32_t players = 1;
  {
    std::lock_guard lock(m_peerLock);
    for (const auto& peer : m_peers)
      players += peer->joined ? 1 : 0;
  }
  entry.playerCount = players;

  uint8_t packet[sizeof(header) + kAnnouncePayloadBytes];
  std::memcpy(packet, &header, sizeof(header));
  std::memcpy(packet + sizeof(header), &entry, kAnnouncePayloadBytes);
  // From the game socket, so the list server learns the address clients reach the host at.
  std::lock_guard lock(m_peerLock);
  m_net->NetworkPlugin_SendTo(m_listening, &to, packet, sizeof(packet));
}

bool CZorvaneNetSession::SendFromSessionSocket(const SNetAddress& to, const void* data, uint32_t size)
{
  std::lock_guard lock(m_peerLock);
  ZorvSocketHandle socket = m_listening;
  if (socket == nullptr && !m_peers.empty())
    socket = m_peers.front()->socket;
  if (socket == nullptr || m_net == nullptr || m_net->NetworkPlugin_SendTo == nullptr)
    return false;
  m_net->NetworkPlugin_SendTo(socket, &to, data, size);
  return true;
}

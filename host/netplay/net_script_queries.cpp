// What the scripts' netplay services ask of the session and do to it. Most run inside the network
// pass on the main thread, which already holds the peer lock; taking it again there is the
// recursive lock's own level, never a new wait. The player name may be asked from anywhere.
#include "host/netplay/net_session.h"

#include "base/utf.h"

#include <algorithm>
#include <cstring>
#include <mutex>

uint64_t CZorvaneNetSession::PlayerContentId(int32_t index)
{
  std::lock_guard lock(m_peerLock);
  if (index < 0 || static_cast<size_t>(index) >= m_slots.size())
    return 0;
  if (index == m_ownPlayerIndex)
    return OwnContentId();
  if (index < 32 && (m_playerMask.load() & (1u << index)) == 0)
    return 0;
  const SNetPlayerSlot& slot = m_slots[static_cast<size_t>(index)];
  return (slot.flags & kNetSlotInUse) != 0 ? slot.contentId : 0;
}

bool CZorvaneNetSession::IsPeerBehind(int32_t index)
{
  std::lock_guard lock(m_peerLock);
  if (index < 0)
    return m_peerBehind;
  for (const auto& peer : m_peers)
  {
    const int32_t player = IsHost() ? peer->playerIndex : 0;
    if (!peer->removed && peer->socket != nullptr && player == index && m_net != nullptr &&
        m_net->NetworkPlugin_IsSendBehind != nullptr && m_net->NetworkPlugin_IsSendBehind(peer->socket))
      return true;
  }
  return false;
}

int32_t CZorvaneNetSession::RemovePlayers(int32_t index)
{
  std::lock_guard lock(m_peerLock);
  int32_t removed = 0;
  for (auto& peer : m_peers)
  {
    if (peer->removed || peer->kickRequested || peer->socket == nullptr || (index >= 0 && peer->playerIndex != index))
      continue;
    peer->kickRequested = true;
    ++removed;
  }
  return removed;
}

void CZorvaneNetSession::ApplyScriptKicks()
{
  std::lock_guard lock(m_peerLock);
  for (size_t i = 0; i < m_peers.size();)
  {
    const SNetPeer* peer = m_peers[i].get();
    if (!peer->kickRequested || peer->removed)
    {
      ++i;
      continue;
    }
    RemovePeer(i);
    // Outside a pass the entry is gone and the next peer moved into its place.
    if (i < m_peers.size() && m_peers[i].get() == peer)
      ++i;
  }
}

uint32_t CZorvaneNetSession::FormatPlayerName(char* buffer, uint32_t size, int32_t index)
{
  if (buffer == nullptr || size < 64)
    return 0;
  std::u16string name;
  {
    // Scripts ask under the VM's locks, which rank after the peer lock: only tried (inside the
    // pass the thread holds it already). A busy lock gives 0.
    std::unique_lock lock(m_peerLock, std::try_to_lock);
    if (!lock.owns_lock())
      return 0;
    if (index == m_ownPlayerIndex && index >= 0)
      name = ColouredName(m_config.red, m_config.green, m_config.blue, m_config.name);
    else
    {
      const auto it = std::find_if(m_peers.begin(), m_peers.end(), [&](const auto& p) {
        return !p->removed && p->joined && p->playerIndex == index;
      });
      if (it == m_peers.end())
        return 0;
      name = PeerName(**it);
    }
  }
  std::string utf8;
  if (!Utf_Utf16ToUtf8(name, utf8))
    return 0;
  size_t length = std::min<size_t>(utf8.size(), size - 1);
  // A cut inside a character would leave half of it: back off to the character's first byte.
  while (length < utf8.size() && length > 0 && (static_cast<uint8_t>(utf8[length]) & 0xC0) == 0x80)
    --length;
  std::memcpy(buffer, utf8.data(), length);
  buffer[length] = 0;
  return static_cast<uint32_t>(length);
}

// The session's texts: host texts, chat, the status text, the client lines and kicks.
#include "host/netplay/net_session.h"

#include "base/format.h"
#include "base/log.h"
#include "base/utf.h"
#include "host/media/host_util.h"

#include <algorithm>

namespace {
// Tested before a client's line is added to the status text, so the line that crosses this length
// still goes in whole; the cut after the loop bounds the result.
constexpr size_t kStatusTextStop = 3583;
constexpr double kChatWindowMs = 1000.0;

// UTF-8 from outside as UTF-16, up to its first invalid sequence.
std::u16string DecodeOutsideText(const uint8_t* data, size_t size)
{
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::u16string out;
  size_t pos = 0;
  char32_t cp = 0;
  while (pos < in.size() && Utf_DecodeUtf8(in, pos, cp))
  {
    // A zero code point ends the text just as an invalid sequence does: "ab", a zero byte and "cd"
    // give "ab".
    if (cp == 0)
      break;
    // Two units, because a code point above U+FFFF becomes a surrogate pair.
    char16_t units[2];
    out.append(units, Utf_EncodeUtf16(cp, units));
  }
  return out;
}
} // namespace

// Works in place and keeps the length. Control characters, line breaks among them, become spaces,
// so a peer's text can't start a line of its own, and a markup opener loses its round bracket.
// With keepColour, openers followed by "color=" stay as they are.
void Net_NeutraliseText(std::u16string& text, bool keepColour)
{
  for (char16_t& c : text)
    if (c < 0x20 || c == 0x7F)
      c = u' ';
  constexpr std::u16string_view opener = u"***(";
  constexpr std::u16string_view colour = u"color=";
  // "***(x)" becomes "***[x)". The search resumes one unit further on, so a colour opener that was
  // kept is not found again.
  for (size_t at = text.find(opener); at != std::u16string::npos; at = text.find(opener, at + 1))
  {
    const bool isColour = text.compare(at + opener.size(), colour.size(), colour) == 0;
    if (!keepColour || !isColour)
      text[at + 3] = u'[';
  }
}

std::u16string CZorvaneNetSession::ColouredName(float red, float green, float blue, std::u16string_view name)
{
  // The view need not end in a zero, which %ls relies on, so a terminated copy is formatted.
  const std::u16string n(name);
  return Fmt_StringW(u"***(color=[%.02f,%.02f,%.02f])*%ls***(color=default)*", static_cast<double>(red),
                     static_cast<double>(green), static_cast<double>(blue), n.c_str());
}

std::u16string CZorvaneNetSession::PeerName(const SNetPeer& peer) const
{
  // Colour components are scaled to the range 0 to 1: 128 becomes 128 / 255 and prints as 0.50.
  return ColouredName(peer.join.red / 255.0f, peer.join.green / 255.0f, peer.join.blue / 255.0f,
                      std::u16string_view(peer.join.name, Utf_Length16(peer.join.name, 32)));
}

// Shows the text on the host, then sends it to one socket, or to all when the socket is null.
// KickClient calls this with m_peerLock already held, so that lock has to be recursive.
void CZorvaneNetSession::SendHostText(const std::u16string& text, ZorvSocketHandle socket)
{
  if (!IsHost() || text.empty())
    return;
  Notify(text);
  std::string utf8;
  Utf_Utf16ToUtf8(text, utf8);
  const std::vector<uint8_t> packet = Net_BuildText(utf8);
  std::lock_guard lock(m_peerLock);
  if (socket != nullptr)
    SendTo(socket, packet);
  else
    SendToAll(packet);
}

void CZorvaneNetSession::SendChat(const std::u16string& text)
{
  if (text.empty())
    return;
  if (IsHost())
  {
    SendHostText(ColouredName(m_config.red, m_config.green, m_config.blue, m_config.name) + u": " + text);
    return;
  }
  // A client doesn't show its own line here; it sees it when the host sends it back with the name
  // in front, by way of HandleChat and SendHostText.
  std::string utf8;
  Utf_Utf16ToUtf8(text, utf8);
  SendToAll(Net_BuildChat(utf8));
}

void CZorvaneNetSession::HandleChat(size_t index)
{
  SNetPeer& peer = *m_peers[index];
  // At most four lines a second from one peer; the oldest of the last four tells.
  const double now = Now();
  double* oldest = std::min_element(std::begin(peer.chatTimes), std::end(peer.chatTimes));
  if (now - *oldest < kChatWindowMs)
  {
    Log_Printf(1, "Chat line from peer %i dropped: too many lines.\n", static_cast<int32_t>(index));
    return;
  }
  *oldest = now;
  // The slot is taken before decoding, so a line that turns out empty counts too, while a dropped
  // one doesn't. After lines at 0, 100, 200 and 300 ms, one at 900 is dropped and one at 1000
  // replaces the 0.
  std::u16string text = DecodeOutsideText(peer.reader.Payload(), peer.reader.PayloadSize());
  Net_NeutraliseText(text, false);
  if (text.empty())
    return;
  SendHostText(PeerName(peer) + u": " + text);
}

void CZorvaneNetSession::HandleText(size_t index)
{
  SNetPeer& peer = *m_peers[index];
  std::u16string text = DecodeOutsideText(peer.reader.Payload(), peer.reader.PayloadSize());
  // Colour markup stays here, unlike in HandleChat, because the host's own lines carry it around
  // player names.
  Net_NeutraliseText(text, true);
  if (!text.empty())
    Notify(text);
}

// Returns false, with out empty, only for a client that has no peer.
bool CZorvaneNetSession::FormatStatusText(std::u16string& out)
{
  std::lock_guard lock(m_peerLock);
  out.clear();
  if (IsHost())
  {
    if (!HasPeers())
    {
      out = Text(u"STR_NET_CONSTAT_SV_NOCL");
      return true;
    }
    out = Text(u"STR_NET_CONSTAT_SV_CL") + u"\n";
    // Counts the peers shown, whereas FormatClientLine uses the index in m_peers, so the two
    // numbers differ for peers listed after a removed one.
    size_t position = 0;
    for (const auto& p : m_peers)
    {
      if (p->removed)
        continue;
      if (out.size() > kStatusTextStop)
        break;
      std::u16string line = Fmt_StringW(u"%i - ", static_cast<int32_t>(position++));
      if (p->joined)
      {
        line += PeerName(*p);
        if (ContentRunning())
        {
          if (p->join.contentId == OwnContentId())
            line += u" - ***(color=[0.0,1.0,0.0])*" + Text(u"STR_NET_ROMMATCH") + u"***(color=default)*";
          else
            line += u" - " + Text(u"STR_NET_ROMNOMATCH");
        }
      }
      else
        line += Text(u"STR_NET_CLIENTJOINING");
      float ms = 0.0f;
      if (p->socket != nullptr && m_net->NetworkPlugin_GetPing(&ms, p->socket))
        line += Fmt_StringW(u" (%.02f ms)", static_cast<double>(ms));
      out += line + u"\n";
    }
    if (out.size() > kHostTextBufferSize - 1)
      out.resize(kHostTextBufferSize - 1);
    return true;
  }
  if (m_peers.empty())
    return false;
  out = Text(u"STR_NET_CONSTAT_CL");
  float ms = 0.0f;
  if (m_peers[0]->socket != nullptr && m_net->NetworkPlugin_GetPing(&ms, m_peers[0]->socket))
    out += Fmt_StringW(u" (%.02f ms)", static_cast<double>(ms));
  if (m_hostInfoReceived && m_hostInfo.contentId != 0)
    out += Fmt_StringW(u"\n%ls: ***(color=[1.0,1.0,0.0])*%016llX***(color=default)*", Text(u"STR_HASH").c_str(),
                       static_cast<unsigned long long>(m_hostInfo.contentId));
  return true;
}

// KickClient finds its client by comparing this exact line, so a line taken before the client
// joined no longer matches afterwards.
std::u16string CZorvaneNetSession::FormatClientLine(size_t index)
{
  std::lock_guard lock(m_peerLock);
  const int32_t i = static_cast<int32_t>(index);
  if (index >= m_peers.size())
    return Fmt_StringW(u"%i - %ls", i, Text(u"STR_NET_CLSTATE_INVALID").c_str());
  const SNetPeer& peer = *m_peers[index];
  if (!peer.joined)
    return Fmt_StringW(u"%i - %ls", i, Text(u"STR_NET_CLSTATE_NOINFO").c_str());
  return Fmt_StringW(u"%i - ", i) + PeerName(peer);
}

void CZorvaneNetSession::ListClientNames(std::vector<std::u16string>& list)
{
  list.clear();
  if (!IsHost())
    return;
  std::lock_guard lock(m_peerLock);
  for (size_t i = 0; i < m_peers.size(); ++i)
    list.push_back(FormatClientLine(i));
}

// The local player comes first and counts towards the limit: a limit of 4 leaves room for three
// joined peers.
void CZorvaneNetSession::ListPlayerNames(std::vector<std::string>& names, size_t limit)
{
  names.clear();
  if (limit == 0)
    return;
  names.push_back(Utf_ToUtf8(m_config.name));
  std::lock_guard lock(m_peerLock);
  for (const auto& peer : m_peers)
    if (names.size() < limit && peer->joined && !peer->removed)
      names.push_back(Utf_ToUtf8(std::u16string_view(peer->join.name, Utf_Length16(peer->join.name, 32))));
}

void CZorvaneNetSession::KickClient(const std::u16string& line, bool ban)
{
  if (!IsHost())
    return;
  std::lock_guard lock(m_peerLock);
  for (size_t i = 0; i < m_peers.size(); ++i)
  {
    SNetPeer& peer = *m_peers[i];
    // The line holds the index as well as the name, which tells two clients with the same name
    // apart.
    if (peer.removed || FormatClientLine(i) != line)
      continue;
    // Announced while the client is still in the list and its socket open, so the text can reach
    // it too.
    if (peer.joined)
      SendHostText(PeerName(peer) + u" " + Text(ban ? u"STR_NET_GOTBANNED" : u"STR_NET_GOTKICKED"));
    if (peer.socket != nullptr)
    {
      if (ban)
      {
        char name[256];
        const int32_t n = m_net->NetworkPlugin_GetPeerName(peer.socket, name, sizeof(name));
        // A name length outside 1 to 256 adds no ban, but the kick goes on.
        if (n >= 1 && n <= 256)
          NetBans_Add(std::string_view(name, static_cast<size_t>(n)));
      }
      m_net->NetworkPlugin_Pump(peer.socket);
      m_net->NetworkPlugin_CloseSocket(peer.socket);
      // Cleared before RemovePeer, so the null checks elsewhere keep the closed handle from being
      // used.
      peer.socket = nullptr;
    }
    RemovePeer(i);
    return;
  }
}

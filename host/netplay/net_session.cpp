// The session's connections: opening the socket, the network pass with its sweeps, accepting,
// joining and disconnecting.
#include "host/netplay/net_session.h"

#include "base/format.h"
#include "base/log.h"
#include "base/utf.h"
#include "host/netplay/master_client.h"
#include "host/netplay/net_join_target.h"
#include "host/netplay/net_modes.h"
#include "host/netplay/net_script_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// A sweep takes at most one read result from each peer, so this also limits one pass to 256
// results per peer. Without it a peer that sends without pause could keep the pass, and the peer
// lock it holds, from ending.
constexpr int kMaxSweeps = 256;
constexpr double kJoinTimeoutMs = 20000.0;

struct SReceiveContext
{
  const SZorvanePluginRecord* net;
  ZorvSocketHandle socket;
  const SNetSessionEnv* steam; ///< set in Steam mode: its socket is pumped before each receive
};

// The packet reader calls this back while Sweep is inside Read. The context is a local of Sweep,
// so the pointer must not be kept after that call.
int32_t ReceiveFromSocket(void* context, void* buffer, uint32_t size)
{
  auto* c = static_cast<SReceiveContext*>(context);
  if (c->steam != nullptr && c->steam->steamPumpSocket != nullptr)
    c->steam->steamPumpSocket(c->steam->context, c->socket);
  return c->net->NetworkPlugin_Receive(c->socket, buffer, size);
}

std::string SocketPeerName(const SZorvanePluginRecord* net, ZorvSocketHandle socket)
{
  char buffer[256];
  const int32_t n = net->NetworkPlugin_GetPeerName(socket, buffer, sizeof(buffer));
  // The result is taken as a byte count, so no terminator is needed. Zero, a negative value or
  // more than the buffer holds gives an empty name, and the ban and lockout lookups are then made
  // with that.
  if (n < 1 || n > 256)
    return {};
  return std::string(buffer, static_cast<size_t>(n));
}

uint8_t ColourByte(float value)
{
  // Infinity and NaN become 0 first, since converting them to a byte would be undefined. The clamp
  // does the same for values outside 0 to 1, and the cast cuts the fraction off: 0.5 gives 127.5
  // and so 127.
  const float scaled = std::isfinite(value) ? value * 255.0f : 0.0f;
  return static_cast<uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}
} // namespace

CZorvaneNetSession::CZorvaneNetSession(const SNetSessionConfig& config, const SNetSessionEnv& env)
    : m_config(config), m_env(env)
{
  // At least one slot must exist, because the host puts itself into slot 0 without a further
  // check. A count of 1 leaves room for the host alone.
  m_config.maxClientCount = std::clamp(m_config.maxClientCount, 1, kNetMaxSlots);
  m_config.inputDelay = std::clamp(m_config.inputDelay, 0, 100);
  // The join record's name field has 32 units, so 31 leave room for the terminator.
  if (m_config.name.size() > 31)
    m_config.name.resize(31);
}

CZorvaneNetSession::~CZorvaneNetSession()
{
  CloseAllSockets();
}

double CZorvaneNetSession::Now() const
{
  // Without a clock the time stands at 0. Differences between two readings are then 0 too, so
  // neither the join timeout nor the backlog's settling time ever runs out.
  return m_env.now ? m_env.now(m_env.context) : 0.0;
}

uint64_t CZorvaneNetSession::OwnContentId() const
{
  return m_env.contentId ? m_env.contentId(m_env.context) : 0;
}

bool CZorvaneNetSession::ContentRunning() const
{
  return m_env.contentRunning && m_env.contentRunning(m_env.context);
}

std::u16string CZorvaneNetSession::Text(const char16_t* key) const
{
  const char16_t* t = m_env.text ? m_env.text(m_env.context, key) : nullptr;
  return t ? std::u16string(t) : std::u16string(key);
}

void CZorvaneNetSession::Notify(const std::u16string& text) const
{
  if (m_env.notify)
    m_env.notify(m_env.context, text.c_str());
}

size_t CZorvaneNetSession::PeerCount()
{
  std::lock_guard lock(m_peerLock);
  return static_cast<size_t>(std::count_if(m_peers.begin(), m_peers.end(), [](const auto& p) { return !p->removed; }));
}

bool CZorvaneNetSession::HasPeers()
{
  return PeerCount() != 0;
}

std::vector<SNetPlayerSlot> CZorvaneNetSession::SlotRecords()
{
  std::lock_guard lock(m_peerLock);
  return m_slots;
}

// Resets the session's state for the new mode and opens it at once through NetworkPass, so the
// caller can read m_started and m_failed straight after. The slot vectors get their size here, and
// the loops over m_slotCount rely on that size.
void CZorvaneNetSession::Start(int32_t mode, const SZorvanePluginRecord* network)
{
  m_pendingMode = mode;
  m_net = network;
  m_listening = nullptr;
  m_started = m_failed = false;
  m_playerMask.store(0);
  m_maskReceived = false;
  m_disconnectPending = false;
  m_ownPlayerIndex = -1;
  m_slotCount = m_config.maxClientCount;
  // The host itself fills slot 0, so 4 slots allow 3 peers.
  m_maxPeers = m_slotCount - 1;
  m_slotOwner.assign(static_cast<size_t>(m_slotCount), -1);
  m_slots.assign(static_cast<size_t>(m_slotCount), SNetPlayerSlot{});
  if (m_net == nullptr)
  {
    // With no network plugin the session counts as started and failed at once, and no pass runs.
    m_failed = m_started = true;
    return;
  }
  NetworkPass();
}

void CZorvaneNetSession::CloseAllSockets()
{
  std::lock_guard lock(m_peerLock);
  for (auto& peer : m_peers)
    if (peer->socket != nullptr)
      m_net->NetworkPlugin_CloseSocket(peer->socket);
  m_peers.clear();
  std::fill(m_slotOwner.begin(), m_slotOwner.end(), -1);
  if (m_listening != nullptr)
    m_net->NetworkPlugin_CloseSocket(m_listening);
  m_listening = nullptr;
  m_ownPlayerIndex = -1;
  if (m_env.desync != nullptr)
    m_env.desync->ClearRecords();
}

// Runs inside NetworkPass with the peer lock held. Mode 1 listens and takes slot 0; mode 2
// connects and stores the host as the one peer, under player index 0. The pending mode is cleared
// on failure as well, so an attempt is made once and not repeated on each pass.
void CZorvaneNetSession::OpenPendingMode()
{
  CloseAllSockets();
  if (m_env.desync != nullptr)
    m_env.desync->ClearOwnRing();
  const int32_t mode = m_pendingMode;
  if (mode == 1)
  {
    m_listening = m_net->NetworkPlugin_Listen(m_config.port);
    if (m_listening != nullptr)
    {
      m_ownPlayerIndex = 0;
      // Any value that is not negative marks a slot as taken. This keeps slot 0 in the player mask
      // and table, while AcceptConnections hands out slots from 1 upward.
      m_slotOwner[0] = 0;
      m_slots[0] = SNetPlayerSlot{static_cast<uint32_t>(m_config.remap), kNetSlotInUse, 0, 0};
    }
  }
  else if (mode == 2)
  {
    // A Steam session is reached through the extension's record, which was told the target.
    const bool steamJoin =
        m_config.steamMode && m_env.steamPrepareJoin != nullptr && m_env.steamPrepareJoin(m_env.context);
    // A listed session is reached at the address its entry carries, and the list server is
    // asked to tell the host this client's address (it may sit behind a router).
    const SNetJoinTarget& target = Net_GetJoinTarget();
    ZorvSocketHandle socket = nullptr;
    if (!steamJoin && target.kind == ENetJoinKind::Listed && m_net->NetworkPlugin_ConnectAddress != nullptr)
      socket = m_net->NetworkPlugin_ConnectAddress(
          target.listed.address, std::min<uint16_t>(target.listed.addressLength, sizeof target.listed.address),
          Master_SendRelay);
    else
      socket = m_net->NetworkPlugin_Connect(steamJoin ? nullptr : m_config.hostText.c_str(), m_config.port);
    if (socket != nullptr)
    {
      // The join goes out as soon as the socket exists, without waiting for anything from the
      // host, which ends the connection if another kind of packet arrives first (Steam relay
      // packets in Steam mode excepted).
      SendJoin(socket);
      auto peer = std::make_unique<SNetPeer>();
      peer->playerIndex = 0;
      peer->socket = socket;
      peer->connectedAt = Now();
      m_peers.push_back(std::move(peer));
    }
  }
  if (m_listening == nullptr && m_peers.empty())
  {
    m_failed = true;
    Log_Printf(2, "Failed to create socket type: %i\n", mode);
  }
  m_pendingMode = 0;
  m_started = true;
}

// One round of traffic under the peer lock: open a requested mode, let the scripts act, read until
// nothing complete is left, then send this side's inputs and sync report. UpdateConnections pumps
// the sockets after this call, so the data and drops it notes are handled in the following pass.
void CZorvaneNetSession::NetworkPass()
{
  std::lock_guard lock(m_peerLock);
  if (m_pendingMode != 0)
    OpenPendingMode();
  if (m_config.sessionKind == 3 && m_env.netUpdate != nullptr)
  {
    m_env.netUpdate(m_env.context);
    // m_inPass is still false here, so kicked peers leave the list at once and the empty test
    // below already sees the result.
    ApplyScriptKicks();
  }
  if (m_peers.empty())
  {
    m_hostInfoReceived = false;
    m_maskReceived = false;
    if (!IsHost())
      m_ownPlayerIndex = -1;
    return;
  }
  // While this is set RemovePeer only marks entries. The sweep's positions and the references its
  // handlers hold stay valid until EraseRemoved runs between sweeps.
  m_inPass = true;
  bool readAny = true;
  for (int sweep = 0; sweep < kMaxSweeps && readAny; ++sweep)
  {
    readAny = false;
    Sweep(readAny);
    EraseRemoved();
  }
  m_inPass = false;
  SendOutgoingInputs();
  SendSyncReport();
}

// Returns false only when the payload does not agree with itself, which is what tells the host not
// to relay it. In a session of another kind the packet is left unapplied but still counts as good,
// so the host passes it on.
bool CZorvaneNetSession::TakeScriptData(SNetPeer& peer)
{
  uint16_t channel = 0;
  uint32_t size = 0;
  if (!Net_CheckScriptData(peer.reader.Payload(), peer.reader.PayloadSize(), channel, size))
  {
    Log_Printf(1, "Script data packet dropped: its sizes do not agree (%i bytes).\n",
               static_cast<int32_t>(peer.reader.PayloadSize()));
    return false;
  }
  if (m_config.sessionKind != 3)
    return true;
  // The entry is made on a channel's first packet. State is kept per peer and channel, since each
  // sender's packets are differences against its own earlier ones.
  SNetScriptReceiveState& state = peer.scriptReceive[channel];
  Net_ApplyScriptData(state, peer.reader.Payload(), peer.reader.PayloadSize());
  if (m_env.scriptData != nullptr)
  {
    m_env.scriptData(m_env.context, channel, state.block.data(), size, std::max(peer.playerIndex, 0));
    // The callback may have asked for kicks, even of this very peer. Within the pass such a peer
    // is only marked as removed, so HostDispatch can still read its packet for the relay
    // afterwards.
    ApplyScriptKicks();
  }
  return true;
}

// Sends a block to one player, or to all peers when playerIndex is -1. The result is the block's
// size even when no word changed or no peer matched, so it means the block was accepted and not
// that bytes were sent. 0 means refused.
uint32_t CZorvaneNetSession::SendScriptData(uint16_t channel, int32_t playerIndex, const uint8_t* data, uint32_t size,
                                            bool force)
{
  if (m_config.sessionKind != 3 || data == nullptr)
    return 0;
  if (!Net_ScriptDataSizeOk(size))
  {
    if (!m_scriptSizeLogged)
      Log_Printf(1, "Script data of %u bytes refused: blocks are 4 to %u bytes, whole words.\n", size,
                 kNetScriptDataMaxBlock);
    m_scriptSizeLogged = true;
    return 0;
  }
  // Unlike the other sends this one comes from a script's thread; the peer lock keeps the list
  // from changing under it.
  std::lock_guard lock(m_peerLock);
  for (auto& peer : m_peers)
  {
    // A client's single connection is the host, addressed as player 0.
    const int32_t index = IsHost() ? peer->playerIndex : 0;
    if (peer->removed || peer->socket == nullptr || (playerIndex != -1 && index != playerIndex))
      continue;
    // The send state belongs to the peer, so each one gets the difference to what it was itself
    // sent. A peer that joined later starts with an empty state and therefore gets the whole
    // block.
    const std::vector<uint8_t> packet = Net_BuildScriptData(peer->scriptSend[channel], channel, data, size, force);
    if (!packet.empty())
      SendTo(peer->socket, packet);
  }
  return size;
}

void CZorvaneNetSession::SendSyncReport()
{
  // Before the host's state is applied the own ring holds the client's own frames (its own boot,
  // or frames run while the image was read), which the host's frames of the same numbers need not
  // match; the ring is zeroed when the state is applied, so the reports wait until then.
  const bool stateComing = !m_hostStateApplied ||
      std::any_of(m_peers.begin(), m_peers.end(), [](const auto& p) { return p->readingImage; }) || ImageHeld();
  SNetSyncHashEntry entry{};
  // TakeReport stands last on purpose: the earlier conditions stop the chain, so no report is
  // taken from the ring's owner at a time when it could not be sent.
  if (m_env.desync != nullptr && m_config.sessionKind == 2 && !IsHost() && !m_peers.empty() && !stateComing &&
      m_env.desync->TakeReport(Now(), entry))
    SendToAll(Net_BuildSyncHash(entry));
}

void CZorvaneNetSession::SendOutgoingInputs()
{
  if (m_env.inputSync == nullptr)
    return;
  std::vector<SNetOutgoingInput> outgoing;
  m_env.inputSync->TakeOutgoing(outgoing);
  for (const SNetOutgoingInput& o : outgoing)
    SendPlayerInput(o.slot, o.frame, o.input);
}

void CZorvaneNetSession::SendPlayerInput(int32_t slot, uint64_t frame, const SMachineInput& input)
{
  // A negative slot would turn into a huge number in the unsigned field: -1 would travel as
  // 4294967295.
  if (slot < 0)
    return;
  SendToAll(Net_BuildPlayerInput(SNetPlayerInput{frame, static_cast<uint32_t>(slot), input}));
}

// Copies what input sync needs in one go under the peer lock, so the mask, slots and flags in the
// view belong to the same moment. Slots beyond the session's own count keep their defaults and so
// do not appear as existing.
void CZorvaneNetSession::FillSyncView(SNetSyncView& view)
{
  std::lock_guard lock(m_peerLock);
  view.stateSync = m_config.sessionKind == 2;
  view.isClient = !IsHost();
  // State sync covers the first kNetSyncSlots slots only; an own index beyond them is shown as -1,
  // the same as having none.
  view.ownSlot = m_ownPlayerIndex < kNetSyncSlots ? m_ownPlayerIndex : -1;
  view.inputDelay = m_config.inputDelay;
  view.playerMask = m_playerMask.load();
  view.maskReceived = IsHost() || m_maskReceived;
  view.hostWaitsForClients = IsHost() && m_waitingForClients;
  view.readingImage = std::any_of(m_peers.begin(), m_peers.end(), [](const auto& p) { return p->readingImage; });
  view.imageWaiting = ImageHeld();
  const uint64_t own = OwnContentId();
  for (int32_t i = 0; i < kNetSyncSlots; ++i)
  {
    SNetSyncSlot& slot = view.slots[i];
    slot = SNetSyncSlot{};
    if (static_cast<size_t>(i) < m_slots.size())
    {
      const SNetPlayerSlot& record = m_slots[static_cast<size_t>(i)];
      slot.exists = true;
      slot.inUse = (record.flags & kNetSlotInUse) != 0;
      slot.remap = static_cast<int32_t>(record.remap);
      slot.contentMatch = record.contentId == own;
    }
    // The own slot always runs this content.
    if (i == m_ownPlayerIndex)
      slot.contentMatch = true;
  }
}

// Takes at most one result from each peer, so a busy peer cannot hold back the others. readAny is
// set by a packet, an image start or an error, but not by idle or partial reads, and that is what
// ends the loop in NetworkPass.
void CZorvaneNetSession::Sweep(bool& readAny)
{
  // Peers appended during the sweep wait for the next one; removed ones stay until its end.
  const size_t count = m_peers.size();
  for (size_t i = 0; i < count; ++i)
  {
    // The list owns its peers through pointers, so this reference outlives a reallocation of the
    // list.
    SNetPeer& peer = *m_peers[i];
    if (peer.removed || peer.socket == nullptr)
      continue;
    // Noted by UpdateConnections after the previous pass, so a lost connection is cleaned up one
    // pass later.
    if (peer.dropped)
    {
      Disconnect(i, 0);
      continue;
    }
    // Bytes already in the reader are read even without new data (and a packet under way keeps
    // its time limit).
    if (!peer.hasData && !peer.reader.HasPending())
      continue;
    SReceiveContext context{m_net, peer.socket, m_config.steamMode ? &m_env : nullptr};
    // A client takes the host's state image; its header adds 88 bytes to the machine's state.
    if (!IsHost())
      peer.reader.SetImageLimit(m_env.maxStateSize != nullptr ? m_env.maxStateSize(m_env.context) + 88 : 0);
    const ENetReadResult result = peer.reader.Read(ReceiveFromSocket, &context, Now());
    if (result == ENetReadResult::Idle || result == ENetReadResult::Partial)
      continue;
    readAny = true;
    if (result == ENetReadResult::Packet)
    {
      Dispatch(i);
      continue;
    }
    // On the host an image start or an oversized image matches neither of these branches and falls
    // through to the disconnect below, since a state image travels only from host to client.
    if (result == ENetReadResult::ImageStart && !IsHost())
    {
      peer.readingImage = true;
      peer.imageStartedAt = Now();
      Notify(Fmt_StringW(u"%ls %i %ls", Text(u"STR_NET_BULK_RECV").c_str(), static_cast<int32_t>(peer.reader.ImageSize()),
                         Text(u"STR_NET_BYTES_SUFFIX").c_str()));
      continue;
    }
    if (result == ENetReadResult::ImageTooBig && !IsHost())
    {
      StateImageTooBig(i);
      continue;
    }
    if (peer.readingImage)
    {
      // Nothing is acknowledged: the host's network is gone or stalled.
      peer.readingImage = false;
      Notify(Fmt_StringW(u"%ls", Text(u"STR_NET_INVALID").c_str()));
    }
    // For a peer that has not joined yet the host ends the connection without this log line.
    if (!(IsHost() && !peer.joined))
      Log_Printf(2, "Incomplete packet, or bad header. (%i, %i / %i, %02X)\n", peer.reader.Type(),
                 static_cast<int32_t>(peer.reader.Have()), static_cast<int32_t>(peer.reader.Want()), peer.reader.Magic());
    Disconnect(i, 0);
  }
}

void CZorvaneNetSession::EraseRemoved()
{
  std::erase_if(m_peers, [](const auto& p) { return p->removed; });
}

// Frees the peer's slot, closes its socket and tells the remaining peers. A repeated call for an
// entry already marked returns early, so the socket is not closed twice. Outside a pass the entry
// is erased in here, and references to the peer or positions after it are invalid once this
// returns.
void CZorvaneNetSession::RemovePeer(size_t index)
{
  std::lock_guard lock(m_peerLock);
  if (index >= m_peers.size() || m_peers[index]->removed)
    return;
  SNetPeer& peer = *m_peers[index];
  // Slot 0 is left alone because it is the host's own. The slot must be free before the mask and
  // table go out below, or they would still show the player who left.
  if (peer.playerIndex > 0 && peer.playerIndex < m_slotCount && IsHost())
  {
    m_slotOwner[static_cast<size_t>(peer.playerIndex)] = -1;
    m_slots[static_cast<size_t>(peer.playerIndex)] = SNetPlayerSlot{};
  }
  if (peer.socket != nullptr)
    m_net->NetworkPlugin_CloseSocket(peer.socket);
  peer.socket = nullptr;
  peer.removed = true;
  // Reports are compared under the peer's position in the list, and positions shift when an entry
  // goes, so records kept from before could be matched with another peer.
  if (m_env.desync != nullptr)
    m_env.desync->ClearRecords();
  // Inside a pass the sweep still walks the list: the entry goes at the sweep's end.
  if (!m_inPass)
    EraseRemoved();
  if (IsHost())
  {
    SendPlayerMask();
    SendPlayerTable();
  }
  // True both for a list of nothing but marked entries, as inside a pass, and for an empty one, as
  // after the erase above.
  if (std::all_of(m_peers.begin(), m_peers.end(), [](const auto& p) { return p->removed; }))
  {
    // The last peer left: nothing is waited for any more.
    ResetSyncState();
    m_waitingForClients = false;
    RequestResume(false);
  }
}

// Ends one connection with its messages. The leaving text is sent first, while the peer can still
// be named. On a client losing the host ends the session: netplay is asked to stop, and the reason
// is kept for UpdateConnections, which shows the message. Reason 2 picks the text for differing
// session kinds, other values the one for a dropped host.
void CZorvaneNetSession::Disconnect(size_t index, int32_t reason)
{
  SNetPeer& peer = *m_peers[index];
  if (peer.joined && IsHost())
    SendHostText(PeerName(peer) + u" " + Text(u"STR_NET_HASLEFT"));
  Notify(Fmt_StringW(u"%ls %i", Text(u"STR_NET_CONNLOST").c_str(), static_cast<int32_t>(index)));
  if (!IsHost())
  {
    sNetModeRequested.store(0);
    m_disconnectPending = true;
    m_disconnectReason = reason;
  }
  RemovePeer(index);
}

void CZorvaneNetSession::Dispatch(size_t index)
{
  SNetPeer& peer = *m_peers[index];
  const uint8_t type = peer.reader.Type();
  // A packet of the wrong size is dropped without ending the connection. The handlers below
  // therefore see only sizes that Net_PayloadSizeOk accepted for the type.
  if (!Net_PayloadSizeOk(type, peer.reader.PayloadSize()))
  {
    Log_Printf(1, "Unexpected packet size: %i, %i\n", type, static_cast<int32_t>(peer.reader.PayloadSize()));
    return;
  }
  if (IsHost())
    HostDispatch(index);
  else
    ClientDispatch(index);
}

// Handles one packet from a client. In the switch a case that ends in return is finished, while
// one that breaks with relay set has its packet passed on unchanged, header included, to the other
// peers but not back to its sender.
void CZorvaneNetSession::HostDispatch(size_t index)
{
  SNetPeer& peer = *m_peers[index];
  const uint8_t type = peer.reader.Type();
  if (!peer.joined)
  {
    // Before its join a peer may only join; anything else ends its connection.
    if (type == kNetPkt_Join)
      HandleJoin(index, false);
    else if (type == kNetPkt_SteamRelay && m_config.steamMode)
      PassSteamRelay(peer);
    else
      Disconnect(index, 0);
    return;
  }
  bool relay = false;
  switch (type)
  {
  case kNetPkt_LinkBytes: relay = true; break;
  case kNetPkt_ScriptData:
    if (!TakeScriptData(peer))
      return;
    relay = true;
    break;
  case kNetPkt_Join: HandleJoin(index, true); return;
  case kNetPkt_PlayerInput:
  {
    SNetPlayerInput input;
    Net_ParsePlayerInput(peer.reader.Payload(), peer.reader.PayloadSize(), input);
    // A client may send inputs for its own slot only. Widening to 64 bits keeps the signs apart:
    // slot 4294967295 does not compare equal to an index of -1.
    if (static_cast<int64_t>(input.slot) != peer.playerIndex)
    {
      Log_Printf(1, "Input for slot %u from the peer of slot %i dropped.\n", input.slot, peer.playerIndex);
      return;
    }
    if (m_env.inputSync != nullptr)
      m_env.inputSync->PushRemoteInput(input);
    relay = true;
    break;
  }
  case kNetPkt_SyncHash:
  {
    // A client the host's state was sent to reports frames from before that state until it
    // acknowledges it (the stream is in order), so those reports are not compared.
    SNetSyncHashEntry entry{};
    if (m_env.desync != nullptr && m_config.sessionKind == 2 && !peer.waitingForLoad &&
        Net_ParseSyncHash(peer.reader.Payload(), peer.reader.PayloadSize(), entry))
      m_env.desync->CompareReport(static_cast<uint32_t>(index), entry);
    return;
  }
  case kNetPkt_Chat: HandleChat(index); return;
  case kNetPkt_SteamRelay: PassSteamRelay(peer); return;
  case kNetPkt_StateReceived:
    // Only a peer the host waits for may confirm a state load.
    if (!peer.waitingForLoad)
      Log_Printf(1, "Packet type %i not accepted from a client.\n", type);
    // Once no joined peer has this flag left, UpdateConnections releases the waiting clients.
    peer.waitingForLoad = false;
    return;
  default:
    // Known types have numbers up to kNetPkt_StateImage, so a type added after it would be logged
    // as unexpected until this bound moves.
    if (type <= kNetPkt_StateImage)
      Log_Printf(1, "Packet type %i not accepted from a client.\n", type);
    else
      Log_Printf(2, "Unexpected packet type: %i\n", type);
    return;
  }
  if (relay)
    SendToAll(std::vector<uint8_t>(peer.reader.Data(), peer.reader.Data() + peer.reader.Size()), &peer);
}

void CZorvaneNetSession::ClientDispatch(size_t index)
{
  SNetPeer& peer = *m_peers[index];
  const uint8_t* payload = peer.reader.Payload();
  const size_t length = peer.reader.PayloadSize();
  switch (peer.reader.Type())
  {
  case kNetPkt_HostInfo: HandleHostInfo(index); return;
  case kNetPkt_HostLoad:
  {
    SNetHostLoad load;
    if (!Net_ParseHostLoad(payload, length, load))
      return;
    // Names from the host are file names only.
    for (std::string* name : {&load.cartName, &load.discName})
      std::replace_if(name->begin(), name->end(), [](char c) { return c == '\\' || c == '/'; }, '_');
    m_hostLoad = std::move(load);
    // Loading cannot happen here, where the peer lock is held. The flag leaves it to
    // UpdateConnections, and it stays clear when the host named neither a cart nor a disc.
    m_hostLoadPending = !m_hostLoad.cartName.empty() || !m_hostLoad.discName.empty();
    CheckHostScripts(index, m_hostLoad);
    return;
  }
  case kNetPkt_PlayerMask:
  {
    uint32_t mask = 0;
    Net_ParsePlayerMask(payload, length, mask);
    m_playerMask.store(mask);
    m_maskReceived = true;
    return;
  }
  case kNetPkt_PlayerTable:
  {
    std::vector<SNetPlayerSlot> slots;
    if (Net_ParsePlayerTable(payload, length, static_cast<uint32_t>(m_slotCount), slots))
      std::copy(slots.begin(), slots.end(), m_slots.begin());
    return;
  }
  case kNetPkt_Text: HandleText(index); return;
  case kNetPkt_PlayerInput:
  {
    SNetPlayerInput input;
    Net_ParsePlayerInput(peer.reader.Payload(), peer.reader.PayloadSize(), input);
    if (m_env.inputSync != nullptr && static_cast<int64_t>(input.slot) != m_ownPlayerIndex)
      m_env.inputSync->PushRemoteInput(input);
    return;
  }
  case kNetPkt_SyncGeneration:
  {
    uint64_t generation = 0;
    Net_ParseSyncGeneration(peer.reader.Payload(), peer.reader.PayloadSize(), generation);
    if (m_env.inputSync != nullptr)
      m_env.inputSync->SetSyncGeneration(generation);
    return;
  }
  case kNetPkt_MachineData: TakeMachineData(index); return;
  case kNetPkt_LinkBytes:
  case kNetPkt_Join:
  case kNetPkt_SyncHash:
  case kNetPkt_Chat:
  case kNetPkt_StateBegin: HandleStateBegin(peer); return;
  case kNetPkt_StateImage: HandleStateImage(index); return;
  case kNetPkt_Resume:
    m_receiptTime = Now();
    m_waitForHost = false;
    return;
  case kNetPkt_StateReceived:
  case kNetPkt_HostBehind:
  case kNetPkt_HostCaughtUp: return;
  case kNetPkt_ScriptData: TakeScriptData(peer); return;
  case kNetPkt_SteamRelay: PassSteamRelay(peer); return;
  default: Log_Printf(2, "Unexpected packet type: %i\n", peer.reader.Type()); return;
  }
}

// The client learns its slot, the input delay and the session kind from this. The notice about the
// host's content is not posted here; m_loadRequest has UpdateConnections do it before its next
// pass.
void CZorvaneNetSession::HandleHostInfo(size_t index)
{
  SNetPeer& peer = *m_peers[index];
  SNetHostInfo info;
  Net_ParseHostInfo(peer.reader.Payload(), peer.reader.PayloadSize(), info);
  // Slot 0 is the host's, so a client can never be given it.
  if (info.slot == 0 || info.slot >= static_cast<uint32_t>(kNetMaxSlots))
  {
    Log_Printf(1, "Host information names player slot %u.\n", info.slot);
    Disconnect(index, 0);
    return;
  }
  m_hostInfo = info;
  m_hostInfoReceived = true;
  m_loadRequest = true;
  m_ownPlayerIndex = static_cast<int32_t>(info.slot);
  // Limited while still unsigned: 4294967295 becomes 100, whereas casting first would give -1. The
  // bound of 100 is the constructor's.
  m_config.inputDelay = static_cast<int32_t>(std::min<uint32_t>(info.inputDelay, 100));
  if (m_env.inputSync != nullptr)
    m_env.inputSync->SetSyncGeneration(info.syncGeneration);
  if (static_cast<int32_t>(info.sessionKind) != m_config.sessionKind)
  {
    Notify(Text(u"STR_NET_BADNETDEV"));
    Disconnect(index, 2);
  }
}

// Admits a peer or takes a joined client's new record, which AnnounceContent sends when its
// content changes. Both go through the same lockout and password tests, so a repeated join can
// also end the connection.
void CZorvaneNetSession::HandleJoin(size_t index, bool repeated)
{
  SNetPeer& peer = *m_peers[index];
  SNetJoinRecord join;
  Net_ParseJoin(peer.reader.Payload(), peer.reader.PayloadSize(), join);
  // The field may arrive without a terminator, so the length is limited to its 32 units.
  std::u16string name(join.name, Utf_Length16(join.name, 32));
  Net_NeutraliseText(name, false);
  // Zeroed before the cleaned name is copied back, so nothing of a longer original stays behind
  // it, and the limit of 31 leaves a terminator.
  std::fill(std::begin(join.name), std::end(join.name), u'\0');
  std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(name.size(), 31)), join.name);

  const std::string peerName = SocketPeerName(m_net, peer.socket);
  const double now = Now();
  // The lockout comes first, so a locked-out name is refused even with the right password, and its
  // attempt is not counted again.
  bool accepted = !NetBans_IsLockedOut(peerName, now);
  if (accepted && !m_config.password.empty())
  {
    accepted = Net_DigestsEqual(Net_PasswordDigest(m_config.password), join.passwordDigest);
    if (!accepted)
      NetBans_NoteBadPassword(peerName, now);
  }
  if (!accepted)
  {
    // Cleared so that Disconnect does not announce the departure of a player who was refused.
    peer.joined = false;
    SendHostText(Text(u"STR_NET_BADPASS"), peer.socket);
    // The socket is pumped between sending the refusal and closing it, so the text has a chance to
    // leave.
    m_net->NetworkPlugin_Pump(peer.socket);
    Disconnect(index, 0);
    return;
  }
  peer.join = join;
  peer.joined = true;
  // PeerName reads the stored record, so that has to be in place before the greeting. A repeated
  // join is not announced as a new arrival.
  if (!repeated)
    SendHostText(PeerName(peer) + u" " + Text(u"STR_NET_HASJOINED"));
  OnPeerJoined(peer);
  if (repeated)
  {
    // Other clients see the new record, never the digest.
    join.passwordDigest = 0;
    SendToAll(Net_BuildJoin(join), &peer);
  }
}

// Fills the slot record that AcceptConnections left blank and sends the table, so the others learn
// which content the player runs. It also runs for repeated joins, which is how a client that has
// changed to the host's content comes to get the state.
void CZorvaneNetSession::OnPeerJoined(SNetPeer& peer)
{
  if (peer.playerIndex > 0 && peer.playerIndex < m_slotCount)
  {
    SNetPlayerSlot& slot = m_slots[static_cast<size_t>(peer.playerIndex)];
    slot.remap = peer.join.remap;
    slot.contentId = peer.join.contentId;
    slot.flags |= kNetSlotInUse;
    SendPlayerTable();
  }
  // A client running the same content gets the host's state.
  if (m_config.sessionKind == 2 && peer.join.contentId == OwnContentId())
    m_uploadRequest = true;
}

void CZorvaneNetSession::LoadHostContent()
{
  // Cleared before anything can fail, so an unsuccessful load is not tried again on each update.
  // The next load packet from the host sets it again.
  m_hostLoadPending = false;
  if (ContentRunning() && m_hostInfo.contentId == OwnContentId())
    return;
  if (m_env.loadHostContent == nullptr)
    return;
  std::u16string shown;
  const bool loaded = m_env.loadHostContent(m_env.context, m_hostLoad.cartName, m_hostLoad.discName, shown);
  if (!shown.empty())
    Notify(Fmt_StringW(u"%ls ***(color=[1.0,1.0,0.0])*%ls***(color=default)*",
                       Text(loaded ? u"STR_NET_LOADOK" : u"STR_NET_LOADFAIL").c_str(), shown.c_str()));
}

void CZorvaneNetSession::Update()
{
  UpdateConnections();
  OfferHostScriptsStep();
  // State transfer, with no netplay lock held: capturing and applying take the machine lock.
  UploadStep();
  ApplyStep();
  PauseStep();
  TransferAudioStep();
}

// Runs once per update: load the host's content if asked, do the network pass, accept a newcomer,
// then pump each socket and note its condition for the next pass. A disconnect found along the way
// is shown last, after the peer has been removed.
void CZorvaneNetSession::UpdateConnections()
{
  // Content is loaded with no netplay lock held: loading takes the machine lock, which ranks first.
  bool load = false;
  {
    std::lock_guard lock(m_peerLock);
    load = !IsHost() && m_hostInfoReceived && m_hostLoadPending;
  }
  if (load)
    LoadHostContent();
  std::lock_guard lock(m_peerLock);
  if (m_loadRequest)
  {
    Notify(Fmt_StringW(u"%ls ***(color=[1.0,1.0,0.0])*%016llX***(color=default)*", Text(u"STR_NET_HOSTLOAD").c_str(),
                       static_cast<unsigned long long>(m_hostInfo.contentId)));
    if (ContentRunning() && OwnContentId() != m_hostInfo.contentId)
      Notify(Fmt_StringW(u"%ls\n%ls ***(color=[1.0,1.0,0.0])*%016llX***(color=default)*\n%ls "
                         u"***(color=[1.0,1.0,0.0])*%016llX***(color=default)*",
                         Text(u"STR_NET_HOSTNOMATCH0").c_str(), Text(u"STR_NET_HOSTNOMATCH1").c_str(),
                         static_cast<unsigned long long>(m_hostInfo.contentId), Text(u"STR_NET_HOSTNOMATCH2").c_str(),
                         static_cast<unsigned long long>(OwnContentId())));
    m_loadRequest = false;
  }
  NetworkPass();
  UpdateBacklog();
  if (IsHost())
    AcceptConnections();
  const double now = Now();
  // Walks backwards because a disconnect here is outside a pass and erases the entry at once; the
  // positions still to be visited do not move.
  for (size_t i = m_peers.size(); i-- > 0;)
  {
    SNetPeer& peer = *m_peers[i];
    if (peer.socket == nullptr)
      continue;
    // A peer connected at 5000 ms that has not joined is dropped at the first update from 25000 ms
    // on. A client does not apply this limit to its host.
    if (IsHost() && !peer.joined && now - peer.connectedAt >= kJoinTimeoutMs)
    {
      Log_Printf(1, "Peer %i did not join in time.\n", static_cast<int32_t>(i));
      Disconnect(i, 0);
      continue;
    }
    peer.dropped = !m_net->NetworkPlugin_IsConnected(peer.socket);
    peer.hasData = m_net->NetworkPlugin_Pump(peer.socket);
  }
  // Also true when no joined peer is left, so the host does not go on waiting for clients that
  // have gone.
  if (IsHost() && m_waitingForClients &&
      std::none_of(m_peers.begin(), m_peers.end(),
                   [](const auto& p) { return p->joined && !p->removed && p->waitingForLoad; }))
    ReleaseClients();
  if (m_disconnectPending)
  {
    m_disconnectPending = false;
    if (m_env.showDisconnect)
      m_env.showDisconnect(m_env.context,
                           Text(m_disconnectReason == 2 ? u"STR_NET_BADNETDEV" : u"STR_NET_SVDROPPED").c_str());
  }
}

// Passes a changed answer on only after it has held for kNetBacklogSettleMs. The first differing
// pass stores the time; a pass that agrees with the old flag again drops it, so the wait starts
// from the beginning. If a change is seen at 100 ms, the flag follows at 100 plus the settling
// time at the earliest. Clients keep the flag for themselves, while the host also tells its peers.
void CZorvaneNetSession::UpdateBacklog()
{
  bool behind = false;
  for (const auto& peer : m_peers)
    if (peer->socket != nullptr && m_net->NetworkPlugin_IsSendBehind(peer->socket))
      behind = true;
  // A reliable datagram transport reports every send behind until its acknowledgement returns,
  // so with traffic flowing the answer flips from pass to pass. Only an answer that holds for a
  // while changes the flag, is logged and is told to the peers.
  if (behind == m_peerBehind)
  {
    m_backlogChanging = false;
    return;
  }
  const double now = Now();
  if (!m_backlogChanging)
  {
    m_backlogChanging = true;
    m_backlogChangeSince = now;
  }
  if (now - m_backlogChangeSince < kNetBacklogSettleMs)
    return;
  m_backlogChanging = false;
  m_peerBehind = behind;
  if (!IsHost())
    return;
  if (behind)
    Log_Printf(1, "Peer socket behind.\n");
  else
    Log_Printf(0, "Peer socket caught up.\n");
  SendToAll(Net_BuildEmpty(behind ? kNetPkt_HostBehind : kNetPkt_HostCaughtUp));
}

// Takes at most one new connection per update. The limits and bans are tested before a slot is
// given out, and each refusal closes the socket, which nothing else would own by then.
void CZorvaneNetSession::AcceptConnections()
{
  ZorvSocketHandle socket = m_net->NetworkPlugin_Accept(m_listening);
  if (socket == nullptr)
    return;
  const std::string peerName = SocketPeerName(m_net, socket);
  if (PeerCount() >= static_cast<size_t>(m_maxPeers))
  {
    Log_Printf(1, "Exceeded max connections, rejecting new connection: %i\n", m_maxPeers);
    m_net->NetworkPlugin_CloseSocket(socket);
    return;
  }
  if (NetBans_IsBanned(peerName))
  {
    Log_Printf(0, "Rejected attempt to join from banned user.\n");
    m_net->NetworkPlugin_CloseSocket(socket);
    return;
  }
  if (NetBans_IsLockedOut(peerName, Now()))
  {
    Log_Printf(0, "Rejected attempt to join after repeated wrong passwords.\n");
    m_net->NetworkPlugin_CloseSocket(socket);
    return;
  }
  Notify(Fmt_StringW(u"%ls %i", Text(u"STR_NET_CONNGET").c_str(), static_cast<int32_t>(PeerCount())));
  // State sync keeps per-slot queues and mask bits for the first 16 slots only.
  const int32_t usable = m_config.sessionKind == 2 ? std::min(m_slotCount, kNetSyncSlots) : m_slotCount;
  int32_t slot = -1;
  // Finds the lowest free slot from 1 up: with 1 and 3 taken the newcomer gets 2.
  for (int32_t i = 1; i < usable && slot < 0; ++i)
    if (m_slotOwner[static_cast<size_t>(i)] < 0)
      slot = i;
  if (slot < 0)
  {
    Log_Printf(2, "No free client indices.\n");
    m_net->NetworkPlugin_CloseSocket(socket);
    return;
  }
  // The position stored here goes stale when earlier peers leave. The tests on this list look at
  // the sign alone, so treat it as taken or free and not as an index.
  m_slotOwner[static_cast<size_t>(slot)] = static_cast<int32_t>(m_peers.size());
  m_slots[static_cast<size_t>(slot)] = SNetPlayerSlot{};
  auto peer = std::make_unique<SNetPeer>();
  peer->playerIndex = slot;
  peer->socket = socket;
  peer->connectedAt = Now();
  // The peer has to be in the list before the mask and table are sent, because those go to the
  // listed peers and the newcomer needs them too.
  m_peers.push_back(std::move(peer));
  SendHostInfo(socket, slot);
  SendHostLoad(socket);
  SendMachineData(socket);
  SendPlayerMask();
  SendPlayerTable();
}

void CZorvaneNetSession::PassSteamRelay(SNetPeer& peer)
{
  if (m_config.steamMode && m_env.steamMessage != nullptr)
    m_env.steamMessage(m_env.context, peer.socket, peer.reader.Payload(), static_cast<uint32_t>(peer.reader.PayloadSize()));
}

bool CZorvaneNetSession::SendSteamRelay(ZorvSocketHandle socket, const void* data, uint32_t length)
{
  if (!m_config.steamMode || socket == nullptr || m_net == nullptr)
    return false;
  const std::vector<uint8_t> packet = Net_BuildSteamRelay(data, length);
  if (packet.empty())
    return false;
  std::lock_guard lock(m_peerLock);
  SendTo(socket, packet);
  return true;
}

void CZorvaneNetSession::SendTo(ZorvSocketHandle socket, const std::vector<uint8_t>& packet)
{
  if (socket != nullptr && !packet.empty())
    m_net->NetworkPlugin_Send(socket, packet.data(), static_cast<uint32_t>(packet.size()));
}

// With no exception given it reaches all live peers. Marked entries are skipped, as they may stay
// in the list until the sweep ends.
void CZorvaneNetSession::SendToAll(const std::vector<uint8_t>& packet, const SNetPeer* except)
{
  std::lock_guard lock(m_peerLock);
  for (const auto& peer : m_peers)
    if (peer.get() != except && !peer->removed && peer->socket != nullptr)
      SendTo(peer->socket, packet);
}

void CZorvaneNetSession::SendMachineData(ZorvSocketHandle socket)
{
  std::vector<uint8_t> snapshot;
  if (m_env.makeSnapshot != nullptr && m_env.makeSnapshot(m_env.context, snapshot) && !snapshot.empty())
    SendTo(socket, Net_BuildMachineData(snapshot.data(), snapshot.size()));
}

void CZorvaneNetSession::TakeMachineData(size_t index)
{
  SNetPeer& peer = *m_peers[index];
  const size_t size = peer.reader.PayloadSize();
  if (size == 0 || m_env.applySnapshot == nullptr)
    return;
  // Only a snapshot of exactly the machine's size reaches the machine.
  const size_t expected = m_env.snapshotSize != nullptr ? m_env.snapshotSize(m_env.context) : 0;
  // Without a size callback expected is 0, and size is not 0 at this point, so the snapshot is
  // refused and the client disconnects.
  if (size != expected || !m_env.applySnapshot(m_env.context, peer.reader.Payload(), size))
  {
    Log_Printf(1, "Per-machine host data rejected.\n");
    Disconnect(index, 0);
  }
}

void CZorvaneNetSession::SendHostInfo(ZorvSocketHandle socket, int32_t slot)
{
  SNetHostInfo info{};
  info.contentId = ContentRunning() ? OwnContentId() : 0;
  info.slot = static_cast<uint32_t>(slot);
  info.sessionKind = static_cast<uint32_t>(m_config.sessionKind);
  info.inputDelay = static_cast<uint32_t>(m_config.inputDelay);
  info.flags = m_config.rollback ? kNetHostInfoRollback : 0;
  SendTo(socket, Net_BuildHostInfo(info));
}

void CZorvaneNetSession::SendHostLoad(ZorvSocketHandle socket)
{
  // Without a script VM the host names no scripts and its scripts hash is 0.
  SNetHostLoad load;
  if (m_env.contentNames != nullptr && ContentRunning())
    m_env.contentNames(m_env.context, load.cartName, load.discName);
  std::vector<std::u16string> loaded, failed;
  Net_RecordModuleNames(Scripts(), loaded, failed);
  // Names that would not fit the packet are left out; the count still says how many there are.
  size_t bytes = 0;
  for (const std::u16string& name : loaded)
  {
    std::string utf8 = Utf_ToUtf8(name);
    // Each name counts one byte more than its text. The loop stops at the first name that does not
    // fit, so shorter ones after it are left out as well and the list stays an unbroken start of
    // the loaded modules.
    if (bytes + utf8.size() + 1 >= kNetMaxHostInfoPathSize)
      break;
    bytes += utf8.size() + 1;
    load.scriptNames.push_back(std::move(utf8));
  }
  load.scriptCount = static_cast<uint32_t>(loaded.size());
  load.scriptsHash = Net_RecordScriptsHash(Scripts());
  SendTo(socket, Net_BuildHostLoad(load));
}

void CZorvaneNetSession::SendJoin(ZorvSocketHandle socket)
{
  SNetJoinRecord join{};
  // The record starts zeroed and at most 31 units are copied, so the name ends in a terminator.
  std::copy(m_config.name.begin(), m_config.name.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(m_config.name.size(), 31)),
            join.name);
  join.red = ColourByte(m_config.red);
  join.green = ColourByte(m_config.green);
  join.blue = ColourByte(m_config.blue);
  join.alpha = 255;
  join.contentId = ContentRunning() ? OwnContentId() : 0;
  join.passwordDigest = Net_PasswordDigest(m_config.password);
  // Clamped while signed, so a negative setting becomes 0 and not a huge unsigned number.
  join.remap = static_cast<uint32_t>(std::clamp(m_config.remap, 0, 16));
  SendTo(socket, Net_BuildJoin(join));
}

// Works the mask out afresh from the slot owners. Bit 0 is the host; with slots 1 and 3 taken it
// is 1 + 2 + 8 = 11. Slots from 32 up have no bit, and PlayerContentId does not consult the mask
// for them.
void CZorvaneNetSession::SendPlayerMask()
{
  if (!IsHost())
    return;
  uint32_t mask = 1;
  for (int32_t i = 1; i < m_slotCount && i < 32; ++i)
    if (m_slotOwner[static_cast<size_t>(i)] >= 0)
      mask |= 1u << i;
  m_playerMask.store(mask);
  m_maskReceived = true;
  SendToAll(Net_BuildPlayerMask(mask));
}

void CZorvaneNetSession::SendPlayerTable()
{
  if (!IsHost() || (m_config.sessionKind != 2 && m_config.sessionKind != 3))
    return;
  // The host's own record names the content it runs now: a client whose content matches then
  // waits for and uses the host's inputs instead of treating the host as a foreign slot.
  m_slots[0].contentId = ContentRunning() ? OwnContentId() : 0;
  // The table stops at the highest taken slot, but gaps below it are sent: with owners in 0 and 3
  // it has 4 records, those of 1 and 2 marked as not in use.
  int32_t highest = 0;
  for (int32_t i = 0; i < m_slotCount; ++i)
    if (m_slotOwner[static_cast<size_t>(i)] >= 0)
      highest = i;
  std::vector<SNetPlayerSlot> slots(m_slots.begin(), m_slots.begin() + highest + 1);
  for (int32_t i = 0; i <= highest; ++i)
  {
    // Set in the copy only. A peer that was accepted but has not joined is thus in use for the
    // clients, while the host's own record waits for OnPeerJoined.
    if (m_slotOwner[static_cast<size_t>(i)] >= 0)
      slots[static_cast<size_t>(i)].flags |= kNetSlotInUse;
    else
      slots[static_cast<size_t>(i)].flags &= ~kNetSlotInUse;
  }
  SendToAll(Net_BuildPlayerTable(slots.data(), static_cast<uint32_t>(slots.size())));
}

// Tells the other side that the content running here has changed. A client repeats its join, which
// makes the host renew its slot record. The host names the content, then sends each peer its
// information, load names and machine data again, followed by the table. Before the session has
// started, or after it failed, there is nobody to tell.
void CZorvaneNetSession::AnnounceContent()
{
  std::lock_guard lock(m_peerLock);
  if (m_failed || !m_started)
    return;
  if (!IsHost())
  {
    for (const auto& peer : m_peers)
      if (peer->socket != nullptr)
        SendJoin(peer->socket);
    return;
  }
  std::string cart, disc;
  if (m_env.contentNames != nullptr && ContentRunning())
    m_env.contentNames(m_env.context, cart, disc);
  if (!cart.empty() || !disc.empty())
    SendHostText(Fmt_StringW(u"%ls ***(color=[1.0,1.0,0.0])*%ls***(color=default)*", Text(u"STR_NET_HOSTLOAD_NAME").c_str(),
                             Utf_ToUtf16(cart.empty() ? disc : cart).c_str()));
  for (const auto& peer : m_peers)
    if (peer->socket != nullptr && !peer->removed)
    {
      SendHostInfo(peer->socket, peer->playerIndex);
      SendHostLoad(peer->socket);
      SendMachineData(peer->socket);
    }
  SendPlayerTable();
  // Clients that already run the new content get the host's state.
  const uint64_t own = OwnContentId();
  // Goes by the content id in each peer's latest join. A client that switches later is caught by
  // OnPeerJoined, when its repeated join arrives.
  if (m_config.sessionKind == 2 && std::any_of(m_peers.begin(), m_peers.end(), [own](const auto& p) {
        return p->joined && !p->removed && p->join.contentId == own;
      }))
    m_uploadRequest = true;
}

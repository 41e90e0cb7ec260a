// State transfer: a host sends its save-state image to every joined client and holds its runner
// until they have it; a client receives the image across network passes, checks its header and
// applies it once the host releases everyone. A new sync generation then discards the inputs and
// ring entries from before the load.
#include "host/netplay/net_session.h"

#include "base/format.h"
#include "base/log.h"

#include <cstring>

namespace {
constexpr uint32_t kStateSyncUploadDelayMs = 300;
constexpr size_t kImageHeaderBytes = 88;
// A transfer longer than this would stutter the sound, so the output stops until it is over.
constexpr double kTransferQuietAfterMs = 200.0;

bool SendAll(const SZorvanePluginRecord* net, ZorvSocketHandle socket, const uint8_t* data, size_t size)
{
  return net->NetworkPlugin_Send(socket, data, static_cast<uint32_t>(size)) == size;
}
} // namespace

void CZorvaneNetSession::SendSyncGeneration(ZorvSocketHandle socket)
{
  const uint64_t generation = m_env.inputSync != nullptr ? m_env.inputSync->SyncGeneration() : 0;
  SendTo(socket, Net_BuildSyncGeneration(generation));
}

bool CZorvaneNetSession::SendStateToPeers(const uint8_t* image, size_t size)
{
  std::lock_guard lock(m_peerLock);
  if (!IsHost() || m_config.sessionKind == 3 || image == nullptr || size == 0 || size > UINT32_MAX)
    return false;
  bool anyJoined = false;
  for (const auto& peer : m_peers)
    anyJoined = anyJoined || (peer->joined && !peer->removed && peer->socket != nullptr);
  if (!anyJoined)
    return false;
  Notify(Fmt_StringW(u"%ls %i %ls", Text(u"STR_NET_BULK_SEND").c_str(), static_cast<int32_t>(size),
                     Text(u"STR_NET_BYTES_SUFFIX").c_str()));
  const uint32_t base = m_config.sessionKind == 2 ? kStateSyncUploadDelayMs : m_config.uploadDelayMs;
  const bool wait = base != 0;
  m_waitingForClients = wait;
  if (m_env.setPaused != nullptr)
    m_env.setPaused(m_env.context, true);
  const std::vector<uint8_t> header = Net_BuildStateImageHeader(static_cast<uint32_t>(size));
  uint32_t delay = base;
  for (auto& peer : m_peers)
  {
    if (!peer->joined || peer->removed || peer->socket == nullptr)
      continue;
    // The k-th client applies k delays after its release, so they do not all load at once.
    const std::vector<uint8_t> begin = Net_BuildStateBegin(delay);
    delay += base;
    if (!SendAll(m_net, peer->socket, begin.data(), begin.size()) ||
        !SendAll(m_net, peer->socket, header.data(), header.size()))
    {
      Log_Printf(1, "State upload error.\n");
      continue;
    }
    // Announced: the host waits for this client's answer even if the image's bytes fail.
    peer->waitingForLoad = wait;
    for (size_t at = 0; at < size; at += kNetImageChunkBytes)
    {
      const size_t n = std::min(kNetImageChunkBytes, size - at);
      if (m_net->NetworkPlugin_Send(peer->socket, image + at, static_cast<uint32_t>(n)) == 0)
      {
        Log_Printf(1, "State upload error.\n");
        break;
      }
    }
  }
  Notify(Fmt_StringW(u"%ls", Text(u"STR_NET_BULK_FINISH").c_str()));
  // With no delay the clients do not wait for the host, so nothing would ever release the host:
  // it resumes as soon as the image went.
  if (!wait)
    ReleaseClients();
  return true;
}

void CZorvaneNetSession::ReleaseClients()
{
  if (m_env.inputSync != nullptr)
  {
    m_env.inputSync->ClearInputQueues();
    m_env.inputSync->SetSyncGeneration(m_env.inputSync->SyncGeneration() + 1);
  }
  for (const auto& peer : m_peers)
  {
    if (peer->removed || peer->socket == nullptr)
      continue;
    SendSyncGeneration(peer->socket);
    SendTo(peer->socket, Net_BuildEmpty(kNetPkt_Resume));
  }
  RequestResume(false);
  m_waitingForClients = false;
}

void CZorvaneNetSession::RequestResume(bool pauseWanted)
{
  std::lock_guard lock(m_resumeLock);
  m_pauseWanted = pauseWanted;
  m_resumePending = true;
}

void CZorvaneNetSession::OnStateLoaded()
{
  std::lock_guard lock(m_peerLock);
  if (IsHost() && m_env.inputSync != nullptr)
  {
    m_env.inputSync->SetSyncGeneration(m_env.inputSync->SyncGeneration() + 1);
    for (const auto& peer : m_peers)
      if (!peer->removed && peer->socket != nullptr)
        SendSyncGeneration(peer->socket);
  }
  if (m_env.inputSync != nullptr)
    m_env.inputSync->ResetStallTimes();
}

void CZorvaneNetSession::ResetSyncState()
{
  if (m_env.desync != nullptr)
    m_env.desync->ClearOwnRing();
  std::lock_guard lock(m_peerLock);
  m_peerBehind = false;
  m_backlogChanging = false;
}

int32_t CZorvaneNetSession::TransferPercent()
{
  std::lock_guard lock(m_peerLock);
  for (const auto& peer : m_peers)
    if (peer->readingImage && peer->reader.ImageSize() != 0)
      return static_cast<int32_t>(uint64_t(peer->reader.ImageReceived()) * 100 / peer->reader.ImageSize());
  return -1;
}

bool CZorvaneNetSession::HoldsRunnerForTransfer()
{
  return m_waitingForClients || m_waitForHost || ImageHeld();
}

bool CZorvaneNetSession::ImageHeld()
{
  std::lock_guard lock(m_imageLock);
  return !m_image.empty();
}

void CZorvaneNetSession::HandleStateBegin(SNetPeer& peer)
{
  SNetStateBegin begin{};
  Net_ParseStateBegin(peer.reader.Payload(), peer.reader.PayloadSize(), begin);
  m_applyDelay.store(begin.delayMs);
  m_waitForHost = begin.wait != 0;
  if (m_waitForHost)
    RequestResume(true);
}

void CZorvaneNetSession::StateImageTooBig(size_t index)
{
  SNetPeer& peer = *m_peers[index];
  Notify(Fmt_StringW(u"%ls %i", Text(u"STR_NET_STATETOOBIG").c_str(), static_cast<int32_t>(peer.reader.ImageSize())));
  SendTo(peer.socket, Net_BuildEmpty(kNetPkt_StateReceived));
  Log_Printf(2, "Incomplete packet, or bad header. (%i, %i / %i, %02X)\n", peer.reader.Type(),
             static_cast<int32_t>(peer.reader.Have()), static_cast<int32_t>(peer.reader.Want()), peer.reader.Magic());
  Disconnect(index, 0);
}

void CZorvaneNetSession::HandleStateImage(size_t index)
{
  SNetPeer& peer = *m_peers[index];
  peer.readingImage = false;
  Notify(Fmt_StringW(u"%ls", Text(u"STR_NET_BULK_FINISH").c_str()));
  SendTo(peer.socket, Net_BuildEmpty(kNetPkt_StateReceived));
  std::vector<uint8_t>& image = peer.reader.Image();
  uint64_t gameId = 0;
  const uint64_t own = OwnContentId();
  const ENetImageCheck check = Net_CheckStateImage(image.data(), image.size(), own, gameId);
  if (check == ENetImageCheck::Accepted)
  {
    std::lock_guard lock(m_imageLock);
    m_image = std::move(image);
    m_receiptTime = Now();
    return;
  }
  if (check == ENetImageCheck::OtherContent)
    Notify(Fmt_StringW(u"%ls ***(color=[1.0,1.0,0.0])*%016llX***(color=default)*\n%ls "
                       u"***(color=[1.0,1.0,0.0])*%016llX***(color=default)*",
                       Text(u"STR_NET_BADHASH").c_str(), static_cast<unsigned long long>(gameId),
                       Text(u"STR_NET_HOSTNOMATCH2").c_str(), static_cast<unsigned long long>(own)));
  else
    Notify(Fmt_StringW(u"%ls", Text(u"STR_NET_INVALID").c_str()));
  // A refused image keeps the connection; a client told to wait for it goes on without it.
  if (m_waitForHost)
  {
    m_waitForHost = false;
    RequestResume(false);
  }
}

void CZorvaneNetSession::UploadStep()
{
  bool upload = false;
  {
    std::lock_guard lock(m_peerLock);
    upload = IsHost() && m_uploadRequest && ContentRunning();
    if (upload)
      m_uploadRequest = false;
  }
  if (!upload || m_env.captureState == nullptr)
    return;
  // The runner is held before the capture, not after the send: a frame it ran in between (even a
  // stalled host re-runs frames when a late input rolls it back) would leave the host going on
  // from another state than the one its clients load, and no rollback could mend that.
  if (m_env.setPaused != nullptr)
    m_env.setPaused(m_env.context, true);
  // The image is built with no netplay lock held: capturing takes the machine lock.
  std::vector<uint8_t> image;
  const size_t size = m_env.captureState(m_env.context, image);
  const bool sent = size != 0 && size <= image.size() && SendStateToPeers(image.data(), size);
  // Nothing went out, so no client's answer will release the runner; an earlier upload still
  // waiting for its clients releases it itself.
  if (!sent && !WaitingForClients() && m_env.setPaused != nullptr)
    m_env.setPaused(m_env.context, false);
}

void CZorvaneNetSession::ApplyStep()
{
  std::vector<uint8_t> image;
  bool due = false;
  {
    std::lock_guard lock(m_imageLock);
    if (m_image.empty() || m_waitForHost)
      return;
    const uint32_t sent = m_applyDelay.load();
    const double delay = sent != 0 ? double(sent) : m_config.loadDelayMs;
    due = delay <= 0.0 || Now() - m_receiptTime >= delay;
    if (due)
    {
      image = std::move(m_image);
      m_image.clear();
    }
  }
  // The runner stays paused while an image waits (set outside the lock, which is a leaf).
  if (m_env.setPaused != nullptr)
    m_env.setPaused(m_env.context, true);
  if (!due)
    return;
  m_applyDelay.store(0);
  // Applied with no netplay lock held: loading takes the machine lock and calls OnStateLoaded.
  if (m_env.applyState != nullptr && m_env.applyState(m_env.context, image.data(), image.size()))
    m_hostStateApplied = true;
  {
    std::lock_guard lock(m_resumeLock);
    m_resumePending = false;
  }
  if (m_env.setPaused != nullptr)
    m_env.setPaused(m_env.context, false);
}

void CZorvaneNetSession::PauseStep()
{
  bool pending = false;
  bool pauseWanted = false;
  {
    std::lock_guard lock(m_resumeLock);
    pending = m_resumePending;
    pauseWanted = m_pauseWanted;
    m_resumePending = false;
  }
  if (!pending)
    return;
  if (m_env.inputSync != nullptr)
    m_env.inputSync->ClearInputQueues();
  if (m_env.setPaused != nullptr)
    m_env.setPaused(m_env.context, pauseWanted);
}

void CZorvaneNetSession::TransferAudioStep()
{
  bool stop = false;
  {
    std::lock_guard lock(m_peerLock);
    bool reading = false;
    bool due = false;
    for (const auto& peer : m_peers)
    {
      if (!peer->readingImage || peer->removed)
        continue;
      reading = true;
      due = due || Now() - peer->imageStartedAt >= kTransferQuietAfterMs;
    }
    stop = due && !m_transferAudioStopped;
    // Once per transfer: the next transfer stops the output again.
    m_transferAudioStopped = reading && (m_transferAudioStopped || due);
  }
  // Stopped with no netplay lock held: the audio path takes the machine lock.
  if (stop && m_env.stopAudio != nullptr)
    m_env.stopAudio(m_env.context);
}

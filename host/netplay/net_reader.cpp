/*
 * Rebuilds one peer's packets from a stream that delivers bytes in arbitrary pieces. Read is
 * resumable: Fill moves bytes from the stage buffer, refilled by the receive callback, until
 * m_have reaches m_want, and m_want grows from the 4-byte header to the whole packet once the size
 * is known. An accepted state image switches later calls to ReadImage until all its bytes are in.
 * A completed packet stays readable until the next Read resets the state.
 */
#include "host/netplay/net_reader.h"

#include "base/log.h"

#include <algorithm>
#include <cstring>

CNetPacketReader::CNetPacketReader() : m_data(kNetMaxPacketBytes + 4), m_stage(kStageBytes) {}

// Leaves the stage alone, since it may already hold the start of the next packet.
void CNetPacketReader::Reset()
{
  m_have = 0;
  m_want = 4;
  m_payloadOffset = 4;
  m_sizeKnown = false;
  m_complete = false;
  m_imageSize = 0;
  m_imageHave = 0;
}

ENetReadResult CNetPacketReader::ReadImage(NetReceiveFn receive, void* context, double nowMs)
{
  // Bounded per call so the main thread goes on drawing during a long transfer.
  constexpr int kChunksPerRead = 256;
  bool any = false;
  for (int chunk = 0; chunk < kChunksPerRead && m_imageHave < m_imageSize; ++chunk)
  {
    const size_t want = std::min(kNetImageChunkBytes, m_imageSize - m_imageHave);
    size_t got = 0;
    // Staged bytes are older than anything still in the stream, so they go into the image first;
    // after that, receive writes straight into it.
    if (m_stageAt != m_stageEnd)
    {
      got = std::min(want, m_stageEnd - m_stageAt);
      std::memcpy(m_image.data() + m_imageHave, m_stage.data() + m_stageAt, got);
      m_stageAt += got;
    }
    else
    {
      const int32_t n = receive(context, m_image.data() + m_imageHave, static_cast<uint32_t>(want));
      if (n <= 0)
        break;
      got = std::min(static_cast<size_t>(n), want);
    }
    m_imageHave += got;
    any = true;
  }
  // Progress restarts the 20 s limit, so a slow transfer goes on as long as some bytes keep
  // arriving.
  if (any)
    m_chunkTime = nowMs;
  if (m_imageHave == m_imageSize)
  {
    m_complete = true;
    return ENetReadResult::Packet;
  }
  if (nowMs - m_chunkTime < kNetPacketTimeoutMs)
    return ENetReadResult::Partial;
  Log_Printf(2, "Packet bulk read timeout: %i of %i bytes\n", static_cast<int32_t>(m_imageHave),
             static_cast<int32_t>(m_imageSize));
  return ENetReadResult::Timeout;
}

bool CNetPacketReader::Fill(NetReceiveFn receive, void* context)
{
  while (m_have < m_want)
  {
    // Refilled only when used up, so no staged byte is overwritten before it is consumed.
    if (m_stageAt == m_stageEnd)
    {
      const int32_t n = receive(context, m_stage.data(), static_cast<uint32_t>(m_stage.size()));
      if (n <= 0)
        return false;
      m_stageAt = 0;
      m_stageEnd = std::min(static_cast<size_t>(n), m_stage.size());
    }
    const size_t n = std::min(m_want - m_have, m_stageEnd - m_stageAt);
    std::memcpy(m_data.data() + m_have, m_stage.data() + m_stageAt, n);
    m_have += n;
    m_stageAt += n;
  }
  return true;
}

ENetReadResult CNetPacketReader::Waiting(double nowMs) const
{
  if (nowMs - m_headerTime < kNetPacketTimeoutMs)
    return ENetReadResult::Partial;
  Log_Printf(2, "Packet read timeout: %i of %i bytes\n", static_cast<int32_t>(m_have), static_cast<int32_t>(m_want));
  return ENetReadResult::Timeout;
}

ENetReadResult CNetPacketReader::Read(NetReceiveFn receive, void* context, double nowMs)
{
  if (m_complete)
    Reset();
  if (m_imageSize != 0)
    return ReadImage(receive, context, nowMs);
  const bool fresh = m_have == 0;
  const bool headerDone = Fill(receive, context);
  // Timed from the packet's first bytes; later pieces do not extend the limit.
  if (fresh && m_have != 0)
    m_headerTime = nowMs;
  if (m_have == 0)
    return ENetReadResult::Idle;
  if (!headerDone && m_have < 4)
    return Waiting(nowMs);
  if (!m_sizeKnown)
  {
    if (m_data[0] != kNetPacketMagic)
      return ENetReadResult::Bad;
    const size_t length = m_data[2] | (m_data[3] << 8);
    const uint8_t type = m_data[1];
    // Length 0 means an empty payload for types below 19, but from 19 on it says that a u32 size
    // follows.
    if (length != 0 || type < kNetPkt_StateImage)
    {
      m_want = 4 + length;
      m_sizeKnown = true;
    }
    else if (m_want == 4)
    {
      m_want = 8; // the u32 size of a bulk packet
      if (!Fill(receive, context))
        return Waiting(nowMs);
    }
    if (!m_sizeKnown && m_have >= 8)
    {
      uint32_t size = 0;
      std::memcpy(&size, m_data.data() + 4, 4);
      if (type == kNetPkt_StateImage)
      {
        m_sizeKnown = true;
        m_imageSize = size;
        m_image.clear();
        if (size > m_imageLimit)
        {
          // Its bytes are never read: the next Read starts afresh (the caller ends the connection).
          m_complete = true;
          return ENetReadResult::ImageTooBig;
        }
        if (size == 0)
        {
          m_complete = true;
          return ENetReadResult::Packet;
        }
        // One buffer a transfer, at the announced size (which the limit bounds).
        m_image.assign(size, 0);
        m_imageHave = 0;
        m_chunkTime = nowMs;
        return ENetReadResult::ImageStart;
      }
      // A bulk packet's head takes 8 bytes, so at most 65,531 payload bytes fit: 65,539 less 8.
      if (size > kNetMaxPacketBytes - 8)
        return ENetReadResult::Bad;
      m_want = 8 + size;
      m_payloadOffset = 8;
      m_sizeKnown = true;
    }
  }
  if (m_want > kNetMaxPacketBytes)
    return ENetReadResult::Bad;
  if (m_have < m_want && !Fill(receive, context))
    return Waiting(nowMs);
  m_complete = true;
  return ENetReadResult::Packet;
}

// Assembles one peer's packets from its stream without waiting: a packet that has only partly
// arrived stays here across network passes until the rest comes, or until 20 s after its header
// when it ends the connection. Bytes are received in blocks; what lies beyond the current packet
// waits here for the next Read.
#pragma once

#include "host/netplay/net_protocol.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/// Reads up to `size` bytes that have arrived; 0 when none has. Never waits.
using NetReceiveFn = int32_t (*)(void* context, void* buffer, uint32_t size);

enum class ENetReadResult
{
  Idle,    ///< nothing has arrived
  Partial, ///< part of a packet is here; the rest comes later
  Packet,  ///< a whole packet is ready
  Bad,     ///< a bad magic or an impossible size: the connection must end
  Timeout, ///< the rest of a packet did not come in time: the connection must end
  ImageStart,   ///< a state image was announced within the limit; its bytes follow across passes
  ImageTooBig,  ///< a state image above the limit was announced (ImageSize): the connection must end
};

inline constexpr double kNetPacketTimeoutMs = 20000.0;
/// A state image moves in chunks of at most this many bytes.
inline constexpr size_t kNetImageChunkBytes = 16384;

class CNetPacketReader
{
public:
  CNetPacketReader();

  /// Reads towards the next packet. After Packet, the accessors describe it until the next call.
  /// A state image (type 19) of at most the image limit is received chunk by chunk across calls
  /// (Partial in between) and ends as a Packet of type 19 whose bytes Image holds; the 20 s limit
  /// then runs from the last chunk. With limit 0 (the default) every image is too big.
  ENetReadResult Read(NetReceiveFn receive, void* context, double nowMs);
  void SetImageLimit(size_t bytes) { m_imageLimit = bytes; }

  /// The state image under way or just completed.
  bool ReadingImage() const { return m_imageSize != 0 && !m_complete; }
  size_t ImageSize() const { return m_imageSize; }
  size_t ImageReceived() const { return m_imageHave; }
  /// The completed image's bytes; valid until the next Read.
  std::vector<uint8_t>& Image() { return m_image; }

  uint8_t Type() const { return m_data[1]; }
  uint8_t Magic() const { return m_data[0]; }
  /// The whole packet as it came, header included (what a host relays).
  const uint8_t* Data() const { return m_data.data(); }
  size_t Size() const { return m_want; }
  const uint8_t* Payload() const { return m_data.data() + m_payloadOffset; }
  size_t PayloadSize() const { return m_want - m_payloadOffset; }
  /// Bytes read and expected of the packet under way (for the log).
  size_t Have() const { return m_have; }
  size_t Want() const { return m_want; }
  /// Bytes wait here for the next Read: part of a packet, or bytes received ahead of it. Such a
  /// reader must be read even when its socket has nothing new.
  bool HasPending() const { return (m_have != 0 && !m_complete) || m_stageAt != m_stageEnd; }

private:
  bool Fill(NetReceiveFn receive, void* context);
  ENetReadResult ReadImage(NetReceiveFn receive, void* context, double nowMs);
  ENetReadResult Waiting(double nowMs) const;
  void Reset();

  std::vector<uint8_t> m_data;
  size_t m_have = 0;
  size_t m_want = 4;
  size_t m_payloadOffset = 4;
  bool m_sizeKnown = false;
  bool m_complete = false;
  double m_headerTime = 0.0;
  // Bytes received ahead of the packet under way: one receive call serves many small packets.
  static constexpr size_t kStageBytes = 65536;
  std::vector<uint8_t> m_stage;
  size_t m_imageLimit = 0;
  size_t m_imageSize = 0; ///< 0: no image under way
  size_t m_imageHave = 0;
  double m_chunkTime = 0.0;
  std::vector<uint8_t> m_image;
  size_t m_stageAt = 0;
  size_t m_stageEnd = 0;
};

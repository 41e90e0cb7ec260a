// Disc images as a machine sees them: one abstract class over every disc source, the sector and
// subchannel layout they deliver, and the parsed description (sessions, tracks, files) that the
// sheet readers produce and the file-backed image consumes.
//
// Sector numbers are absolute: the first track of an ordinary disc starts at 150 (00:02:00) and no
// class subtracts the two-second lead-in. Main channel is 2352 bytes; subchannel is 96 bytes, one
// byte per symbol with P in bit 7, Q in bit 6 and R..W in bits 5..0.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

class CZorvaneFile;

/// A session of the disc; its three fields also feed the disc id.
struct SCdSession
{
  int32_t firstTrack = 999; ///< track number (1-based as on the disc)
  int32_t lastTrack = 0;
  int32_t leadOut = -1; ///< lead-out sector; -1 while unknown
};

inline constexpr uint32_t kCdTrackFlag_DeinterleaveSub = 1u; ///< 2448-byte sectors carry interleaved R-W

/// A track of a parsed description; the first five fields feed the disc id.
struct SCdTrack
{
  int32_t start = 0;      ///< absolute sector of index 1
  int32_t number = 0;     ///< track number as on the disc
  int32_t sectorSize = 0; ///< bytes per sector in the data file: 2336, 2352 or 2448
  int32_t session = 0;    ///< 0-based session index
  int32_t kind = 0;       ///< 1 audio-format sectors, 0 data modes
  int32_t length = 0;     ///< sectors
  int32_t pregap = 0;     ///< leading sectors marked as pause when subchannel is synthesized
  int32_t index1 = 0;     ///< sectors from the start of the data file to index 1 (sheet reader's working value)
  int32_t dataFile = -1;  ///< index into the description's data files, -1 for none
  int32_t subFile = -1;   ///< index into the description's subchannel files, -1 for none
  uint64_t fileSize = 0;  ///< bytes of the data file
  uint64_t fileOffset = 0; ///< byte offset of index 1 in the data file
  uint32_t flags = 0;
  std::shared_ptr<std::vector<uint8_t>> subchannel; ///< 96 bytes per sector from start; null when none
};

/// What the readers fill. Owned by value by the reader's caller; files and subchannel tables are
/// shared, so copies are cheap and the files stay open while any copy lives.
struct SCdImageDesc
{
  std::vector<SCdSession> sessions;
  std::vector<SCdTrack> tracks; ///< in file order; track i need not have number i + 1
  std::vector<std::shared_ptr<CZorvaneFile>> dataFiles;
  std::vector<std::shared_ptr<CZorvaneFile>> subFiles;
};

/// Empties the description: subchannel files, data files, tracks (with their tables), sessions.
inline void Disc_FreeImageDesc(SCdImageDesc& desc)
{
  desc.subFiles.clear();
  desc.dataFiles.clear();
  desc.tracks.clear();
  desc.sessions.clear();
}

/// Copies every array; files and subchannel tables are shared, not duplicated.
inline void Disc_CopyImageDesc(SCdImageDesc& dst, const SCdImageDesc& src)
{
  dst = src;
}

inline constexpr uint32_t kCdFramesPerSecond = 75;
inline constexpr uint32_t kCdFramesPerMinute = 4500;
inline constexpr uint32_t kCdMainBytes = 2352;
inline constexpr uint32_t kCdSubBytes = 96;

/// Sector to minute, second, frame (unsigned 32-bit arithmetic).
inline void Cd_LbaToMsf(uint32_t lba, int* minute, int* second, int* frame)
{
  *minute = static_cast<int>(lba / kCdFramesPerMinute);
  *second = static_cast<int>((lba / kCdFramesPerSecond) % 60u);
  *frame = static_cast<int>(lba % kCdFramesPerSecond);
}

/// Minute, second, frame back to a sector; the frame need not be below 75.
inline uint32_t Cd_MsfToLba(uint32_t minute, uint32_t second, uint32_t frame)
{
  return minute * kCdFramesPerMinute + second * kCdFramesPerSecond + frame;
}

/// Every disc source behind one interface. Driven by one thread at a time; classes with worker
/// threads synchronise inside. Session and track arguments are 0-based and must be below the
/// counts.
class CZorvaneCDImageBase
{
public:
  virtual ~CZorvaneCDImageBase() = default;
  /// Bytes per sector in the track's storage.
  virtual uint32_t GetTrackSectorSize(uint32_t) { return 0; }
  virtual uint32_t GetSessionTrackCount(uint32_t) { return 0; }
  virtual uint32_t GetSessionFirstTrack(uint32_t) { return 0; }
  virtual uint32_t GetTrackCount() { return 0; }
  virtual uint32_t GetSessionCount() { return 0; }
  /// False when the source cannot deliver sectors.
  virtual bool IsGood() { return false; }
  /// Creates the shared sector buffer once, as large as the largest sector size.
  virtual void AllocSectorBuffer()
  {
    if (m_largestSectorSize != 0 && m_sectorBuffer)
      return;
    m_largestSectorSize = 0;
    const uint32_t count = GetTrackCount();
    if (count == 0)
      m_largestSectorSize = GetTrackSectorSize(0); // classes without tracks answer for track 0 safely
    for (uint32_t i = 0; i < count; ++i)
      m_largestSectorSize = std::max(m_largestSectorSize, GetTrackSectorSize(i));
    m_sectorBuffer = std::make_shared<std::vector<uint8_t>>(m_largestSectorSize, uint8_t{0});
    OnSectorBufferAllocated();
  }
  virtual void GetSessionTracks(int* first, int* last, uint32_t session) = 0;
  virtual void GetSessionLeadOutMSF(int* minute, int* second, int* frame, uint32_t session) = 0;
  virtual void GetTrackStartMSF(int* minute, int* second, int* frame, uint32_t track) = 0;
  virtual uint32_t GetTrackSession(uint32_t track) = 0;
  /// Sets the current sector; true when it was below the sector count.
  virtual bool Seek(uint32_t sector) = 0;
  virtual uint32_t GetPosition() = 0;
  /// The current sector's 2352 main-channel bytes, valid until the next Seek or read.
  virtual const uint8_t* GetSectorData() = 0;
  /// The current sector's 96 subchannel bytes, same validity; null when the source has none.
  virtual const uint8_t* GetSubchannelData() = 0;
  virtual void OnSectorBufferAllocated() {}
  /// The wrapped image of a cache; an empty reference for every other class.
  virtual std::shared_ptr<CZorvaneCDImageBase>& GetSourceImage(std::shared_ptr<CZorvaneCDImageBase>& out)
  {
    out.reset();
    return out;
  }
  virtual const void* GetAuxiliaryData() { return nullptr; }

  /// The shared sector buffer, null before AllocSectorBuffer.
  const uint8_t* GetSectorBuffer() const { return m_sectorBuffer ? m_sectorBuffer->data() : nullptr; }
  uint32_t GetLargestSectorSize() const { return m_largestSectorSize; }

protected:
  std::shared_ptr<std::vector<uint8_t>> m_sectorBuffer;
  std::shared_ptr<void> m_second; // released with the object; nothing fills it
  uint32_t m_largestSectorSize = 0;
};

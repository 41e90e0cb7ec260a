// Reading the system's own disc-image files (".zorvimg", layout in zorvimg_format.h) as disc images.
#pragma once

#include "host/discs/disc_files.h"
#include "host/discs/zorvimg_format.h"
#include "plugin_api/disc_image.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

/// True when `path` ends in ".zorvimg" (any letter case), opens, is larger than its header and the
/// header is one a reader takes (magic, version, marker, counts within bounds, a table offset that
/// matches the counts, a stored size that matches the flags). Then `id` is the stored disc id and
/// `fileSize` the file's size. A refused file is logged.
bool Disc_ProbeZorvImg(uint64_t& id, uint64_t& fileSize, std::u16string_view path,
                       const SDiscFileHooks& hooks = Disc_GetFileLayerHooks());

/// Tables of a file as read and checked; what CZorvaneCDImageZorv is made from.
struct SZorvImgTables
{
  SZorvImgHeader header{};
  std::vector<SZorvImgSession> sessions;
  std::vector<SZorvImgTrack> tracks;
  std::vector<uint16_t> entries;        ///< one per sector
  std::vector<uint64_t> recordOffsets;  ///< file offset of every sector's record
  std::vector<uint8_t> patterns;        ///< pattern count x 2352 bytes
};

/// Reads and checks every table of an open file. False, with the reason logged, when the file is
/// not one a reader takes (the probe's checks, session indices, a pattern block that does not
/// inflate to exactly its size, a table cut short).
bool Disc_ReadZorvImgTables(SZorvImgTables& out, CZorvaneFile& file, const SDiscFileHooks& hooks);

/// A .zorvimg file as a disc image. Sector records are decoded one at a time on demand; the last
/// decoded sector is kept. Records past the end of a cut file, bad pattern numbers and streams
/// that do not inflate to the stored size read as zeros. Files without subchannel get P and Q
/// made from the track table. Driven by one thread at a time; no thread of its own.
class CZorvaneCDImageZorv : public CZorvaneCDImageBase
{
public:
  CZorvaneCDImageZorv(std::shared_ptr<CZorvaneFile> file, SZorvImgTables tables,
                      const SDiscFileHooks& hooks = Disc_GetFileLayerHooks());

  uint32_t GetTrackSectorSize(uint32_t track) override { return m_tables.tracks[track].sectorSize; }
  uint32_t GetSessionTrackCount(uint32_t session) override;
  uint32_t GetSessionFirstTrack(uint32_t session) override { return m_tables.sessions[session].firstTrack; }
  uint32_t GetTrackCount() override { return m_tables.header.trackCount; }
  uint32_t GetSessionCount() override { return m_tables.header.sessionCount; }
  bool IsGood() override { return true; }
  void GetSessionTracks(int* first, int* last, uint32_t session) override;
  void GetSessionLeadOutMSF(int* minute, int* second, int* frame, uint32_t session) override;
  void GetTrackStartMSF(int* minute, int* second, int* frame, uint32_t track) override;
  uint32_t GetTrackSession(uint32_t track) override { return m_tables.tracks[track].session; }
  bool Seek(uint32_t sector) override;
  uint32_t GetPosition() override { return m_current; }
  const uint8_t* GetSectorData() override;
  const uint8_t* GetSubchannelData() override;

  uint64_t GetDiscId() const { return m_tables.header.discId; }
  uint32_t GetSectorCount() const { return static_cast<uint32_t>(m_tables.header.sectorCount); }

private:
  void Decode();
  bool ReadRecord(uint64_t offset, uint8_t* dst, size_t bytes);
  bool InflateRecord(uint64_t offset, size_t packed, uint8_t* dst, size_t size);
  void Synthesize(uint32_t sector, uint8_t* dst) const;

  std::shared_ptr<CZorvaneFile> m_file;
  SDiscFileHooks m_hooks;
  SZorvImgTables m_tables;
  uint32_t m_current = 0;
  int64_t m_decoded = -1;
  uint8_t m_sector[kZorvImgSectorWithSub] = {};
  std::vector<uint8_t> m_packed;
};

/// Opens a probed file as an image; null, with the reason logged, when its tables are refused.
std::shared_ptr<CZorvaneCDImageBase> Disc_OpenZorvImg(std::u16string_view path,
                                                      const SDiscFileHooks& hooks = Disc_GetFileLayerHooks());

// A CD in a physical drive as a disc image, and the list of drives. The drive is read one raw
// sector per command through platform/cdrom.h; in use it sits behind the full-image cache.
#pragma once

#include "plugin_api/disc_image.h"
#include "platform/cdrom.h"

#include <cstdint>
#include <string>
#include <vector>

struct SDriveEntry
{
  std::u16string devicePath;
  std::u16string label;
};

/// The drives, listed on the first call only; later calls return the same list (drives attached
/// later are not seen). Empty without drives.
const std::vector<SDriveEntry>& Disc_EnumerateDrives();

/// Sessions and tracks from a full table of contents (READ TOC format 2, MSF): points 1-99 are
/// tracks, A0/A1/A2 a session's first and last track and lead-out. The data length is held to the
/// buffer, and lengths that would be negative (a lead-out before a track) are 0.
void Cd_ParseFullToc(const uint8_t* toc, size_t size, std::vector<SCdSession>& sessions,
                     std::vector<SCdTrack>& tracks);

class CZorvaneCDImagePhysical : public CZorvaneCDImageBase
{
public:
  /// Opens the drive and reads its table of contents; IsOpened tells whether that worked (the
  /// reason is logged, naming the device).
  explicit CZorvaneCDImagePhysical(const std::u16string& devicePath);
  ~CZorvaneCDImagePhysical() override;
  CZorvaneCDImagePhysical(const CZorvaneCDImagePhysical&) = delete;
  CZorvaneCDImagePhysical& operator=(const CZorvaneCDImagePhysical&) = delete;

  bool IsOpened() const { return m_opened; }
  uint32_t GetTrackSectorSize(uint32_t) override { return kCdMainBytes; }
  uint32_t GetSessionTrackCount(uint32_t session) override;
  uint32_t GetSessionFirstTrack(uint32_t session) override;
  uint32_t GetTrackCount() override { return static_cast<uint32_t>(m_tracks.size()); }
  uint32_t GetSessionCount() override { return static_cast<uint32_t>(m_sessions.size()); }
  /// False while the last read failed (and before the drive opened).
  bool IsGood() override { return m_opened && !m_readFailed; }
  void GetSessionTracks(int* first, int* last, uint32_t session) override;
  void GetSessionLeadOutMSF(int* minute, int* second, int* frame, uint32_t session) override;
  void GetTrackStartMSF(int* minute, int* second, int* frame, uint32_t track) override;
  uint32_t GetTrackSession(uint32_t track) override { return static_cast<uint32_t>(m_tracks[track].session); }
  bool Seek(uint32_t sector) override;
  uint32_t GetPosition() override { return m_current; }
  const uint8_t* GetSectorData() override;
  const uint8_t* GetSubchannelData() override;

  const std::vector<SCdSession>& Sessions() const { return m_sessions; }
  const std::vector<SCdTrack>& Tracks() const { return m_tracks; }

private:
  void ReadAhead();

  SPlatCdDevice* m_device = nullptr;
  std::string m_path;
  bool m_opened = false;
  bool m_readFailed = false;
  uint8_t m_buffer[kPlatCdRawBytes] = {};
  uint32_t m_current = 0;
  int64_t m_held = -1; // the sector in the buffer
  uint64_t m_sectorCount = 0;
  std::vector<SCdSession> m_sessions;
  std::vector<SCdTrack> m_tracks;
};

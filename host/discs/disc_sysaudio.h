// The captured-audio disc: one endless audio track whose sectors are made live from captured
// sound, so an emulated CD player plays whatever the computer is playing.
#pragma once

#include "plugin_api/disc_image.h"

#include <cstdint>
#include <vector>

struct SMMDevApi;

/// Capture rates outside this range give silent sectors (a rate from a plug-in sizes a buffer).
inline constexpr int32_t kSysAudMinRate = 8000;
inline constexpr int32_t kSysAudMaxRate = 384000;
/// Stereo frames in one sector at 44.1 kHz.
inline constexpr int32_t kSysAudSectorFrames = 588;

/// One track (1) in one session, starting at sector 150 and ending at 4500. Every newly sought
/// sector takes the next 1/75 s of capture whatever its number; reading the same sector again
/// takes nothing. The gain is the setting SysAudSampleScale, read per sector. Driven by the
/// machine's thread.
class CZorvaneCDImageSysAudio : public CZorvaneCDImageBase
{
public:
  /// Starts capture on `deviceIndex` through `table` (not owned, must outlive the image).
  CZorvaneCDImageSysAudio(const SMMDevApi* table, int32_t deviceIndex);
  /// Stops capture when it started.
  ~CZorvaneCDImageSysAudio() override;
  CZorvaneCDImageSysAudio(const CZorvaneCDImageSysAudio&) = delete;
  CZorvaneCDImageSysAudio& operator=(const CZorvaneCDImageSysAudio&) = delete;

  bool CaptureStarted() const { return m_captureStarted; }

  uint32_t GetTrackSectorSize(uint32_t track) override;
  uint32_t GetSessionTrackCount(uint32_t session) override;
  uint32_t GetSessionFirstTrack(uint32_t session) override;
  uint32_t GetTrackCount() override;
  uint32_t GetSessionCount() override;
  bool IsGood() override;
  void GetSessionTracks(int* first, int* last, uint32_t session) override;
  void GetSessionLeadOutMSF(int* minute, int* second, int* frame, uint32_t session) override;
  void GetTrackStartMSF(int* minute, int* second, int* frame, uint32_t track) override;
  uint32_t GetTrackSession(uint32_t track) override;
  bool Seek(uint32_t sector) override;
  uint32_t GetPosition() override;
  const uint8_t* GetSectorData() override;
  const uint8_t* GetSubchannelData() override;

private:
  void ProduceSector();

  const SMMDevApi* m_table;
  int32_t m_deviceIndex;
  int32_t m_currentSector = 0;
  int32_t m_lastProduced = -1;
  alignas(4) uint8_t m_sector[kCdMainBytes] = {}; // 16-bit samples once filled
  uint8_t m_subchannel[kCdSubBytes] = {};
  std::vector<int16_t> m_capture; // interleaved stereo
  bool m_captureStarted = false;
};

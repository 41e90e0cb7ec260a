// The captured-audio disc. Each sector is 1/75 s of capture brought to 44.1 kHz: copied when the
// capture already runs at that rate, otherwise squeezed or stretched to 588 frames.
#include "host/discs/disc_sysaudio.h"

#include "host/audio/resampler.h"
#include "host/config/config_settings.h"
#include "host/discs/disc_id.h"
#include "plugin_api/extension_api.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t kLeadOutSector = 4500;
constexpr uint32_t kTrackStartFrame = 150;
// Gains this close to 1 leave the capture untouched, bit for bit.
constexpr float kUnityLow = 0.9999f;
constexpr float kUnityHigh = 1.0001f;
} // namespace

CZorvaneCDImageSysAudio::CZorvaneCDImageSysAudio(const SMMDevApi* table, int32_t deviceIndex)
    : m_table(table), m_deviceIndex(deviceIndex)
{
  Cd_BuildSubchannel(m_subchannel, 1, 0, 300, 300, false);
  m_captureStarted = m_table != nullptr && m_table->MMDevApi_StartCapture != nullptr &&
                     m_table->MMDevApi_StartCapture(m_deviceIndex);
}

CZorvaneCDImageSysAudio::~CZorvaneCDImageSysAudio()
{
  if (m_captureStarted && m_table->MMDevApi_StopCapture != nullptr)
    m_table->MMDevApi_StopCapture();
}

uint32_t CZorvaneCDImageSysAudio::GetTrackSectorSize(uint32_t)
{
  return kCdMainBytes;
}
uint32_t CZorvaneCDImageSysAudio::GetSessionTrackCount(uint32_t)
{
  return 1;
}
uint32_t CZorvaneCDImageSysAudio::GetSessionFirstTrack(uint32_t)
{
  return 1;
}
uint32_t CZorvaneCDImageSysAudio::GetTrackCount()
{
  return 1;
}
uint32_t CZorvaneCDImageSysAudio::GetSessionCount()
{
  return 1;
}
bool CZorvaneCDImageSysAudio::IsGood()
{
  return true;
}

void CZorvaneCDImageSysAudio::GetSessionTracks(int* first, int* last, uint32_t)
{
  *first = 1;
  *last = 1;
}

void CZorvaneCDImageSysAudio::GetSessionLeadOutMSF(int* minute, int* second, int* frame, uint32_t)
{
  Cd_LbaToMsf(kLeadOutSector, minute, second, frame);
}

// Given as frame 150 of minute 0, second 0: the same sector as 00:02:00 to every MSF reader.
void CZorvaneCDImageSysAudio::GetTrackStartMSF(int* minute, int* second, int* frame, uint32_t)
{
  *minute = 0;
  *second = 0;
  *frame = static_cast<int>(kTrackStartFrame);
}

uint32_t CZorvaneCDImageSysAudio::GetTrackSession(uint32_t)
{
  return 0;
}

// Any sector exists: the stream has no end.
bool CZorvaneCDImageSysAudio::Seek(uint32_t sector)
{
  m_currentSector = static_cast<int32_t>(sector);
  return true;
}

uint32_t CZorvaneCDImageSysAudio::GetPosition()
{
  return static_cast<uint32_t>(m_currentSector);
}

const uint8_t* CZorvaneCDImageSysAudio::GetSectorData()
{
  if (m_currentSector != m_lastProduced)
  {
    m_lastProduced = m_currentSector;
    ProduceSector();
  }
  return m_sector;
}

const uint8_t* CZorvaneCDImageSysAudio::GetSubchannelData()
{
  return m_subchannel;
}

void CZorvaneCDImageSysAudio::ProduceSector()
{
  const int32_t rate = m_table != nullptr && m_table->MMDevApi_GetSampleRate != nullptr ? m_table->MMDevApi_GetSampleRate() : 0;
  if (rate < kSysAudMinRate || rate > kSysAudMaxRate || m_table->MMDevApi_ReadFrames == nullptr)
  {
    std::memset(m_sector, 0, sizeof(m_sector));
    return;
  }
  const int32_t wanted = static_cast<int32_t>(std::floor(rate / 75.0 + 0.5));
  const int32_t room = wanted + 8; // the capture may hand a few frames more for interpolation
  if (m_capture.size() < static_cast<size_t>(room) * 2)
    m_capture.resize(static_cast<size_t>(room) * 2);
  // A plug-in that claims more frames than the buffer holds gets only what fits.
  const int32_t n = std::min(m_table->MMDevApi_ReadFrames(m_capture.data(), wanted, room, true), room);
  if (n <= 0)
  {
    std::memset(m_sector, 0, sizeof(m_sector));
    return;
  }
  const float gain = g_Settings.System.SysAudSampleScale;
  if (gain < kUnityLow || gain > kUnityHigh)
  {
    for (int32_t i = 0; i < 2 * n; ++i)
      m_capture[static_cast<size_t>(i)] =
          static_cast<int16_t>(std::clamp(static_cast<float>(m_capture[static_cast<size_t>(i)]) * gain, -32768.0f, 32767.0f));
  }
  if (n == kSysAudSectorFrames)
    std::memcpy(m_sector, m_capture.data(), kCdMainBytes);
  else
    Audio_ResampleStereoCubic(reinterpret_cast<int16_t*>(m_sector), 2 * kSysAudSectorFrames, m_capture.data(), 2 * n);
}

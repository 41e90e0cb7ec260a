// The empty tray: a disc image without tracks that machines may be handed like any other.
#pragma once

#include "plugin_api/disc_image.h"

/// No tracks, no sessions, IsGood false, a zero 2352-byte sector and no subchannel. Its sector
/// buffer exists from construction, so GetSectorData is never null.
class CZorvaneCDImageNull : public CZorvaneCDImageBase
{
public:
  CZorvaneCDImageNull();
  uint32_t GetTrackSectorSize(uint32_t track) override;
  void GetSessionTracks(int* first, int* last, uint32_t session) override;
  void GetSessionLeadOutMSF(int* minute, int* second, int* frame, uint32_t session) override;
  void GetTrackStartMSF(int* minute, int* second, int* frame, uint32_t track) override;
  uint32_t GetTrackSession(uint32_t track) override;
  bool Seek(uint32_t sector) override;
  uint32_t GetPosition() override;
  const uint8_t* GetSectorData() override;
  const uint8_t* GetSubchannelData() override;
  /// Writes 0 to all three outputs.
  void ClearMSF(int* minute, int* second, int* frame);
};

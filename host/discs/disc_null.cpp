// The empty tray. Its answers are fixed: one track per session and track 1 when asked (callers ask
// only below the counts, which are 0), positions 00:00:00, and a sector of zeros. The sector buffer
// is made at construction rather than on first use, so a machine that reads before allocating gets
// zeros instead of a null pointer.
#include "host/discs/disc_null.h"

CZorvaneCDImageNull::CZorvaneCDImageNull()
{
  AllocSectorBuffer();
}

uint32_t CZorvaneCDImageNull::GetTrackSectorSize(uint32_t)
{
  return kCdMainBytes;
}

void CZorvaneCDImageNull::GetSessionTracks(int* first, int* last, uint32_t)
{
  *first = 1;
  *last = 1;
}

void CZorvaneCDImageNull::GetSessionLeadOutMSF(int* minute, int* second, int* frame, uint32_t)
{
  ClearMSF(minute, second, frame);
}

void CZorvaneCDImageNull::GetTrackStartMSF(int* minute, int* second, int* frame, uint32_t)
{
  ClearMSF(minute, second, frame);
}

uint32_t CZorvaneCDImageNull::GetTrackSession(uint32_t)
{
  return 1;
}

bool CZorvaneCDImageNull::Seek(uint32_t)
{
  return true;
}

uint32_t CZorvaneCDImageNull::GetPosition()
{
  return 0;
}

const uint8_t* CZorvaneCDImageNull::GetSectorData()
{
  return GetSectorBuffer();
}

const uint8_t* CZorvaneCDImageNull::GetSubchannelData()
{
  return nullptr;
}

void CZorvaneCDImageNull::ClearMSF(int* minute, int* second, int* frame)
{
  *minute = 0;
  *second = 0;
  *frame = 0;
}

// Physical drives.
//
// Differences from a reader that trusts the drive, kept on purpose:
// - The table's data length is held to the 804-byte buffer, and a lead-out before a track's start
//   gives that track length 0 rather than a negative one.
// - A device that does not open, or a drive without a disc, is logged with the device and the
//   reason a user can act on (read access, usually the "cdrom" group; no disc in the drive).
#include "host/discs/disc_physical.h"

#include "base/log.h"
#include "base/utf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace
{

// Turns a drive's table of contents and raw sectors into the session, track and sector answers of
// a disc image. The constructor opens the device, reads and parses the table, and marks the image
// opened only at the end, so an early return leaves it empty and not good. Reading is in two
// steps: Seek only moves the position, and the getters then fetch that sector through ReadAhead
// into one shared buffer. Positions count from MSF 00:00:00, so they run 150 ahead of the device's
// own sector numbers.
constexpr int32_t kLeadIn = 150;

const char* Reason(int error)
{
  switch (error)
  {
  case EACCES:
  case EPERM:
    return "no read access to the device (the user usually needs to be in the \"cdrom\" group)";
  case ENOMEDIUM:
    return "no disc in the drive";
  case ENOENT:
  case ENODEV:
  case ENXIO:
    return "no such drive";
  default:
    return std::strerror(error);
  }
}

// Takes binary minute, second and frame bytes at 75 frames a second and keeps the 150-frame
// offset: 00:02:00 gives (0 * 60 + 2) * 75 + 0 = 150.
uint32_t ToLba(const uint8_t* msf)
{
  return (uint32_t{msf[0]} * 60 + msf[1]) * 75 + msf[2];
}

} // namespace

void Cd_ParseFullToc(const uint8_t* toc, size_t size, std::vector<SCdSession>& sessions, std::vector<SCdTrack>& tracks)
{
  sessions.clear();
  tracks.clear();
  if (size < 4)
    return;
  // The length field does not count its own two bytes, hence the + 2. A field of 46 gives 48
  // bytes: the 4-byte header and four 11-byte entries.
  const size_t length = std::min<size_t>((size_t{toc[0]} << 8 | toc[1]) + 2, size);
  for (size_t at = 4; at + 11 <= length; at += 11)
  {
    const uint8_t* d = toc + at;
    const uint8_t session = d[0];
    const uint8_t point = d[3];
    if (session == 0)
      continue;
    // Entries may arrive in any order, so the list grows to the highest session seen. The lead-out
    // of -1 marks a session whose A2 entry has not turned up.
    if (sessions.size() < session)
      sessions.resize(session, SCdSession{0, 0, -1});
    SCdSession& s = sessions[session - 1u];
    const uint32_t v = ToLba(d + 8);
    if (point >= 1 && point <= 99)
    {
      if (tracks.size() < point)
        tracks.resize(point);
      SCdTrack& t = tracks[point - 1u];
      t.start = static_cast<int32_t>(v);
      t.number = point;
      t.session = session - 1;
      t.kind = 1;
      t.sectorSize = kCdMainBytes;
    }
    else if (point == 0xA0)
      s.firstTrack = d[8];
    else if (point == 0xA1)
      s.lastTrack = d[8];
    else if (point == 0xA2)
      s.leadOut = static_cast<int32_t>(v);
  }
  for (size_t i = 0; i < tracks.size(); ++i)
  {
    SCdTrack& t = tracks[i];
    // A track ends where the next one of its session starts, and the session's last track ends at
    // the lead-out. Starts of 150 and 1150 give the first track length 1000. A lead-out still at
    // -1 ends up as length 0 through the clamp below.
    const bool nextInSession = i + 1 < tracks.size() && tracks[i + 1].session == t.session;
    const int32_t end = nextInSession ? tracks[i + 1].start
                        : static_cast<size_t>(t.session) < sessions.size() ? sessions[t.session].leadOut
                                                                            : t.start;
    t.length = std::max(0, end - t.start);
  }
}

const std::vector<SDriveEntry>& Disc_EnumerateDrives()
{
  static std::vector<SDriveEntry> s_drives;
  static std::once_flag s_once;
  // Listing once keeps indices stable, so a drive index held by a caller keeps naming the same
  // entry. Drives whose path or label does not convert are left out.
  std::call_once(s_once, [] {
    for (const SPlatCdDrive& d : Plat_ListCdDrives())
    {
      SDriveEntry entry;
      if (Utf_Utf8ToUtf16(d.devicePath, entry.devicePath) && Utf_Utf8ToUtf16(d.label, entry.label))
        s_drives.push_back(std::move(entry));
    }
  });
  return s_drives;
}

CZorvaneCDImagePhysical::CZorvaneCDImagePhysical(const std::u16string& devicePath)
{
  if (!Utf_Utf16ToUtf8(devicePath, m_path))
    return;
  int error = 0;
  m_device = Plat_OpenCdDrive(m_path, &error);
  if (m_device == nullptr)
  {
    Log_Printf(2, "Cannot open CD drive %s: %s.\n", m_path.c_str(), Reason(error));
    return;
  }
  uint8_t toc[kPlatCdTocBytes];
  if (!Plat_CdReadFullToc(m_device, toc, &error))
  {
    Log_Printf(2, "Cannot read the table of contents of %s: %s.\n", m_path.c_str(), Reason(error));
    return;
  }
  // A drive that refuses the speed command is still used; the failure is only logged.
  if (!Plat_CdSetTopSpeed(m_device, &error))
    Log_Printf(2, "SET CD SPEED failed on %s: %s.\n", m_path.c_str(), Reason(error));
  Cd_ParseFullToc(toc, sizeof toc, m_sessions, m_tracks);
  // The disc's extent is the largest lead-out. Starting from 0 keeps a missing lead-out of -1 from
  // becoming a huge unsigned count.
  for (const SCdSession& s : m_sessions)
    m_sectorCount = std::max<int64_t>(static_cast<int64_t>(m_sectorCount), s.leadOut);
  m_opened = true;
}

CZorvaneCDImagePhysical::~CZorvaneCDImagePhysical()
{
  Plat_CloseCdDrive(m_device);
}

uint32_t CZorvaneCDImagePhysical::GetSessionTrackCount(uint32_t session)
{
  return static_cast<uint32_t>(m_sessions[session].lastTrack - m_sessions[session].firstTrack + 1);
}

uint32_t CZorvaneCDImagePhysical::GetSessionFirstTrack(uint32_t session)
{
  return static_cast<uint32_t>(m_sessions[session].firstTrack);
}

void CZorvaneCDImagePhysical::GetSessionTracks(int* first, int* last, uint32_t session)
{
  *first = m_sessions[session].firstTrack;
  *last = m_sessions[session].lastTrack;
}

void CZorvaneCDImagePhysical::GetSessionLeadOutMSF(int* minute, int* second, int* frame, uint32_t session)
{
  Cd_LbaToMsf(static_cast<uint32_t>(std::max(0, m_sessions[session].leadOut)), minute, second, frame);
}

void CZorvaneCDImagePhysical::GetTrackStartMSF(int* minute, int* second, int* frame, uint32_t track)
{
  Cd_LbaToMsf(static_cast<uint32_t>(m_tracks[track].start), minute, second, frame);
}

bool CZorvaneCDImagePhysical::Seek(uint32_t sector)
{
  // A seek past the end parks on the last sector and returns false: with 1000 sectors, Seek(1200)
  // leaves the position at 999.
  m_current = m_sectorCount == 0 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(sector, m_sectorCount - 1));
  return sector < m_sectorCount;
}

// One sector per command; sectors of the lead-in read the device's first sector.
void CZorvaneCDImagePhysical::ReadAhead()
{
  if (m_held == static_cast<int64_t>(m_current))
    return;
  // Marked as held before the read, so a failed sector is not tried again until another one has
  // been read. Until then its data is zeros and IsGood stays false.
  m_held = m_current;
  int error = 0;
  // Position 166 reads device sector 16. The comparison keeps positions below 150 from wrapping
  // around in the unsigned subtraction.
  const uint32_t lba = m_current > static_cast<uint32_t>(kLeadIn) ? m_current - kLeadIn : 0;
  m_readFailed = m_device == nullptr || !Plat_CdReadRaw(m_device, lba, m_buffer, &error);
  if (m_readFailed)
    std::memset(m_buffer, 0, sizeof m_buffer);
}

const uint8_t* CZorvaneCDImagePhysical::GetSectorData()
{
  ReadAhead();
  return m_buffer;
}

const uint8_t* CZorvaneCDImagePhysical::GetSubchannelData()
{
  ReadAhead();
  // The subchannel follows the main-channel bytes of the same raw read, so asking for both costs
  // one command.
  return m_buffer + kCdMainBytes;
}

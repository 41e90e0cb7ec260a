// Disc ids. The id hashes the start of the first track of the last session (a data track on mixed
// discs, where audio tracks of different pressings differ least) with leading and trailing zeros
// trimmed, then the session and track tables. The track is the one numbered as the session's first
// track, wherever it sits in the list; a disc numbered 1..n finds it at the same place as before.
#include "host/discs/disc_id.h"

#include "host/files/file_object.h"
#include "host/media/host_util.h"

#include <algorithm>
#include <cstring>

namespace
{

uint8_t* PutI32(uint8_t* p, int32_t v)
{
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i)
    *p++ = static_cast<uint8_t>(u >> (8 * i));
  return p;
}

const SCdTrack* FindTrackNumbered(const std::vector<SCdTrack>& tracks, int32_t number, size_t& position)
{
  for (position = 0; position < tracks.size(); ++position)
  {
    if (tracks[position].number == number)
      return &tracks[position];
  }
  return nullptr;
}

} // namespace

bool Disc_ComputeId(uint64_t& id, int64_t& totalBytes, DiscIdReadFn read, void* user,
                    const std::vector<SCdSession>& sessions, const std::vector<SCdTrack>& tracks, uint64_t limit)
{
  if (sessions.empty() || limit > (uint64_t{1} << 32))
    return false;
  const int32_t first = sessions.back().firstTrack;
  size_t position = 0;
  const SCdTrack* track = first > 0 ? FindTrackNumbered(tracks, first, position) : nullptr;
  if (!track)
    return false;
  totalBytes = 0;
  for (const SCdTrack& t : tracks)
    totalBytes += int64_t{t.length} * t.sectorSize;
  const int64_t span =
      position + 1 < tracks.size() ? int64_t{tracks[position + 1].start} - track->start : int64_t{track->length};
  std::vector<uint8_t> buffer(limit + 12 * sessions.size() + 20 * tracks.size());
  const int64_t n = read(buffer.data(), *track, track->sectorSize, int64_t{track->sectorSize} * span,
                         static_cast<int64_t>(limit), user);
  if (n <= 0 || static_cast<uint64_t>(n) > limit)
    return false;
  int64_t j = 0;
  while (j < n - 1024 && buffer[size_t(j)] == 0)
    ++j;
  int64_t i = n - 1;
  while (i > 2048 && i > j && buffer[size_t(i)] == 0)
    --i;
  uint8_t* p = buffer.data() + i + 1;
  for (const SCdSession& s : sessions)
    p = PutI32(PutI32(PutI32(p, s.firstTrack), s.lastTrack), s.leadOut);
  for (const SCdTrack& t : tracks)
    p = PutI32(PutI32(PutI32(PutI32(PutI32(p, t.start), t.number), t.sectorSize), t.session), t.kind);
  id = Host_HashFNV1a64(buffer.data() + j, static_cast<uint64_t>(p - (buffer.data() + j)));
  return true;
}

int64_t Disc_ReadTrackFromDesc(uint8_t* dst, const SCdTrack& track, int64_t sectorSize, int64_t trackBytes,
                               int64_t limit, void* user)
{
  const auto& desc = *static_cast<const SCdImageDesc*>(user);
  if (track.dataFile < 0 || static_cast<size_t>(track.dataFile) >= desc.dataFiles.size() || trackBytes <= 0 ||
      limit <= 0 || sectorSize < 0 || !desc.dataFiles[size_t(track.dataFile)])
    return 0;
  return static_cast<int64_t>(File_ReadTrackRange(*desc.dataFiles[size_t(track.dataFile)], dst, track.fileOffset,
                                                  static_cast<uint64_t>(sectorSize), static_cast<uint64_t>(trackBytes),
                                                  static_cast<uint64_t>(limit)));
}

int64_t Disc_ReadTrackFromDrive(uint8_t* dst, const SCdTrack& track, int64_t sectorSize, int64_t trackBytes,
                                int64_t limit, void* user)
{
  auto& image = *static_cast<CZorvaneCDImageBase*>(user);
  const int64_t stride = track.sectorSize;
  if (stride <= 0)
    return 0;
  const int64_t count = std::min({stride * track.length - sectorSize, trackBytes, limit});
  if (count <= 0)
    return 0;
  const uint32_t remembered = image.GetPosition();
  // Six sectors before the start as the callers pass it; never before sector 0.
  int64_t sector = std::max<int64_t>(0, track.start - (sectorSize + 5 * stride) / stride);
  // A sector's data is 2352 main-channel bytes whatever the track stores.
  const int64_t perSector = std::min<int64_t>(stride, kCdMainBytes);
  int64_t copied = 0;
  while (copied < count)
  {
    image.Seek(static_cast<uint32_t>(sector++));
    const uint8_t* data = image.GetSectorData();
    if (!data)
      break;
    const int64_t n = std::min(count - copied, perSector);
    std::memcpy(dst + copied, data, size_t(n));
    copied += n;
  }
  image.Seek(remembered);
  return copied;
}

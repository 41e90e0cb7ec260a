// The CDI reader over arbitrary image bytes (the whole input is the image), then the disc image
// built on what it accepted. An accepted image must keep every track inside the file and the
// disc's bounds, and the image must serve each track's first and last sectors as the file's bytes.
#include "host/discs/disc_generic.h"
#include "host/discs/disc_parse.h"
#include "host/discs/tests/disc_test_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
void CheckDescription(const SCdImageDesc& desc, size_t imageSize)
{
  int32_t expectNumber = 1;
  for (const SCdTrack& t : desc.tracks)
  {
    // Tracks are numbered in the order the header lists them.
    if (t.number != expectNumber++ || t.length < 0 || t.start < 0 ||
        t.start + int64_t{t.length} > kDiscMaxSectors || t.session < 0 ||
        static_cast<size_t>(t.session) >= desc.sessions.size() || t.dataFile != 0)
      std::abort();
    if (t.sectorSize != 2336 && t.sectorSize != 2352 && t.sectorSize != 2448)
      std::abort();
    if (t.fileOffset + uint64_t(t.length) * uint32_t(t.sectorSize) > imageSize)
      std::abort();
  }
  for (const SCdSession& s : desc.sessions)
    if (s.firstTrack < 1 || s.lastTrack < s.firstTrack || s.lastTrack > static_cast<int32_t>(desc.tracks.size()))
      std::abort();
}

void CheckSector(CZorvaneCDImageGeneric& image, const SCdTrack& t, size_t trackIndex, int32_t r,
                 const uint8_t* data)
{
  const uint32_t sector = static_cast<uint32_t>(t.start + r);
  image.Seek(sector);
  const uint8_t* bytes = image.GetSectorData();
  const uint8_t* sub = image.GetSubchannelData();
  if (bytes == nullptr || sub == nullptr)
    std::abort();
  // Tracks may claim the same sectors; only the one the map chose serves them.
  if (image.GetPosition() != sector || size_t{image.GetSectorTrack(sector)} != trackIndex)
    return;
  const size_t n = std::min<size_t>(static_cast<size_t>(t.sectorSize), kCdMainBytes);
  if (std::memcmp(bytes, data + t.fileOffset + uint64_t(r) * uint32_t(t.sectorSize), n) != 0)
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  CMemoryFiles files;
  files.Add(u"/d/disc.cdi", std::vector<uint8_t>(data, data + size));
  SCdImageDesc desc;
  if (!Disc_ParseCdi(desc, u"/d/disc.cdi", files.Hooks()))
    return 0;
  CheckDescription(desc, size);
  CZorvaneCDImageGeneric image(desc, files.Hooks());
  for (size_t i = 0; i < desc.tracks.size(); ++i)
  {
    const SCdTrack& t = desc.tracks[i];
    if (t.length == 0)
      continue;
    CheckSector(image, t, i, 0, data);
    CheckSector(image, t, i, t.length - 1, data);
  }
  return 0;
}

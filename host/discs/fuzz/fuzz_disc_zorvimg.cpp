// The .zorvimg reader over arbitrary file bytes: the probe, the table checks and every sector of an
// accepted file decoded, both channels. An accepted file must keep its tables inside their bounds.
#include "host/discs/disc_zorvimg.h"
#include "host/discs/tests/disc_test_files.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  CMemoryFiles files;
  files.Add(u"/d/disc.zorvimg", std::vector<uint8_t>(data, data + size));
  uint64_t id = 0, fileSize = 0;
  if (!Disc_ProbeZorvImg(id, fileSize, u"/d/disc.zorvimg", files.Hooks()) || fileSize != size)
    return 0;
  std::shared_ptr<CZorvaneCDImageBase> image = Disc_OpenZorvImg(u"/d/disc.zorvimg", files.Hooks());
  if (!image)
    return 0;
  auto* zorv = static_cast<CZorvaneCDImageZorv*>(image.get());
  if (image->GetSessionCount() > kZorvImgMaxSessions || image->GetTrackCount() > kZorvImgMaxTracks ||
      zorv->GetSectorCount() > kZorvImgMaxSectors || zorv->GetDiscId() != id)
    std::abort();
  for (uint32_t t = 0; t < image->GetTrackCount(); ++t)
    if (image->GetTrackSession(t) >= image->GetSessionCount())
      std::abort();
  for (uint32_t x = 0; x < zorv->GetSectorCount(); ++x)
  {
    if (!image->Seek(x) || image->GetSectorData() == nullptr || image->GetSubchannelData() == nullptr)
      std::abort();
  }
  return 0;
}

// Runs the image identification and the strict load over arbitrary bytes.
#include "machine_ki/board/zorhard_image.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static std::unique_ptr<uint8_t[]> s_roms(new uint8_t[kZorhardRomEntries * kZorhardMaxRomBytes]);
  CZorhardMemorySource source({data, size});
  uint64_t id = 0, fileSize = 0;
  Zorhard_Identify(source, &id, &fileSize);
  // Accept whatever content id the input carries, so the fuzzer reaches the entry checks.
  uint64_t contentId = 0;
  source.ReadAt(24, &contentId, sizeof(contentId));
  const SKIContentId accepted[] = {{contentId, 1}};
  SZorhardImage image;
  Zorhard_Load(source, accepted, s_roms.get(), Zorhard_InflateZlib, nullptr, &image);
  return 0;
}

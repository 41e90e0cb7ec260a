// Starting read content on the runner with the BIOS images.
#include "host/core/content_load.h"

void Host_LoadBiosImage(std::vector<uint8_t>& image, const char*)
{
  image.clear();
}

bool Host_BootContent(const uint8_t*, uint64_t, std::shared_ptr<CZorvaneCDImageBase>, const char16_t*)
{
  return false;
}

// Cartridge images.
#include "host/content/content_mount.h"

bool Cart_LoadImage(std::vector<uint8_t>& image, const char16_t*)
{
  image.clear();
  return false;
}

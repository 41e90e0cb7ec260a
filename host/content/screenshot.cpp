// Screenshots.
#include "host/content/screenshot.h"

std::u16string Screenshot_FileName()
{
  return {};
}

bool Screenshot_WriteTGA(const std::u16string&, const uint8_t*, uint32_t, uint32_t)
{
  return false;
}

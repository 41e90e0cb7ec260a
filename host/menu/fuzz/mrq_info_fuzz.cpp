// The .mrq companion readers and the panel text over any file bytes.
#include <cstddef>
#include <cstdint>

#include "host/menu/menu_content_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  SMenuContentInfo a, b;
  Menu_ReadMrqInfoA(a, data, size);
  Menu_ReadMrqInfoB(b, data, size);
  Menu_FormatContentInfo(a, nullptr);
  Menu_FormatContentInfo(b, nullptr);
  return 0;
}

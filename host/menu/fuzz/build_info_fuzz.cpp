// The update check's build-information parser over any reply body.
#include <cstddef>
#include <cstdint>

#include "host/menu/menu_build_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Update_ResultOf(data, size, "1.0.0");
  return 0;
}

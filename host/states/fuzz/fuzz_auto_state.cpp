// Automatic state files from outside: the header, the image bounds and both stored paths.
#include "host/states/auto_state.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  SAutoStateContents out;
  State_ParseAutoState(data, size, out);
  return 0;
}

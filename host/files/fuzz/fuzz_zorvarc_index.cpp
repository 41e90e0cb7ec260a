// Archive index reader over arbitrary bytes: every entry it accepts must lie inside the data.
#include "host/files/archive_format.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  ZorvArcReadFn read = [&](uint64_t offset, void* dst, size_t n)
  {
    if (offset > size || n > size - offset)
      return false;
    std::memcpy(dst, data + offset, n);
    return true;
  };
  SZorvArcIndex index;
  if (!ZorvArc_ReadIndex(read, size, index))
    return 0;
  for (const SZorvArcEntry& e : index.entries)
  {
    if (e.dataOffset > size || e.size > size - e.dataOffset || e.nameOffset >= index.names.size())
      std::abort();
    volatile size_t length = std::strlen(index.names.data() + e.nameOffset);
    (void)length;
  }
  return 0;
}

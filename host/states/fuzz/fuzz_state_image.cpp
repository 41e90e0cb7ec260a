// State images from outside (slot files, movies, netplay transfers): the checks and unpacking
// State_ApplyImage runs before the machine is touched. Half the inputs are checked against the
// ids in their own header, so the size checks and the inflating run; those that ask for more
// than 1 MiB raw are checked against other ids, so one input cannot make a huge buffer.
#include "host/states/state_image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  SSaveStateHeader header;
  uint64_t gameId = 1, machineId = 1;
  if (size >= sizeof(header))
  {
    std::memcpy(&header, data, sizeof(header));
    const bool small = header.mainRawSize <= (1u << 20) && header.trailingRawSize <= (1u << 20);
    if (small && (header.reserved0 & 1) == 0)
    {
      gameId = header.gameId;
      machineId = header.machineId;
    }
  }
  SDecodedState out;
  State_DecodeImageFor(data, size, true, gameId, machineId, out);
  return 0;
}

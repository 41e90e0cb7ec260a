// Random bytes over getrandom(2).
#include "platform/random.h"

#include <cerrno>
#include <sys/random.h>

bool Plat_GetRandomBytes(void* out, size_t size)
{
  auto* bytes = static_cast<unsigned char*>(out);
  // getrandom returns at most 32 MiB per call and may be cut short by a signal.
  while (size > 0)
  {
    ssize_t got = getrandom(bytes, size, 0);
    if (got < 0)
    {
      if (errno == EINTR)
        continue;
      return false;
    }
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

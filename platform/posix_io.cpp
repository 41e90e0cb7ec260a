// Whole writes on POSIX file descriptors.
#include "platform/posix_io_private.h"

#include <cerrno>
#include <unistd.h>

// Repeats write until all bytes are out, moving past partial writes and retrying after EINTR; a
// zero result sets ENOSPC so that errno explains the failure.
bool PosixIo_WriteAll(int fd, const void* data, size_t size)
{
  auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0)
  {
    ssize_t done = write(fd, bytes, size);
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0)
    {
      if (done == 0)
        errno = ENOSPC;
      return false;
    }
    bytes += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

// The full table-of-contents parser over arbitrary drive answers (the input, cut or zero-padded to
// the 804-byte buffer): every track a drive can describe stays in bounds, with no negative length.
#include "host/discs/disc_physical.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  uint8_t toc[kPlatCdTocBytes] = {};
  std::memcpy(toc, data, size < sizeof toc ? size : sizeof toc);
  std::vector<SCdSession> sessions;
  std::vector<SCdTrack> tracks;
  Cd_ParseFullToc(toc, sizeof toc, sessions, tracks);
  if (tracks.size() > 99 || sessions.size() > 255)
    std::abort();
  for (const SCdTrack& t : tracks)
    if (t.length < 0 || (t.number != 0 && (t.session < 0 || static_cast<size_t>(t.session) >= sessions.size())))
      std::abort();
  return 0;
}

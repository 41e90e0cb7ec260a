// The CUE and CDI readers over arbitrary bytes. The input is split at the first NUL byte: before it
// the sheet, after it the bytes of every file the sheet may name (and, whole, a CDI image). Every
// track accepted must lie inside the bounds the readers promise.
#include "host/discs/disc_parse.h"
#include "host/discs/tests/disc_test_files.h"

#include <cstdlib>
#include <cstring>

namespace
{
void CheckTracks(const SCdImageDesc& desc)
{
  for (const SCdTrack& t : desc.tracks)
  {
    if (t.length < 0 || t.start < 0 || t.start + int64_t{t.length} > kDiscMaxSectors || t.number < 1 ||
        t.number > kDiscMaxTracks || t.session < 0 || static_cast<size_t>(t.session) >= desc.sessions.size())
      std::abort();
    if (t.dataFile >= 0 && static_cast<size_t>(t.dataFile) >= desc.dataFiles.size())
      std::abort();
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t sheetSize = nul ? static_cast<size_t>(nul - data) : size;
  std::vector<uint8_t> rest(nul ? nul + 1 : data + size, data + size);
  CMemoryFiles files;
  files.Add(u"/d/disc.cue", std::vector<uint8_t>(data, data + sheetSize));
  for (const char16_t* name : {u"/d/a.bin", u"/d/b.bin", u"/d/a.sub", u"/d/sub/c.bin"})
    files.Add(name, rest);
  files.Add(u"/d/disc.cdi", std::vector<uint8_t>(data, data + size));
  SCdImageDesc cue;
  if (Disc_ParseCue(cue, u"/d/disc.cue", files.Hooks()))
    CheckTracks(cue);
  SCdImageDesc cdi;
  if (Disc_ParseCdi(cdi, u"/d/disc.cdi", files.Hooks()))
  {
    CheckTracks(cdi);
    for (const SCdTrack& t : cdi.tracks)
      if (t.fileOffset + uint64_t(t.length) * uint32_t(t.sectorSize) > size)
        std::abort();
  }
  return 0;
}

// Parsing the decode-cache file's runs: kept apart from the machine so that build tools and fuzz
// targets read the same format with the same checks.
#include "machine_ki/board/decode_cache_file.h"

#include "machine_ki/board/le_bytes.h"

using namespace kicache;

bool KI_ParseCodeCache(std::span<const uint8_t> file, std::vector<SKICodeCacheRun>* runs)
{
  CLEReader r(file, 0);
  uint64_t magic = 0;
  uint32_t version = 0, entries = 0;
  if (!r.Get64(&magic) || !r.Get32(&version) || !r.Get32(&entries) || magic != kCacheMagic ||
      version != kCacheVersion || entries == 0)
    return false;
  while (r.Remaining() >= 2)
  {
    uint16_t count = 0;
    uint32_t first = 0;
    r.Get(&count);
    if (count == 0)
      break;
    if (!r.Get32(&first) || r.Remaining() < size_t{count} * kWordBytes)
      break; // a truncated run ends the file where its data ends
    if (first >= kFirstRomWord || count > kFirstRomWord - first)
      return false;
    SKICodeCacheRun run{first, std::vector<SKICodeWord>(count)};
    for (SKICodeWord& w : run.words)
    {
      r.Get32(&w.opcode);
      r.Get32(&w.flags);
      r.Get32(&w.run);
      if (w.run >= kCacheEntries)
        return false;
      w.flags &= ~(kBlockFlag | kBreakpointFlags);
    }
    runs->push_back(std::move(run));
  }
  return true;
}


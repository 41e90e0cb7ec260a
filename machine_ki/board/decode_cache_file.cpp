// The decode-cache file: every decoded word of the CPU's decode cache, written when the content
// is unloaded and read back at each reset so that code run before is decoded before it runs.
//
// Deliberate deviations:
// - The file is written through a temporary file and a rename, never in place.
// - A file is checked whole before anything of it is used: a run must lie below the boot ROM
//   (stored words are written into machine memory, and the ROM comes from the image only), its
//   run fields inside the cache; stored block and breakpoint flags are dropped (the decoder
//   finds blocks itself). A file that fails a check is ignored and logged.
#include "machine_ki/board/decode_cache_file.h"

#include "base/utf.h"
#include "host/files/file_object.h"
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/le_bytes.h"

#include <cstdio>
#include <cstring>

using namespace kicache;
static_assert(kFirstRomWord == kKIBootRomOffset / 4);

std::u16string CKIMachine::MakeCodeCachePath(uint64_t imageId) const
{
  char name[64];
  std::snprintf(name, sizeof(name), "kicache%016llX.zormcache", static_cast<unsigned long long>(imageId));
  return MakeUserDataPath(name);
}

bool CKIMachine::CodeCacheWanted() const
{
  return m_contentLoaded && m_imageId != 0 && m_preserveCache && !(m_flags & kKIFlagStereoView) &&
         m_cpu->GetDecodeEntryCount() != 0;
}

void CKIMachine::SaveCodeCache()
{
  if (!CodeCacheWanted())
    return;
  std::u16string path = MakeCodeCachePath(m_imageId);
  if (path.empty())
    return;
  std::vector<uint8_t> out;
  LE_Put64(out, kCacheMagic);
  LE_Put32(out, kCacheVersion);
  LE_Put32(out, kCacheEntries);
  const uint32_t count = std::min(m_cpu->GetDecodeEntryCount(), kCacheEntries);
  for (uint32_t w = 0; w < count;)
  {
    if (!(m_cpu->GetDecodeEntry(w).flags & kDecodedFlag))
    {
      ++w;
      continue;
    }
    uint32_t n = 1;
    while (w + n < count && n < kMaxRun && (m_cpu->GetDecodeEntry(w + n).flags & kDecodedFlag))
      ++n;
    LE_Put(out, static_cast<uint16_t>(n));
    LE_Put32(out, w);
    for (uint32_t k = 0; k < n; ++k)
    {
      SKICodeWord e = m_cpu->GetDecodeEntry(w + k);
      LE_Put32(out, e.opcode);
      LE_Put32(out, e.flags & ~kBreakpointFlags);
      LE_Put32(out, e.run);
    }
    w += n;
  }
  LE_Put(out, uint16_t{0});
  File_WriteAll(out.data(), out.size(), path);
}

void CKIMachine::LoadCodeCache()
{
  if (!CodeCacheWanted())
    return;
  std::u16string path = MakeCodeCachePath(m_imageId);
  if (path.empty() || !File_Exists(path))
    return;
  // Header, every word of the cache in runs of one, and the end mark.
  const uint64_t limit = kHeaderBytes + uint64_t{kCacheEntries} * (kWordBytes + 6) + 2;
  const uint64_t size = File_GetSize(path);
  std::vector<uint8_t> file(static_cast<size_t>(std::min(size, limit)));
  std::vector<SKICodeCacheRun> runs;
  if (size > limit || File_ReadToBuffer(file.data(), file.size(), path) != size || !KI_ParseCodeCache(file, &runs))
  {
    Log(1, ("Ignored decode-cache file: " + Utf_ToUtf8(path) + "\n").c_str());
    return;
  }
  for (const SKICodeCacheRun& run : runs)
  {
    for (size_t k = 0; k < run.words.size(); ++k)
      std::memcpy(m_memory.get() + (size_t{run.first} + k) * 4, &run.words[k].opcode, 4);
    m_cpu->RestoreDecodeRun(run.first, run.words);
  }
}

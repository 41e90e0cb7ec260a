// Decode-cache files as read back from the user data folder.
#include "machine_ki/board/decode_cache_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::vector<SKICodeCacheRun> runs;
  if (KI_ParseCodeCache({data, size}, &runs))
    for (const SKICodeCacheRun& r : runs)
      if (r.first + r.words.size() > 0x220000)
        __builtin_trap(); // a run the parser let through would overwrite the boot ROM
  return 0;
}

// Protected blobs come back from stored settings, which anyone may edit: opening arbitrary bytes
// must fail cleanly, and anything sealed must open to the same bytes.
#include "platform/protect.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
SPlatProtectScope s_scope;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  s_scope.keyFolder = "/tmp/zorv-fuzz-protect-" + std::to_string(getuid());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::vector<uint8_t> out;
  // The first byte chooses: even opens the rest as a blob; odd seals it and opens it again.
  if (size == 0 || (data[0] & 1) == 0)
  {
    if (Plat_UnprotectData(data, size, &out, s_scope, nullptr) && out.size() + 44 != size)
      std::abort(); // an opened blob is exactly header, authenticator and text
    return 0;
  }
  std::vector<uint8_t> blob;
  if (!Plat_ProtectData(data + 1, size - 1, &blob, s_scope, nullptr))
    std::abort();
  if (!Plat_UnprotectData(blob.data(), blob.size(), &out, s_scope, nullptr) ||
      out != std::vector<uint8_t>(data + 1, data + size))
    std::abort();
  return 0;
}

// Patch codes typed or pasted by users: any text either decodes or is refused, and a decoded
// record encodes to a code that decodes to the same record.
#include "host/script_host/patch_code.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const auto record = Patch_Decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!record)
    return 0;
  const auto code = Patch_Encode(*record);
  if (!code || code->size() > kPatchCodeMaxChars || Patch_Decode(*code) != record)
    std::abort();
  return 0;
}

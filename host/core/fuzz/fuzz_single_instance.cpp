// The single-instance receiver's checks over arbitrary received bytes.
#include "host/core/single_instance.h"

// Unframes the bytes into a tag and a payload; only when that succeeds is the payload decoded as a
// content path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  uint64_t tag = 0;
  std::string payload;
  if (!SingleInstance_Unframe(data, size, &tag, &payload))
    return 0;
  SPlatCopyData copy{tag, static_cast<uint32_t>(payload.size()), payload.data()};
  std::u16string path;
  SingleInstance_DecodeContentPath(&copy, &path);
  return 0;
}

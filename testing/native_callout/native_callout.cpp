// Functions with the native call-out's signature that show what they were handed: the words of the
// argument copy and its size.
#include <cstdint>
#include <cstring>

#define ZORV_CALLOUT_EXPORT extern "C" __attribute__((visibility("default")))

/// The sum of the argument area's whole 32-bit words.
ZORV_CALLOUT_EXPORT uint32_t zorv_callout_sum(const uint8_t* args, uint32_t size)
{
  uint32_t sum = 0;
  for (uint32_t at = 0; at + 4 <= size; at += 4)
  {
    uint32_t word;
    std::memcpy(&word, args + at, 4);
    sum += word;
  }
  return sum;
}

/// The size of the argument area in bytes.
ZORV_CALLOUT_EXPORT uint32_t zorv_callout_size(const uint8_t*, uint32_t size)
{
  return size;
}

// Saturating block addition, an SSE2 path with its portable twin.
#include "host/audio/mix_saturate.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void Audio_MixSaturate16Scalar(int16_t* dst, const int16_t* src, uint32_t count)
{
  for (uint32_t i = 0; i < count; ++i)
    dst[i] = int16_t(std::clamp(int32_t(dst[i]) + int32_t(src[i]), -32768, 32767));
}

void Audio_MixSaturate16Vector(int16_t* dst, const int16_t* src, uint32_t count)
{
  uint32_t i = 0;
#if defined(__SSE2__)
  // The saturating 16-bit add gives exactly the widened sum clamped to 16 bits.
  for (; i + 8 <= count; i += 8)
  {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_adds_epi16(a, b));
  }
#endif
  Audio_MixSaturate16Scalar(dst + i, src + i, count - i);
}

void HostApi_MixSaturate16(int16_t* dst, const int16_t* src, uint32_t count)
{
  if (!dst || !src)
    return;
  // Eight values at a time would read values an earlier store of the same pass already changed
  // when the two blocks overlap; one value at a time gives the defined answer then.
  const auto d = reinterpret_cast<uintptr_t>(dst), s = reinterpret_cast<uintptr_t>(src);
  const uintptr_t bytes = uintptr_t(count) * sizeof(int16_t);
  const bool overlap = d != s && d < s + bytes && s < d + bytes;
  if (count > 7 && !overlap)
    Audio_MixSaturate16Vector(dst, src, count);
  else
    Audio_MixSaturate16Scalar(dst, src, count);
}

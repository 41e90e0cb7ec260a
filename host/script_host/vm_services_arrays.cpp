// Float-array services 219-226 over an array descriptor: a record of u32 VM addresses whose word 0
// is the array and whose other words address the i32 count and the f32 arguments and results.
// A count of 0 or below, or an array that leaves VM memory, does nothing (the statistics still
// write their 0.0 first).
//
// Deliberate deviation: 223 rotates by shift mod count. Moving element i to (i + shift) mod count
// with i + shift wrapping in 32 bits would send two elements to one place when count does not
// divide 2^32; rotating in place keeps every element.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace
{

constexpr float kLargestFloat = 3.4028235e38f;

// The descriptor's words, read whole.
template<size_t N> std::optional<std::array<uint32_t, N>> Descriptor(const SVMCpuState* s, int32_t a)
{
  std::array<uint32_t, N> d;
  if (!VMView_Read(s, static_cast<uint32_t>(a), d.data(), N * 4))
    return std::nullopt;
  return d;
}

// The array of the descriptor with its count, or nullopt when there is nothing to do.
struct SFloatArray
{
  uint8_t* at;
  size_t count;
};

std::optional<SFloatArray> ArrayOf(SVMCpuState* s, uint32_t array, uint32_t countAt, bool write = true)
{
  const auto count = VMView_Get<int32_t>(s, countAt);
  if (!count || *count <= 0)
    return std::nullopt;
  const uint64_t bytes = uint64_t(*count) * 4;
  uint8_t* at =
      write ? VMView_WritableArraySpan(s, array, bytes) : const_cast<uint8_t*>(VMView_ArraySpan(s, array, bytes));
  if (at == nullptr)
    return std::nullopt;
  return SFloatArray{at, size_t(*count)};
}

std::optional<float> Scalar(const SVMCpuState* s, uint32_t at)
{
  return VMView_Get<float>(s, at);
}

int32_t ScaleArray(SVMCpuState* s, uint8_t*, int32_t a, int32_t)
{
  const auto d = Descriptor<3>(s, a);
  const auto factor = d ? Scalar(s, (*d)[2]) : std::nullopt;
  const auto x = factor ? ArrayOf(s, (*d)[0], (*d)[1]) : std::nullopt;
  if (!x)
    return 0;
  const float f = *factor;
  for (size_t i = 0; i < x->count; ++i)
    VMView_SetElement<float>(x->at, i, VMView_Element<float>(x->at, i) * f);
  return 0;
}

int32_t OffsetArray(SVMCpuState* s, uint8_t*, int32_t a, int32_t)
{
  const auto d = Descriptor<3>(s, a);
  const auto offset = d ? Scalar(s, (*d)[2]) : std::nullopt;
  const auto x = offset ? ArrayOf(s, (*d)[0], (*d)[1]) : std::nullopt;
  if (!x)
    return 0;
  const float o = *offset;
  for (size_t i = 0; i < x->count; ++i)
    VMView_SetElement<float>(x->at, i, VMView_Element<float>(x->at, i) + o);
  return 0;
}

int32_t ClampArray(SVMCpuState* s, uint8_t*, int32_t a, int32_t)
{
  const auto d = Descriptor<4>(s, a);
  const auto lo = d ? Scalar(s, (*d)[2]) : std::nullopt;
  const auto hi = d ? Scalar(s, (*d)[3]) : std::nullopt;
  const auto x = lo && hi ? ArrayOf(s, (*d)[0], (*d)[1]) : std::nullopt;
  if (!x)
    return 0;
  for (size_t i = 0; i < x->count; ++i)
    VMView_SetElement<float>(x->at, i, std::max(*lo, std::min(VMView_Element<float>(x->at, i), *hi)));
  return 0;
}

int32_t ReplaceArrayRange(SVMCpuState* s, uint8_t*, int32_t a, int32_t)
{
  const auto d = Descriptor<5>(s, a);
  const auto lo = d ? Scalar(s, (*d)[2]) : std::nullopt;
  const auto hi = d ? Scalar(s, (*d)[3]) : std::nullopt;
  const auto value = d ? Scalar(s, (*d)[4]) : std::nullopt;
  const auto x = lo && hi && value ? ArrayOf(s, (*d)[0], (*d)[1]) : std::nullopt;
  if (!x)
    return 0;
  for (size_t i = 0; i < x->count; ++i)
  {
    const float v = VMView_Element<float>(x->at, i);
    if (*lo <= v && v <= *hi)
      VMView_SetElement<float>(x->at, i, *value);
  }
  return 0;
}

// 223: 32-bit elements, element i to (i + shift) mod count, in place.
int32_t RotateArray(SVMCpuState* s, uint8_t*, int32_t a, int32_t)
{
  const auto d = Descriptor<3>(s, a);
  const auto shift = d ? VMView_Get<uint32_t>(s, (*d)[2]) : std::nullopt;
  const auto x = shift ? ArrayOf(s, (*d)[0], (*d)[1]) : std::nullopt;
  if (!x)
    return 0;
  const size_t by = *shift % x->count;
  if (by != 0)
    std::rotate(x->at, x->at + 4 * (x->count - by), x->at + 4 * x->count);
  return 0;
}

enum class EStat
{
  Mean,
  Min,
  Max
};

template<EStat kStat> int32_t ArrayStat(SVMCpuState* s, uint8_t*, int32_t a, int32_t)
{
  const auto d = Descriptor<3>(s, a);
  if (!d || !VMView_Put<float>(s, (*d)[2], 0.0f))
    return 0;
  const auto x = ArrayOf(s, (*d)[0], (*d)[1], false);
  if (!x)
    return 0;
  float result;
  if constexpr (kStat == EStat::Mean)
  {
    double sum = 0.0;
    for (size_t i = 0; i < x->count; ++i)
      sum += VMView_Element<float>(x->at, i);
    result = static_cast<float>(sum / double(x->count));
  }
  else
  {
    result = kStat == EStat::Min ? kLargestFloat : -kLargestFloat;
    for (size_t i = 0; i < x->count; ++i)
    {
      const float v = VMView_Element<float>(x->at, i);
      if (kStat == EStat::Min ? v < result : v > result)
        result = v;
    }
  }
  VMView_Put<float>(s, (*d)[2], result);
  return 0;
}

} // namespace

void VMHost_FillArrayServices(VMHostServiceFn* table)
{
  table[219] = ScaleArray;
  table[220] = OffsetArray;
  table[221] = ClampArray;
  table[222] = ReplaceArrayRange;
  table[223] = RotateArray;
  table[224] = ArrayStat<EStat::Mean>;
  table[225] = ArrayStat<EStat::Min>;
  table[226] = ArrayStat<EStat::Max>;
}

// The fuzz input as the shared bytes a music source keeps (one spare byte, so an empty input still
// has a buffer); null for inputs above 1 MiB, which only slow the search down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

inline std::shared_ptr<const uint8_t[]> MusicFuzz_Bytes(const uint8_t* data, size_t size)
{
  if (size > 1u << 20)
    return nullptr;
  std::shared_ptr<uint8_t[]> bytes(new uint8_t[size + 1]);
  if (size)
    std::memcpy(bytes.get(), data, size);
  return bytes;
}

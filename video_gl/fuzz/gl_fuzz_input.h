// Reads a fuzzer's bytes as a sequence of values; past the end every read gives zeros, so a
// target never reads outside its input. Shared by the renderers' fuzz targets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class CFuzzInput
{
public:
  CFuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  template<typename T> T Take()
  {
    T value{};
    const size_t n = std::min(sizeof(T), m_size - m_pos);
    if (n > 0)
      std::memcpy(&value, m_data + m_pos, n);
    m_pos += n;
    return value;
  }

  bool Done() const { return m_pos >= m_size; }

  /// `count` values of T; the missing tail is zero.
  template<typename T> std::vector<T> TakeArray(size_t count)
  {
    std::vector<T> out(count);
    const size_t n = std::min(count * sizeof(T), m_size - m_pos);
    if (n > 0)
      std::memcpy(out.data(), m_data + m_pos, n);
    m_pos += n;
    return out;
  }

private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

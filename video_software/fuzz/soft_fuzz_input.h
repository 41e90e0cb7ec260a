// Reads a fuzzer's bytes as a sequence of values; past the end every read gives zeros, so a
// target never reads outside its input.
#pragma once

#include "video_software/soft_renderer.h"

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
    std::memcpy(&value, m_data + m_pos, n);
    m_pos += n;
    return value;
  }

  /// `count` values of T; the missing tail is zero.
  template<typename T> std::vector<T> TakeArray(size_t count)
  {
    std::vector<T> out(count);
    const size_t n = std::min(count * sizeof(T), m_size - m_pos);
    std::memcpy(out.data(), m_data + m_pos, n);
    m_pos += n;
    return out;
  }

private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

/// A device-less back buffer of w x h, as CreateDevice would leave it.
inline void FuzzSoft_OpenSurface(uint32_t w, uint32_t h)
{
  g_soft = SSoftRenderer{};
  g_soft.width = w;
  g_soft.height = h;
  g_soft.backBuffer.assign(size_t{w} * h * 4, 0);
  g_soft.deviceExists = true;
  g_soft.blending = true;
}

// Little-endian field access for the board's stored records (image headers, snapshots, states).
// The host is little-endian (checked at configure time), so a field is its bytes copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

template<typename T> inline void LE_Put(std::vector<uint8_t>& out, T value)
{
  size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &value, sizeof(T));
}
inline void LE_Put32(std::vector<uint8_t>& out, uint32_t v)
{
  LE_Put(out, v);
}
inline void LE_Put64(std::vector<uint8_t>& out, uint64_t v)
{
  LE_Put(out, v);
}
inline void LE_PutF64(std::vector<uint8_t>& out, double v)
{
  LE_Put(out, v);
}

/// Sequential reader over a byte span. A field whose bytes are missing is not written and the
/// read reports false, so callers keep their old value (the stored-state rule).
class CLEReader
{
public:
  CLEReader(std::span<const uint8_t> bytes, size_t position) : m_bytes(bytes), m_position(position) {}

  template<typename T> bool Get(T* out)
  {
    if (Remaining() < sizeof(T))
    {
      m_position = m_bytes.size();
      return false;
    }
    std::memcpy(out, m_bytes.data() + m_position, sizeof(T));
    m_position += sizeof(T);
    return true;
  }
  bool Get32(uint32_t* out) { return Get(out); }
  bool Get64(uint64_t* out) { return Get(out); }
  bool GetF64(double* out) { return Get(out); }

  size_t Remaining() const { return m_position < m_bytes.size() ? m_bytes.size() - m_position : 0; }
  size_t Position() const { return m_position; }

private:
  std::span<const uint8_t> m_bytes;
  size_t m_position;
};

// The only road from host code into VM memory. Every helper takes a VM address and a length,
// checks the whole range against the current memory size in 64 bits (a + n <= size), and refuses
// rather than clamps. Writes tell the processor that code may have changed there. Host pointers
// made here are valid until the next VM_AllocBlock (which may move the block), so callers use them
// at once and never keep them.
//
// scripts/check_vm_views.py fails the build's checks when other script-host code forms a host
// pointer from the memory base itself.
#pragma once

#include "host/script_vm/vm_cpu.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

/// Host view of [a, a + n), or null when any byte lies outside VM memory. n = 0 gives a view of
/// the position (null past the end or while there is no memory).
inline uint8_t* VMView_Span(const SVMCpuState* s, uint32_t a, uint32_t n)
{
  if (s->memBase == nullptr || uint64_t(a) + n > s->memSize)
    return nullptr;
  return s->memBase + a;
}

/// Host view of an array of `bytes` bytes at a, sized in 64 bits (element count times element
/// size); null when any byte lies outside VM memory.
inline const uint8_t* VMView_ArraySpan(const SVMCpuState* s, uint32_t a, uint64_t bytes)
{
  if (bytes > UINT32_MAX)
    return nullptr;
  return VMView_Span(s, a, static_cast<uint32_t>(bytes));
}

/// As VMView_ArraySpan, for a range the caller then writes in place: the processor drops code it
/// decoded from it at once (the caller holds the run lock, so nothing runs in between).
inline uint8_t* VMView_WritableArraySpan(SVMCpuState* s, uint32_t a, uint64_t bytes)
{
  if (bytes > UINT32_MAX)
    return nullptr;
  uint8_t* p = VMView_Span(s, a, static_cast<uint32_t>(bytes));
  if (p != nullptr && bytes != 0)
    VMCpu_InvalidateCode(s, a, static_cast<uint32_t>(bytes));
  return p;
}

/// Element i of type T in a span from VMView_ArraySpan (no alignment needed); the caller checked
/// the span's size.
template<typename T> inline T VMView_Element(const uint8_t* span, size_t i)
{
  T v;
  std::memcpy(&v, span + i * sizeof(T), sizeof(T));
  return v;
}
template<typename T> inline void VMView_SetElement(uint8_t* span, size_t i, T v)
{
  std::memcpy(span + i * sizeof(T), &v, sizeof(T));
}

/// The VM address of a host pointer that a service received for its pointer argument.
inline uint32_t VMView_AddressOf(const SVMCpuState* s, const uint8_t* p)
{
  return static_cast<uint32_t>(p - s->memBase);
}

inline bool VMView_Read(const SVMCpuState* s, uint32_t a, void* out, uint32_t n)
{
  const uint8_t* p = VMView_Span(s, a, n);
  if (p == nullptr)
    return false;
  std::memcpy(out, p, n);
  return true;
}

/// Copies n bytes in; the processor drops code it decoded from them.
inline bool VMView_Write(SVMCpuState* s, uint32_t a, const void* in, uint32_t n)
{
  uint8_t* p = VMView_Span(s, a, n);
  if (p == nullptr)
    return false;
  std::memcpy(p, in, n);
  VMCpu_InvalidateCode(s, a, n);
  return true;
}

/// Fills n bytes with a value; false (nothing written) when the range leaves memory.
inline bool VMView_Fill(SVMCpuState* s, uint32_t a, uint8_t value, uint32_t n)
{
  uint8_t* p = VMView_Span(s, a, n);
  if (p == nullptr)
    return false;
  std::memset(p, value, n);
  VMCpu_InvalidateCode(s, a, n);
  return true;
}

template<typename T> inline std::optional<T> VMView_Get(const SVMCpuState* s, uint32_t a)
{
  T v;
  if (!VMView_Read(s, a, &v, sizeof(T)))
    return std::nullopt;
  return v;
}

template<typename T> inline bool VMView_Put(SVMCpuState* s, uint32_t a, T v)
{
  return VMView_Write(s, a, &v, sizeof(T));
}

/// The u64 cell at a, or nullopt when its eight bytes are not all inside.
inline std::optional<uint64_t> VMView_GetU64(const SVMCpuState* s, uint32_t a)
{
  return VMView_Get<uint64_t>(s, a);
}
inline bool VMView_PutU64(SVMCpuState* s, uint32_t a, uint64_t v)
{
  return VMView_Put<uint64_t>(s, a, v);
}

/// A NUL-terminated byte string at a whose terminator lies inside VM memory and within the first
/// cap bytes; nullopt otherwise. The view excludes the NUL.
inline std::optional<std::string_view> VMView_String(const SVMCpuState* s, uint32_t a, uint32_t cap)
{
  if (s->memBase == nullptr || a >= s->memSize)
    return std::nullopt;
  const uint32_t room = s->memSize - a;
  const uint32_t n = room < cap ? room : cap;
  const void* nul = std::memchr(s->memBase + a, 0, n);
  if (nul == nullptr)
    return std::nullopt;
  const char* text = reinterpret_cast<const char*>(s->memBase + a);
  return std::string_view(text, static_cast<const char*>(nul) - text);
}

/// At most cap bytes at a, ending before the first NUL: what a count-bounded string function reads.
/// nullopt when memory ends before both the NUL and the cap.
inline std::optional<std::string_view> VMView_BoundedString(const SVMCpuState* s, uint32_t a, uint32_t cap)
{
  if (s->memBase == nullptr || a > s->memSize)
    return std::nullopt;
  const uint32_t room = s->memSize - a;
  if (const void* nul = std::memchr(s->memBase + a, 0, cap < room ? cap : room))
    return std::string_view(reinterpret_cast<const char*>(s->memBase + a),
                            static_cast<const uint8_t*>(nul) - (s->memBase + a));
  if (cap > room)
    return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(s->memBase + a), cap);
}

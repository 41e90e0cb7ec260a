// Vectors and matrices of the maths services, read whole from VM memory into host temporaries and
// written back whole, so a result may share its memory with an operand.
#pragma once

#include "host/script_host/vm_view.h"

#include <array>
#include <cstdint>
#include <optional>

template<size_t N> using SVMFloats = std::array<float, N>;

/// N f32 at VM address a, or nullopt when any byte lies outside VM memory.
template<size_t N> inline std::optional<SVMFloats<N>> VMVec_Read(const SVMCpuState* s, uint32_t a)
{
  SVMFloats<N> v;
  if (!VMView_Read(s, a, v.data(), uint32_t(N * 4)))
    return std::nullopt;
  return v;
}

/// Writes N f32 at the VM address of P (nothing when P is null or the range leaves memory).
template<size_t N> inline void VMVec_Write(SVMCpuState* s, const uint8_t* p, const SVMFloats<N>& v)
{
  if (p != nullptr)
    VMView_Write(s, VMView_AddressOf(s, p), v.data(), uint32_t(N * 4));
}

/// The operand at P itself, read as N f32.
template<size_t N> inline std::optional<SVMFloats<N>> VMVec_ReadP(const SVMCpuState* s, const uint8_t* p)
{
  if (p == nullptr)
    return std::nullopt;
  return VMVec_Read<N>(s, VMView_AddressOf(s, p));
}

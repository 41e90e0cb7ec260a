#pragma once
// The two argument sources of the formatter's engine: a C va_list, and the checked SFmtArg
// array. Both hand out integers as 64-bit patterns that the engine narrows by length.

#include "base/format.h"
#include "base/format_private.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

class CFmtVaReader
{
public:
  /// ap must stay valid while the reader is used; reading advances it.
  explicit CFmtVaReader(va_list* ap) : m_ap(ap) {}

  bool Int(bool isSigned, EFmtLength length, uint64_t& out)
  {
    // Each length reads the type a caller passes for it after default promotions.
    switch (length)
    {
    case EFmtLength::None:
    case EFmtLength::Hh:
    case EFmtLength::H: out = isSigned ? static_cast<uint64_t>(va_arg(*m_ap, int)) : va_arg(*m_ap, unsigned); break;
    case EFmtLength::L:
      out = isSigned ? static_cast<uint64_t>(va_arg(*m_ap, long)) : va_arg(*m_ap, unsigned long);
      break;
    case EFmtLength::Ll:
      out = isSigned ? static_cast<uint64_t>(va_arg(*m_ap, long long)) : va_arg(*m_ap, unsigned long long);
      break;
    case EFmtLength::Z:
    case EFmtLength::T: out = isSigned ? static_cast<uint64_t>(va_arg(*m_ap, ptrdiff_t)) : va_arg(*m_ap, size_t); break;
    case EFmtLength::J:
      out = isSigned ? static_cast<uint64_t>(va_arg(*m_ap, intmax_t)) : va_arg(*m_ap, uintmax_t);
      break;
    }
    return true;
  }
  bool Double(double& out)
  {
    out = va_arg(*m_ap, double);
    return true;
  }
  bool Text(const char*& out)
  {
    out = va_arg(*m_ap, const char*);
    return true;
  }
  bool WText(const char16_t*& out)
  {
    out = va_arg(*m_ap, const char16_t*);
    return true;
  }
  bool Pointer(const void*& out)
  {
    out = va_arg(*m_ap, const void*);
    return true;
  }

private:
  va_list* m_ap;
};

class CFmtArrayReader
{
public:
  CFmtArrayReader(const SFmtArg* args, size_t count) : m_args(args), m_count(args ? count : 0) {}

  bool Int(bool /*isSigned*/, EFmtLength /*length*/, uint64_t& out)
  {
    const SFmtArg* a = Next(SFmtArg::EKind::Int);
    return a && (out = static_cast<uint64_t>(a->i), true);
  }
  bool Double(double& out)
  {
    const SFmtArg* a = Next(SFmtArg::EKind::Double);
    return a && (out = a->d, true);
  }
  bool Text(const char*& out)
  {
    const SFmtArg* a = Next(SFmtArg::EKind::Text);
    return a && (out = a->s, true);
  }
  bool WText(const char16_t*& out)
  {
    const SFmtArg* a = Next(SFmtArg::EKind::WText);
    return a && (out = a->ws, true);
  }
  bool Pointer(const void*& out)
  {
    const SFmtArg* a = Next(SFmtArg::EKind::Pointer);
    return a && (out = a->p, true);
  }

private:
  const SFmtArg* Next(SFmtArg::EKind kind)
  {
    if (m_next >= m_count || m_args[m_next].kind != kind)
      return nullptr;
    return &m_args[m_next++];
  }

  const SFmtArg* m_args;
  size_t m_count;
  size_t m_next = 0;
};

// Fuzzes the formatter with format strings from the input. The va_list form gets a fixed list
// of arguments that is safe for every conversion it may read (every integer-class slot holds a
// pointer to text that is NUL-terminated both as UTF-8 and as UTF-16, and every floating slot a
// double), with enough of each for the conversions the format can hold; the checked form gets
// argument kinds chosen by the input.
//
// Input: byte 0 = output capacity, byte 1 bit 0 = UTF-16 format, bit 1 = checked form;
// the rest is the format (pairs of bytes for UTF-16).

#include "base/format.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
// Valid as "A" narrow and as a UTF-16 text with a lone surrogate.
alignas(4) const char16_t kTextA[] = u"A\u00E9\xD800z";
// Valid as a longer narrow text with invalid UTF-8, and as UTF-16.
alignas(4) const char kTextB[] = "b\xC3\xA9\xC0\x80xyz\0\0\0";

// Each '%' may read a width, a precision and a value: three slots.
constexpr size_t kMaxPercents = 8;

template<typename C> size_t CountPercents(const std::basic_string<C>& fmt)
{
  size_t n = 0;
  for (C c : fmt)
    n += c == C('%');
  return n;
}

// Calls f with 24 text pointers (integer-class slots) and 8 doubles (floating slots).
template<typename F> int WithSafeArguments(F&& f)
{
  const char* a = reinterpret_cast<const char*>(kTextA);
  const char* b = kTextB;
  return f(a, b, a, b, a, b, a, b, a, b, a, b, a, b, a, b, a, b, a, b, a, b, a, b, 1.5, -0.0, 1e300, 3.25, 1e-310, 2.0,
           -7.5, 0.1);
}

template<typename C> void CheckTerminated(const C* out, size_t capacity, int result)
{
  if (capacity == 0)
    return;
  const size_t end = result >= 0 && size_t(result) < capacity ? size_t(result) : 0;
  // On success the NUL sits right after the text when it fits; otherwise somewhere in range.
  if (result >= 0 && size_t(result) < capacity && out[end] != 0)
    std::abort();
  bool terminated = false;
  for (size_t i = 0; i < capacity && !terminated; ++i)
    terminated = out[i] == 0;
  if (!terminated)
    std::abort();
}

std::vector<SFmtArg> ArgsFromBytes(const uint8_t* data, size_t size)
{
  std::vector<SFmtArg> args;
  for (size_t i = 0; i < size && args.size() < 3 * kMaxPercents; ++i)
  {
    switch (data[i] % 5)
    {
    case 0: args.push_back(SFmtArg::Int(int64_t(data[i]) * 0x0101010101LL - 300)); break;
    case 1: args.push_back(SFmtArg::Double(double(data[i]) / 7.0)); break;
    case 2: args.push_back(SFmtArg::Text(data[i] & 8 ? kTextB : nullptr)); break;
    case 3: args.push_back(SFmtArg::WText(data[i] & 8 ? kTextA : nullptr)); break;
    default: args.push_back(SFmtArg::Pointer(data + i)); break;
    }
  }
  return args;
}

template<typename C>
void FormatOne(size_t capacity, const std::basic_string<C>& fmt, bool checked, const uint8_t* data, size_t size)
{
  // Exactly capacity units on the heap, so the sanitizer sees any write past the end.
  std::unique_ptr<C[]> out(capacity ? new C[capacity] : nullptr);
  int result = 0;
  if (checked)
  {
    const std::vector<SFmtArg> args = ArgsFromBytes(data, size);
    if constexpr (std::is_same_v<C, char>)
      result = Fmt_FormatArgs(out.get(), capacity, fmt.c_str(), args.data(), args.size());
    else
      result = Fmt_FormatArgsW(out.get(), capacity, fmt.c_str(), args.data(), args.size());
  }
  else
  {
    result = WithSafeArguments(
        [&](auto... args)
        {
          if constexpr (std::is_same_v<C, char>)
            return Fmt_Format(out.get(), capacity, fmt.c_str(), args...);
          else
            return Fmt_FormatW(out.get(), capacity, fmt.c_str(), args...);
        });
  }
  CheckTerminated(out.get(), capacity, result);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2)
    return 0;
  const size_t capacity = data[0];
  const bool wide = data[1] & 1;
  const bool checked = data[1] & 2;
  data += 2;
  size -= 2;
  if (wide)
  {
    std::u16string fmt(size / 2, u'\0');
    std::memcpy(fmt.data(), data, fmt.size() * 2);
    fmt = fmt.c_str(); // the engine reads up to the first NUL
    if (CountPercents(fmt) <= kMaxPercents)
      FormatOne(capacity, fmt, checked, data, size);
  }
  else
  {
    std::string fmt(reinterpret_cast<const char*>(data), size);
    fmt = fmt.c_str();
    if (CountPercents(fmt) <= kMaxPercents)
      FormatOne(capacity, fmt, checked, data, size);
  }
  return 0;
}

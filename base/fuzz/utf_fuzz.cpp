// Fuzzes the UTF-8 / UTF-16 conversions: whatever converts must convert back to the same text,
// and the bounded forms must agree with the string forms without writing past their capacity.
// Input: byte 0 = buffer capacity; the rest is read both as UTF-8 and as UTF-16 units.

#include "base/utf.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
void Require(bool condition)
{
  if (!condition)
    std::abort();
}

void CheckUtf8(std::string_view in, size_t capacity)
{
  std::u16string wide;
  const bool ok = Utf_Utf8ToUtf16(in, wide);
  if (ok)
  {
    std::string back;
    Require(Utf_Utf16ToUtf8(wide, back) && back == in);
  }
  std::unique_ptr<char16_t[]> buf(new char16_t[capacity ? capacity : 1]);
  size_t written = 0;
  const bool bufOk = Utf_Utf8ToUtf16Buffer(capacity ? buf.get() : nullptr, capacity, in, &written);
  Require(bufOk == (ok && capacity > wide.size()));
  if (bufOk)
    Require(std::u16string_view(buf.get(), written) == wide && buf[written] == 0);
}

void CheckUtf16(std::u16string_view in, size_t capacity)
{
  std::string narrow;
  const bool ok = Utf_Utf16ToUtf8(in, narrow);
  if (ok)
  {
    std::u16string back;
    Require(Utf_Utf8ToUtf16(narrow, back) && back == in);
  }
  std::unique_ptr<char[]> buf(new char[capacity ? capacity : 1]);
  size_t written = 0;
  const bool bufOk = Utf_Utf16ToUtf8Buffer(capacity ? buf.get() : nullptr, capacity, in, &written);
  Require(bufOk == (ok && capacity > narrow.size()));
  if (bufOk)
    Require(std::string_view(buf.get(), written) == narrow && buf[written] == 0);

  std::unique_ptr<char16_t[]> copy(new char16_t[capacity ? capacity : 1]);
  const bool whole = Utf_Copy16(capacity ? copy.get() : nullptr, capacity, in);
  Require(whole == (capacity > in.size()));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  const size_t capacity = data[0];
  CheckUtf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), capacity);
  std::u16string units((size - 1) / 2, u'\0');
  std::memcpy(units.data(), data + 1, units.size() * 2);
  CheckUtf16(units, capacity);
  return 0;
}

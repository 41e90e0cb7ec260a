#include "base/format.h"
#include "base/format_private.h"

#include <cstdio>

size_t Fmt_IntegerDigits(uint64_t value, unsigned base, bool upper, char* buf)
{
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char tmp[24];
  size_t n = 0;
  do
  {
    tmp[n++] = digits[value % base];
    value /= base;
  } while (value != 0);
  for (size_t i = 0; i < n; ++i)
    buf[i] = tmp[n - 1 - i];
  return n;
}

size_t Fmt_FloatBody(double value, const SFmtSpec& field, char* buf)
{
  if (field.precision > kFmtMaxFloatPrecision)
    return 0;
  // The field is rebuilt from parsed fields only: flags that change the digits, the precision
  // and a conversion letter this engine accepted. Width and padding are applied by the engine,
  // so the body's size is bounded whatever the caller's width.
  char spec_text[16];
  size_t n = 0;
  spec_text[n++] = '%';
  if (field.plus)
    spec_text[n++] = '+';
  else if (field.space)
    spec_text[n++] = ' ';
  if (field.alt)
    spec_text[n++] = '#';
  spec_text[n++] = '.';
  spec_text[n++] = '*';
  spec_text[n++] = field.conv;
  spec_text[n] = 0;
  const int precision = field.precision < 0 ? 6 : field.precision;
  const int len = std::snprintf(buf, kFmtFloatBufferSize, spec_text, precision, value);
  if (len <= 0 || static_cast<size_t>(len) >= kFmtFloatBufferSize)
    return 0;
  return static_cast<size_t>(len);
}

/*
 * Checks variadic calls: one helper adds a counted list of ints, the other reads arguments of
 * mixed types as a format string directs.
 */
#include "test.h"
#include "stdarg.h"

int sum(int count, ...)
{
  va_list ap;
  int total = 0;
  va_start(ap, count);
  while (count-- > 0)
    total += va_arg(ap, int);
  va_end(ap);
  return total;
}

/* Floats reach a variadic function as doubles; long long keeps its two words. */
long long mixed(char *format, ...)
{
  va_list ap;
  long long result = 0;
  va_start(ap, format);
  /* Each letter must match its argument's promoted type, since a fetch of the wrong width would
     misplace those after it. */
  for (; *format; format++)
  {
    if (*format == 'i')
      result = result * 10 + va_arg(ap, int);
    else if (*format == 'd')
      result = result * 10 + (long long)va_arg(ap, double);
    else if (*format == 'l')
      result = result * 10 + va_arg(ap, long long);
    else if (*format == 'c')
      result = result * 10 + (va_arg(ap, int) - '0');
  }
  va_end(ap);
  return result;
}

int main(void)
{
  float f = 4.0f;
  char c = '7';
  ASSERT(0, sum(0));
  ASSERT(6, sum(3, 1, 2, 3));
  ASSERT(-10, sum(4, -1, -2, -3, -4));
  /* Each argument becomes one decimal digit, with 3.5 cut to 3. */
  ASSERT(1234, mixed("iidl", 1, 2, 3.5, 4LL));
  /* c is passed as an int, and '7' - '0' gives the last digit. */
  ASSERT(947, mixed("dlc", (double)9, 4LL, c));
  ASSERT(45, mixed("dd", f, 5.9));
  return 0;
}

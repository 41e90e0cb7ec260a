/* Start of the test programs, built by gcc -m32 for both sides: the x87 control word both run
   with, output and exit by int 0x80, and the check that ASSERT calls. */
static int failures;

static void put(const char *s, int n)
{
  __asm__ volatile("int $0x80" : : "a"(4), "b"(1), "c"(s), "d"(n) : "memory");
}

void zc_print(char *text)
{
  int n = 0;
  while (text[n])
    ++n;
  put(text, n);
}

static void put_decimal(long long v)
{
  char t[24];
  int i = 23;
  unsigned long long u = v < 0 ? 0 - (unsigned long long)v : (unsigned long long)v;
  t[i] = 0;
  do
  {
    t[--i] = (char)('0' + (int)(u % 10));
    u /= 10;
  } while (u);
  if (v < 0)
    t[--i] = '-';
  zc_print(t + i);
}

void zc_assert(long long expected, long long actual, char *code)
{
  zc_print(code);
  zc_print(" => ");
  put_decimal(actual);
  if (expected != actual)
  {
    zc_print(" expected ");
    put_decimal(expected);
    ++failures;
  }
  zc_print("\n");
}

int main(void);

void _start(void)
{
  unsigned short cw = 0x027F;
  __asm__ volatile("fldcw %0" : : "m"(cw));
  int status = main();
  if (failures)
    status = 1;
  __asm__ volatile("int $0x80" : : "a"(1), "b"(status));
  for (;;)
    ;
}

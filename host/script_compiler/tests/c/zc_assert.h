/* ASSERT's report, shared by the programs' two start-ups (gcc's stub and the module tests'
   runtime): prints the expression and its value, counting a mismatch in the includer's
   `failures`, over the includer's zc_print. */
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

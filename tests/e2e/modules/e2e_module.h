// What the end-to-end script modules share: the host call and the text pieces of their log lines.
#ifndef E2E_MODULE_H
#define E2E_MODULE_H

typedef unsigned int u32;
typedef unsigned long long u64;

static int Host(int n, const void* p, int a, int b)
{
  // Through a register: a direct call to the fixed host address would miss once the module moves.
  int (*volatile gate)(int, const void*, int, int) = (int (*)(int, const void*, int, int))0xFFFFFFFF;
  return gate(n, p, a, b);
}

static char* PutText(char* out, const char* text)
{
  while (*text)
    *out++ = *text++;
  return out;
}

static char* PutNumber(char* out, int value)
{
  char digits[12];
  int n = 0;
  u32 v = value < 0 ? (u32)-value : (u32)value;
  if (value < 0)
    *out++ = '-';
  do
  {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0)
    *out++ = digits[--n];
  return out;
}

#endif

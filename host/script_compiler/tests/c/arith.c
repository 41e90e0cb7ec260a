/*
 * Checks integer arithmetic, shifts, comparisons, conversions and compound assignment against
 * known results. Small helper functions run some of the operators on parameters and return values.
 * From the += line on, main keeps changing one variable, a, so each of those checks depends on the
 * updates before it.
 */
#include "test.h"

int add(int a, int b) { return a + b; }
int sub_char(char a, char b) { return a - b; }
unsigned udiv(unsigned a, unsigned b) { return a / b; }
int neg(int x) { return -x; }

int main(void)
{
  int a = 7, b = -3;
  unsigned u = 4000000000u;
  short s = -2;
  char c = 'A';
  ASSERT(0, 0);
  ASSERT(42, 42);
  ASSERT(21, 5 + 20 - 4);
  ASSERT(47, 5 + 6 * 7);
  ASSERT(15, 5 * (9 - 6));
  ASSERT(4, (3 + 5) / 2);
  ASSERT(10, -10 + 20);
  ASSERT(4, a + b);
  ASSERT(-21, a * b);
  ASSERT(-2, a / b);
  ASSERT(1, a % b);
  ASSERT(-1, b / 2);
  ASSERT(-1, b % 2);
  ASSERT(2000000000, u / 2);
  ASSERT(1, u > 3);
  /* As unsigned, -1 becomes 4294967295, which is above 4000000000, so the comparison gives 0. */
  ASSERT(0, -1 < u);
  ASSERT(56, a << 3);
  ASSERT(-1, b >> 4);
  /* The cast makes this shift bring in zeros, while the signed b >> 4 above keeps its sign. */
  ASSERT(268435455, (unsigned)-1 >> 4);
  ASSERT(3, a & 3);
  ASSERT(-1, a | b);
  ASSERT(-6, a ^ b);
  ASSERT(-8, ~a);
  ASSERT(1, !0);
  ASSERT(0, !a);
  ASSERT(1, a == 7);
  ASSERT(0, a != 7);
  ASSERT(1, b < a);
  ASSERT(1, a >= 7);
  ASSERT(0, a <= 6);
  ASSERT(-2, s);
  ASSERT(65, c);
  ASSERT(67, c - s);
  ASSERT(9, add(a, 2));
  ASSERT(1, sub_char('c', 'b'));
  ASSERT(1000000000, udiv(u, 4));
  ASSERT(-7, neg(a));
  ASSERT(4, sizeof(int));
  ASSERT(2, sizeof s);
  ASSERT(8, sizeof(long long));
  ASSERT(44, (char)300);
  ASSERT(-56, (signed char)200);
  ASSERT(65535, (unsigned short)-1);
  a += 5;
  ASSERT(12, a);
  a -= 2;
  ASSERT(10, a);
  a *= 3;
  ASSERT(30, a);
  a /= 4;
  ASSERT(7, a);
  a %= 4;
  ASSERT(3, a);
  a <<= 2;
  ASSERT(12, a);
  a >>= 1;
  ASSERT(6, a);
  a |= 9;
  ASSERT(15, a);
  a &= 6;
  ASSERT(6, a);
  a ^= 3;
  ASSERT(5, a);
  ASSERT(5, a++);
  ASSERT(6, a);
  ASSERT(7, ++a);
  ASSERT(7, a--);
  ASSERT(5, --a);
  ASSERT(3, (a = 1, a + 2));
  /* Plain char is signed here, so 200 reads back as 200 - 256 = -56. */
  c = 200;
  ASSERT(-56, c);
  return 0;
}

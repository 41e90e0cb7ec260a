/*
 * Checks loops, branches, short-circuit operators, the conditional with an omitted middle operand,
 * and old-style function definitions. Helpers with side effects count their calls in globals, so
 * main can tell whether an operand was skipped or evaluated twice. The counts accumulate, so
 * adding a call changes the later expectations.
 */
#include "test.h"

int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int sum_to(int n)
{
  int i, total = 0;
  for (i = 1; i <= n; i++)
    total += i;
  return total;
}

/* Steps by two, so an odd n ends at -1: 9, 7, 5, 3, 1 makes 5 steps. */
int count_down(int n)
{
  int steps = 0;
  while (n > 0)
  {
    n = n - 2;
    steps++;
  }
  return steps;
}

/* of must not be zero. From 15 with 7, continue runs for 15 to 20 and break leaves at 21. */
int first_multiple(int of, int from)
{
  int i;
  for (i = from;; ++i)
  {
    if (i % of)
      continue;
    break;
  }
  return i;
}

int classify(int x)
{
  if (x < 0)
    return -1;
  else if (x == 0)
    return 0;
  else
    return 1;
}

int old_caller(void);
int calls;
int touch(int v)
{
  calls++;
  return v;
}

int wider_calls;

double half(int n)
{
  ++wider_calls;
  return n / 2.0;
}

/* The low 32 bits of the result are zero, so a truth test must look at the upper half too. */
long long wide(int n)
{
  ++wider_calls;
  return (long long)n << 40;
}

int main(void)
{
  int i = 0, j = 10;
  ASSERT(55, fib(10));
  ASSERT(5050, sum_to(100));
  ASSERT(5, count_down(9));
  ASSERT(21, first_multiple(7, 15));
  ASSERT(-1, classify(-5));
  ASSERT(0, classify(0));
  ASSERT(1, classify(12));
  do
    i += 3;
  while (i < 10);
  ASSERT(12, i);
  for (int k = 0; k < 4; k++)
    j -= k;
  ASSERT(4, j);
  ASSERT(1, 1 && 2);
  ASSERT(0, 1 && 0);
  ASSERT(1, 0 || 3);
  ASSERT(0, 0 || 0);
  calls = 0;
  ASSERT(0, touch(0) && touch(1));
  ASSERT(1, calls);
  ASSERT(1, touch(2) || touch(3));
  ASSERT(2, calls);
  ASSERT(1, touch(1) && touch(2) && touch(3));
  ASSERT(5, calls);
  ASSERT(0, 0 && touch(9));
  ASSERT(5, calls);
  ASSERT(3, i > 5 ? 3 : 4);
  ASSERT(4, i < 5 ? 3 : 4);
  ASSERT(2, 1 ? 2 : touch(8));
  ASSERT(5, calls);
  ASSERT(1, !(i < 5));
  /* With the middle operand omitted, the first one is both test and result, and is evaluated once. */
  ASSERT(5, 5 ?: 6);
  ASSERT(6, 0 ?: 6);
  ASSERT(3, touch(3) ?: touch(9));
  ASSERT(6, calls);
  ASSERT(9, touch(0) ?: touch(9));
  ASSERT(8, calls);
  ASSERT(25, (int)((half(5) ?: 1.5) * 10));
  ASSERT(15, (int)((half(0) ?: 1.5) * 10));
  ASSERT(1, (wide(3) ?: 7LL) == 3LL << 40);
  ASSERT(7, (int)(wide(0) ?: 7LL));
  ASSERT(1, (wide(0) ?: -1LL) < 0);
  ASSERT(5, wider_calls);
  ASSERT(1, !!i);
  i = 0;
  while (1)
  {
    if (++i == 6)
      break;
  }
  ASSERT(6, i);
  if (0)
    touch(1);
  ASSERT(8, calls);
  {
    int i = 40;
    ASSERT(40, i);
  }
  ASSERT(6, i);
  old_caller();
  return 0;
}

/* Old-style definitions: the declarations before the body type the listed names. */
int old_style(a, b, c)
  char *b;
  int a;
{
  /* c has no declaration in the list and defaults to int: 3 + 100 ('d') + 5 = 108. */
  return a + b[1] + c;
}

int old_caller(void)
{
  ASSERT(108, old_style(3, "xd", 5));
  return 0;
}

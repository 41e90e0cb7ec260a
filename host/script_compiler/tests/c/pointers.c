/*
 * Checks pointer access and arithmetic, array decay, globals and string literals, partly through
 * small helpers that walk or write memory through a pointer.
 */
#include "test.h"

int g = 5;
int table[4];
char *greeting = 0;

void set(int *p, int v) { *p = v; }
/* Both parameters are copies, so stepping them leaves the caller's array and count alone; n of
   zero or less gives 0. */
int sum(int *a, int n)
{
  int s = 0;
  while (n-- > 0)
    s += *a++;
  return s;
}
int length(char *s)
{
  int n = 0;
  while (s[n])
    n++;
  return n;
}

int main(void)
{
  int x = 3;
  int *p = &x;
  int a[5];
  int i;
  ASSERT(3, *p);
  *p = 9;
  ASSERT(9, x);
  set(&x, 11);
  ASSERT(11, x);
  for (i = 0; i < 5; i++)
    a[i] = i * i;
  ASSERT(16, a[4]);
  ASSERT(30, sum(a, 5));
  ASSERT(9, *(a + 3));
  ASSERT(4, &a[4] - &a[0]);
  ASSERT(20, sizeof a);
  ASSERT(5, g);
  g = 8;
  ASSERT(8, g);
  table[2] = 7;
  ASSERT(7, table[2]);
  ASSERT(0, table[3]);
  ASSERT(5, length("hello"));
  ASSERT(101, "hello"[1]);
  ASSERT(6, sizeof("hello"));
  greeting = "hi";
  ASSERT(105, greeting[1]);
  ASSERT(1, p == &x);
  ASSERT(0, p == 0);
  ASSERT(1, p != 0);
  /* p reaches a[2], so p[1] is a[3], or 9; the pre-decrement then steps back to a[1], or 1. */
  p = a;
  p += 2;
  ASSERT(4, *p);
  ASSERT(9, p[1]);
  ASSERT(1, *--p);
  return 0;
}

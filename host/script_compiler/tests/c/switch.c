/*
 * Checks switch over several operand types and case layouts, then goto, both to plain labels and
 * through label addresses. Each helper turns the path it took into a distinct return value, which
 * main compares. The cases mix sparse values, ranges, shared bodies and fallthrough.
 */
#include "test.h"

/* Both are defined after main, which needs these declarations to call them. */
int computed(int op);
int computed_loop(int n);

int small(int x)
{
  switch (x)
  {
  case 1:
    return 10;
  case 2:
  case 3:
    return 20;
  default:
    return -1;
  }
}

/* More than four cases: a comparison tree. */
int many(int x)
{
  int r = 0;
  switch (x)
  {
  case -5: r = 1; break;
  case 0: r = 2; break;
  case 7: r = 3; break;
  case 8 ... 12: r = 4; break;
  case 100: r = 5; break;
  case 1000: r = 6; break;
  /* There is no break, so 1001 goes on into the next case and gives 7 + 8 = 15, while 1002 starts
     from 0 and gives 8. */
  case 1001: r = 7;
  case 1002: r += 8; break;
  default: r = 9;
  }
  return r;
}

/* case -1 on an unsigned switch is 0xFFFFFFFF, and is found. */
int on_unsigned(unsigned u)
{
  switch (u)
  {
  case -1: return 1;
  case 0: return 2;
  case 5: return 3;
  case 6: return 4;
  case 7: return 5;
  /* The order of cases must be unsigned: as a signed number this value would sort below 0. */
  case 0x80000000: return 6;
  }
  return 0;
}

int on_char(char c)
{
  switch (c)
  {
  case 'a': return 1;
  case -1: return 2;
  }
  return 0;
}

int on_long_long(long long v)
{
  switch (v)
  {
  case 10000000000LL: return 1;
  case -1: return 2;
  case 3: return 3;
  case 4: return 4;
  case 5: return 5;
  }
  return 0;
}

/* continue acts on the for loop and break only on the switch. For n = 10, i of 1, 4 and 7 add 30,
   and 2, 5 and 8 add 3, giving 33. */
int loop_in_switch(int n)
{
  int total = 0;
  int i;
  for (i = 0; i < n; i++)
  {
    switch (i % 3)
    {
    case 0:
      continue;
    case 1:
      total += 10;
      break;
    default:
      total += 1;
    }
  }
  return total;
}

/* Gives the first matching index; the return before the label keeps a failed search from reaching
   it. */
int find(int *a, int n, int v)
{
  int i;
  for (i = 0; i < n; i++)
    if (a[i] == v)
      goto found;
  return -1;
found:
  return i;
}

int count_with_goto(int n)
{
  int i = 0;
again:
  if (i < n)
  {
    i++;
    goto again;
  }
  return i;
}

int main(void)
{
  int a[4];
  a[0] = 3;
  a[1] = 9;
  a[2] = 4;
  a[3] = 1;
  ASSERT(10, small(1));
  ASSERT(20, small(3));
  ASSERT(-1, small(9));
  ASSERT(1, many(-5));
  ASSERT(2, many(0));
  ASSERT(3, many(7));
  ASSERT(4, many(8));
  ASSERT(4, many(12));
  ASSERT(9, many(13));
  ASSERT(5, many(100));
  ASSERT(6, many(1000));
  ASSERT(15, many(1001));
  ASSERT(8, many(1002));
  ASSERT(9, many(-6));
  ASSERT(9, many(50));
  ASSERT(1, on_unsigned(0xFFFFFFFF));
  ASSERT(2, on_unsigned(0));
  ASSERT(5, on_unsigned(7));
  ASSERT(6, on_unsigned(0x80000000));
  ASSERT(0, on_unsigned(8));
  ASSERT(1, on_char('a'));
  ASSERT(2, on_char(-1));
  ASSERT(1, on_long_long(10000000000LL));
  ASSERT(2, on_long_long(-1));
  /* The low word equals that of -1 but the high word is 0, so a match on the low word alone would
     wrongly give 2. */
  ASSERT(0, on_long_long(4294967295LL));
  ASSERT(5, on_long_long(5));
  ASSERT(33, loop_in_switch(10));
  ASSERT(2, find(a, 4, 4));
  ASSERT(-1, find(a, 4, 5));
  ASSERT(7, count_with_goto(7));
  ASSERT(10, computed(0));
  ASSERT(11, computed(1));
  ASSERT(12, computed(2));
  ASSERT(12, computed(-1));
  ASSERT(9, computed_loop(9));
  return 0;
}

int computed(int op)
{
  /* op indexes the label table without an upper check, so it must be at most 2; negative values
     leave earlier through direct. */
  static void *table[] = {&&zero, &&one, &&two};
  void *direct = &&two;
  if (op < 0)
    goto *direct;
  goto *table[op];
zero:
  return 10;
one:
  return 11;
two:
  return 12;
}

int computed_loop(int n)
{
  /* The stored label address serves as the loop's back edge; n of zero or less returns 0 at once. */
  void *next = &&step;
  int count = 0;
step:
  if (count < n)
  {
    count++;
    goto *next;
  }
  return count;
}

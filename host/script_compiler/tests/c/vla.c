#include "test.h"

int fill_and_sum(int n)
{
  int a[n];
  int i, s = 0;
  for (i = 0; i < n; i++)
    a[i] = i + 1;
  for (i = 0; i < n; i++)
    s += a[i];
  return s;
}

int size_of(int n)
{
  char c[n * 3];
  return sizeof c;
}

int matrix(int rows, int cols)
{
  int m[rows][cols];
  int r, c;
  for (r = 0; r < rows; r++)
    for (c = 0; c < cols; c++)
      m[r][c] = r * 100 + c;
  return m[rows - 1][cols - 1] + (int)sizeof m + (int)sizeof m[0];
}

/* Arrays made in a loop body are given back at each iteration, so the stack stays level. */
int in_a_loop(int times)
{
  int i, total = 0;
  char *first = 0, *last = 0;
  for (i = 0; i < times; i++)
  {
    char block[100 + i % 3];
    block[0] = (char)i;
    total += block[0];
    if (i == 0)
      first = block;
    last = block;
  }
  return total + (first - last > 200 || last - first > 200);
}

/* Writes a stack area of its own, so that an array given back too early is overwritten. */
int scribble(int v)
{
  volatile int junk[64];
  int i;
  for (i = 0; i < 64; i++)
    junk[i] = v;
  return junk[v & 63];
}

int sum_of(int *a, int n)
{
  int s = 0, i;
  for (i = 0; i < n; i++)
    s += a[i];
  return s;
}

/* continue and break leave the loop body, not an array declared before the loop. */
int outer_array_kept(int n)
{
  int a[n];
  int i, k = 0;
  for (i = 0; i < n; i++)
    a[i] = i;
  for (i = 0; i < 6; i++)
  {
    scribble(i);
    if (i & 1)
      continue;
    scribble(-i);
  }
  while (k < 3)
  {
    char inner[n];
    inner[0] = 1;
    k += inner[0];
    if (k == 2)
      break;
  }
  scribble(99);
  return sum_of(a, n) * 10 + k;
}

/* The stack stays level when a loop body with an array is left by break or continue. */
int loops_stay_level(int n)
{
  char first[n - n + 1];
  char *before = first;
  int i;
  for (i = 0; i < 300; i++)
  {
    char block[n];
    block[0] = 1;
    if (i & 1)
      continue;
    for (;;)
    {
      char more[n];
      more[0] = 2;
      break;
    }
  }
  {
    char after[n - n + 1];
    return before - after < 64 && after - before < 64;
  }
}

char *frame_here(void)
{
  return __builtin_frame_address(0);
}

void forget(int *p)
{
  (void)p;
}

/* A goto that leaves a cleaned-up object's block is given its cleanups on the way out; the
   stack comes back to its level past an array, and stays where it is when there is none. */
int goto_out_past_cleanups(int n)
{
  char *start = frame_here();
  int level = 1;
  {
    int kept __attribute__((cleanup(forget))) = 1;
    char b[n];
    b[0] = (char)kept;
    if (n)
      goto out;
  }
out:
  level = frame_here() == start;
  {
    int kept __attribute__((cleanup(forget))) = 2;
    if (n)
      goto plain;
    level = 0;
  }
plain:
  return level + 2 * (frame_here() == start);
}

/* A backward goto gives back the arrays made after its label; one to a label inside an
   array's scope keeps that array. */
int goto_loops(int n)
{
  int kept[n];
  int i = 0, total = 0;
  char *first = 0, *last = 0;
  kept[0] = 5;
  kept[n - 1] = 7;
again:
  scribble(i);
  {
    char block[n * 10];
    block[0] = (char)i;
    total += block[0];
    if (!first)
      first = block;
    last = block;
    if (++i < 200)
      goto again;
  }
  total += kept[0] + kept[n - 1];
  {
    int more[n];
    int j = 0;
    more[0] = 3;
  inside:
    scribble(j);
    if (++j < 5)
      goto inside;
    total += more[0];
  }
  return total * 2 + (first - last < 64 && last - first < 64);
}

/* A forward goto out of an array's scope gives it back too. */
int goto_forward(int n)
{
  int round = 0;
  char *first = 0, *last = 0;
next:
  {
    char block[n];
    if (!first)
      first = block;
    last = block;
    if (round++ < 100)
      goto next;
    goto out;
  }
out:
  return first - last < 64 && last - first < 64;
}

int vla_seen;

void clear_block(int (*block)[])
{
  vla_seen += (*block)[0] + (*block)[1];
  (*block)[0] = 0;
}

/* A cleanup on an array gets the array's address, also on the way out by goto. */
int vla_cleanup(int n)
{
  vla_seen = 0;
  {
    int a[n] __attribute__((cleanup(clear_block)));
    a[0] = 30;
    a[1] = 12;
  }
  int rounds = 0;
again:
  {
    int b[n] __attribute__((cleanup(clear_block)));
    b[0] = 100;
    b[1] = rounds;
    if (++rounds < 3)
      goto again;
    if (n > 2)
      goto done;
  }
done:
  return vla_seen;
}

int main(void)
{
  ASSERT(55, fill_and_sum(10));
  ASSERT(1, fill_and_sum(1));
  ASSERT(21, size_of(7));
  ASSERT(303 + 64 + 16, matrix(4, 4));
  ASSERT(4950, in_a_loop(100));
  ASSERT(102, outer_array_kept(5));
  ASSERT(1, loops_stay_level(100));
  ASSERT(2967, goto_loops(4));
  ASSERT(1, goto_forward(200));
  ASSERT(3, goto_out_past_cleanups(300));
  ASSERT(345, vla_cleanup(4));
  ASSERT(345, vla_cleanup(2));
  return 0;
}

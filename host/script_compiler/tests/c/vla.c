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

int main(void)
{
  ASSERT(55, fill_and_sum(10));
  ASSERT(1, fill_and_sum(1));
  ASSERT(21, size_of(7));
  ASSERT(303 + 64 + 16, matrix(4, 4));
  ASSERT(4950, in_a_loop(100));
  return 0;
}

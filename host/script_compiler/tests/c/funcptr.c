/*
 * Checks calls through function pointers held in variables, parameters, return values and tables,
 * plus a pointer to an array row.
 */
#include "test.h"

int twice(int x) { return 2 * x; }
int square(int x) { return x * x; }
int apply(int (*f)(int), int v) { return f(v); }

int (*pick(int which))(int)
{
  return which ? square : twice;
}

int (*table[2])(int) = {twice, square};

typedef int (*unary_fn)(int);

int grid[2][3];
int (*row)[3] = grid;

int main(void)
{
  int (*fp)(int) = twice;
  unary_fn g = square;
  int i, j;
  ASSERT(10, fp(5));
  ASSERT(10, (*fp)(5));
  ASSERT(25, g(5));
  ASSERT(49, apply(square, 7));
  ASSERT(14, apply(twice, 7));
  ASSERT(9, pick(1)(3));
  ASSERT(6, pick(0)(3));
  ASSERT(8, table[0](4));
  ASSERT(16, table[1](4));
  /* Two pointers of 4 bytes each. */
  ASSERT(8, sizeof table);
  for (i = 0; i < 2; i++)
    for (j = 0; j < 3; j++)
      grid[i][j] = i * 10 + j;
  /* row steps by whole rows of three ints, so this reads grid[1][2] = 1 * 10 + 2. */
  ASSERT(12, row[1][2]);
  ASSERT(12, sizeof *row);
  ASSERT(4, sizeof(int (*)(int)));
  ASSERT(1, fp == twice);
  return 0;
}

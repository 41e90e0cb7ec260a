/*
 * Checks declarations whose types are easy to get wrong, by comparing sizes, wraparound behaviour
 * and _Generic selections. The file-scope typedefs and objects feed the size and element checks in
 * main, which then passes small arrays to the functions with bracketed parameters.
 */
#include "test.h"

/* Declarator corners: integer widths by the mode attribute, qualifiers on array typedefs
   reaching the elements, and the words allowed inside a parameter's brackets. */

typedef int di_t __attribute__((__mode__(__DI__)));
typedef unsigned int udi_t __attribute__((mode(DI)));
typedef int qi_t __attribute__((mode(QI)));
typedef unsigned hi_t __attribute__((__mode__(__HI__)));
typedef long si_t __attribute__((mode(SI)));
typedef unsigned long word_t __attribute__((mode(word)));
__attribute__((mode(HI))) int leading_mode;

/* wide needs 8-byte alignment: c is at 0, wide at 8 and narrow at 16, and the tail is padded to
   24. */
struct widths
{
  char c;
  int wide __attribute__((mode(DI)));
  int narrow __attribute__((mode(QI)));
};

typedef int row_t[3];
typedef int grid_t[2][3];
const row_t fixed_row = {4, 5, 6};
volatile grid_t grid;
row_t plain_row;

/* static 3 is a promise by the caller that at least three elements exist; it does not change the
   parameter from a pointer. */
int sum_static(int a[static 3], int b[const restrict 2], int n)
{
  return a[0] + a[2] + b[1] + n;
}

/* Qualifiers in the brackets land on the pointer the parameter becomes; those of an array
   typedef stay on its elements. */
void bracket_qualifiers(int a[const 2], int b[volatile 1], int c[static const volatile 1], int d[restrict],
                        const row_t e, volatile row_t f[const 1], int w[const][2])
{
  /* Selecting on the address keeps the parameter's own qualifiers, which _Generic would drop from
     the plain value. */
  ASSERT(1, _Generic(&a, int *const *: 1, int **: 2, default: 0));
  ASSERT(1, _Generic(&b, int *volatile *: 1, int **: 2, default: 0));
  ASSERT(1, _Generic(&c, int *const volatile *: 1, int **: 2, default: 0));
  ASSERT(1, _Generic(&d, int *restrict *: 1, default: 0));
  /* The const belongs to the elements, so the pointer e itself stays unqualified. */
  ASSERT(1, _Generic(&e, const int **: 1, const int *const *: 2, default: 0));
  ASSERT(1, _Generic(&f, volatile int (*const *)[3]: 1, volatile int (**)[3]: 2, default: 0));
  ASSERT(1, _Generic(&w, int (*const *)[2]: 1, int (**)[2]: 2, default: 0));
  ASSERT(7, a[1] + e[2] + w[0][1]);
}

/* [*] stands for a variable length not given here, and is allowed only in a declaration that is
   not a definition. */
int last_of(int n, int c[*]);

int last_of(int n, int c[])
{
  return c[n - 1];
}

int deref_size(int *p)
{
  /* The length is read from *p when this declaration is reached, so it must be positive: 5 ints
     give 20 bytes. */
  int a[*p];
  return (int)sizeof a;
}

int main(void)
{
  ASSERT(8, sizeof(di_t));
  ASSERT(8, sizeof(udi_t));
  ASSERT(1, sizeof(qi_t));
  ASSERT(2, sizeof(hi_t));
  ASSERT(4, sizeof(si_t));
  ASSERT(4, sizeof(word_t));
  ASSERT(2, sizeof leading_mode);
  ASSERT(24, sizeof(struct widths));
  struct widths w = {1, 1LL << 40, 200};
  ASSERT(1, w.wide >> 40);
  ASSERT(-56, w.narrow);
  di_t big = 1;
  big <<= 40;
  ASSERT(1, big >> 40 == 1);
  udi_t ubig = 0;
  /* Passes only if the type stayed unsigned: 0 - 1 wraps to the largest value instead of -1. */
  ASSERT(1, --ubig > 0);
  qi_t small = 127;
  ++small;
  ASSERT(-128, small);
  hi_t half = 65535;
  ++half;
  ASSERT(0, half);

  ASSERT(1, _Generic(&fixed_row[0], const int *: 1, default: 0));
  ASSERT(1, _Generic(&grid[1][2], volatile int *: 1, default: 0));
  ASSERT(1, _Generic(&plain_row[0], int *: 1, default: 0));
  ASSERT(24, sizeof grid);
  ASSERT(15, fixed_row[0] + fixed_row[1] + fixed_row[2]);

  int a[3] = {1, 2, 3};
  int b[2] = {10, 20};
  ASSERT(30, sum_static(a, b, 6));
  ASSERT(3, last_of(3, a));
  {
    int w[1][2] = {{0, 2}};
    volatile row_t rows[1];
    bracket_qualifiers(a, a, a, a, a, rows, w);
  }
  int n = 5;
  ASSERT(20, deref_size(&n));
  return 0;
}

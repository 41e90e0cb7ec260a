/*
 * Checks structs passed and returned by value at sizes of 1, 2, 3, 4, 8 and 12 bytes. The make
 * functions fill a local and return it; main reads members straight from the returned value, or
 * passes it on to the sum functions.
 */
#include "test.h"

struct one { char c; };
struct two { short s; };
struct four { char a, b, c, d; };
struct eight { int x, y; };
struct twelve { int v[3]; };
/* Three bytes match no integer register width, unlike the sizes 1, 2 and 4 above. */
struct odd { char c[3]; };

struct one make_one(char c) { struct one r; r.c = c; return r; }
struct two make_two(int s) { struct two r; r.s = s; return r; }
struct four make_four(int base)
{
  struct four r;
  r.a = base;
  r.b = base + 1;
  r.c = base + 2;
  r.d = base + 3;
  return r;
}
struct eight make_eight(int x, int y) { struct eight r; r.x = x; r.y = y; return r; }
struct twelve make_twelve(int a)
{
  struct twelve r;
  r.v[0] = a;
  r.v[1] = a * 2;
  r.v[2] = a * 3;
  return r;
}
struct odd make_odd(void) { struct odd r; r.c[0] = 1; r.c[1] = 2; r.c[2] = 3; return r; }
int sum_eight(struct eight e) { return e.x + e.y; }
int sum_twelve(struct twelve t) { return t.v[0] + t.v[1] + t.v[2]; }
/* The argument is a copy and the result comes from a nested call, so main can assign it back to
   the same variable: {5, 6} becomes {6, 5}. */
struct eight swap(struct eight e) { return make_eight(e.y, e.x); }

int main(void)
{
  struct twelve t;
  struct eight e;
  ASSERT(65, make_one('A').c);
  ASSERT(-300, make_two(-300).s);
  ASSERT(13, make_four(10).d);
  ASSERT(7, make_eight(3, 7).y);
  ASSERT(21, make_twelve(7).v[2]);
  ASSERT(3, make_odd().c[2]);
  t = make_twelve(2);
  ASSERT(12, sum_twelve(t));
  e = make_eight(5, 6);
  ASSERT(11, sum_eight(e));
  e = swap(e);
  ASSERT(6, e.x);
  /* The returned struct goes straight in as an argument, with no named variable between: 7 + 14 +
     21 is 42. */
  ASSERT(42, sum_twelve(make_twelve(7)));
  return 0;
}

/*
 * Checks where each initializer value lands when designators, ranges and omitted braces are mixed.
 * File-scope objects and their local counterparts in main use the same lists, so static data and
 * code-built frame objects can be compared with each other as well as with fixed values. Members
 * without an initializer are expected to be zero.
 */
#include "test.h"

/* Designators: ranges, nested chains, the old "member:" form, and lists that go on after them,
   in static images and in frame objects alike; frame structs with elided braces. */

struct point
{
  int x, y;
};

struct shape
{
  char kind;
  struct point at;
  struct point corners[3];
  int tail;
};

struct with_anon
{
  int head;
  union
  {
    int i;
    char c;
  };
  struct
  {
    short lo, hi;
  };
};

int target = 5;

/* A value without a designator continues after the last one, so 3 goes to index 9. */
int ranged[10] = {[2 ... 4] = 7, [8] = 1, 3};
int *pointers[4] = {[0 ... 2] = &target};
/* A later initializer replaces the earlier one for the same element, so only index 1 becomes null. */
int *rewritten[3] = {[0 ... 2] = &target, [1] = 0};
struct point points[4] = {[1 ... 2] = {.y = 6, .x = 5}};
/* After at.y, the 4 moves on to corners[0].x. After corners[1].x, the 9 fills its y and the 10
   goes to corners[2].x. */
struct shape nested = {.at.y = 3, 4, .corners[1].x = 8, 9, 10, .tail = 11};
struct shape gnu = {kind: 'g', tail: 12};
struct shape elided = {1, 2, 3, .tail = 4};
/* Members of the anonymous union and struct are named as if they belonged to the outer struct, and
   designators may go back to head. */
struct with_anon anon = {.c = 'a', .hi = 7, .head = 1};
int grid[3][3] = {[1] = {[2] = 5}, [2][0] = 6, 7};
union either
{
  int i;
  /* Only c[0] is checked afterwards, not what remains of the bytes from i. */
  char c[4];
} last_wins = {.i = 0x01020304, .c[0] = 9};

/* Weights by position, so order matters as well as content: {1, 0} gives 3 and {0, 1} gives 1. */
int sum(const int *a, int n)
{
  int s = 0;
  int i;
  for (i = 0; i < n; ++i)
    s = s * 3 + a[i];
  return s;
}

int main(void)
{
  int local_ranged[10] = {[2 ... 4] = 7, [8] = 1, 3};
  struct point local_points[4] = {[1 ... 2] = {.y = 6, .x = 5}};
  struct shape local_nested = {.at.y = 3, 4, .corners[1].x = 8, 9, 10, .tail = 11};
  struct shape local_gnu = {kind: 'g', tail: 12};
  int local_grid[3][3] = {[1] = {[2] = 5}, [2][0] = 6, 7};
  /* With inner braces omitted, 1 and 2 fill the first point and 3 starts the second, whose y stays
     zero. */
  struct point flat[2] = {1, 2, 3};
  struct point origin = {7, 8};
  /* A struct expression fills a whole point instead of just its x. The 5 and 6 then fill
     corners[1], and 7 goes to corners[2].x. */
  struct shape copied = {'c', origin, origin, 5, 6, 7};
  int wide[37] = {[1 ... 35] = 4};
  int counter = 0;
  /* The range's expression is evaluated once and its value stored in all four elements, so counter
     ends at 1, not 4. */
  int once[4] = {[0 ... 3] = ++counter};
  int i;

  ASSERT(0, ranged[1]);
  ASSERT(7, ranged[2]);
  ASSERT(7, ranged[4]);
  ASSERT(0, ranged[5]);
  ASSERT(1, ranged[8]);
  ASSERT(3, ranged[9]);
  ASSERT(sum(ranged, 10), sum(local_ranged, 10));
  ASSERT(1, pointers[2] == &target);
  ASSERT(1, pointers[3] == 0);
  ASSERT(5, *pointers[1]);
  ASSERT(1, rewritten[0] == &target);
  ASSERT(1, rewritten[1] == 0);
  ASSERT(1, rewritten[2] == &target);
  ASSERT(0, wide[0]);
  ASSERT(4, wide[1]);
  ASSERT(4, wide[18]);
  ASSERT(4, wide[35]);
  ASSERT(0, wide[36]);
  for (i = 0; i < 4; ++i)
  {
    ASSERT(points[i].x, local_points[i].x);
    ASSERT(points[i].y, local_points[i].y);
  }
  ASSERT(5, points[2].x);
  ASSERT(6, points[1].y);
  ASSERT(0, points[3].x);

  ASSERT(0, nested.at.x);
  ASSERT(3, nested.at.y);
  ASSERT(4, nested.corners[0].x);
  ASSERT(0, nested.corners[0].y);
  ASSERT(8, nested.corners[1].x);
  ASSERT(9, nested.corners[1].y);
  ASSERT(10, nested.corners[2].x);
  ASSERT(11, nested.tail);
  ASSERT(nested.corners[2].x, local_nested.corners[2].x);
  ASSERT(nested.at.y, local_nested.at.y);
  ASSERT(nested.tail, local_nested.tail);

  ASSERT('g', gnu.kind);
  ASSERT(12, gnu.tail);
  ASSERT('g', local_gnu.kind);
  ASSERT(12, local_gnu.tail);
  ASSERT(1, elided.kind);
  ASSERT(2, elided.at.x);
  ASSERT(3, elided.at.y);
  ASSERT(4, elided.tail);

  ASSERT(1, anon.head);
  ASSERT('a', anon.c);
  ASSERT(7, anon.hi);
  ASSERT(0, anon.lo);

  ASSERT(5, grid[1][2]);
  ASSERT(6, grid[2][0]);
  ASSERT(7, grid[2][1]);
  ASSERT(0, grid[0][0]);
  ASSERT(sum(&grid[0][0], 9), sum(&local_grid[0][0], 9));
  ASSERT(9, last_wins.c[0]);

  ASSERT(1, flat[0].x);
  ASSERT(2, flat[0].y);
  ASSERT(3, flat[1].x);
  ASSERT(0, flat[1].y);
  ASSERT(8, copied.at.y);
  ASSERT(7, copied.corners[0].x);
  ASSERT(5, copied.corners[1].x);
  ASSERT(7, copied.corners[2].x);
  ASSERT(0, copied.tail);

  ASSERT(1, counter);
  ASSERT(1, once[0]);
  ASSERT(1, once[3]);
  return 0;
}

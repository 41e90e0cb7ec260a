/*
 * Checks struct, union and enum layout, member access, whole-struct copies, linked nodes and
 * arrays of structs. Main covers layout and access itself, then runs the conditional-operator
 * checks for three conditions. Those checks share the counter picks, which the make functions
 * raise, so the number of operands evaluated can be tested along with the values chosen.
 */
#include "test.h"

struct point
{
  int x;
  int y;
};

/* d needs 8-byte alignment, so c is followed by 7 bytes of padding; s lies at 16, i at 20 and tail
   at 24, and the end at 27 rounds up to 32. */
struct mixed
{
  char c;
  double d;
  short s;
  int i;
  char tail[3];
};

union word
{
  unsigned u;
  unsigned char bytes[4];
  short half;
};

enum colour
{
  RED,
  GREEN = 5,
  BLUE,
  BIG = 100000
};

typedef struct point point_t;
typedef int *int_ptr;

struct node
{
  int value;
  struct node *next;
};

int length(struct node *n)
{
  int count = 0;
  for (; n; n = n->next)
    count++;
  return count;
}

int sum_points(struct point *p, int n)
{
  int s = 0, i;
  for (i = 0; i < n; i++)
    s += p[i].x * p[i].y;
  return s;
}

struct point origin;

struct tagged_inner
{
  int t;
};

/* The unnamed union and struct add their members to this scope, so i, f and the lo and hi pair
   share the four bytes at offset 4. */
struct with_anonymous
{
  int kind;
  union
  {
    int i;
    float f;
    struct
    {
      short lo, hi;
    };
  };
  char last;
};

/* A flexible array member: no room of its own, read through storage laid over it. */
struct flexible
{
  char tag;
  double values[];
};

union over_flexible
{
  struct flexible f;
  double raw[3];
};

/* Struct operands of ?: with the condition known only at run time. */
static int picks;

struct point make_point(int x, int y)
{
  struct point r;
  r.x = x;
  r.y = y;
  picks++;
  return r;
}

struct mixed make_mixed(int i)
{
  struct mixed r = {'m', 1.5, 7, i, "ab"};
  picks++;
  return r;
}

int point_sum(struct point p)
{
  return p.x + p.y;
}

/* Either pointer is read only when chosen, and the result is a copy of its target. */
struct point choose_point(int c, struct point *a, struct point *b)
{
  return c ? *a : *b;
}

/* c must be tried as 0, 1 and 2: most checks only ask whether it is zero, but the nested one also
   asks whether it is above 1. */
void conditional_structs(int c)
{
  struct point a = {1, 2}, b = {30, 40}, r;
  struct point *pa = &a, *pb = &b;
  const struct point k = {500, 600};
  union word u = {0x01020304}, v = {0x0a0b0c0d};
  struct mixed big = {'b', 2.25, 9, 77, "xy"};
  r = c ? a : b;
  ASSERT(c ? 1 : 30, r.x);
  ASSERT(c ? 2 : 40, (c ? *pa : *pb).y);
  /* 2 picks a, 1 picks b and 0 picks k, whose const qualifier must not stop it being mixed with
     the others. */
  ASSERT(c > 1 ? 1 : c ? 30 : 500, (c > 1 ? a : c ? b : k).x);
  ASSERT(c ? 1100 : 3, point_sum(c ? k : a));
  ASSERT(c ? 4 : 13, (c ? u : v).bytes[0]);
  r = choose_point(c, &a, &b);
  ASSERT(c ? 2 : 40, r.y);
  picks = 0;
  r = c ? make_point(3, 4) : make_point(5, 6);
  ASSERT(c ? 12 : 30, r.x * r.y);
  ASSERT(1, picks);
  ASSERT(c ? 11 : 77, (c ? make_mixed(11) : big).i);
  /* For nonzero c this is 2.25 * 4 + 'y', or 9 + 121; for zero it is 1.5 * 4 + 'b', or 6 + 98. */
  ASSERT(c ? 130 : 104, (c ? big : make_mixed(12)).d * 4 + (c ? big : make_mixed(12)).tail[1]);
  /* One count comes from the make_point choice. Nonzero c adds one make_mixed call, and zero adds
     two, so an operand evaluated without being chosen would raise the total. */
  ASSERT(c ? 2 : 3, picks);
  ASSERT(c ? 1 : 30, (c ? a : b).x);
  /* b is both a possible source and the destination. */
  b = c ? a : b;
  ASSERT(c ? 1 : 30, b.x);
  ASSERT(600, (0 ? a : k).y);
  ASSERT(2, (1 ? a : k).y);
}

int main(void)
{
  union over_flexible of;
  struct point p;
  point_t q;
  struct mixed m;
  union word w;
  struct node a, b, c;
  struct point pts[3];
  int v = 7;
  int_ptr ip = &v;
  enum colour col = BLUE;
  p.x = 3;
  p.y = 4;
  ASSERT(3, p.x);
  ASSERT(4, p.y);
  ASSERT(8, sizeof(struct point));
  ASSERT(32, sizeof m);
  ASSERT(4, sizeof w);
  q = p;
  ASSERT(7, q.x + q.y);
  m.c = 'z';
  m.d = 2.5;
  m.s = -9;
  m.i = 1000;
  m.tail[2] = 5;
  ASSERT(122, m.c);
  ASSERT(5, (int)(m.d * 2));
  ASSERT(-9, m.s);
  ASSERT(1000, m.i);
  ASSERT(5, m.tail[2]);
  w.u = 0x11223344;
  /* The lowest byte is stored first, so bytes[0] is 0x44 and half reads the low 16 bits. */
  ASSERT(0x44, w.bytes[0]);
  ASSERT(0x11, w.bytes[3]);
  ASSERT(0x3344, w.half);
  ASSERT(0, RED);
  ASSERT(6, BLUE);
  ASSERT(100000, BIG);
  ASSERT(6, col);
  ASSERT(4, sizeof(enum colour));
  a.value = 1;
  a.next = &b;
  b.value = 2;
  b.next = &c;
  c.value = 3;
  c.next = 0;
  ASSERT(3, length(&a));
  ASSERT(3, a.next->next->value);
  pts[0].x = 1; pts[0].y = 2;
  pts[1].x = 3; pts[1].y = 4;
  pts[2].x = 5; pts[2].y = 6;
  ASSERT(44, sum_points(pts, 3));
  ASSERT(7, *ip);
  origin.y = 9;
  ASSERT(9, origin.y);
  ASSERT(0, origin.x);
  ASSERT(16, (char *)&m.s - (char *)&m);
  {
    struct with_anonymous wa;
    wa.kind = 2;
    wa.i = 0x00050003;
    wa.last = 'L';
    ASSERT(3, wa.lo);
    ASSERT(5, wa.hi);
    ASSERT(76, wa.last);
    ASSERT(12, sizeof wa);
    ASSERT(8, &wa.last - (char *)&wa);
  }
  /* The array adds no size, but its double alignment pads the single tag byte to 8; values[0]
     therefore overlays raw[1]. */
  ASSERT(8, sizeof(struct flexible));
  ASSERT(8, _Alignof(struct flexible));
  of.raw[1] = 2.5;
  of.raw[2] = -1.0;
  ASSERT(25, (int)(of.f.values[0] * 10));
  ASSERT(-1, (int)of.f.values[1]);
  ASSERT(1, (char *)&of.f.values[0] - (char *)&of == 8);
  conditional_structs(0);
  conditional_structs(1);
  conditional_structs(2);
  return 0;
}

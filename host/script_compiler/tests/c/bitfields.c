/*
 * Checks bit-field packing, truncation and sign extension by storing values, reading them back and
 * comparing the structure sizes.
 */
#include "test.h"

/* Fields a to d take bits 0-13. e would cross its 16-bit unit, so it starts at 16; the zero-width
   field moves f to 32, and g starts at 64, giving 16 bytes. */
struct flags
{
  unsigned a : 3;
  unsigned b : 4;
  int c : 5;
  unsigned char d : 2;
  short e : 9;
  int : 0;
  int f : 7;
  long long g : 40;
};

struct small
{
  char x : 3;
  char y : 6;
};

struct mixed
{
  int before;
  unsigned bits : 12;
  char after;
};

struct full
{
  long long whole : 64;
  int word : 32;
};

union u
{
  int whole;
  unsigned low : 8;
};

int main(void)
{
  struct flags s;
  struct small t;
  struct mixed m;
  union u v;
  s.a = 5;
  s.b = 15;
  s.c = -7;
  s.d = 3;
  s.e = -200;
  s.f = 63;
  s.g = -123456789012LL;
  ASSERT(5, s.a);
  ASSERT(15, s.b);
  ASSERT(-7, s.c);
  ASSERT(3, s.d);
  ASSERT(-200, s.e);
  ASSERT(63, s.f);
  ASSERT(-123456789012LL, s.g);
  /* Three bits keep only 9 & 7 = 1. */
  s.a = 9;
  ASSERT(1, s.a);
  s.b++;
  ASSERT(0, s.b);
  ASSERT(15, s.b - 1 + 16);
  ASSERT(16, sizeof(struct flags));
  ASSERT(2, sizeof(struct small));
  t.x = 3;
  t.y = -1;
  ASSERT(3, t.x);
  ASSERT(-1, t.y);
  ASSERT(8, sizeof(struct mixed));
  m.before = 1;
  m.bits = 4095;
  m.after = 'q';
  ASSERT(4095, m.bits);
  ASSERT(113, m.after);
  ASSERT(16, sizeof(struct full));
  ASSERT(4, sizeof v);
  v.whole = 0x1234;
  ASSERT(0x34, v.low);
  return 0;
}

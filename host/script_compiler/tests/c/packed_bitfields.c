/*
 * Main stores values at or near the limits of each field's width, then reads the neighbours again,
 * so a store that spills out of its bits shows as a changed neighbour. The structs that are
 * written field by field start zeroed. A union lays bytes over the first struct to check where the
 * bits lie, not just that they read back.
 */
#include "test.h"

/* Bit-fields that their declared type cannot reach where they lie: packed structs, #pragma pack,
   fields near the struct's end. Each is written, read back with its sign, and the bytes
   around it are checked untouched. */

struct __attribute__((packed)) packed_run
{
  char c;
  int a : 12;
  int b : 20;
  unsigned d : 7;
  char tail;
};

struct member_packed
{
  char c;
  int x : 24 __attribute__((packed));
  char tail;
};

#pragma pack(push, 1)
struct pack_one
{
  char c;
  long long wide : 40;
  short s : 9;
  int full : 32;
  char tail;
};
#pragma pack(pop)

#pragma pack(push, 2)
struct pack_two
{
  char c;
  int a : 17;
  unsigned b : 15;
  char tail;
};
#pragma pack(pop)

struct aligned_field
{
  char c;
  int a : 4 __attribute__((aligned(8)));
  char tail;
};

/* h and c fill bytes 0 to 2, so last is byte 3, the final one; a four-byte access starting there
   would run past the struct. */
struct at_end
{
  short h;
  char c;
  int last : 8;
};

union view
{
  struct packed_run p;
  unsigned char bytes[sizeof(struct packed_run)];
};

int main(void)
{
  struct packed_run p = {0};
  union view v;
  struct member_packed m = {0};
  struct pack_one o = {0};
  struct pack_two t = {0};
  struct aligned_field f = {0};
  struct at_end e = {0};
  int i;

  ASSERT(7, sizeof(struct packed_run));
  ASSERT(1, _Alignof(struct packed_run));
  p.c = 0x11;
  p.tail = 0x22;
  p.a = -5;
  /* The largest signed 20-bit value; the -1 stored later sets the sign bit too. */
  p.b = 0x7FFFF;
  p.d = 100;
  ASSERT(-5, p.a);
  ASSERT(0x7FFFF, p.b);
  ASSERT(100, p.d);
  ASSERT(0x11, p.c);
  ASSERT(0x22, p.tail);
  p.b = -1;
  ASSERT(-1, p.b);
  ASSERT(-5, p.a);
  ASSERT(100, p.d);
  p.a += 7;
  ASSERT(2, p.a);
  /* v has no initialiser, and byte 2 holds four bits of a and four of b, so the bytes must be zero
     before they are compared. */
  for (i = 0; i < (int)sizeof(v.bytes); ++i)
    v.bytes[i] = 0;
  /* a starts at bit 8: its low eight bits, 0xBC, fill byte 1 and the remaining 0xA is the low half
     of byte 2. */
  v.p.a = 0xABC;
  v.p.d = 0x55;
  ASSERT(0xBC, v.bytes[1]);
  ASSERT(0x0A, v.bytes[2]);
  ASSERT(0x55, v.bytes[5]);

  ASSERT(5, sizeof(struct member_packed));
  m.c = 1;
  m.tail = 2;
  m.x = -0x123456;
  ASSERT(-0x123456, m.x);
  ASSERT(1, m.c);
  ASSERT(2, m.tail);

  ASSERT(sizeof(struct pack_one), sizeof o);
  o.c = 3;
  o.tail = 4;
  o.wide = -0x1234567890LL;
  o.s = -200;
  o.full = -123456789;
  ASSERT(-0x1234567890LL, o.wide);
  ASSERT(-200, o.s);
  ASSERT(-123456789, o.full);
  ASSERT(3, o.c);
  ASSERT(4, o.tail);
  o.wide = 0x7FFFFFFFFFLL;
  ASSERT(0x7FFFFFFFFFLL, o.wide);
  ASSERT(-200, o.s);

  ASSERT(sizeof(struct pack_two), sizeof t);
  ASSERT(2, _Alignof(struct pack_two));
  t.a = -65536;
  t.b = 0x7FFF;
  t.tail = 9;
  ASSERT(-65536, t.a);
  ASSERT(0x7FFF, t.b);
  ASSERT(9, t.tail);

  /* The alignment moves a from byte 0's neighbour to byte 8, and the size rounds up to a multiple
     of 8. */
  ASSERT(16, sizeof(struct aligned_field));
  f.a = -8;
  f.tail = 5;
  ASSERT(-8, f.a);
  ASSERT(5, f.tail);

  ASSERT(4, sizeof(struct at_end));
  e.h = -1;
  e.c = 7;
  e.last = -100;
  ASSERT(-100, e.last);
  ASSERT(7, e.c);
  ASSERT(-1, e.h);
  return 0;
}

#include "test.h"

struct natural
{
  char c;
  int i;
  short s;
};

struct __attribute__((packed)) packed_before
{
  char c;
  int i;
  short s;
};

struct packed_after
{
  char c;
  double d;
} __attribute__((packed));

struct member_packed
{
  char c;
  int i __attribute__((packed));
  char tail;
};

struct aligned_member
{
  char c;
  int i __attribute__((aligned(8)));
};

struct aligned_struct
{
  char c;
} __attribute__((aligned(16)));

#pragma pack(push, 2)
/* With alignment capped at 2, i lies at 2 and d at 6, which gives 14 bytes. */
struct pack_two
{
  char c;
  int i;
  double d;
};
#pragma pack(pop)

/* Its 8 bytes show that the pop restored natural alignment; under the cap of 2 it would take 6. */
struct after_pop
{
  char c;
  int i;
};

int main(void)
{
  struct packed_before p;
  struct pack_two t;
  ASSERT(12, sizeof(struct natural));
  ASSERT(7, sizeof(struct packed_before));
  ASSERT(9, sizeof(struct packed_after));
  ASSERT(6, sizeof(struct member_packed));
  /* i moves to offset 8, and the end at 12 rounds up to 16. */
  ASSERT(16, sizeof(struct aligned_member));
  ASSERT(16, sizeof(struct aligned_struct));
  ASSERT(16, _Alignof(struct aligned_struct));
  ASSERT(14, sizeof(struct pack_two));
  ASSERT(2, _Alignof(struct pack_two));
  ASSERT(8, sizeof(struct after_pop));
  p.c = 1;
  p.i = 0x12345678;
  p.s = -5;
  ASSERT(0x12345678, p.i);
  ASSERT(-5, p.s);
  ASSERT(1, (char *)&p.i - (char *)&p);
  t.d = 2.5;
  t.i = 7;
  ASSERT(2, (char *)&t.i - (char *)&t);
  ASSERT(6, (char *)&t.d - (char *)&t);
  ASSERT(25, (int)(t.d * 10) + t.i - 7);
  return 0;
}

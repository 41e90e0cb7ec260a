#include "test.h"

/* _Generic: association by the controlling type (qualifiers dropped, arrays and functions as
   pointers), default, and only the chosen expression evaluated. */

#define KIND(x)                                                                                  \
  _Generic((x), int: 1, unsigned: 2, long long: 3, float: 4, double: 5, char *: 6,              \
           const char *: 7, int (*)(void): 8, struct tag: 9, default: 0)

struct tag
{
  int a;
};

int zero(void)
{
  return 0;
}

int calls;

int bump(void)
{
  return ++calls;
}

int main(void)
{
  const int ci = 1;
  volatile unsigned vu = 2;
  char text[4] = "abc";
  const char *ctext = text;
  struct tag t = {5};
  short s = 0;
  int chosen;

  ASSERT(1, KIND(3));
  ASSERT(1, KIND(ci));
  ASSERT(2, KIND(vu));
  ASSERT(3, KIND(3LL));
  ASSERT(4, KIND(1.0f));
  ASSERT(5, KIND(1.0));
  ASSERT(6, KIND(text));
  ASSERT(7, KIND(ctext));
  ASSERT(8, KIND(zero));
  ASSERT(9, KIND(t));
  ASSERT(0, KIND(s));
  ASSERT(1, KIND(s + s));
  ASSERT(1, KIND(s ? (char)0 : (char)1));
  ASSERT(3, _Generic(1.0, default: 2, double: 3));
  ASSERT(5, _Generic(t, struct tag: t.a, default: 0));
  /* The controlling expression and the other associations are not evaluated. */
  chosen = _Generic(bump(), int: bump() * 10, default: bump() * 100);
  ASSERT(10, chosen);
  ASSERT(1, calls);
  ASSERT(4, sizeof(_Generic(s, short: (int)1, default: (char)1)));
  ASSERT(7, _Generic(&ci, const int *: 7, int *: 8));
  return 0;
}

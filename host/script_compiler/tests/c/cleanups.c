#include "test.h"

/* The cleanup attribute: each object's function gets its address when control leaves its scope
   (block end, break, continue, return), innermost first; a return value is taken before. */

int log_value;
int log_count;

void note(int *p)
{
  log_value = log_value * 10 + *p;
  ++log_count;
}

void note_double(double *d)
{
  log_value = log_value * 10 + (int)*d;
  ++log_count;
}

#define CLEANED __attribute__((cleanup(note)))

int returns_before_cleanup(void)
{
  int CLEANED a = 1;
  int CLEANED b = 2;
  a = 5;
  return a + b * 10; /* 25; then b, then a are noted */
}

double returns_double(void)
{
  double d __attribute__((cleanup(note_double))) = 4.0;
  return d / 2;
}

int *watched;

void clobber(int *p)
{
  *p = 99;
}

int value_taken_first(void)
{
  int x __attribute__((cleanup(clobber))) = 7;
  watched = &x;
  return x;
}

int loops(void)
{
  int i;
  int total = 0;
  for (i = 0; i < 4; ++i)
  {
    int CLEANED step = i;
    if (i == 1)
      continue;
    if (i == 3)
      break;
    total += step;
  }
  return total;
}

void early(int n)
{
  int CLEANED outer = 1;
  {
    int CLEANED inner = 2;
    if (n)
      return;
  }
  log_value = log_value * 10 + 5;
}

int switched(int k)
{
  int r = 0;
  switch (k)
  {
  case 1:
  {
    int CLEANED in_case = 3;
    r = in_case;
    break;
  }
  default:
    r = -1;
  }
  return r;
}

int main(void)
{
  log_value = 0;
  log_count = 0;
  ASSERT(25, returns_before_cleanup());
  ASSERT(25, log_value);
  ASSERT(2, log_count);

  log_value = 0;
  {
    int CLEANED a = 3;
    {
      int CLEANED b = 4;
      int CLEANED c = 5;
    }
    ASSERT(54, log_value);
  }
  ASSERT(543, log_value);

  log_value = 0;
  ASSERT(2, (int)returns_double());
  ASSERT(4, log_value);

  ASSERT(7, value_taken_first());

  log_value = 0;
  ASSERT(2, loops());
  ASSERT(123, log_value);

  log_value = 0;
  early(1);
  ASSERT(21, log_value);
  log_value = 0;
  early(0);
  ASSERT(251, log_value);

  log_value = 0;
  ASSERT(3, switched(1));
  ASSERT(3, log_value);
  ASSERT(-1, switched(2));

  log_value = 0;
  ASSERT(6, ({
           int CLEANED s = 6;
           s;
         }));
  ASSERT(6, log_value);
  return 0;
}

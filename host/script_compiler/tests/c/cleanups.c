/*
 * Records the order in which cleanup functions run by appending one decimal digit per cleaned
 * object to log_value, so a single number shows the whole sequence. Each helper leaves its scopes
 * in a different way, and main compares both its result and the log. The log and log_count are
 * shared globals, so main resets them before a group of checks that reads them. Other cleanup
 * functions overwrite their object instead, which exposes a value that is read too late.
 */
#include "test.h"

/* The cleanup attribute: each object's function gets its address when control leaves its scope
   (block end, break, continue, return, goto), innermost first; a return value is taken before. */

int log_value;
int log_count;

/* Appends the object's current value as the last digit: cleaning up 2 and then 1 turns 0 into 21.
   Values must stay in 0-9 to remain separate digits, and a leading 0 does not show. */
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

/* The log is also 25, but for another reason: b adds 2, then a adds 5, its value at scope exit and
   not its initial 1. */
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

/* Overwrites the object, so a return value read after the cleanup would be 99 instead of 7. */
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

/* Every pass cleans up its own step, including those ended by continue and break. The digits 0, 1,
   2, 3 give 123, while only 0 and 2 reach total. */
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

/* With n set, the return cleans up both scopes and logs 21. With n zero, inner ends first, then 5
   is logged, then outer, giving 251. */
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

/* Forward gotos leave blocks: only the objects already declared are cleaned up. */
int goto_out(int n)
{
  {
    int CLEANED a = 1;
    {
      int CLEANED b = 2;
      if (n == 1)
        goto out;
      int CLEANED c = 3;
      if (n == 2)
        goto out;
    }
    if (n == 3)
      goto out;
  }
  log_value = log_value * 10 + 9;
out:
  return log_count;
}

/* The jump stays within a's scope, so a is cleaned up once, still holding 1 because the assignment
   is skipped. */
int goto_inside(void)
{
  int CLEANED a = 1;
  goto skip;
  a = 5;
skip:
  return a;
}

/* Backward gotos: the objects of the blocks left are cleaned up, those still around the label
   are not. */
int goto_back(void)
{
  int i = 0;
again:
  {
    /* Each jump back leaves this block, so k is cleaned up and created anew: 1, 2, then 3 at the
       normal block end. */
    int CLEANED k = i + 1;
    ++i;
    if (i < 3)
      goto again;
  }
  return i;
}

int goto_back_keeps_outer(void)
{
  int CLEANED o = 7;
  int n = 0;
top:
  if (n < 2)
  {
    /* in logs 1 and 2 on the jumps back; o lies outside the block and logs its 7 only at the
       return, giving 127. */
    int CLEANED in = n + 1;
    ++n;
    goto top;
  }
  return n;
}

int goto_back_in_scope(void)
{
  int CLEANED a = 1;
  int n = 0;
again:
  /* The label follows a's declaration, so jumping back must not clean a up; the log holds a single
     1. */
  if (++n < 3)
    goto again;
  return n;
}

int goto_from_for(void)
{
  {
    /* j lives for the whole loop, not for one pass, so only its final value 5 is logged. */
    for (int CLEANED j = 4;; ++j)
      if (j == 5)
        goto done;
  }
done:
  return 0;
}

/* Leaving through bail abandons the initialization of r, but s is still cleaned up, so 8 is logged
   on both paths. */
int goto_from_statement_expression(int n)
{
  int r = ({
    int CLEANED s = 8;
    if (n)
      goto bail;
    s;
  });
  return r;
bail:
  return -1;
}

/* Two labels reached from several depths, one goto passing a block that has no objects. */
int goto_two_labels(int n)
{
  int CLEANED a = 1;
  {
    {
      int CLEANED b = 2;
      if (n == 0)
        goto first;
      if (n == 1)
        goto second;
    }
  first:
    log_value = log_value * 10 + 6;
  }
second:
  return n;
}

struct pair
{
  int a, b;
};

struct triple
{
  int a, b, c;
};

/* Zeroing the members makes a copy taken after the cleanup show up as zeros. */
void wipe_pair(struct pair *p)
{
  p->a = p->b = 0;
  ++log_count;
}

void wipe_triple(struct triple *t)
{
  t->a = t->b = t->c = 0;
  ++log_count;
}

struct pair pair_before_wipe(void)
{
  struct pair p __attribute__((cleanup(wipe_pair))) = {1, 2};
  return p;
}

struct triple triple_before_wipe(void)
{
  struct triple t __attribute__((cleanup(wipe_triple))) = {3, 4, 5};
  return t;
}

/* A struct value of a statement expression is copied before its block's cleanups wipe it. */
int struct_from_statement_expression(int n)
{
  /* For n = 1, t.b becomes 2 + 8 = 10 and p.b is 20, so the result is 1000 + 1000 + 30 + 20 =
     2050. The copy into r must come before t is wiped. */
  struct triple r = ({
    struct triple t __attribute__((cleanup(wipe_triple))) = {n, n + 1, n + 2};
    struct pair q __attribute__((cleanup(wipe_pair))) = {7, 8};
    t.b += q.b;
    t;
  });
  int b = ({
            struct pair p __attribute__((cleanup(wipe_pair))) = {n * 10, n * 20};
            p;
          }).b;
  return r.a * 1000 + r.b * 100 + r.c * 10 + b;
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

  /* For n = 0 every block ends normally: c, b and a log 321, then 9 is added. n = 1 jumps before c
     is declared, so only b and a appear. */
  static const int kGotoOut[4] = {3219, 21, 321, 321};
  for (int n = 0; n < 4; ++n)
  {
    log_value = 0;
    log_count = 0;
    goto_out(n);
    ASSERT(kGotoOut[n], log_value);
  }

  log_value = 0;
  ASSERT(1, goto_inside());
  ASSERT(1, log_value);

  log_value = 0;
  ASSERT(3, goto_back());
  ASSERT(123, log_value);

  log_value = 0;
  ASSERT(2, goto_back_keeps_outer());
  ASSERT(127, log_value);

  log_value = 0;
  ASSERT(3, goto_back_in_scope());
  ASSERT(1, log_value);

  log_value = 0;
  goto_from_for();
  ASSERT(5, log_value);

  log_value = 0;
  ASSERT(8, goto_from_statement_expression(0));
  ASSERT(8, log_value);
  log_value = 0;
  ASSERT(-1, goto_from_statement_expression(1));
  ASSERT(8, log_value);

  /* Jumping to first still runs the statement that logs 6; jumping to second passes it, leaving
     only b and a. */
  static const int kTwoLabels[3] = {261, 21, 261};
  for (int n = 0; n < 3; ++n)
  {
    log_value = 0;
    goto_two_labels(n);
    ASSERT(kTwoLabels[n], log_value);
  }

  log_count = 0;
  struct pair p = pair_before_wipe();
  ASSERT(1, p.a);
  ASSERT(2, p.b);
  ASSERT(1, log_count);
  struct triple t = triple_before_wipe();
  ASSERT(3, t.a);
  ASSERT(5, t.c);
  ASSERT(2, log_count);
  log_count = 0;
  ASSERT(2050, struct_from_statement_expression(1));
  /* One wipe each for q, t and p. */
  ASSERT(3, log_count);
  ASSERT(920, struct_from_statement_expression(0));
  return 0;
}

/*
 * Checks initial values of static and frame objects, including inferred sizes, omitted braces,
 * strings and zero filling. main checks the file-scope data first, then calls local_arrays for
 * frame objects of mostly fixed size and frame_arrays_of_unknown_size for those counted from their
 * initializers.
 */
#include "test.h"

int primes[5] = {2, 3, 5, 7, 11};
int partial[4] = {1, 2};
int sized[] = {4, 5, 6};
char text[] = "hello";
/* Exactly three characters fit, so no terminator is stored and this must not be used as a string. */
char clipped[3] = "abc";
char roomy[8] = "hi";
char *message = "static pointer";
int *pointer_to_primes = &primes[2];
double ratios[] = {0.5, 1.25};
struct pair
{
  int a;
  char b;
  short c;
};
/* The last three values have no braces of their own and together form a third pair. */
struct pair pairs[] = {{1, 'x', 3}, {4, 'y'}, 7, 'z', 9};
struct pair single = {10};
int matrix[2][3] = {{1, 2, 3}, {4, 5, 6}};
int flat[2][2] = {1, 2, 3, 4};
/* Without an initializer this is a tentative definition, which merges with the next line into one
   object. */
int tentative;
int tentative = 42;
long long big = 0x123456789LL;
float f = 2.5f;
char hex[] = {'a', 98, 'c', 0};
/* The 1 follows index 3 and lands at 4, so the array has five elements even though the list ends
   at index 0. */
int designated[] = {[3] = 4, 1, [0] = 9};
struct pair by_name = {.c = 5, .a = 2};

int local_arrays(void)
{
  int a[6] = {1, 2, 3};
  char s[] = "local";
  char t[10] = "xy";
  struct pair p = {5, 'q', -1};
  struct pair q = p;
  int m[2][2] = {{7}, {8, 9}};
  int d[5] = {[2] = 3, 4};
  /* The 6 continues after b and goes to c, which leaves a zero. */
  struct pair dp = {.b = 'w', 6};
  int total = 0, i;
  /* Folds the elements into decimal digits, so the three zeros in 123000 show that the rest of the
     array was cleared. */
  for (i = 0; i < 6; i++)
    total = total * 10 + a[i];
  ASSERT(123000, total);
  ASSERT(6, sizeof s);
  ASSERT(99, s[2]);
  ASSERT(0, s[5]);
  ASSERT(121, t[1]);
  ASSERT(0, t[9]);
  ASSERT(113, q.b);
  ASSERT(-1, q.c);
  ASSERT(7, m[0][0]);
  ASSERT(0, m[0][1]);
  ASSERT(9, m[1][1]);
  ASSERT(0, d[1]);
  ASSERT(3, d[2]);
  ASSERT(4, d[3]);
  ASSERT(119, dp.b);
  ASSERT(6, dp.c);
  ASSERT(0, dp.a);
  return 0;
}

int tripled(int k)
{
  return k * 3;
}

struct xy
{
  int x, y;
};

/* Frame arrays of unknown size take their count from the braces; each element's value is
   computed once. */
void frame_arrays_of_unknown_size(void)
{
  int k = 2;
  /* The highest index sets the count: [6] makes seven ints, 28 bytes, with the gap zeroed. */
  int a[] = {1, tripled(k), 3, [6] = 7};
  ASSERT(28, sizeof a);
  ASSERT(6, a[1]);
  ASSERT(0, a[5]);
  ASSERT(7, a[6]);
  struct xy ps[] = {{1, 2}, {3, 4}, 5, 6};
  ASSERT(24, sizeof ps);
  ASSERT(6, ps[2].y);
  /* The compound literal is an array that decays to a pointer, so three 4-byte pointers are
     stored. */
  char *names[] = {"one", "two", (char[]){"three"}};
  ASSERT(12, sizeof names);
  ASSERT('h', names[2][1]);
  /* The rows become {1, 2}, {3, 0}, {4, 5} and {6, 0}: four rows of 8 bytes. */
  int m[][2] = {{1, 2}, {3}, 4, 5, 6};
  ASSERT(32, sizeof m);
  ASSERT(0, m[1][1]);
  ASSERT(6, m[3][0]);
  short w[] = {[2 ... 4] = 9};
  ASSERT(10, sizeof w);
  ASSERT(9, w[4]);
  int calls = 0;
  /* Counting the elements must not evaluate them again, or calls would go past 3. */
  int b[] = {++calls, ++calls, ({ int t = ++calls; t * 10; })};
  ASSERT(3, calls);
  ASSERT(12, sizeof b);
  ASSERT(30, b[2]);
  /* Braces around a string literal still initialize the char array from it: six characters plus
     the terminator. */
  char s[] = {"braced"};
  ASSERT(7, sizeof s);
}

int main(void)
{
  ASSERT(11, primes[4]);
  ASSERT(2, partial[1]);
  ASSERT(0, partial[3]);
  ASSERT(12, sizeof sized);
  ASSERT(6, sized[2]);
  ASSERT(6, sizeof text);
  ASSERT(108, text[3]);
  ASSERT(3, sizeof clipped);
  ASSERT(99, clipped[2]);
  ASSERT(0, roomy[5]);
  ASSERT(112, message[7]);
  ASSERT(5, *pointer_to_primes);
  ASSERT(125, (int)(ratios[1] * 100));
  ASSERT(3, sizeof pairs / sizeof pairs[0]);
  ASSERT(121, pairs[1].b);
  ASSERT(0, pairs[1].c);
  ASSERT(7, pairs[2].a);
  ASSERT(9, pairs[2].c);
  ASSERT(10, single.a);
  ASSERT(0, single.c);
  ASSERT(6, matrix[1][2]);
  ASSERT(3, flat[1][0]);
  ASSERT(42, tentative);
  ASSERT(0x123456789LL, big);
  ASSERT(5, (int)(f * 2));
  ASSERT(98, hex[1]);
  ASSERT(20, sizeof designated);
  ASSERT(9, designated[0]);
  ASSERT(0, designated[1]);
  ASSERT(4, designated[3]);
  ASSERT(1, designated[4]);
  ASSERT(5, by_name.c);
  ASSERT(2, by_name.a);
  ASSERT(0, by_name.b);
  local_arrays();
  frame_arrays_of_unknown_size();
  return 0;
}

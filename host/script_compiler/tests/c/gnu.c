/*
 * Checks GNU extensions and related C11 features: statement expressions, local labels, aliases,
 * builtins, frame access, typeof, alignment and inline functions. main covers the expression forms
 * itself, then calls builtins, frames and types. The alias and inline checks in types share global
 * state, so their order matters: values are read, changed through one name and then read through
 * the other.
 */
#include "test.h"

/* Our float constants beside gcc's builtins. */
#ifdef __ZORVCC__
#define INFINITY_ABOVE_MAX (__inf__ > 1e308)
/* A NaN compares unequal even to itself. */
#define NAN_UNORDERED (__nan__ != __nan__)
#else
#define INFINITY_ABOVE_MAX (__builtin_inff() > 1e308)
#define NAN_UNORDERED (__builtin_nanf("") != __builtin_nanf(""))
#endif

struct point
{
  int x, y;
};

/* At file scope the compound literal has static storage, so the pointer stays valid for the whole
   program. */
int *global_literal = (int[]){7, 8, 9};

int builtins(void);
int frames(void);
int types(void);
int sum3(int *a) { return a[0] + a[1] + a[2]; }
int norm1(struct point p) { return p.x + p.y; }

/* Block-local labels: each expansion has a "done" of its own. */
#define DOUBLE_SMALL(x)                                                                          \
  ({                                                                                             \
    __label__ done;                                                                              \
    int r = (x);                                                                                 \
    if (r > 10)                                                                                  \
      goto done;                                                                                 \
    r *= 2;                                                                                      \
  done:                                                                                          \
    r;                                                                                           \
  })

int local_labels(int n)
{
  {
    /* This out hides the function-level label of the same name, so the two gotos reach different
       places. From n = 0 the inner jump leads to n = 1, and the return adds 8 and 20 for 29. */
    __label__ out, unused_here;
    goto out;
    n = 500;
  out:
    n += 1;
    if (n < 0)
      goto unused_here;
  unused_here:;
  }
  goto out;
  n = 100;
out:
  return n + DOUBLE_SMALL(4) + DOUBLE_SMALL(20);
}

/* break and continue inside a statement expression leave the loop or switch around it. */
int jumps_from_statement_expressions(void)
{
  int total = 0;
  for (int i = 0; i < 10; ++i)
  {
    /* Here i = 2 is skipped and i = 5 ends the loop before anything is added, so total is 0 + 1 +
       3 + 4 = 8. */
    total += ({
      if (i == 2)
        continue;
      if (i == 5)
        break;
      i;
    });
  }
  int w = 0;
  while (1)
    w = ({ if (w > 3) break; w + 2; });
  switch (total)
  {
  case 8:
    /* w is 4, so the break leaves the switch before total is assigned; the result is 8 * 100 + 4 =
       804. */
    total = ({ if (w) break; 0; });
    total = -1;
  }
  return total * 100 + w;
}

/* Other names for objects and functions already defined: the same place, not a copy. */
int alias_base = 41;
extern int alias_copy __attribute__((alias("alias_base")));
static short alias_table[3] = {4, 5, 6};
/* The target name is built from adjacent string literals, and the target has internal linkage. */
extern short alias_row[3] __attribute__((__alias__("alias_" "table")));
extern int alias_weak __attribute__((weak, alias("alias_base")));
int alias_later;
/* The alias is declared between the tentative definition and the initialized one, and must end up
   naming the object that holds 12. */
extern int alias_of_later __attribute__((alias("alias_later")));
int alias_later = 12;
/* Has no initializer, so this covers an alias to a zero-initialized object; a write through the
   alias must show here. */
static int alias_zeroed;
extern int alias_of_zeroed __attribute__((alias("alias_zeroed")));

int twice(int x)
{
  return 2 * x;
}

int twice_alias(int x) __attribute__((alias("twice")));

/* static inline bodies are generated at the end, only when referenced. */
static inline int inline_leaf(int x)
{
  return x + 1;
}

static inline int inline_unused(int x)
{
  return x * 1000;
}

/* Declared ahead of its body so that calls_middle_early can refer to it first. That function
   reaches inline_leaf only through this one: (5 + 1) * 2 = 12. */
static inline int inline_middle(int x);

int calls_middle_early(int x)
{
  return inline_middle(x);
}

static inline int inline_middle(int x)
{
  return inline_leaf(x) * 2;
}

/* Calls itself, so inlining alone cannot remove every call; 4 gives 4 + 3 + 2 + 1 = 10. */
extern inline int inline_extern(int x)
{
  return x > 0 ? x + inline_extern(x - 1) : 0;
}

static inline int inline_by_address(void)
{
  /* Direct calls and calls through inline_pointer must share this one counter, giving 1, 2, 3 in
     types. */
  static int calls;
  return ++calls;
}

int (*const inline_pointer)(void) = inline_by_address;

__attribute__((aligned(64))) int aligned_function(void)
{
  return 64;
}

int main(void)
{
  int x = ({ int y = 2; y * 3; });
  int k = 0;
  ASSERT(6, x);
  ASSERT(5, ({ 1; 2; 5; }));
  ASSERT(3, ({ int i, s = 0; for (i = 0; i < 3; i++) s++; s; }));
  ASSERT(10, ({ k = 10; k; }));
  ASSERT(6, sum3((int[3]){1, 2, 3}));
  ASSERT(7, norm1((struct point){3, 4}));
  ASSERT(4, ((struct point){1, 4}).y);
  ASSERT(24, sum3(global_literal));
  ASSERT(3, sizeof((char[3]){1, 2, 3}));
  builtins();
  frames();
  types();
  return 0;
}

int builtins(void)
{
  double d;
  int i = 3;
  ASSERT(8, _Alignof(double));
  ASSERT(2, __alignof__(short));
  ASSERT(4, _Alignof i);
  ASSERT(1, __builtin_types_compatible_p(int, const int));
  ASSERT(0, __builtin_types_compatible_p(int, unsigned));
  ASSERT(1, __builtin_constant_p(3 * 4));
  ASSERT(0, __builtin_constant_p(i));
  /* The builtin returns its first argument; the second is only a hint about the likely value. */
  ASSERT(3, __builtin_expect(i, 0));
  /* The result has the type of the chosen operand, with no conversion to a common type: double
     here, int below. */
  ASSERT(8, sizeof(__builtin_choose_expr(1, d, i)));
  ASSERT(4, sizeof(__builtin_choose_expr(0, d, i)));
  /* "builtins" has eight characters plus the terminator, and index 1 is 'u', 117. */
  ASSERT(9, sizeof(__func__));
  ASSERT(117, __func__[1]);
  ASSERT(1, INFINITY_ABOVE_MAX);
  ASSERT(1, NAN_UNORDERED);
  return 0;
}

/* Level 1 is the caller's frame, so the result must equal what frames obtains for itself with
   level 0. */
void *frame_of_caller(void) { return __builtin_frame_address(1); }
void *own_frame(void) { return __builtin_frame_address(0); }
void *return_here(void) { return __builtin_return_address(0); }

int frames(void)
{
  char *mine = __builtin_frame_address(0);
  char *callee_sees = frame_of_caller();
  char *return_point = return_here();
  ASSERT(1, mine == callee_sees);
  /* The stack grows downward, so a called function's frame lies at a lower address. */
  ASSERT(1, (char *)own_frame() < mine);
  /* The return address must fall within 200 bytes of the start of frames, so code added ahead of
     the return_here call can break this check. */
  ASSERT(1, return_point > (char *)frames && return_point < (char *)frames + 200);
  return 0;
}

_Alignas(16) char aligned_buffer[4];
_Alignas(double) char double_aligned;
_Alignas(32) int initialized_aligned = 4;

int types(void)
{
  int i = 5;
  typeof(i) j = 6;
  __typeof__(double) d = 1.5;
  typeof(i * 2.0) e = 2.5;
  typeof(char *) s = "hey";
  char pad = 1;
  _Alignas(16) int local = 3;
  ASSERT(6, j);
  ASSERT(8, sizeof d);
  ASSERT(8, sizeof e);
  ASSERT(101, s[1]);
  ASSERT(0, (int)((unsigned)&aligned_buffer % 16));
  ASSERT(0, (int)((unsigned)&double_aligned % 8));
  ASSERT(1, pad);
  ASSERT(3, local);
  ASSERT(0, (int)((unsigned)&initialized_aligned % 32));
  ASSERT(29, local_labels(0));
  ASSERT(8, DOUBLE_SMALL(4));
  ASSERT(11, DOUBLE_SMALL(11));
  ASSERT(804, jumps_from_statement_expressions());
  ASSERT(41, alias_copy);
  /* Must follow the check for 41, because this write changes alias_base and alias_weak too. */
  alias_copy = 7;
  ASSERT(7, alias_base);
  ASSERT(7, alias_weak);
  ASSERT(1, &alias_copy == &alias_base);
  alias_row[1] = 50;
  ASSERT(60, alias_table[0] + alias_table[1] + alias_row[2]);
  ASSERT(6, (int)sizeof alias_row);
  ASSERT(18, twice_alias(9));
  ASSERT(1, twice_alias == twice);
  ASSERT(12, calls_middle_early(5));
  ASSERT(8, inline_middle(3));
  ASSERT(10, inline_extern(4));
  ASSERT(1, inline_pointer());
  ASSERT(2, inline_by_address());
  ASSERT(3, inline_pointer());
  /* Alignment to 64 leaves the low six address bits zero. */
  ASSERT(0, (int)((unsigned long)aligned_function & 63));
  ASSERT(64, aligned_function());
  ASSERT(12, alias_of_later);
  ASSERT(1, &alias_of_later == &alias_later);
  alias_of_zeroed = 3;
  ASSERT(3, alias_zeroed);
  return 0;
}

/* Expansion, conditional and include cases of our own; every line must match token for token. */
#include "guarded.h"
#include "guarded.h"
#include "once.h"
#include "once.h"
#define EMPTY
#define LPAREN (
#define RPAREN )
#define F(x, y) x + y
#define ELLIP_FUNC(...) __VA_ARGS__
#define CAT(a, b) a ## b
/* Operands of ## are not expanded first, so this extra level is needed: XCAT(XCAT(a, b), c) gives
   abc, while CAT(x, __LINE__) gives x__LINE__. */
#define XCAT(a, b) CAT(a, b)
#define STR(x) #x
#define XSTR(x) STR(x)
#define NIL(x) x
#define G F
#define OBJ G
ELLIP_FUNC(F, LPAREN, 'a', 'b', RPAREN);
/* OBJ becomes G, then F, which takes its arguments from the source: 1 + 2. After the second G the
   next token is EMPTY, not a parenthesis, so F stays uncalled. */
OBJ(1, 2) G EMPTY (3, 4)
XCAT(XCAT(a, b), c) CAT(x, __LINE__) XCAT(y, __LINE__)
STR(  spaced    out  ) XSTR(CAT(p, q)) STR("quote\"d" '\'' \n)
NIL(NIL(NIL(deep)))
#define f(a) a*g
#define g(a) f(a)
f(2)(9)
#define AA BB
#define BB AA
AA BB
#define e(fmt, ...) printf(fmt, ## __VA_ARGS__)
e("x") e("y", 1)
#define count(...) sizeof((int[]){__VA_ARGS__})
count(1, 2, 3)
#if defined(F) && (1 + 2 * 3 == 7) && !defined NOPE && (-1 < 0) && (2 || 1 / 0)
taken1
#elif 1
not_taken
#endif
#if 0
# if 1
nested_not_taken
# endif
#elif (3 > 2) ? 1 : 0
taken2
#else
not_taken2
#endif
#ifdef __ZORVCC__
zorvcc __ZORVCC__ __ILP32__ __SIZE_TYPE__ __PTRDIFF_TYPE__ __WCHAR_TYPE__ __WINT_TYPE__ _WIN32
#endif
#undef OBJ
OBJ
#define SELF SELF + 1
SELF
#define PLUS +
a+PLUS+b -PLUS- c
x = 1.0e+PLUS 2;
/* The include operand has to be macro-expanded before it names a file. */
#define HEADER "guarded.h"
#include HEADER
#pragma pack(push, 2)
int after_pragma;

/* Feeds a preprocessor stringizing, pasting, variadic arguments, conditionals and macro
   save/restore. */
#define f(x, ...) #x x ## __VA_ARGS__ , ## __VA_ARGS__
#if defined f && (1 ? 2 : 3) << 1
f(a b, c) __COUNTER__ __LINE__
#elif 0
#else
#endif
#pragma push_macro("f")
#undef f
#pragma pop_macro("f")
#include "none.h"

/* The programs' one header: ASSERT(expected, expr) prints the expression with its value and
   counts a mismatch; the start stub provides zc_assert and the exit status. */
void zc_assert(long long expected, long long actual, char *code);
void zc_print(char *text);
#define ASSERT(x, y) zc_assert(x, y, #y)

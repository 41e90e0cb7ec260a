/* File-scope objects whose images are compared with gcc's, symbol by symbol: scalars of every
   size, strings, arrays and structs with padding, bit-fields, unions, designators, addresses
   with offsets, string and compound-literal pointers, and zeroed or common objects. */
typedef unsigned short wchar;

char c = 'x';
signed char sc = -2;
unsigned char uc = 250;
short sh = -12345;
unsigned short ush = 54321;
int i = -123456789;
unsigned u = 0xDEADBEEF;
long l = 1L << 30;
/* The magnitude needs 37 bits, so both 32-bit halves of the image carry data. */
long long ll = -0x123456789ALL;
unsigned long long ull = 0xFEDCBA9876543210ULL;
/* Conversion to _Bool turns every nonzero value into 1, so the stored byte is 1, not 7. */
_Bool truth = 7;
float f = 1.5f;
double d = -2.25e100;
long double ld = 3.0;
float from_int = 3;
/* Conversion to int drops the fraction: 2.9 is stored as 2. */
int from_double = 2.9;
const int constant = 42;

char text[] = "hello";
/* The three characters fill the array, so no terminating null is stored; C allows this. */
char clipped[3] = "abc";
char roomy[8] = "hi";
char joined[] = "ab" "cd";
wchar wide[] = L"wide";
char braced[] = {"in braces"};
char *message = "a message";
const char *const messages[] = {"one", "two", "", "one"};
char *inside = "offset" + 2;

int primes[5] = {2, 3, 5, 7, 11};
int partial[6] = {1, 2};
int matrix[2][3] = {{1, 2, 3}, {4}};
int flat[2][2] = {1, 2, 3};
/* An element without a designator follows the one before it, so 3 lands at index 3. The result is
   {9, 9, 2, 3, 0, 0, 6, 0}. */
int designated[8] = {[6] = 6, [2] = 2, 3, [0 ... 1] = 9};
double doubles[] = {0.5, -0.0, 1e-300};

struct padded
{
  char c;
  int i;
  short s;
  double d;
  char tail;
};
struct padded padded = {'p', 1, 2, 3.0, 't'};
struct padded padded_list[2] = {{'a', 1}, {.tail = 'z', .d = 4.0}};

struct bits
{
  unsigned a : 3;
  int b : 5;
  unsigned c : 12;
  unsigned char d : 2;
  long long e : 40;
  unsigned f : 1;
};
struct bits bits = {5, -3, 0xABC, 2, -0x123456789LL, 1};
/* 15 is the largest value a signed 5-bit field holds, and e needs 39 bits, so it cannot fit in one
   32-bit unit. */
struct bits bits_named = {.e = 0x7F00000001LL, .b = 15};

union either
{
  int i;
  char bytes[6];
  double d;
};
union either either_int = {0x01020304};
union either either_bytes = {.bytes = {9, 8, 7}};
union either either_double = {.d = 1.0};

struct nested
{
  struct padded inner;
  int array[3];
  char *name;
};
struct nested nested = {{'n', 5}, {1, 2}, "nested"};
struct nested nested_designated = {.array[1] = 7, .inner.s = 3, .name = "des"};

int target[4] = {10, 20, 30, 40};
int *to_target = target;
int *to_third = &target[2];
int *past_end = target + 4;
/* Five bytes in is the second byte of target[1], so the offset must not be scaled by the size of
   int. */
char *byte_into = (char *)target + 5;
int **to_pointer = &to_target;
int (*to_array)[4] = &target;
struct padded *to_padded = &padded;
double *to_member = &padded.d;
int *pointers[3] = {&target[1], 0, &i};
int *ranged_pointers[4] = {[0 ... 2] = &target[3]};
int address_as_int = (int)&target;
int *literal_array = (int[]){4, 5, 6};

struct flex
{
  int n;
  short a[];
};
struct flex flex_three = {3, {1, 2, 3}};
struct flex flex_empty = {7};
/* The highest index sets the array's length, not the last designator: a becomes {0, 2, 0, 0, 9}. */
struct flex flex_designated = {.a = {[4] = 9, [1] = 2}, .n = 5};
struct flex flex_elided = {2, 10, 11};
struct flex_chars
{
  char c;
  char s[];
} flex_string = {'x', "hello"};
struct flex_pointers
{
  int n;
  int *p[];
} flex_pointers = {2, {&target[1], &i}};

int main(void);
int (*entry)(void) = main;
int (*entries[2])(void) = {0, main};

int zeroed;
int zeroed_array[100];
struct padded zeroed_struct;
int completed;
/* Completes the tentative definition above; both lines name one object, which holds 17. */
int completed = 17;

int main(void)
{
  return 0;
}

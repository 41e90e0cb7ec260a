// The same calls into the C library's strings and maths, built two ways: as a script module whose
// library is the host's services (the default), and with -DPROBE_GLIBC as a 32-bit program linked
// with glibc. Both write the same report, so the host's answers can be compared line by line with
// what glibc gives a 32-bit program. Results are written as bit patterns and plain integers by
// code of this file alone, so only the library calls differ between the two builds.
typedef unsigned int u32;
typedef unsigned long long u64;

#ifdef PROBE_GLIBC
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

// The code below calls the capitalised names alone, and the other branch maps the same names to
// the zorv_ wrappers. A name added to one list has to be added to the other, or one of the two
// builds breaks.
#define Sin sin
#define Cos cos
#define Tan tan
#define Asin asin
#define Acos acos
#define Atan atan
#define Atan2 atan2
#define Exp exp
#define Fmod fmod
#define Ceil ceil
#define Floor floor
#define Ln log
#define Pow pow
#define Fabs fabs
#define Sqrt sqrt
#define Atof atof
#define Atoi atoi
#define Strtol strtol
#define Strtoul strtoul
#define Strtod strtod
#define Strcpy strcpy
#define Strncpy strncpy
#define Strlen strlen
#define Strcat strcat
#define Stricmp strcasecmp
#define Strnicmp strncasecmp
#define Strstr strstr
#define Toupper toupper
#define Tolower tolower
#define Memcpy memcpy
#define Memset memset
#define Memcmp memcmp

static void FormatF(char* out, double v)
{
  sprintf(out, "%f", v);
}

static int Strcmp(const char* x, const char* y)
{
  // The service gives the sign only.
  const int c = strcmp(x, y);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}
#else
// The scripts' own header: its wrappers are what is compared. It defines a wrapper for every
// service, most of which the probe does not call.
#pragma GCC diagnostic ignored "-Wunused-function"
#include "../../runtime/include/zorvcrt.h"

#define Sin zorv_sin
#define Cos zorv_cos
#define Tan zorv_tan
#define Asin zorv_asin
#define Acos zorv_acos
#define Atan zorv_atan
#define Atan2 zorv_atan2
#define Exp zorv_exp
#define Fmod zorv_fmod
#define Ceil zorv_ceil
#define Floor zorv_floor
#define Ln zorv_log_e
#define Pow zorv_pow
#define Fabs zorv_fabs
#define Sqrt zorv_sqrt
#define FormatF zorv_format_double
#define Atof zorv_atof
#define Atoi zorv_atoi
#define Strtol zorv_strtol
#define Strtoul zorv_strtoul
#define Strtod zorv_strtod
#define Strcpy zorv_strcpy
#define Strncpy zorv_strncpy
#define Strlen zorv_strlen
#define Strcat zorv_strcat
#define Strcmp zorv_strcmp
#define Stricmp zorv_stricmp
#define Strnicmp zorv_strnicmp
#define Strstr zorv_strstr
#define Toupper zorv_toupper
#define Tolower zorv_tolower
#define Memcpy zorv_memcpy
#define Memset zorv_memset
#define Memcmp zorv_memcmp
#endif

static char s_report[32768];
static u32 s_used;

// Appends to the report and keeps it terminated. The last byte is reserved for the terminator, so
// s_used stops at 32767 and further text is dropped without notice.
static void Put(const char* text)
{
  while (*text && s_used + 1 < sizeof(s_report))
    s_report[s_used++] = *text++;
  s_report[s_used] = 0;
}

static void PutInt(long long value)
{
  char digits[24];
  int n = 0;
  // Negating in unsigned arithmetic also covers the smallest long long, whose positive counterpart
  // does not fit the signed type.
  u64 v = value < 0 ? 0ull - (u64)value : (u64)value;
  if (value < 0)
    Put("-");
  // The body runs once even for 0, which gives the digit 0 instead of an empty number.
  do
  {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  char one[2] = {0, 0};
  // Digits were stored lowest first, so 17 lies in the buffer as 7, 1 and is written from the end.
  while (n > 0)
  {
    one[0] = digits[--n];
    Put(one);
  }
}

static void PutBits(double v)
{
  static const char kHex[] = "0123456789ABCDEF";
  // The bit pattern shows differences that decimal text can hide: -0.0 prints as 8000000000000000
  // and 0.0 as sixteen zeros.
  union
  {
    double d;
    u64 u;
  } bits;
  bits.d = v;
  char text[17];
  // The shift runs from 60 down to 0, highest four bits first, so 1.0 prints as 3FF0000000000000.
  for (int i = 0; i < 16; ++i)
    text[i] = kHex[(bits.u >> (60 - 4 * i)) & 15];
  text[16] = 0;
  Put(text);
}

// A line "<name> <case> = <result>".
static void Line(const char* name, int index)
{
  Put(name);
  Put(" ");
  PutInt(index);
  Put(" = ");
}

// The position in this table is the case number in the report. Some values lie outside a
// function's domain, such as 2.5 for asin, to compare the error results too.
static const double kArgs[] = {0.0, -0.0, 0.5, -0.5, 1.0, 2.5, -2.5, 3.0, 1e-300, 1e22, -7.25, 100.0, 0.75};
#define kArgCount ((int)(sizeof(kArgs) / sizeof(kArgs[0])))

typedef double (*Fn1)(double);
typedef double (*Fn2)(double, double);

static void Maths(void)
{
  static const struct
  {
    const char* name;
    Fn1 fn;
  } ones[] = {{"sin", Sin}, {"cos", Cos}, {"tan", Tan}, {"asin", Asin}, {"acos", Acos}, {"atan", Atan},
    {"exp", Exp}, {"ceil", Ceil}, {"floor", Floor}, {"log", Ln}, {"fabs", Fabs}, {"sqrt", Sqrt}};
  static const struct
  {
    const char* name;
    Fn2 fn;
  } twos[] = {{"atan2", Atan2}, {"fmod", Fmod}, {"pow", Pow}};
  for (u32 f = 0; f < sizeof(ones) / sizeof(ones[0]); ++f)
    for (int i = 0; i < kArgCount; ++i)
    {
      Line(ones[f].name, i);
      PutBits(ones[f].fn(kArgs[i]));
      Put("\n");
    }
  for (u32 f = 0; f < sizeof(twos) / sizeof(twos[0]); ++f)
    for (int i = 0; i < kArgCount; ++i)
      for (int j = 0; j < kArgCount; j += 3)
      {
        // The second argument takes every third entry: 0.0, -0.5, -2.5, 1e22 and 0.75. Its index
        // stays below 100, so case numbers cannot clash: 209 is the function of 0.5 and 1e22.
        Line(twos[f].name, i * 100 + j);
        PutBits(twos[f].fn(kArgs[i], kArgs[j]));
        Put("\n");
      }
  static const double kFormatted[] = {0.5, -0.0, 1.0 / 3.0, 123456789.125, 1e20, 2.5e-7, 0.0000005, 1e308, -42.0};
  for (u32 i = 0; i < sizeof(kFormatted) / sizeof(kFormatted[0]); ++i)
  {
    // With %f, 1e308 needs 309 digits, a point and six decimals, 316 characters, so a smaller
    // buffer has to be checked against that entry.
    char text[400];
    FormatF(text, kFormatted[i]);
    Line("format", (int)i);
    Put(text);
    Put("\n");
  }
}

static const char* const kNumbers[] = {"42", "  -17xyz", "+0x1F", "0777", "2147483647", "2147483648", "-2147483649",
  "4294967295", "4294967296", "-1", "99999999999999999999", "abc", "", "1e3", " 3.25e-2 rest", "-0.0", "0x1p4",
  "inf", "nan", "1e400", "z9", "  +12,5"};

static void Numbers(void)
{
  static const int kBases[] = {10, 16, 8, 0, 36, 2};
  for (u32 i = 0; i < sizeof(kNumbers) / sizeof(kNumbers[0]); ++i)
  {
    char text[40];
    u32 n = 0;
    // Copied by hand, so this step does not lean on a library function under comparison. The end
    // pointers are then measured from text.
    while (kNumbers[i][n])
    {
      text[n] = kNumbers[i][n];
      ++n;
    }
    text[n] = 0;
    char* end = 0;
    Line("atoi", (int)i);
    PutInt(Atoi(text));
    Put("\n");
    Line("atof", (int)i);
    PutBits(Atof(text));
    Put("\n");
    Line("strtod", (int)i);
    PutBits(Strtod(text, &end));
    Put(" end ");
    // The offset shows how much was consumed: 5 for "  -17xyz" and 0 for "abc", where no number
    // was found.
    PutInt(end - text);
    Put("\n");
    for (u32 b = 0; b < sizeof(kBases) / sizeof(kBases[0]); ++b)
    {
      // The case number joins string and base: 302 is "0777" in base 8, which gives 511 and end 4.
      Line("strtol", (int)(i * 100 + b));
      PutInt((int)Strtol(text, &end, kBases[b]));
      Put(" end ");
      PutInt(end - text);
      Put("\n");
      Line("strtoul", (int)(i * 100 + b));
      // The cast to u32 makes PutInt see a positive number, so "-1" is reported as 4294967295.
      PutInt((u32)Strtoul(text, &end, kBases[b]));
      Put(" end ");
      PutInt(end - text);
      Put("\n");
    }
  }
}

// The C library promises the sign of a comparison and not its size, so results are reduced to -1,
// 0 or 1 before they are written.
static int Sign(int v)
{
  return v < 0 ? -1 : v > 0 ? 1 : 0;
}

static void Strings(void)
{
  // The pair "a[" and "A{" catches case folding by a plain bit mask, since [ and { differ in the
  // same bit as a and A. The 0x80 byte shows whether characters compare as unsigned.
  static const char* const kPairs[][2] = {{"abc", "abd"}, {"abc", "ABC"}, {"Zebra", "apple"}, {"", "a"},
    {"same", "same"}, {"a[", "A{"}, {"hello world", "o w"}, {"hello", "xyz"}, {"aaab", "aab"}, {"\x80x", "x"}};
  for (u32 i = 0; i < sizeof(kPairs) / sizeof(kPairs[0]); ++i)
  {
    char x[40], y[40];
    Strcpy(x, kPairs[i][0]);
    Strcpy(y, kPairs[i][1]);
    Line("strlen", (int)i);
    PutInt(Strlen(x));
    Put("\n");
    Line("strcmp", (int)i);
    PutInt(Sign(Strcmp(x, y)));
    Put("\n");
    Line("stricmp", (int)i);
    PutInt(Sign(Stricmp(x, y)));
    Put("\n");
    for (u32 n = 0; n < 5; n += 2)
    {
      Line("strnicmp", (int)(i * 10 + n));
      PutInt(Sign(Strnicmp(x, y, n)));
      Put("\n");
    }
    const char* at = Strstr(x, y);
    Line("strstr", (int)i);
    // Written as an offset because addresses differ between builds. "aaab" holds "aab" at 1, which
    // is found only by trying again after a partial match.
    PutInt(at ? at - x : -1);
    Put("\n");
    Line("memcmp", (int)i);
    PutInt(Sign(Memcmp(x, y, 2)));
    Put("\n");
    char joined[100];
    Strcpy(joined, x);
    Strcat(joined, "+");
    Strcat(joined, y);
    Line("strcat", (int)i);
    Put(joined);
    Put("\n");
    char cut[8];
    // The filler makes untouched bytes visible. For "abc" the copy of 6 gives 97 98 99 0 0 0 and
    // leaves 35 35; "hello world" gets no terminator, hence numbers instead of text.
    Memset(cut, '#', sizeof(cut));
    Strncpy(cut, x, 6);
    Line("strncpy", (int)i);
    for (u32 k = 0; k < sizeof(cut); ++k)
    {
      PutInt((unsigned char)cut[k]);
      Put(" ");
    }
    Put("\n");
  }
  // -1 is EOF in glibc; with 0 to 255 it makes up the range that the C functions accept.
  for (int c = -1; c < 256; ++c)
  {
    Line("toupper", c);
    PutInt(Toupper(c));
    Put(" ");
    PutInt(Tolower(c));
    Put("\n");
  }
  char moved[16];
  Strcpy(moved, "0123456789");
  Memcpy(moved + 3, "abc", 3);
  Line("memcpy", 0);
  Put(moved);
  Put("\n");
}

const char* probe_report(void)
{
  // Starting from an empty report makes a second call give the same text instead of appending to
  // the first.
  s_used = 0;
  s_report[0] = 0;
  Maths();
  Numbers();
  Strings();
  return s_report;
}

#ifdef PROBE_GLIBC
int main(void)
{
  fputs(probe_report(), stdout);
  return 0;
}
#else
int dllmain(u32 base, u32 reason, u32 zero)
{
  (void)base;
  (void)reason;
  (void)zero;
  return 2;
}
#endif

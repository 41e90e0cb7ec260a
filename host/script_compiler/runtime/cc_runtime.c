/* Run-time routines that code of the script compiler calls: block moves, 64-bit division,
   remainder and shifts, and conversions between 64-bit integers and floating values. Every
   script module is built with them. Nothing here may reach one of these routines again, so the
   64-bit routines work on 32-bit halves only and the conversions work on the bits of the
   floating formats. A NaN or out-of-range value converts to 0x8000000000000000, the value the
   x87 unit gives for an invalid conversion and the one the compiler folds constants to. The
   stack allocator `alloca` cannot be written in C at all; it is its machine code, placed in
   the code section under the routine's name. */

typedef unsigned int zcrt_u32;
typedef int zcrt_i32;
typedef unsigned long long zcrt_u64;
typedef long long zcrt_i64;

typedef union
{
  zcrt_u64 whole;
  struct
  {
    zcrt_u32 low;
    zcrt_u32 high;
  } half;
} zcrt_words;

void* memmove(void* destination, const void* source, zcrt_u32 size)
{
  unsigned char* to = (unsigned char*)destination;
  const unsigned char* from = (const unsigned char*)source;
  if (to < from)
  {
    zcrt_u32 i;
    for (i = 0; i < size; ++i)
      to[i] = from[i];
  }
  else
  {
    while (size)
    {
      --size;
      to[size] = from[size];
    }
  }
  return destination;
}

void* memcpy(void* destination, const void* source, zcrt_u32 size)
{
  return memmove(destination, source, size);
}

void* memset(void* destination, int value, zcrt_u32 size)
{
  unsigned char* to = (unsigned char*)destination;
  zcrt_u32 i;
  for (i = 0; i < size; ++i)
    to[i] = (unsigned char)value;
  return destination;
}

/* 64-bit shifts on halves; the count is taken modulo 64, as the inline code does. */
zcrt_u64 __ashldi3(zcrt_u64 value, int count)
{
  zcrt_words w;
  zcrt_words r;
  w.whole = value;
  count &= 63;
  if (count == 0)
    return value;
  if (count >= 32)
  {
    r.half.high = w.half.low << (count - 32);
    r.half.low = 0;
  }
  else
  {
    r.half.high = (w.half.high << count) | (w.half.low >> (32 - count));
    r.half.low = w.half.low << count;
  }
  return r.whole;
}

zcrt_u64 __lshrdi3(zcrt_u64 value, int count)
{
  zcrt_words w;
  zcrt_words r;
  w.whole = value;
  count &= 63;
  if (count == 0)
    return value;
  if (count >= 32)
  {
    r.half.low = w.half.high >> (count - 32);
    r.half.high = 0;
  }
  else
  {
    r.half.low = (w.half.low >> count) | (w.half.high << (32 - count));
    r.half.high = w.half.high >> count;
  }
  return r.whole;
}

zcrt_i64 __ashrdi3(zcrt_i64 value, int count)
{
  zcrt_words w;
  zcrt_words r;
  w.whole = (zcrt_u64)value;
  count &= 63;
  if (count == 0)
    return value;
  if (count >= 32)
  {
    r.half.low = (zcrt_u32)((zcrt_i32)w.half.high >> (count - 32));
    r.half.high = (zcrt_u32)((zcrt_i32)w.half.high >> 31);
  }
  else
  {
    r.half.low = (w.half.low >> count) | (w.half.high << (32 - count));
    r.half.high = (zcrt_u32)((zcrt_i32)w.half.high >> count);
  }
  return (zcrt_i64)r.whole;
}

/* Unsigned division one bit at a time on 32-bit halves; the remainder goes to *rest. Division by
   zero gives all ones, as no trap can be raised from here. */
static zcrt_u64 zcrt_udivmod(zcrt_u64 dividend, zcrt_u64 divisor, zcrt_u64* rest)
{
  zcrt_words n;
  zcrt_words d;
  zcrt_words q;
  zcrt_words r;
  int bit;
  n.whole = dividend;
  d.whole = divisor;
  q.half.low = 0;
  q.half.high = 0;
  r.half.low = 0;
  r.half.high = 0;
  if ((d.half.low | d.half.high) == 0)
  {
    q.half.low = 0xFFFFFFFFu;
    q.half.high = 0xFFFFFFFFu;
    *rest = dividend;
    return q.whole;
  }
  if (d.half.high == 0 && n.half.high == 0)
  {
    q.half.low = n.half.low / d.half.low;
    r.half.low = n.half.low % d.half.low;
    *rest = r.whole;
    return q.whole;
  }
  for (bit = 63; bit >= 0; --bit)
  {
    zcrt_u32 in = bit >= 32 ? (n.half.high >> (bit - 32)) & 1 : (n.half.low >> bit) & 1;
    /* r = r * 2 + in */
    r.half.high = (r.half.high << 1) | (r.half.low >> 31);
    r.half.low = (r.half.low << 1) | in;
    if (r.half.high > d.half.high || (r.half.high == d.half.high && r.half.low >= d.half.low))
    {
      zcrt_u32 borrow = r.half.low < d.half.low;
      r.half.low -= d.half.low;
      r.half.high -= d.half.high + borrow;
      if (bit >= 32)
        q.half.high |= 1u << (bit - 32);
      else
        q.half.low |= 1u << bit;
    }
  }
  *rest = r.whole;
  return q.whole;
}

static zcrt_u64 zcrt_negate(zcrt_u64 value)
{
  zcrt_words w;
  w.whole = value;
  w.half.low = ~w.half.low;
  w.half.high = ~w.half.high;
  w.half.low += 1;
  if (w.half.low == 0)
    w.half.high += 1;
  return w.whole;
}

static int zcrt_negative(zcrt_u64 value)
{
  zcrt_words w;
  w.whole = value;
  return (w.half.high >> 31) != 0;
}

zcrt_u64 __udivdi3(zcrt_u64 a, zcrt_u64 b)
{
  zcrt_u64 rest;
  return zcrt_udivmod(a, b, &rest);
}

zcrt_u64 __umoddi3(zcrt_u64 a, zcrt_u64 b)
{
  zcrt_u64 rest;
  zcrt_udivmod(a, b, &rest);
  return rest;
}

/* Signed forms truncate toward zero; the remainder takes the dividend's sign. INT64_MIN / -1
   wraps to INT64_MIN. */
zcrt_i64 __divdi3(zcrt_i64 a, zcrt_i64 b)
{
  zcrt_u64 rest;
  const int negA = zcrt_negative((zcrt_u64)a);
  const int negB = zcrt_negative((zcrt_u64)b);
  zcrt_u64 q = zcrt_udivmod(negA ? zcrt_negate((zcrt_u64)a) : (zcrt_u64)a,
                            negB ? zcrt_negate((zcrt_u64)b) : (zcrt_u64)b, &rest);
  return (zcrt_i64)(negA != negB ? zcrt_negate(q) : q);
}

zcrt_i64 __moddi3(zcrt_i64 a, zcrt_i64 b)
{
  zcrt_u64 rest;
  const int negA = zcrt_negative((zcrt_u64)a);
  const int negB = zcrt_negative((zcrt_u64)b);
  zcrt_udivmod(negA ? zcrt_negate((zcrt_u64)a) : (zcrt_u64)a, negB ? zcrt_negate((zcrt_u64)b) : (zcrt_u64)b, &rest);
  return (zcrt_i64)(negA ? zcrt_negate(rest) : rest);
}

/* Floating to 64-bit integer, truncating toward zero, from the bits of the format: sign, biased
   exponent, fraction. */
static zcrt_u64 zcrt_fix(zcrt_u32 signBit, int exponent, zcrt_u64 mantissa, int mantissaBits, int isUnsigned)
{
  zcrt_words invalid;
  zcrt_u64 magnitude;
  int shift;
  invalid.half.low = 0;
  invalid.half.high = 0x80000000u;
  if (exponent < 0)
    return 0; /* |x| < 1 */
  if (exponent >= (isUnsigned ? 64 : 63))
    return invalid.whole; /* -2^63 itself converts to these same bits */
  if (isUnsigned && signBit)
    return invalid.whole;
  shift = exponent - mantissaBits;
  magnitude = shift >= 0 ? __ashldi3(mantissa, shift) : __lshrdi3(mantissa, -shift);
  return signBit ? zcrt_negate(magnitude) : magnitude;
}

static zcrt_u64 zcrt_fixdouble(double value, int isUnsigned)
{
  zcrt_words bits;
  int biased;
  zcrt_words mantissa;
  union
  {
    double d;
    zcrt_u64 u;
  } in;
  in.d = value;
  bits.whole = in.u;
  biased = (int)((bits.half.high >> 20) & 0x7FF);
  if (biased == 0x7FF)
  {
    zcrt_words invalid;
    invalid.half.low = 0;
    invalid.half.high = 0x80000000u;
    return invalid.whole; /* NaN or infinity */
  }
  mantissa.half.low = bits.half.low;
  mantissa.half.high = (bits.half.high & 0xFFFFFu) | (biased ? 0x100000u : 0);
  return zcrt_fix(bits.half.high >> 31, biased - 1023, mantissa.whole, 52, isUnsigned);
}

static zcrt_u64 zcrt_fixfloat(float value, int isUnsigned)
{
  union
  {
    float f;
    zcrt_u32 u;
  } in;
  int biased;
  zcrt_words mantissa;
  in.f = value;
  biased = (int)((in.u >> 23) & 0xFF);
  if (biased == 0xFF)
  {
    zcrt_words invalid;
    invalid.half.low = 0;
    invalid.half.high = 0x80000000u;
    return invalid.whole;
  }
  mantissa.half.low = (in.u & 0x7FFFFFu) | (biased ? 0x800000u : 0);
  mantissa.half.high = 0;
  return zcrt_fix(in.u >> 31, biased - 127, mantissa.whole, 23, isUnsigned);
}

zcrt_i64 __fixdfdi(double value)
{
  return (zcrt_i64)zcrt_fixdouble(value, 0);
}

zcrt_i64 __fixsfdi(float value)
{
  return (zcrt_i64)zcrt_fixfloat(value, 0);
}

zcrt_u64 __fixunsdfdi(double value)
{
  return zcrt_fixdouble(value, 1);
}

zcrt_u64 __fixunssfdi(float value)
{
  return zcrt_fixfloat(value, 1);
}

/* Unsigned 64-bit to floating. For double, high * 2^32 and low are both exact and their one
   addition rounds once. For float, rounding that double again could round twice: the value is
   first cut to 26 significant bits (24, a rounding bit and a sticky bit for everything below),
   which a double holds exactly, so only the final narrowing rounds. */
double __floatundidf(zcrt_u64 value)
{
  zcrt_words w;
  w.whole = value;
  return (double)w.half.high * 4294967296.0 + (double)w.half.low;
}

float __floatundisf(zcrt_u64 value)
{
  zcrt_words w;
  int width = 64;
  w.whole = value;
  while (width > 0 && !(__lshrdi3(value, width - 1) & 1))
    --width;
  if (width > 26)
  {
    const int drop = width - 26;
    zcrt_words kept;
    zcrt_words back;
    kept.whole = __lshrdi3(value, drop);
    back.whole = __ashldi3(kept.whole, drop);
    if (back.half.low != w.half.low || back.half.high != w.half.high)
      kept.half.low |= 1;
    return (float)((double)kept.half.low * (double)(zcrt_i32)(1 << (drop > 30 ? 30 : drop)) *
                   (double)(zcrt_i32)(1 << (drop > 30 ? drop - 30 : 0)));
  }
  return (float)(double)w.half.low;
}

/* alloca(size), called cdecl: PUSH size, CALL alloca, ADD ESP, 4. The block is the size rounded
   up to 4 bytes, directly below the caller's stack pointer from before the PUSH; after the
   caller's ADD ESP, 4 the stack pointer is the block's start, which is also the result. The
   return address is popped and jumped to, so that the new stack pointer stays in place:
     59           POP ECX            return address
     8B 04 24     MOV EAX, [ESP]     size
     83 C0 03     ADD EAX, 3
     83 E0 FC     AND EAX, -4
     29 C4        SUB ESP, EAX       ESP + 4 is now the block
     8D 44 24 04  LEA EAX, [ESP+4]
     FF E1        JMP ECX
   Like the frames the compiler sets up, it does not probe the stack. */
const unsigned char zcrt_alloca[] __asm__("alloca") __attribute__((section(".text"))) = {
  0x59, 0x8B, 0x04, 0x24, 0x83, 0xC0, 0x03, 0x83, 0xE0, 0xFC, 0x29, 0xC4, 0x8D, 0x44, 0x24, 0x04, 0xFF, 0xE1};

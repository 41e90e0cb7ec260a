// The host's own x87 (and SSE, for single and double) as the soft-float's oracle. x86-64 only: elsewhere HostX87_Available()
// is false and the differential tests skip.
#pragma once

#include "host/script_vm/xfloat/xfloat.h"

#include <cstdint>

enum class EHostX87Op
{
  Add = 0,  // the numbers select the branch in the oracle's assembly
  Sub = 1,
  Mul = 2,
  Div = 3,
  Sqrt = 4,      // of a; b is ignored
  RoundInt = 5,  // frndint of a; b is ignored
  Rem = 6,       // fprem1 repeated until C2 clears
};

struct SHostX87Result
{
  SXFloat80 value;
  uint8_t flags;  ///< the status word's IE, DE, ZE, OE, UE and PE bits
};

bool HostX87_Available();

/// a op b (or op a) on the host x87 with every exception masked, PC 3 and the library rounding `mode`.
SHostX87Result HostX87_Binary(EHostX87Op op, SXFloat80 a, SXFloat80 b, uint8_t mode);

/// How the host's fcomi (signalling) or fucomi (quiet) orders a against b.
enum class EHostX87Order
{
  Less,
  Equal,
  Greater,
  Unordered,
};

struct SHostX87Compare
{
  EHostX87Order order;
  uint8_t flags;
};

SHostX87Compare HostX87_Compare(SXFloat80 a, SXFloat80 b, bool signalling);

enum class EHostX87Convert
{
  ToFloat32 = 0,  // the numbers select the branch in the oracle's assembly
  ToFloat64 = 1,
  ToInt32 = 2,
  ToInt64 = 3,
  FromFloat32 = 4,
  FromFloat64 = 5,
  FromInt64 = 6,
};

struct SHostX87Convert
{
  SXFloat80 value;  ///< for the conversions to extended
  uint64_t bits;    ///< for the others (32-bit results in the low half)
  uint8_t flags;
};

/// fld/fstp m32 or m64, fistp m32 or m64, fild m64 under `mode`; `in` is the narrow or integer
/// operand of the conversions to extended.
SHostX87Convert HostX87_Convert(EHostX87Convert kind, SXFloat80 a, uint64_t in, uint8_t mode);

/// a op b in SSE (addss ... divsd) with MXCSR all masked, DAZ and FTZ off and the library
/// rounding `mode`; `op` is Add, Sub, Mul or Div; 32-bit operands and results in the low half.
SHostX87Convert HostSse_Binary(EHostX87Op op, bool isDouble, uint64_t a, uint64_t b, uint8_t mode);

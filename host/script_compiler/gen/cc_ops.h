// Operators on the value stack above the back end: folding, identities and 64-bit arithmetic.
#pragma once

#include <cstdint>

#include "host/script_compiler/gen/cc_value.h"

/// The basic type of a type word (without the unsigned bit).
inline int32_t CcType_Basic(int32_t word)
{
  return word & kCcTypeBasicMask;
}

/// Integer operation on the two top entries with folding and simplification.
void CcOp_IntFold(int32_t op);
/// Floating operation: constants folded where both are finite; comparisons leave int flags.
void CcOp_FloatFold(int32_t op);
/// 64-bit integer operation: inline words or a run-time routine.
void CcOp_Long(int32_t op);

/// Converts the top entry to the type (constants fold; a pending char/short narrowing goes first).
void CcOp_Cast(const SCcType* type);
void CcOp_CastTo(int32_t typeWord);
/// Truncates and re-extends the top value to char or short (nothing while only static data is wanted).
void CcOp_NarrowCast(int32_t typeWord);
void CcOp_IntToFloatCall(int32_t typeWord);
void CcOp_FloatToIntCall(int32_t typeWord);

/// A constant 0 of type int or long long, or a (void *) 0.
bool CcOp_IsNullPointer(const SCcValue* entry);
/// Checks two operands of a pointer comparison, difference or logical operator.
void CcOp_CheckPointerCompare(const SCcValue* a, const SCcValue* b, int32_t op);
/// Pushes the size a pointer of this type steps by (read from its size slot for a VLA).
void CcOp_PushPointedSize(const SCcType* type);
/// The checked conversion of assignment, argument passing and return.
void CcOp_AssignCast(const SCcType* type);
/// Assignment: the entry below the top is the destination lvalue, the top the value; leaves the value.
void CcOp_Store();
/// Assignment to a bit-field destination: the unit is masked and merged; leaves the field lvalue.
void CcOp_StoreBitfield();
/// The binary operator entry point: the two top entries become the result of op.
void CcOp_Binary(int32_t op);
/// ++ or -- (token 0xA4 / 0xA2) on the top lvalue, prefix or postfix.
void CcOp_IncDec(bool post, int32_t token);

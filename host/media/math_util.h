// 4x4 row-major float matrices, and the reduction of a float map to 64 x 64.
#pragma once

#include <cstdint>

/// out = a x b (row-major: out[r][c] = sum a[r][k] * b[k][c]). out may alias a or b.
void Mat4_Multiply(const float a[16], const float b[16], float out[16]);
/// Rotation Rx * Ry * Rz with axis angles angle*x, angle*y, angle*z in degrees; a zero axis adds
/// nothing.
void Mat4_FromEulerDegrees(float out[16], float angle, float x, float y, float z);
/// Address of component i of a 3-component vector.
inline float* Vec3_At(float* vector, int i)
{
  return vector + i;
}

/// Reduces a width x height float map to 64 x 64: halves by 2x2 averages while it is large, then
/// samples the nearest texel. Nothing is written when either side is 0.
void Host_ShrinkFloatImage64(float out[64 * 64], const float* src, uint32_t width, uint32_t height);

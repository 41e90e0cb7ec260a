// Projection of game coordinates onto the screen for scripts that draw over the picture.
#include "machine_ki/board/ki_script_commands.h"

#include <cmath>

void KIScript_Project(const SKIProjectionCamera& camera, float height, bool variantFlag, const int32_t* points,
                      uint32_t count, float* out, uint32_t stride)
{
  const int32_t* c = camera.c;
  constexpr float k = 1.0f / 65536.0f;
  // The game's own scale for point coordinates, close to but not 1/65536.
  constexpr float u = 1.52e-5f;
  const float yaw = c[4] * k, pitch = c[5] * k;
  const float sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
  const float d = c[3] * k;
  const float eyeX = c[0] * k - d * sy * cp;
  const float eyeY = c[1] * k + d * sp;
  const float eyeZ = c[2] * k - d * cy * cp;
  const float f = c[7] * k, s = c[8] * k;
  const float centerX = static_cast<float>(c[10]) + 10485760.0f;
  const float centerY = static_cast<float>(c[11]) + (variantFlag ? 7864320.0f : 8388608.0f);
  for (uint32_t i = 0; i < count; ++i)
  {
    const int32_t* p = points + 3 * size_t{i};
    float* o = out + size_t{stride} * i;
    // The point's second value pairs with the camera's third, its third with the second.
    const float rx = p[0] * u - eyeX, ry = p[2] * u + height - eyeY, rz = p[1] * u - eyeZ;
    const float z1 = rz * cy + rx * sy;
    const float x1 = rx * cy - rz * sy;
    const float depth = z1 * cp - ry * sp;
    if (!(depth >= 0.05f))
    {
      o[0] = o[1] = o[2] = 0.0f;
      continue;
    }
    const float q = f / depth * 65536.0f;
    const float y1 = ry * cp + z1 * sp;
    o[0] = (centerX + x1 * q * s) * k;
    o[1] = (centerY - y1 * q * s) * k;
    o[2] = q * k;
  }
}

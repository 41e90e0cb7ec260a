// Slot 21: polylines, as quads for the line program (geometry in gl_polyline.cpp) or, without
// GLSL programs, as plain GL lines.
//
// Beyond the slot contract: a core width of 0 means no core (the whole stroke takes the second
// colour) instead of a division by 0, and the stroke is drawn in draws of at most 16,384 segments
// because indices are 16 bits wide.
#include "video_gl/gl_polyline.h"
#include "video_gl/gl_renderer.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kWhite[4] = {1, 1, 1, 1};
constexpr float kReachPerWidth = 1.5f;
constexpr float kEdgePower = 0.1f;
constexpr float kMinLineStepSquared = 1.0000001e-6f;

void DrawFixedFunctionLines(const float (*points)[3], uint32_t count, const float* colour, float width)
{
  if (!g_gl.glBegin || !g_gl.glEnd || !g_gl.glVertex3f || !g_gl.glLineWidth || !g_gl.glColor4f)
    return;
  const float s = g_gfx.uiScale;
  g_gl.glLineWidth(width * s);
  if (colour && g_gl.glColor4fv)
    g_gl.glColor4fv(colour);
  g_gl.glBegin(GL_LINES);
  float lx = points[0][0] * s, ly = points[0][1] * s, lz = points[0][2] * s;
  for (uint32_t i = 1; i < count; ++i)
  {
    const float x = points[i][0] * s, y = points[i][1] * s, z = points[i][2] * s;
    const float dx = x - lx, dy = y - ly, dz = z - lz;
    if (!(dx * dx + dy * dy + dz * dz >= kMinLineStepSquared))
      continue;
    g_gl.glVertex3f(lx, ly, lz);
    g_gl.glVertex3f(x, y, z);
    lx = x;
    ly = y;
    lz = z;
  }
  g_gl.glEnd();
  g_gl.glColor4f(1, 1, 1, 1);
  g_gl.glLineWidth(1.0f);
}

void SetLineUniforms(const float (*points)[3], const float* colour, const float* colour2, float width, float coreWidth,
                     float sharpness, float fadeLength)
{
  const float s = g_gfx.uiScale;
  const float hw = width * s / 2;
  const float cw = coreWidth * s / 2;
  SUIUniforms& u = g_gfx.ui.uniforms;
  u.lineDrawData[0] = sharpness * sharpness * std::pow(1.0f / hw, kEdgePower);
  u.lineDrawData[1] = hw;
  // No core: every distance is past the core's edge, so the whole stroke is the second colour.
  u.lineDrawData[2] = cw > 0.0f ? std::pow(1.0f / cw, kEdgePower) : 1.0f;
  u.lineDrawData[3] = cw > 0.0f ? cw : -1.0f;
  u.lineMoreDrawData[0] = points[0][0] * s;
  u.lineMoreDrawData[1] = points[0][1] * s;
  u.lineMoreDrawData[2] = fadeLength != 0.0f ? -(fadeLength * 0.5f * s) : 0.0f;
  u.lineMoreDrawData[3] = fadeLength != 0.0f ? 1.0f / (s * fadeLength) : 0.0f;
  const float* first = colour ? colour : kWhite;
  std::memcpy(u.linePriColor, first, sizeof(u.linePriColor));
  std::memcpy(u.lineSecColor, colour2 ? colour2 : first, sizeof(u.lineSecColor));
}
} // namespace

void GfxUI_DrawPolyline(const float (*points)[3], uint32_t count, const float* colour, const float* colour2,
                        float width, float coreWidth, float sharpness, float fadeLength)
{
  if (!g_gfx.deviceExists || !points || count < 2 || !(width > 0.0f) || !(g_gfx.uiScale > 0.0f))
    return;
  GfxVideo_DisableTexturing(0);
  if (!g_gfx.caps.shaders)
  {
    DrawFixedFunctionLines(points, count, colour, width);
    return;
  }
  if (!GfxUI_HasProgram(EUIProgram::Line))
    return;
  GfxUI_SelectProgram(EUIProgram::Line);
  SetLineUniforms(points, colour, colour2, width, coreWidth, sharpness, fadeLength);
  SUIDrawList& list = g_gfx.ui.pool.Head();
  GfxUI_BuildPolyline(list, points, count, g_gfx.uiScale, kReachPerWidth * width * g_gfx.uiScale);
  GfxUI_DrawList(list);
}

// Quads, effect quads, triangle lists and rings (slots 19, 20, 22, 23), with the draw-mode
// program choice and the radial centre they share.
//
// Beyond the slot contract, for safety: slot 22's indices come from scripts, so a triangle with
// an index at or beyond the vertex count is dropped, and missing texture coordinates or colours
// are drawn as (0, 0) and opaque white instead of being read from nowhere. A ring with a
// half-width or wedge angle of 0 (which the ring program divides by) draws nothing.
#include "video_gl/gl_renderer.h"
#include "video_gl/gl_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Draws UI quads, effect quads, triangle lists and rings immediately. Each primitive prepares its
// vertices, stores the uniform values its program needs in g_gfx.ui.uniforms, then selects the
// program, binds the texture and issues the draw. Quads and rings are built in the pool's head
// list, whereas triangle lists are drawn from the caller's arrays, with that list filling in for
// what is absent or rejected. Plain quads and triangles take their program from g_gfx.drawMode;
// effect quads and rings need their own program and return false without it.
constexpr float kWhite[4] = {1, 1, 1, 1};
constexpr double kRadialTimeScale = 0.0003125;
constexpr float kRadialFalloff = 32.0f;
constexpr double kEffectTimeOffsetMs = 180000.0;
constexpr float kDegreesToRadians = 0.017453292f;

void Set4(float* out, float a, float b, float c, float d)
{
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
}

// The radial program's centre drifts slowly around the middle of what is drawn.
void SetRadialCentre(const float* positions, uint32_t vertexCount)
{
  if (vertexCount == 0 || !positions)
    return;
  float minX = std::numeric_limits<float>::max(), minY = minX;
  float maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
  // Positions are three floats per vertex; z plays no part in the bounds.
  for (uint32_t v = 0; v < vertexCount; ++v)
  {
    minX = std::min(minX, positions[v * 3]);
    maxX = std::max(maxX, positions[v * 3]);
    minY = std::min(minY, positions[v * 3 + 1]);
    maxY = std::max(maxY, positions[v * 3 + 1]);
  }
  const float w = maxX - minX, h = maxY - minY;
  const float e = w > h ? w : h;
  const double t = g_gfx.hostTimeMs * kRadialTimeScale;
  // The centre swings by an eighth of the longer side horizontally and a sixteenth vertically, the
  // horizontal swing at half the speed. At time 0 a 200 x 100 quad at the origin gets centre (125,
  // 50) and inverse size 0.005. A zero size stores 0 instead of dividing.
  Set4(g_gfx.ui.uniforms.radOLDrawData, minX + w / 2 + std::cos(static_cast<float>(t / 2)) * e * 0.125f,
       minY + h / 2 + std::sin(static_cast<float>(t)) * e * 0.0625f, e != 0.0f ? 1.0f / e : 0.0f, kRadialFalloff);
}

bool RadialMode()
{
  // The mode alone is not enough: if the radial program was not built, drawing falls back to no
  // program.
  return g_gfx.drawMode == 1 && GfxUI_HasProgram(EUIProgram::Radial);
}

void ChooseProgramByMode()
{
  if (!g_gfx.caps.shaders)
    return;
  if (RadialMode())
    GfxUI_SelectProgram(EUIProgram::Radial);
  else if (g_gfx.drawMode == 2 && GfxUI_HasProgram(EUIProgram::Mirror))
    GfxUI_SelectProgram(EUIProgram::Mirror);
  else if (g_gfx.currentProgram)
    GfxVideo_SelectProgram(nullptr);
}

// One quad at pixel corners (x0, y0) - (x1, y1) with a colour per edge.
void AddQuad(SUIDrawList& list, float x0, float y0, float x1, float y1, const float* top, const float* bottom,
             float uMax = 1.0f, float vMax = 1.0f)
{
  list.AddQuadTriangles();
  // Vertices go in row by row, left before right, with the top colour on the y0 edge and the
  // bottom colour on the y1 edge.
  list.AddVertex(x0, y0, 0, 0, 0, top);
  list.AddVertex(x1, y0, 0, uMax, 0, top);
  list.AddVertex(x0, y1, 0, 0, vMax, bottom);
  list.AddVertex(x1, y1, 0, uMax, vMax, bottom);
}

// Only triangles whose three indices address a given vertex; null when all of them do.
const uint16_t* CheckedIndices(const uint16_t* indices, uint32_t triangleCount, uint32_t vertexCount,
                               std::vector<uint16_t>& kept, uint32_t* keptTriangles)
{
  // When all indices are in range the caller's array is returned and nothing is copied. Otherwise
  // the result points into kept, so kept must not change before the draw. It must also be empty on
  // entry, as the triangle count comes from its size.
  const uint16_t* end = indices + static_cast<size_t>(triangleCount) * 3;
  if (std::all_of(indices, end, [vertexCount](uint16_t i) { return i < vertexCount; }))
  {
    *keptTriangles = triangleCount;
    return indices;
  }
  // With 4 vertices, the indices 0 1 2, 2 1 4 keep only the first triangle: index 4 would read
  // past the last vertex, so its whole triangle goes.
  for (const uint16_t* t = indices; t < end; t += 3)
  {
    if (t[0] < vertexCount && t[1] < vertexCount && t[2] < vertexCount)
      kept.insert(kept.end(), t, t + 3);
  }
  *keptTriangles = static_cast<uint32_t>(kept.size() / 3);
  return kept.data();
}
} // namespace

void GfxUI_BindTexture(const SGfxTextureHandle* texture)
{
  if (!texture)
  {
    GfxVideo_DisableTexturing(0);
    return;
  }
  // Texturing and binding are separate cached states, and both are needed for the texture to show
  // in fixed-function drawing.
  GfxVideo_EnableTexturing(0);
  GfxVideo_BindTexture(0, GfxVideo_GetTextureId(texture));
}

void GfxUI_DrawList(const SUIDrawList& list)
{
  GfxUI_ForEachQuadChunk(list,
                         [&list](const SUIQuadChunk& c)
                         {
                           // Indices count from the chunk's first vertex, so each vertex array is
                           // advanced to it by its own stride. A chunk starting at vertex 65536
                           // begins at float 196608 of the positions, 131072 of the uvs and 262144
                           // of the colours.
                           GfxVideo_DrawIndexed(static_cast<int32_t>(c.triangleCount * 3),
                                                list.triangles.data() + static_cast<size_t>(c.firstTriangle) * 3,
                                                static_cast<int32_t>(c.vertexCount),
                                                list.positions.data() + static_cast<size_t>(c.firstVertex) * 3,
                                                list.uvs.data() + static_cast<size_t>(c.firstVertex) * 2,
                                                list.colours.data() + static_cast<size_t>(c.firstVertex) * 4);
                         });
}

void GfxUI_DrawQuad(const SGfxTextureHandle* texture, const float* top, const float* bottom, float x, float y, float w,
                    float h)
{
  if (!g_gfx.deviceExists)
    return;
  const float* first = top ? top : kWhite;
  const float s = g_gfx.uiScale;
  SUIDrawList& list = g_gfx.ui.pool.Head();
  // Coordinates are scaled to pixels here. A missing bottom colour repeats the top one, giving a
  // flat quad.
  AddQuad(list, x * s, y * s, (x + w) * s, (y + h) * s, first, bottom ? bottom : first);
  // The centre is taken from the scaled positions, the same space the vertices are drawn in.
  if (RadialMode())
    SetRadialCentre(list.positions.data(), list.VertexCount());
  ChooseProgramByMode();
  GfxUI_BindTexture(texture);
  GfxUI_DrawList(list);
}

bool GfxUI_DrawEffectQuad(const SGfxTextureHandle* a, const SGfxTextureHandle* b, const float* top, const float* bottom,
                          float x, float y, float w, float h)
{
  if (!g_gfx.deviceExists || !GfxUI_HasProgram(EUIProgram::Effect))
    return false;
  // The longer side spans 0 to 1 and the shorter one its proportion, so the pattern is not
  // stretched: 200 x 100 gives uMax 1 and vMax 0.5.
  const float uMax = w > h ? 1.0f : w / h;
  const float vMax = w > h ? h / w : 1.0f;
  const float* first = top ? top : kWhite;
  const float s = g_gfx.uiScale;
  SUIDrawList& list = g_gfx.ui.pool.Head();
  AddQuad(list, x * s, y * s, (x + w) * s, (y + h) * s, first, bottom ? bottom : first, uMax, vMax);
  const double t = g_gfx.hostTimeMs + kEffectTimeOffsetMs;
  SUIUniforms& u = g_gfx.ui.uniforms;
  // The first pair moves around the unit circle once in about 201 seconds. The second pair turns
  // twice as fast, staying within 0.25 to 0.75 and -0.25 to 0.25.
  Set4(u.effData0, static_cast<float>(std::sin(t * 3.125e-5)), static_cast<float>(std::cos(t * 3.125e-5)),
       static_cast<float>(0.5 - 0.25 * std::cos(t * 6.25e-5)), static_cast<float>(-0.25 * std::sin(t * 6.25e-5)));
  Set4(u.effData1, 0, 0, static_cast<float>(0.5 + 0.5 * std::sin(t * 0.001)),
       static_cast<float>(0.5 + 0.5 * std::cos(t * 0.001)));
  // The first two values are the middle of the texture range, (0.5, 0.25) for a 200 x 100 quad.
  // The other two drift steadily in opposite directions and are not wrapped here.
  Set4(u.effData2, uMax / 2, vMax / 2, static_cast<float>(t * 1e-5), static_cast<float>(1.0 - t * 1.5e-5));
  GfxUI_SelectProgram(EUIProgram::Effect);
  GfxUI_BindTexture(a);
  if (b)
  {
    GfxVideo_BindTexture(1, GfxVideo_GetTextureId(b));
    // The bind is recorded for unit 1 in any case, but texturing is switched on only if the
    // hardware has a second image unit.
    if (g_gfx.imageUnitCount >= 2)
      GfxVideo_EnableTexturing(1);
  }
  GfxUI_DrawList(list);
  // Unit 1 is switched off again so that later single-texture draws are not affected by it.
  if (b && g_gfx.units[1].enabled)
    GfxVideo_DisableTexturing(1);
  GfxVideo_SelectProgram(nullptr);
  return true;
}

void GfxUI_DrawTriangles(const SGfxTextureHandle* texture, uint32_t triangleCount, const uint16_t* indices,
                         uint32_t vertexCount, const float* positions, const float* uvs, const float* colours)
{
  // The upper limit keeps the index count, three per triangle, within the int32_t that
  // GfxVideo_DrawIndexed is given.
  if (!g_gfx.deviceExists || triangleCount == 0 || vertexCount == 0 || !indices || !positions ||
      triangleCount > static_cast<uint32_t>(std::numeric_limits<int32_t>::max() / 3))
    return;
  // 16-bit indices reach no further; the rest of the caller's vertices are never read.
  vertexCount = std::min(vertexCount, kUIMaxDrawVertices);
  SUIDrawList& scratch = g_gfx.ui.pool.Head();
  uint32_t kept = 0;
  // Rejected input is filtered into the scratch triangles, while defaults below use the scratch
  // uvs and colours, so the two do not disturb each other.
  const uint16_t* drawn = CheckedIndices(indices, triangleCount, vertexCount, scratch.triangles, &kept);
  if (kept == 0)
    return;
  if (!uvs)
  {
    // The defaults cover all vertices, not just those the kept triangles use, because the draw is
    // given the full vertex count.
    scratch.uvs.assign(static_cast<size_t>(vertexCount) * 2, 0.0f);
    uvs = scratch.uvs.data();
  }
  if (!colours)
  {
    scratch.colours.resize(static_cast<size_t>(vertexCount) * 4);
    for (uint32_t v = 0; v < vertexCount; ++v)
      std::memcpy(&scratch.colours[v * 4], kWhite, sizeof(kWhite));
    colours = scratch.colours.data();
  }
  // Unlike quads, these positions are not multiplied by uiScale; the caller's values are used as
  // they are.
  if (RadialMode())
    SetRadialCentre(positions, vertexCount);
  ChooseProgramByMode();
  GfxUI_BindTexture(texture);
  GfxVideo_DrawIndexed(static_cast<int32_t>(kept * 3), drawn, static_cast<int32_t>(vertexCount), positions, uvs,
                       colours);
}

bool GfxUI_DrawRing(const SGfxTextureHandle* texture, const float* colour, const float* colour2, float x, float y,
                    float radius, float halfWidth, float wedgeDegrees, float opacity)
{
  if (!g_gfx.deviceExists || !GfxUI_HasProgram(EUIProgram::Circle))
    return false;
  const float s = g_gfx.uiScale;
  const float a = wedgeDegrees * kDegreesToRadians;
  // Half-width and scale are divided by together below, and the angle on its own. Returning true
  // tells the caller the ring was handled, whereas false means it could not be drawn.
  if (halfWidth == 0.0f || a == 0.0f || s == 0.0f)
    return true;
  const float* first = colour ? colour : kWhite;
  const float* second = colour2 ? colour2 : first;
  const float r = radius, t = halfWidth;
  SUIDrawList& list = g_gfx.ui.pool.Head();
  // The square encloses the outer edge: radius 50 and half-width 5 around (100, 100) at scale 1
  // give corners 45 and 155. The vertices carry the first colour; the second travels in
  // circleDrawData3.
  AddQuad(list, (x - r - t) * s, (y - r - t) * s, (x + r + t) * s, (y + r + t) * s, first, first);
  SUIUniforms& u = g_gfx.ui.uniforms;
  Set4(u.circleDrawData, x * s, y * s, r * s, t * s);
  // Reciprocals are computed once here: half-width 5 at scale 1 gives 0.2, and a 90 degree wedge
  // gives about 1.571 and 0.637.
  Set4(u.circleDrawData2, 1.0f / (s * t), 2.0f, a, 1.0f / a);
  std::memcpy(u.circleDrawData3, second, sizeof(u.circleDrawData3));
  Set4(u.circleDrawData4, 0, a / 4, opacity, 0);
  // The circle program stays selected afterwards; the next plain quad or triangle list replaces it
  // through ChooseProgramByMode.
  GfxUI_SelectProgram(EUIProgram::Circle);
  GfxUI_BindTexture(texture);
  GfxUI_DrawList(list);
  return true;
}

// Sprite lists (slots 17 and 18): every record becomes a quad in the list of its page, and each
// page goes out in one draw, in page order. Render-to-target (slot 36).
//
// Beyond the slot contract, for safety:
// - the page table holds the font pages and the button atlas after them, so a page index below 0
//   or beyond that atlas entry, or a null entry, skips the record;
// - a page's records go out in draws of at most 16,384 (indices are 16 bits wide);
// - slot 36 checks every mesh index against the mesh's vertex count (a triangle with one outside
//   it is dropped), draws the quad for a negative index count, draws a fitted width of 0 with
//   aspect 1, and draws nothing for a target size outside 1 to the maximum texture size.
#include "video_gl/gl_host.h"
#include "video_gl/gl_renderer.h"
#include "video_gl/gl_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kSpriteMarginUnits = 20.0f;
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr float kWhite[4] = {1, 1, 1, 1};
constexpr int32_t kMaxMeshVertices = 65535;

const SGfxTextureHandle* PageTexture(int32_t page)
{
  const SGfxTextureHandle* const* table = reinterpret_cast<const SGfxTextureHandle* const*>(g_gfx.fontPages);
  if (!table || page < 0 || page > g_gfx.fontPageCount)
    return nullptr;
  return table[page];
}

// The list of page: the k-th distinct page of a call takes the k-th list of the pool.
SUIDrawList& ListOfPage(int32_t page, SUIDrawList*& lastTaken)
{
  auto found = g_gfx.ui.pageMap.find(page);
  if (found != g_gfx.ui.pageMap.end())
    return *found->second;
  SUIDrawList& list = lastTaken ? g_gfx.ui.pool.After(*lastTaken) : g_gfx.ui.pool.Head();
  lastTaken = &list;
  g_gfx.ui.pageMap.emplace(page, &list);
  return list;
}

// Corners top-left, top-right, bottom-left, bottom-right in pixels.
void Corners(const SDrawChar& c, const float* basis, float s, float xs[4], float ys[4])
{
  if (!basis)
  {
    xs[0] = xs[2] = c.x * s;
    xs[1] = xs[3] = (c.x + c.w) * s;
    ys[0] = ys[1] = c.y * s;
    ys[2] = ys[3] = (c.y + c.h) * s;
    return;
  }
  const float a = basis[0], b = basis[1], cc = basis[2], d = basis[3];
  const float ox[4] = {0, a * c.w, cc * c.h, a * c.w + cc * c.h};
  const float oy[4] = {0, b * c.w, d * c.h, b * c.w + d * c.h};
  for (int i = 0; i < 4; ++i)
  {
    xs[i] = (c.x + ox[i]) * s;
    ys[i] = (c.y + oy[i]) * s;
  }
}

bool Visible(const float xs[4], const float ys[4], float m)
{
  const float left = std::min({xs[0], xs[1], xs[2], xs[3]}), right = std::max({xs[0], xs[1], xs[2], xs[3]});
  const float top = std::min({ys[0], ys[1], ys[2], ys[3]}), bottom = std::max({ys[0], ys[1], ys[2], ys[3]});
  return right >= -m && bottom >= -m && left <= static_cast<float>(g_gfx.width) + m &&
         top <= static_cast<float>(g_gfx.height) + m;
}

void AddSprite(SUIDrawList& list, const SDrawChar& c, const float xs[4], const float ys[4])
{
  const float colour[4] = {c.r, c.g, c.b, c.a};
  list.AddQuadTriangles();
  list.AddVertex(xs[0], ys[0], 0, c.u0, c.v0, colour);
  list.AddVertex(xs[1], ys[1], 0, c.u1, c.v0, colour);
  list.AddVertex(xs[2], ys[2], 0, c.u0, c.v1, colour);
  list.AddVertex(xs[3], ys[3], 0, c.u1, c.v1, colour);
}

bool GlyphPage(int32_t page)
{
  return page < g_gfx.fontPageCount && GfxUI_HasProgram(EUIProgram::Font);
}

void SelectForPage(bool glyph)
{
  if (glyph)
    GfxUI_SelectProgram(EUIProgram::Font);
  else
    GfxVideo_SelectProgram(nullptr);
}

void DrawPages()
{
  GfxVideo_EnableTexturing(0);
  bool glyphKind = GfxUI_HasProgram(EUIProgram::Font);
  if (g_gfx.caps.shaders)
    SelectForPage(glyphKind);
  for (const auto& [page, list] : g_gfx.ui.pageMap)
  {
    if (list->TriangleCount() == 0)
      continue;
    const bool glyph = GlyphPage(page);
    if (glyph != glyphKind && g_gfx.caps.shaders)
      SelectForPage(glyph);
    glyphKind = glyph;
    GfxVideo_BindTexture(0, GfxVideo_GetTextureId(PageTexture(page)));
    GfxUI_DrawList(*list);
  }
}

// The fitted picture's height over its width, 1 when the host gives no width.
float FittedAspect(uint32_t sourceW, uint32_t sourceH, uint32_t targetW, uint32_t targetH, uint32_t fitMode)
{
  float fw = 0.0f, fh = 0.0f;
  if (!GfxHost_FitScaledSize(&fw, &fh, fitMode, static_cast<float>(sourceW), static_cast<float>(sourceH),
                             static_cast<float>(targetW), static_cast<float>(targetH)) ||
      !(fw != 0.0f) || !std::isfinite(fh / fw))
    return 1.0f;
  return fh / fw;
}

// The mesh's triangles into list; false when the quad is to be drawn instead.
bool AddMesh(SUIDrawList& list, const SDrawMesh* mesh, float cx, float cy, float half)
{
  if (!mesh || mesh->vertexCount < 0 || mesh->vertexCount > kMaxMeshVertices || mesh->indexCount < 0)
    return false;
  const float* vertices = reinterpret_cast<const float*>(mesh + 1);
  const int32_t* indices = reinterpret_cast<const int32_t*>(vertices + static_cast<size_t>(mesh->vertexCount) * 5);
  for (int32_t v = 0; v < mesh->vertexCount; ++v)
  {
    const float* p = vertices + static_cast<size_t>(v) * 5;
    list.AddVertex(cx + half * p[0], cy + half * p[1], p[2], p[3], p[4], kWhite);
  }
  for (int32_t i = 0; i + 3 <= mesh->indexCount; i += 3)
  {
    const int32_t* t = indices + i;
    if (t[0] < 0 || t[1] < 0 || t[2] < 0 || t[0] >= mesh->vertexCount || t[1] >= mesh->vertexCount ||
        t[2] >= mesh->vertexCount)
      continue;
    for (int k = 0; k < 3; ++k)
      list.triangles.push_back(static_cast<uint16_t>(t[k]));
  }
  return !list.triangles.empty();
}

void AddFittedQuad(SUIDrawList& list, float cx, float cy, float half, float k)
{
  list.Clear();
  list.AddQuadTriangles();
  list.AddVertex(cx - half, cy - half * k, 0, 0, 0, kWhite);
  list.AddVertex(cx + half, cy - half * k, 0, 1, 0, kWhite);
  list.AddVertex(cx - half, cy + half * k, 0, 0, 1, kWhite);
  list.AddVertex(cx + half, cy + half * k, 0, 1, 1, kWhite);
}

void LoadProjection(const float* projection)
{
  std::memcpy(g_gfx.projection, projection, sizeof(g_gfx.projection));
  std::memcpy(g_gfx.modelView, kIdentity, sizeof(kIdentity));
  g_gl.glMatrixMode(GL_PROJECTION);
  g_gl.glLoadMatrixf(g_gfx.projection);
  g_gl.glMatrixMode(GL_MODELVIEW);
  g_gl.glLoadMatrixf(g_gfx.modelView);
  g_gfx.scaledProjDirty = true;
  g_gfx.mvpDirty = true;
}
} // namespace

void GfxUI_DrawSpriteList(const SDrawChar* items, const float* bases, uint32_t count)
{
  if (!g_gfx.deviceExists || !g_gfx.fontPages || !items || count == 0)
    return;
  g_gfx.ui.pageMap.clear();
  const float s = g_gfx.uiScale;
  const float m = kSpriteMarginUnits * s;
  SUIDrawList* lastTaken = nullptr;
  for (uint32_t i = 0; i < count; ++i)
  {
    const SDrawChar& c = items[i];
    if (!PageTexture(c.textureIndex))
      continue;
    float xs[4], ys[4];
    Corners(c, bases ? bases + static_cast<size_t>(i) * 4 : nullptr, s, xs, ys);
    if (!Visible(xs, ys, m))
      continue;
    AddSprite(ListOfPage(c.textureIndex, lastTaken), c, xs, ys);
  }
  if (!g_gfx.ui.pageMap.empty())
    DrawPages();
}

void GfxUI_DrawTextureToTarget(SGfxTextureHandle* target, const SGfxTextureHandle* texture, uint32_t targetW,
                               uint32_t targetH, uint32_t sourceW, uint32_t sourceH, uint32_t fitMode,
                               const float* projection, float centreX, float centreY, float halfSize,
                               const SDrawMesh* mesh)
{
  const uint32_t maxSide = static_cast<uint32_t>(std::max(g_gfx.maxTextureSize, 1));
  if (!g_gfx.deviceExists || !target || target->kind != 1 || !target->target || !projection || targetW == 0 ||
      targetH == 0 || targetW > maxSide || targetH > maxSide)
    return;
  const float k = FittedAspect(sourceW, sourceH, targetW, targetH, fitMode);
  if (!target->target->Bind(targetW, targetH, 0))
  {
    GfxVideo_BindMainTarget();
    return;
  }
  g_gl.glViewport(0, 0, static_cast<GLsizei>(targetW), static_cast<GLsizei>(targetH));
  LoadProjection(projection);
  g_gl.glClearColor(0, 0, 0, 0);
  g_gl.glClear(GL_COLOR_BUFFER_BIT);
  if (texture)
  {
    GfxUI_BindTexture(texture);
    SUIDrawList& list = g_gfx.ui.pool.Head();
    if (!AddMesh(list, mesh, centreX, centreY, halfSize))
      AddFittedQuad(list, centreX, centreY, halfSize, k);
    GfxVideo_DrawIndexed(static_cast<int32_t>(list.triangles.size()), list.triangles.data(),
                         static_cast<int32_t>(list.VertexCount()), list.positions.data(), list.uvs.data(),
                         list.colours.data());
    GfxVideo_DisableTexturing(0);
  }
  GfxVideo_BindMainTarget();
  GfxVideo_SetOrthoProjection();
  GfxVideo_ApplyOutputViewport();
}

// The UI program set, the uniform values the UI primitives set, and the UI drawing operations
// (slots 17 to 23 and 36). Every primitive draws at once from the pool's scratch lists.
#pragma once

#include "plugin_api/records.h"
#include "video_gl/gl_shader.h"
#include "video_gl/gl_ui_list.h"

#include <cstdint>
#include <map>
#include <memory>

struct SGfxTextureHandle;

/// The six UI programs, in build order.
enum class EUIProgram : uint32_t
{
  Font,
  Line,
  Mirror,
  Radial,
  Effect,
  Circle,
  Count,
};

inline constexpr size_t kUIProgramCount = static_cast<size_t>(EUIProgram::Count);

struct SUIShaderSet
{
  std::shared_ptr<CGfxShaderPair> programs[kUIProgramCount];
  bool built[kUIProgramCount] = {};
};

/// The stored value of every UI uniform but the font program's (those are the text style).
struct SUIUniforms
{
  float lineDrawData[4] = {1, 0, 0, 0};
  float lineMoreDrawData[4] = {};
  float linePriColor[4] = {1, 1, 1, 1};
  float lineSecColor[4] = {0, 0, 0, 1};
  float radOLDrawData[4] = {};
  float effData0[4] = {};
  float effData1[4] = {};
  float effData2[4] = {};
  float circleDrawData[4] = {};
  float circleDrawData2[4] = {};
  float circleDrawData3[4] = {};
  float circleDrawData4[4] = {};
};

struct SGfxUIState
{
  SUIShaderSet shaders;
  SUIUniforms uniforms;
  CUIDrawListPool pool;
  std::map<int32_t, SUIDrawList*> pageMap; ///< page index -> its list, during one sprite-list call
};

// Programs (gl_ui_programs.cpp).
/// Builds the six programs over the current context (only with GLSL programs) and resets the
/// stored uniform values.
void GfxUI_BuildPrograms();
/// Frees the programs, the page map and every pool list.
void GfxUI_Release();
/// True when the program built.
bool GfxUI_HasProgram(EUIProgram which);
/// Makes a built program current.
void GfxUI_SelectProgram(EUIProgram which);

// Primitives (gl_ui_draw.cpp, gl_ui_polyline.cpp).
void GfxUI_DrawQuad(const SGfxTextureHandle* texture, const float* top, const float* bottom, float x, float y, float w,
                    float h);
bool GfxUI_DrawEffectQuad(const SGfxTextureHandle* a, const SGfxTextureHandle* b, const float* top, const float* bottom,
                          float x, float y, float w, float h);
void GfxUI_DrawTriangles(const SGfxTextureHandle* texture, uint32_t triangleCount, const uint16_t* indices,
                         uint32_t vertexCount, const float* positions, const float* uvs, const float* colours);
bool GfxUI_DrawRing(const SGfxTextureHandle* texture, const float* colour, const float* colour2, float x, float y,
                    float radius, float halfWidth, float wedgeDegrees, float opacity);
void GfxUI_DrawPolyline(const float (*points)[3], uint32_t count, const float* colour, const float* colour2,
                        float width, float coreWidth, float sharpness, float fadeLength);
/// Binds texture on unit 0 with texturing on, or switches unit 0 texturing off for null.
void GfxUI_BindTexture(const SGfxTextureHandle* texture);
/// Indexed draws of a quad list, split so no draw passes 65,536 vertices.
void GfxUI_DrawList(const SUIDrawList& list);

// Sprite lists and render-to-target (gl_ui_sprites.cpp).
/// bases: null for axis-aligned records, else four floats per record.
void GfxUI_DrawSpriteList(const SDrawChar* items, const float* bases, uint32_t count);
void GfxUI_DrawTextureToTarget(SGfxTextureHandle* target, const SGfxTextureHandle* texture, uint32_t targetW,
                               uint32_t targetH, uint32_t sourceW, uint32_t sourceH, uint32_t fitMode,
                               const float* projection, float centreX, float centreY, float halfSize,
                               const SDrawMesh* mesh);

// The renderer's process-wide state and the operations the renderer's files share.
//
// Deliberate deviations from the Windows design:
// - The context comes from the platform layer (SDL2 compatibility profile) instead of WGL pixel
//   formats; there is no 16-bit float window probe, so float window is always false and the HDR
//   output path is never set up in the OpenGL build. gpuSync keeps a double-buffered context and
//   draws into its front buffer.
// - A program whose link fails is invalid (its callers report failure).
// - A render target forgets its size when destroyed, so a failed Bind is retried at the next Bind.
// - Uploads set the row alignment to 1 and the CPU block-decode fallback gives GL the row length
//   of the decoded image, so narrow levels and non-multiple-of-4 widths are read correctly.
// - Slot 38 refuses a texture whose first uploaded level is larger than the maximum texture size,
//   ignores levels past 1 x 1, gives levels without data their storage (also on the CPU decode
//   path) and fails without a device; slot 39 refuses sizes below 1.
// - Slot 7 ignores frames larger than the maximum texture size.
// - The scaled projection is rebuilt at every viewport call, so a new scale with scaling already
//   on takes effect; a new context sets the swap interval again at the next viewport call.
// - Slot 4 on an open device releases that device first.
#pragma once

#include "video_gl/gl_api.h"
#include "video_gl/gl_backend.h"
#include "video_gl/gl_batches.h"
#include "video_gl/gl_caps.h"
#include "video_gl/gl_effect.h"
#include "video_gl/gl_shader.h"
#include "video_gl/gl_ui.h"

#include <cstdint>
#include <memory>
#include <vector>

inline constexpr uint32_t kGfxMaxTextureUnits = 16;

struct SGfxTextureUnit
{
  bool enabled = false;
  uint32_t name = 0;
};

struct SGfxStreamEntry
{
  uint32_t vertexOffset = 0;
  uint32_t indexOffset = 0;
  uint32_t vertexBuffer = 0;
  uint32_t indexBuffer = 0;
  uint32_t vertexSize = 0;
  uint32_t indexSize = 0;
};

/// The one renderer of the process. Main thread only.
struct SGfxRenderer
{
  // Window (slot 3) and context.
  void* window = nullptr;
  void* instance = nullptr;
  void* context = nullptr;
  bool contextOk = false;
  bool singleBuffered = false;
  bool deviceExists = false;
  int32_t width = 1;
  int32_t height = 1;
  float projScaleX = 1.0f;
  float projScaleY = 1.0f;
  bool scalingOn = false;
  bool scaledProjDirty = false;
  int32_t viewportX = 0;
  int32_t viewportY = 0;
  bool swapIntervalKnown = false;
  uint8_t lastSwapInterval = 0;
  bool floatWindow = false;

  // Extension load.
  int32_t maxTextureSize = 4096;
  uint32_t imageUnitCount = 1;
  int32_t vertexAttribCount = 0;
  std::vector<uint8_t> attribEnabled;
  std::vector<float> interleaved; ///< the interleaved build's vertex stream, reused per draw
  SGfxCaps caps;
  uint32_t whiteTexture = 0;
  bool whiteTextureMade = false;
  std::shared_ptr<CGfxShaderPair> defaultProgram;
  std::shared_ptr<CGfxShaderPair> hdrProgram;
  std::shared_ptr<CGfxFBO> hdrTarget;

  // Texture-unit cache: the renderer's belief about GL state, changed only through gl_texture_units.cpp.
  SGfxTextureUnit units[kGfxMaxTextureUnits];
  uint32_t activeUnit = 0;

  // Matrices, stream buffers and the current program.
  float modelView[16] = {};
  float projection[16] = {};
  float scaledProjection[16] = {};
  float mvp[16] = {};
  bool mvpDirty = true;
  std::vector<SGfxStreamEntry> ring;
  uint32_t ringIndex = 0;
  uint32_t boundVertexBuffer = 0;
  uint32_t boundIndexBuffer = 0;
  std::shared_ptr<CGfxShaderPair> currentProgram;
  bool programDirty = false;

  // Frame.
  uint32_t frameTexture = 0;
  bool frameTextureMade = false;
  uint32_t frameWidth = 0;
  uint32_t frameHeight = 0;
  uint8_t formatByte = 0;
  uint32_t texWidth = 0;
  uint32_t texHeight = 0;
  float uFraction = 0.0f;
  float vFraction = 0.0f;
  std::vector<uint8_t> staging;
  int32_t minFilter = -1;
  int32_t magFilter = -1;
  double hostTimeMs = 0.0;
  uint64_t frameCounter = 0;
  float hdrGamma = 1.0f;
  float hdrScale = 1.0f;

  // UI state.
  float uiScale = 1.0f;
  float glyphScale = 1.0f;
  float fontDrawData[4] = {};
  float fontPriColor[4] = {1, 1, 1, 1};
  float fontSecColor[4] = {0, 0, 0, 1};
  const void* const* fontPages = nullptr;
  int32_t fontPageCount = 0;
  int32_t drawMode = 0;
  uint32_t rendererFlags = 0;
  int32_t multisampleCount = 0;
  bool textProgramValid = false; ///< the font program of the UI program set built
  SGfxUIState ui;
  SGfxBatchState batch;

  // Screen effect.
  SGfxEffectState effect;
};

extern SGfxRenderer g_gfx;

// Texture-unit cache (gl_texture_units.cpp).
void GfxVideo_BindTexture(uint32_t unit, uint32_t name);
void GfxVideo_EnableTexturing(uint32_t unit);
void GfxVideo_DisableTexturing(uint32_t unit);
void GfxVideo_DeleteTexture(uint32_t name);
void GfxVideo_ResetTextureUnits();

// Context and device (gl_context.cpp).
bool GfxVideo_CreateDevice(bool forceCompat, bool hdrOutput, bool gpuSync);
void GfxVideo_DestroyDevice();
void GfxVideo_SetViewport(int32_t width, int32_t height, bool vsync, float x, float y, float scaleX, float scaleY);
/// glViewport over the whole output at the viewport's origin, its y turned into the edge this
/// build's GL measures from.
void GfxVideo_ApplyOutputViewport();

// Matrices, stream buffers, draws (gl_draw.cpp).
void GfxVideo_SetOrthoProjection();
const float* GfxVideo_GetMVP();
void GfxVideo_SelectProgram(const std::shared_ptr<CGfxShaderPair>& program);
void GfxVideo_DrawIndexed(int32_t indexCount, const uint16_t* indices, int32_t vertexCount, const float* positions,
                          const float* uvs, const float* colours);
void GfxVideo_DrawFullscreenTexture(uint32_t texture, bool flipY);
void GfxVideo_ReleaseStreamBuffers();

// Frame (gl_frame.cpp).
void GfxVideo_UploadFrame(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t formatByte, uint32_t flags);
void GfxVideo_BeginFrame(double hostTimeMs, float hdrGamma, float hdrScale, float uiScaleFactor);
void GfxVideo_DrawFrame(const float rect[4], uint32_t alignMode);
void GfxVideo_DrawFrameQuad(const float uvs[8], const float colours[16], float x, float y, float w, float h);
void GfxVideo_Present();
void GfxVideo_ReleaseFrame();

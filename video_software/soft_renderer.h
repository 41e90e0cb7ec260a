// The software renderer's state and the operations its slots are built from. One renderer per
// process, used on the host's main thread only, so the state is one plain global record.
//
// Where this renderer deliberately does more than the slot contract asks:
// - every slot that touches the back buffer does nothing while no device exists;
// - viewport sizes of 0 or less, or above kSoftMaxSurfaceSide, keep the current surface;
// - frame uploads above kSoftMaxFrameBytes are refused and the previous frame is kept;
// - a texture with more than kSoftMaxLevels levels is refused;
// - the 16.16 steppers run on 64-bit accumulators and clamp to the source, so huge or very wide
//   scales cannot overflow or read outside a source;
// - sprite records whose page is outside the page table or null are skipped.
#pragma once

#include "plugin_api/handles.h"
#include "plugin_api/plugin_record.h"
#include "plugin_api/records.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t kSoftMaxLevels = 16;
/// Above this width or height a viewport is refused: it could only be a caller's mistake.
inline constexpr int32_t kSoftMaxSurfaceSide = 16384;
/// Uploaded frames larger than this are refused (a 4096 x 4096 picture).
inline constexpr uint64_t kSoftMaxFrameBytes = 4096ull * 4096ull * 4ull;
inline constexpr uint32_t kSoftDefaultWidth = 640;
inline constexpr uint32_t kSoftDefaultHeight = 480;

/// The texture handle of slot 38 (`SSoftTexture`): level i holds max(width >> i, 1) x
/// max(height >> i, 1) texels of 4 bytes (format 1, red first) or 1 byte (format 0).
struct SGfxTextureHandle
{
  int32_t kind = 0; ///< 0: a texture made by this renderer
  bool valid = false;
  int32_t format = 1; ///< 1 RGBA8, 0 one byte per texel
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t levelCount = 0;
  std::vector<uint8_t> levels[kSoftMaxLevels];
  uint32_t levelBytes[kSoftMaxLevels] = {};
};
using SSoftTexture = SGfxTextureHandle;

/// One entry of the image list that slot 100 builds.
struct SSoftImage
{
  SSoftTexture* texture = nullptr;
  uint8_t alphaTest = 0;
  uint8_t notOwned = 0; ///< 1: the machine's own handle, never destroyed here
  uint8_t cry = 0;
};

struct SSoftRenderer
{
  SPlatWindow* window = nullptr;
  SPlatDrawSurface* drawSurface = nullptr;
  bool deviceExists = false;
  bool viewportRefusalLogged = false;

  uint32_t width = kSoftDefaultWidth;
  uint32_t height = kSoftDefaultHeight;
  /// W x H pixels, bytes blue, green, red, alpha; screen row y is stored row H - 1 - y.
  std::vector<uint8_t> backBuffer;
  bool clearPending = false;
  float uiScale = 1.0f;
  bool blending = false;

  std::vector<uint8_t> frame; ///< the last upload, RGBA8; its size is the store's capacity
  uint32_t frameWidth = 0;
  uint32_t frameHeight = 0;
  uint8_t framePresent = 0;

  std::vector<float> depth; ///< one per surface pixel, rows like the back buffer
  uint32_t depthWidth = 0;
  uint32_t depthHeight = 0;

  const SSoftTexture* const* pages = nullptr; ///< slot 12's page table, null outside the UI pass
  int32_t pageCount = 0;

  std::vector<SSoftImage> images;
  std::vector<SMachineDrawBatch> batches;
  bool scissorToTarget = false;
};

extern SSoftRenderer g_soft;

// Surface, frame and present (soft_surface.cpp).
bool SoftVideo_CreateDevice();
void SoftVideo_DestroyDevice();
void SoftVideo_SetViewport(int32_t width, int32_t height);
void SoftVideo_UploadFrame(const uint8_t* rgba, uint32_t width, uint32_t height);
void SoftVideo_BeginFrame(float uiScaleFactor);
void SoftVideo_DrawFrame(const float rect[4]);
void SoftVideo_BeginUIPass(const SGfxTextureHandle* const* pages, int32_t pageCount);
void SoftVideo_Present();

// Textures and the machine's image and batch lists (soft_texture.cpp).
bool SoftVideo_CreateTexture(SGfxTextureHandle** handle, const void* data, int32_t format, uint32_t width,
                             uint32_t height, uint32_t levelCount, uint32_t flags);
void SoftVideo_DestroyTexture(SGfxTextureHandle* handle);
void SoftVideo_SetImageInputs(const SMachineDrawBatchRange* batches, const SMachineImageInputRange* inputs,
                              bool scissorToTarget);
/// Glyph coverage byte -> RGBA texel (grey core, dark fading rim).
void SoftTex_GlyphToRgba(uint8_t coverage, uint8_t out[4]);

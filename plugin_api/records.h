// Plain records that cross the plug-in boundary by address. Their layout is part of the contract,
// so every size and offset that peers rely on is checked here.
#pragma once

#include "plugin_api/handles.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/// Result record of host entries 15, 16, 17 and 20. The host fills it into storage the caller
/// provides; the receiver frees `data` through `release` and nothing else.
struct SHostBuffer
{
  void* data;                     ///< Result bytes with their NUL; null when empty.
  uint32_t size;                  ///< Bytes in `data`, the NUL included.
  void* (*alloc)(uint64_t bytes); ///< The host's allocator that made `data`.
  void (*release)(void* data);    ///< The host's release function for `data`.
};
static_assert(sizeof(SHostBuffer) == 32);
static_assert(offsetof(SHostBuffer, data) == 0 && offsetof(SHostBuffer, size) == 8);
static_assert(offsetof(SHostBuffer, alloc) == 16 && offsetof(SHostBuffer, release) == 24);

/// Display description filled by host entry 35 `HostApi_GetDisplayModeInfo`.
struct SDisplayModeInfo
{
  int32_t x; ///< Window x, or kDisplayPositionAny.
  int32_t y; ///< Window y, or kDisplayPositionAny.
  uint32_t width;
  uint32_t height;
  int32_t display; ///< Index of the configured display.
  uint32_t bitsPerPixel;
  uint32_t frequency;
  uint32_t flags;       ///< kDisplayFlag* bits.
  uint32_t reserved[4]; ///< Zero.
};
static_assert(sizeof(SDisplayModeInfo) == 48);
static_assert(offsetof(SDisplayModeInfo, display) == 16 && offsetof(SDisplayModeInfo, flags) == 28);
static_assert(offsetof(SDisplayModeInfo, reserved) == 32);

/// `SDisplayModeInfo::x`/`y` when the host does not prescribe a window position.
inline constexpr int32_t kDisplayPositionAny = INT32_MIN;
inline constexpr uint32_t kDisplayFlagExclusiveFullscreen = 0x1;
inline constexpr uint32_t kDisplayFlagBorderlessFullscreen = 0x2;
inline constexpr uint32_t kDisplayFlagVSync = 0x4;

/// One display mode of a display-owning video plug-in (slot 103).
struct SDisplayMode
{
  uint32_t width;
  uint32_t height;
  uint32_t frequency;
  uint32_t bitsPerPixel;
};
static_assert(sizeof(SDisplayMode) == 16);

/// One display as a display-owning video plug-in reports it (slot 103).
struct SPluginDisplayEntry
{
  char name[256]; ///< UTF-8, NUL-terminated.
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  const SDisplayMode* modes;
  uint32_t modeCount;
};
static_assert(offsetof(SPluginDisplayEntry, x) == 256 && offsetof(SPluginDisplayEntry, modes) == 272);
static_assert(offsetof(SPluginDisplayEntry, modeCount) == 280);

/// One laid-out character of the text system, drawn by video slots 17 and 18.
struct SDrawChar
{
  float x, y, w, h;     ///< Quad in UI units, top-left corner.
  float u0, v0, u1, v1; ///< Texture coordinates of the top-left and bottom-right corners.
  float r, g, b, a;     ///< Display colour.
  int32_t textureIndex; ///< Index into the page table given to `VideoPlugin_BeginUIPass`.
  float penX;           ///< Pen position at which the character was placed.
  float penY;           ///< Baseline at which it was placed.
  float advance;        ///< Advance that followed it.
  uint8_t isGlyph;      ///< 1 for a font glyph, 0 for a controller glyph.
  uint8_t pad[3];
};
static_assert(sizeof(SDrawChar) == 68);
static_assert(offsetof(SDrawChar, u0) == 16 && offsetof(SDrawChar, r) == 32);
static_assert(offsetof(SDrawChar, textureIndex) == 48 && offsetof(SDrawChar, penX) == 52);
static_assert(offsetof(SDrawChar, advance) == 60 && offsetof(SDrawChar, isGlyph) == 64);

/// Optional mesh of video slot 36 `VideoPlugin_DrawTextureToTarget`: the header below is followed
/// in memory by vertexCount vertices of five floats (x, y, z, u, v), then indexCount int32 indices.
struct SDrawMesh
{
  uint32_t reserved[2];
  int32_t vertexCount;
  int32_t indexCount;
};
static_assert(sizeof(SDrawMesh) == 16);

/// One physical input: a key, a controller button, axis direction or hat position, or an input of
/// the host-fed pointer. Stored by the host, evaluated and named by the input plug-in.
/// A cleared binding is all zero except `code` = kInputCodeNone.
struct SInputBinding
{
  uint8_t isKey;     ///< 1 for a keyboard key.
  uint8_t isPointer; ///< 1 for an input of the host-fed pointer.
  uint8_t pad[6];    ///< Zero.
  SGuid instance;    ///< Controller instance; all zero for keys and pointer inputs.
  int32_t code;      ///< What is bound; kInputCodeNone when nothing is.
  float value;       ///< Axis direction or hat position; 0 for keys, buttons and pointer inputs.
};
static_assert(sizeof(SInputBinding) == 32);
static_assert(offsetof(SInputBinding, isPointer) == 1 && offsetof(SInputBinding, instance) == 8);
static_assert(offsetof(SInputBinding, code) == 24 && offsetof(SInputBinding, value) == 28);

inline constexpr int32_t kInputCodeNone = -1;

/// One vertex of a machine draw batch.
struct SMachineDrawVertex
{
  float x, y; ///< 0 to 1 across the target rectangle of video slot 10.
  float z;    ///< Depth, compared less-or-equal.
  float u, v;
  uint32_t colour; ///< Red bits 0-7, green 8-15, blue 16-23 (or CRY: Y 0-7, R 12-15, C 20-23).
};
static_assert(sizeof(SMachineDrawVertex) == 24);

/// One polygon a machine hands with its frame (drawn as a triangle fan under the picture).
/// Host and plug-ins share one standard library, so the vertex list crosses as a vector.
struct SMachineDrawBatch
{
  std::vector<SMachineDrawVertex> vertices;
  int32_t imageIndex; ///< Index into the image inputs; negative: untextured.
  uint8_t noDepthTest;
  uint8_t noDepthWrite;
  uint8_t cryColour;
  uint8_t cryAddWrap;
  uint8_t cryAddSaturate;
  int32_t blendMode; ///< 0 opaque, 1 alpha, 2 additive; other values keep the blend state.
};

/// One image a machine hands with its frame, for its draw batches.
struct SMachineImageInput
{
  uint32_t width;
  uint32_t height;
  const uint8_t* texels;            ///< width x height RGBA8, rows top first; used when texture is null.
  const SGfxTextureHandle* texture; ///< An existing texture to use as is, or null.
  uint8_t linear;                   ///< Texels only: 0 nearest filtering, else linear.
  uint8_t alphaTest;                ///< Discard pixels whose alpha is not above 0.5.
  uint8_t cry;                      ///< The image holds CRY texels.
};
static_assert(offsetof(SMachineImageInput, texels) == 8 && offsetof(SMachineImageInput, texture) == 16);
static_assert(offsetof(SMachineImageInput, linear) == 24);

/// A contiguous array given as first and one-past-the-last pointers (video slot 100).
template<typename T> struct SRange
{
  const T* first;
  const T* last;
};
using SMachineDrawBatchRange = SRange<SMachineDrawBatch>;
using SMachineImageInputRange = SRange<SMachineImageInput>;

/// A network address in the network plug-in's own form. The plug-in decides the layout; the host
/// stores and passes these bytes unchanged (the first 52 bytes are the peer address that the
/// master server relays).
struct alignas(8) SNetAddress
{
  uint8_t bytes[64];
};

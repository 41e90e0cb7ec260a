// Texture entry points.
//
// Deliberate changes from the layer's first design, each a fault it had:
// - A unit outside GL_TEXTURE0-15 is remembered, but binding, specifying and parameter calls on it
//   do nothing (they would have written past the sixteen units).
// - Sizes are computed in 64 bits and a level-0 side above 16384 (or below 1) is refused, so a
//   shifted width cannot wrap into a small buffer.
// - glCompressedTexImage2DARB refuses an imageSize smaller than the level's blocks instead of
//   reading past the caller's data.
// - GL_RED with GL_HALF_FLOAT gives GL_R16F; other types outside the table change nothing.
#include "gl_on_d3d12/objects/dx12gl_texture_entries.h"

#include "gl_on_d3d12/objects/dx12gl_names.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint32_t kGlTexture0 = 0x84C0;
constexpr uint32_t kGlRgba = 0x1908;
constexpr uint32_t kGlRed = 0x1903;

// Sized formats for the unsized GL_RGBA and GL_RED: 0 when the type has none.
uint32_t SizedFormat(uint32_t internalformat, uint32_t type)
{
  const bool isRgba = internalformat == kGlRgba;
  switch (type)
  {
  case 0x1400:                       // GL_BYTE
  case 0x1401:                       // GL_UNSIGNED_BYTE
    return isRgba ? 0x8058 : 0x8229; // GL_RGBA8, GL_R8
  case 0x1402:                       // GL_SHORT
  case 0x1403:                       // GL_UNSIGNED_SHORT
  case 0x1407:                       // GL_2_BYTES
    return isRgba ? 0x8D76 : 0x8234; // GL_RGBA16UI, GL_R16UI
  case 0x1404:                       // GL_INT
  case 0x1405:                       // GL_UNSIGNED_INT
  case 0x1409:                       // GL_4_BYTES
    return isRgba ? 0x8D70 : 0x8236; // GL_RGBA32UI, GL_R32UI
  case 0x1406:                       // GL_FLOAT
    return isRgba ? 0x8814 : 0x822E; // GL_RGBA32F, GL_R32F
  case 0x140B:                       // GL_HALF_FLOAT
    return isRgba ? 0x8058 : 0x822D; // GL_RGBA8 (outside 0x1400-0x1409), GL_R16F
  default:                           // GL_3_BYTES among them

    return isRgba ? 0x8058 : 0;
  }
}

// Opens an entry that acts on the texture bound to the active unit: that texture, or null when
// there is none (or no context).
SDx12GlTexture* BeginOnActiveTexture()
{
  if (!Dx12Gl_BeginFrame())
    return nullptr;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  if (ctx->activeTextureUnit >= kDx12GlTextureUnits)
    return nullptr;
  return Dx12Gl_FindTexture(ctx, ctx->textureUnits[ctx->activeTextureUnit]);
}

// The bytes a level of `width` x `height` takes in `format` (0 when the format is unknown or the
// size is refused), with the units it has.
uint64_t LevelBytes(uint32_t format, int width, int height, uint32_t level, uint64_t* unitsPerRow, uint64_t* unitRows)
{
  const SDx12GlFormatInfo* info = Dx12Gl_FindFormat(format);
  if (!info || width < 1 || height < 1 || level >= kDx12GlMaxTextureLevels)
    return 0;
  if ((static_cast<uint64_t>(width) << level) > kDx12GlMaxTextureSize ||
      (static_cast<uint64_t>(height) << level) > kDx12GlMaxTextureSize)
    return 0;
  uint64_t units = static_cast<uint64_t>(width), rows = static_cast<uint64_t>(height);
  if (Dx12Gl_IsBlockCompressed(info->dxgiFormat))
  {
    units = std::max<uint64_t>((units + 3) / 4, 1);
    rows = std::max<uint64_t>((rows + 3) / 4, 1);
  }
  *unitsPerRow = units;
  *unitRows = rows;
  return units * rows * info->bytesPerUnit;
}
} // namespace

bool Dx12Gl_IsBlockCompressed(uint32_t dxgiFormat)
{
  return (dxgiFormat >= 70 && dxgiFormat <= 84) || (dxgiFormat >= 94 && dxgiFormat <= 99);
}

SDx12GlTexture* Dx12Gl_FindTexture(CGlD3D12Context* ctx, uint32_t name)
{
  return Dx12Gl_FindObjectOf<SDx12GlTexture>(ctx->textures, name, Dx12GlKind_Texture);
}

bool Dx12Gl_SpecifyTextureLevel(SDx12GlTexture* tex, uint32_t level, uint32_t internalformat, int width, int height,
                                const void* pixels, uint64_t dataBytes)
{
  uint64_t units = 0, rows = 0;
  const uint64_t size = LevelBytes(internalformat, width, height, level, &units, &rows);
  if (size == 0 || (pixels && dataBytes < size))
    return false;
  const SDx12GlFormatInfo* info = Dx12Gl_FindFormat(internalformat);
  tex->dxgiFormat = info->dxgiFormat;
  if (tex->width == 0 || level == 0)
  {
    tex->rowUnits = static_cast<uint32_t>(units);
    tex->rows = static_cast<uint32_t>(rows);
    tex->width = static_cast<uint32_t>(width) << level;
    tex->height = static_cast<uint32_t>(height) << level;
    tex->bytesPerUnit = info->bytesPerUnit;
  }
  tex->mipCount = std::max(tex->mipCount, level + 1);
  std::vector<uint8_t>& data = tex->levelData[level];
  if (data.size() != size)
    data.assign(size, 0); // a new buffer for a new size
  if (pixels)
    std::memcpy(data.data(), pixels, size);
  else
    std::fill(data.begin(), data.end(), 0);
  tex->needsUpload = true;
  return true;
}

void Dx12Gl_glGenTextures(int n, uint32_t* names)
{
  if (!Dx12Gl_BeginFrame() || !names)
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  for (int k = 0; k < n; ++k)
    names[k] = Dx12Gl_AllocateName(&ctx->textures, &ctx->textureNameHint, new SDx12GlTexture);
}

void Dx12Gl_glDeleteTextures(int n, const uint32_t* names)
{
  if (!Dx12Gl_BeginFrame() || !names)
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  Dx12Gl_DeleteObjects(ctx, n, names, &ctx->textureNameHint, &ctx->textures);
}

void Dx12Gl_glBindTexture(uint32_t, uint32_t texture)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  if (ctx->activeTextureUnit >= kDx12GlTextureUnits)
    return;
  ctx->textureUnits[ctx->activeTextureUnit] = texture;
  ctx->dirty |= kDx12GlDirty_Textures;
}

void Dx12Gl_glTexImage2D(uint32_t, int level, int internalformat, int width, int height, int, uint32_t, uint32_t type,
                         const void* pixels)
{
  SDx12GlTexture* const tex = BeginOnActiveTexture();
  if (!tex || static_cast<uint32_t>(level) >= kDx12GlMaxTextureLevels)
    return;
  uint32_t format = static_cast<uint32_t>(internalformat);
  if (format == kGlRgba || format == kGlRed)
    format = SizedFormat(format, type);
  if (format == 0)
    return;
  if (Dx12Gl_SpecifyTextureLevel(tex, static_cast<uint32_t>(level), format, width, height, pixels, UINT64_MAX))
    gDx12GlCurrent->dirty |= kDx12GlDirty_Textures;
}

void Dx12Gl_glCompressedTexImage2DARB(uint32_t, int level, uint32_t internalformat, int width, int height, int,
                                      int imageSize, const void* data)
{
  SDx12GlTexture* const tex = BeginOnActiveTexture();
  if (!tex || static_cast<uint32_t>(level) >= kDx12GlMaxTextureLevels || imageSize < 0)
    return;
  if (Dx12Gl_SpecifyTextureLevel(tex, static_cast<uint32_t>(level), internalformat, width, height, data,
                                 static_cast<uint64_t>(imageSize)))
    gDx12GlCurrent->dirty |= kDx12GlDirty_Textures;
}

void Dx12Gl_glTexParameteri(uint32_t, uint32_t pname, int param)
{
  SDx12GlTexture* const tex = BeginOnActiveTexture();
  if (!tex)
    return;
  const uint32_t value = static_cast<uint32_t>(param);
  switch (pname)
  {
  case 0x2801: // GL_TEXTURE_MIN_FILTER
    tex->minFilter = value;
    break;
  case 0x2800: // GL_TEXTURE_MAG_FILTER
    tex->magFilter = value;
    break;
  case 0x2802: // GL_TEXTURE_WRAP_S
    tex->wrapS = value;
    break;
  case 0x2803: // GL_TEXTURE_WRAP_T
    tex->wrapT = value;
    break;
  default: break;
  }
  gDx12GlCurrent->dirty |= kDx12GlDirty_Textures;
}

void Dx12Gl_glTexParameterf(uint32_t, uint32_t, float param)
{
  SDx12GlTexture* const tex = BeginOnActiveTexture();
  if (!tex)
    return;
  tex->lodBias = param; // whatever the pname: the renderer only sets the LOD bias this way
  gDx12GlCurrent->dirty |= kDx12GlDirty_Textures;
}

void Dx12Gl_glActiveTextureARB(uint32_t texture)
{
  if (!Dx12Gl_BeginFrame())
    return;
  gDx12GlCurrent->activeTextureUnit = texture - kGlTexture0;
}

void Dx12Gl_glClientActiveTextureARB(uint32_t texture)
{
  if (!Dx12Gl_BeginFrame())
    return;
  gDx12GlCurrent->clientActiveTextureUnit = texture - kGlTexture0;
}

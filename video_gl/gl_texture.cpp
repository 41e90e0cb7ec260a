// Slot 38 to 41: textures from uncompressed, single-channel and block-compressed levels, and
// render-target handles.
#include "video_gl/gl_texture.h"

#include "video_gl/gl_host.h"
#include "video_gl/gl_renderer.h"
#include "video_gl/gl_texture_data.h"

#include <vector>

namespace
{
// Turns caller-supplied mip data into GL textures and hands out handles for them and for
// framebuffer targets. Creation first settles the size: padding, level count and levels to skip.
// It then takes or reuses a handle, binds it, uploads level by level and sets filtering and
// wrapping last. Capability flags in g_gfx pick the path, for example whether compressed blocks go
// to the driver as they are or are decoded to RGBA first. Binding and deletion go through the
// texture-unit cache, so a handle must be destroyed here rather than by a bare glDeleteTextures.
constexpr int32_t kTargetFormatR8 = 1;
constexpr int32_t kTargetFormatSrgb = 10;

bool IsPowerOfTwo(uint32_t value)
{
  // Clearing the lowest set bit leaves 0 only when at most one bit was set: 8 & 7 is 0, while 6 &
  // 5 is 4. Zero passes too, so a zero extent does not take the padding path.
  return (value & (value - 1)) == 0;
}

// Coverage bytes of every level as RGBA pixels.
std::vector<uint8_t> CoverageLevelsToRgba(const uint8_t* data, uint32_t width, uint32_t height, uint32_t levels)
{
  size_t total = 0;
  for (uint32_t level = 0; level < levels; ++level)
    total += GfxTex_LevelBytes(kTextureTypeR8, GfxTex_LevelExtent(width, level), GfxTex_LevelExtent(height, level));
  // An R8 level holds w * h bytes and an RGBA8 level four times that, so the levels stay back to
  // back and UploadLevels can walk the result as ordinary RGBA8 data.
  std::vector<uint8_t> rgba(total * 4);
  for (size_t i = 0; i < total; ++i)
    GfxTex_CoverageToRgba(data[i], &rgba[i * 4]);
  return rgba;
}

void UploadBlockLevel(int32_t type, uint32_t glLevel, uint32_t w, uint32_t h, const uint8_t* data, size_t bytes)
{
  if (g_gfx.caps.s3tc)
  {
    const GLenum format = type == kTextureTypeBC1 ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    g_gl.glCompressedTexImage2DARB(GL_TEXTURE_2D, static_cast<GLint>(glLevel), format, static_cast<GLsizei>(w),
                                   static_cast<GLsizei>(h), 0, static_cast<GLsizei>(bytes), data);
    return;
  }
  if (!data)
  {
    // No blocks to decode: storage only, as an uncompressed level without data gets.
    g_gl.glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(glLevel), GL_RGBA, static_cast<GLsizei>(w),
                      static_cast<GLsizei>(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    return;
  }
  // Blocks cover 4 x 4 texels, so the decoder writes whole blocks: a 5 x 3 level needs an 8 x 4
  // buffer. The GL level is still created as 5 x 3.
  const uint32_t alignedW = (w + 3) & ~3u;
  const uint32_t alignedH = (h + 3) & ~3u;
  std::vector<uint8_t> rgba(static_cast<size_t>(alignedW) * alignedH * 4);
  if (!GfxHost_DecodeBCTexture(rgba.data(), data, type, alignedW, alignedH))
    return;
  if (kGfxBackend.packedTextureRows)
  {
    // The implementation reads w-texel rows back to back: the block-aligned rows are cut to w.
    GfxTex_PackRows(rgba.data(), alignedW, w, h, 4);
    g_gl.glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(glLevel), GL_RGBA, static_cast<GLsizei>(w),
                      static_cast<GLsizei>(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return;
  }
  // The decode is block-aligned: GL reads w x h out of rows that are alignedW texels long.
  g_gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(alignedW));
  g_gl.glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(glLevel), GL_RGBA, static_cast<GLsizei>(w),
                    static_cast<GLsizei>(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // The row length is context state and would make later uploads step through their data with the
  // wrong pitch, so it goes back to 0, meaning rows as long as the image.
  g_gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void UploadLevel(int32_t type, uint32_t glLevel, uint32_t w, uint32_t h, const uint8_t* data, size_t bytes)
{
  const GLint level = static_cast<GLint>(glLevel);
  switch (type)
  {
  case kTextureTypeR8:
    g_gl.glTexImage2D(GL_TEXTURE_2D, level, GL_RED, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RED,
                      GL_UNSIGNED_BYTE, data);
    break;
  case kTextureTypeRGBA8:
    g_gl.glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
                      GL_UNSIGNED_BYTE, data);
    break;
  case kTextureTypeBC1:
  case kTextureTypeBC3: UploadBlockLevel(type, glLevel, w, h, data, bytes); break;
  // An unknown type uploads nothing, matching the 0 bytes that GfxTex_LevelBytes reports for it.
  default: break;
  }
}

void UploadLevels(int32_t type, const uint8_t* data, uint32_t width, uint32_t height, uint32_t levels, uint32_t skipped)
{
  // Single-byte texels and narrow levels make rows that are not multiples of 4 bytes.
  g_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Skipped levels are still walked so that data moves past them. With skipped = 2, source level 2
  // becomes GL level 0 and source level 3 becomes GL level 1.
  for (uint32_t level = 0; level < levels; ++level)
  {
    const uint32_t w = GfxTex_LevelExtent(width, level);
    const uint32_t h = GfxTex_LevelExtent(height, level);
    const size_t bytes = GfxTex_LevelBytes(type, w, h);
    // Without data each level still gets its storage.
    if (level >= skipped)
      UploadLevel(type, level - skipped, w, h, data, bytes);
    // A null pointer must stay null, because UploadLevel takes it to mean storage without
    // contents.
    if (data)
      data += bytes;
  }
}

GLint WrapMode(uint32_t flags)
{
  // Repeat wins over both clamp flags, and edge wins over border. Without shaders both clamp flags
  // end in plain GL_CLAMP.
  if (flags & kTextureFlagRepeat)
    return GL_REPEAT;
  if ((flags & kTextureFlagClampToEdge) && g_gfx.caps.shaders)
    return GL_CLAMP_TO_EDGE;
  if ((flags & kTextureFlagClampToBorder) && g_gfx.caps.shaders)
    return GL_CLAMP_TO_BORDER;
  return GL_CLAMP;
}

void SetTextureParameters(uint32_t flags, bool single)
{
  const bool nearest = flags & kTextureFlagNearest;
  // A mipmapping filter on a texture that has only level 0 leaves it incomplete in GL, so single
  // selects the filters that read one level.
  const GLint minFilter =
      nearest ? (single ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST) : (single ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR);
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, WrapMode(flags));
  g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, WrapMode(flags));
  // The negative bias moves sampling half a level towards the larger, sharper mips, which means
  // nothing for a single level.
  if ((flags & kTextureFlagLodBias) && !single && g_gfx.caps.lodBias)
    g_gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS_EXT, -0.5f);
}

// Without non-power-of-two textures an RGBA8 image is stretched to the next powers of two.
bool CreatePaddedTexture(SGfxTextureHandle** handle, const void* data, int32_t type, uint32_t width, uint32_t height,
                         uint32_t flags)
{
  const uint32_t padW = GfxTex_NextPowerOfTwo(width);
  const uint32_t padH = GfxTex_NextPowerOfTwo(height);
  const uint32_t maxSize = static_cast<uint32_t>(g_gfx.maxTextureSize);
  // GfxTex_NextPowerOfTwo gives 0 for a zero extent or one too large for 32 bits. Only RGBA8 is
  // accepted because GfxVideo_ResizeImage copies four-byte pixels.
  if (type != kTextureTypeRGBA8 || padW == 0 || padH == 0 || padW > maxSize || padH > maxSize)
    return false;
  std::vector<uint8_t> padded(static_cast<size_t>(padW) * padH * 4);
  if (data)
    GfxVideo_ResizeImage(padded.data(), padW, padH, static_cast<const uint8_t*>(data), width, height);
  // Both sizes are now powers of two, so this call cannot come back here. A 300 x 200 image is
  // stored as 512 x 256, also in the handle, with only its level 0 taken from data.
  return GfxVideo_CreateTexture(handle, data ? padded.data() : nullptr, type, padW, padH, 1, flags);
}

SGfxTextureHandle* TakeHandle(SGfxTextureHandle** handle, uint32_t flags)
{
  SGfxTextureHandle* current = *handle;
  // Without the update flag the old pointer is read but not followed, and the object it names is
  // left alone. With the flag, a live kind 0 handle keeps its address and GL name; a render target
  // is not reused.
  if ((flags & kTextureFlagUpdate) && current && current->kind == 0 && current->valid)
    return current;
  auto* made = new SGfxTextureHandle;
  made->kind = 0;
  made->valid = true;
  g_gl.glGenTextures(1, &made->texture);
  return made;
}
} // namespace

bool GfxVideo_CreateTexture(SGfxTextureHandle** handle, const void* data, int32_t type, uint32_t width, uint32_t height,
                            uint32_t levels, uint32_t flags)
{
  if (!handle || !g_gfx.deviceExists)
    return false;
  if (!g_gfx.caps.npot && (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)))
    return CreatePaddedTexture(handle, data, type, width, height, flags);
  // Levels past 1 x 1 do not exist in GL; the data of such levels is never read.
  levels = std::min(levels, GfxTex_FullChainLength(width, height));
  const uint32_t maxSize = static_cast<uint32_t>(g_gfx.maxTextureSize);
  // For 8192 x 4096 with 5 levels and a limit of 2048, levels 0 and 1 are skipped and the 2048 x
  // 1024 level becomes the base.
  const uint32_t skipped = GfxTex_SkippedLevels(width, height, levels, maxSize);
  // Skipping stops at the last supplied level, which may still be too large. The check precedes
  // TakeHandle, so a refusal leaves *handle and its texture unchanged.
  if (levels > 0 && (GfxTex_LevelExtent(width, skipped) > maxSize || GfxTex_LevelExtent(height, skipped) > maxSize))
  {
    GfxHost_Log(1, "Texture of %ux%u exceeds the maximum texture size %u.\n", width, height, maxSize);
    return false;
  }
  SGfxTextureHandle* target = TakeHandle(handle, flags);
  target->type = type;
  target->width = width;
  target->height = height;
  // The uploads, mipmap generation and parameters below name no texture; they act on the bound
  // one.
  GfxVideo_BindTexture(0, target->texture);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> converted;
  // Without the text program, coverage has to be baked into pixels. Only the local type changes:
  // the handle keeps the type the caller gave. The vector must outlive UploadLevels, which reads
  // from it.
  if ((flags & kTextureFlagCoverage) && !g_gfx.textProgramValid && type == kTextureTypeR8 && bytes)
  {
    converted = CoverageLevelsToRgba(bytes, width, height, levels);
    bytes = converted.data();
    type = kTextureTypeRGBA8;
  }
  UploadLevels(type, bytes, width, height, levels, skipped);
  const bool generateMips = (flags & kTextureFlagGenerateMips) && g_gfx.caps.renderTargets;
  // Generation reads level 0, so it must follow the upload; it replaces any further levels the
  // caller supplied.
  if (generateMips)
    g_gl.glGenerateMipmapEXT(GL_TEXTURE_2D);
  SetTextureParameters(flags, !generateMips && levels < 2);
  *handle = target;
  return true;
}

bool GfxVideo_CreateRenderTarget(SGfxTextureHandle** handle, int32_t kind, int32_t width, int32_t height)
{
  if (!handle || !g_gfx.caps.renderTargets || (kind != 0 && kind != 1) || width <= 0 || height <= 0)
    return false;
  auto target = std::make_shared<CGfxFBO>(kind == 0 ? kTargetFormatR8 : kTargetFormatSrgb);
  target->m_srgb = kind == 1;
  bool ok = false;
  // The handle is made only after a successful Bind. On failure *handle is untouched and the
  // shared pointer releases the target.
  if (target->Bind(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0))
  {
    auto* made = new SGfxTextureHandle;
    made->kind = 1;
    made->valid = true;
    made->target = target;
    *handle = made;
    ok = true;
  }
  // This runs after a failed Bind as well, so drawing continues on the main target either way.
  GfxVideo_BindMainTarget();
  return ok;
}

uint32_t GfxVideo_GetTextureId(const SGfxTextureHandle* handle)
{
  if (!handle)
    return 0;
  if (handle->kind == 0)
    return handle->texture;
  if (handle->kind == 1 && handle->target)
    return handle->target->m_colourTexture;
  return 0;
}

void GfxVideo_DestroyTexture(SGfxTextureHandle* handle)
{
  if (!handle || (handle->kind != 0 && handle->kind != 1))
    return;
  handle->valid = false;
  // Deleting through the cache also clears the units that still record this name.
  if (handle->kind == 0)
    GfxVideo_DeleteTexture(handle->texture);
  handle->target.reset();
  delete handle;
}

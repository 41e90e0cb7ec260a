// Texture helpers and scrambled built-in assets.
#include "host/plugins/host_assets.h"

#include "host/media/image_codec.h"
#include "host/media/zlib_codec.h"

#include "tools/zorv_scramble/scramble_keys.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Turns images into textures through the video plug-in's texture entry, and unpacks scrambled
// built-in assets. ZorvTex data is passed on in its stored format, while a PNG is first decoded to
// RGBA8. Embedded textures are made on demand: the asset is inflated and then takes the ZorvTex
// path. Scrambled assets end as plain bytes and create no texture.
constexpr int32_t kTextureTypeOfZorvTex[3] = {kTextureTypeBC1, kTextureTypeBC3, kTextureTypeRGBA8};

bool CanCreateTextures(const SZorvanePluginRecord* video, SGfxTextureHandle** out)
{
  return video && video->VideoPlugin_CreateTexture && out;
}
} // namespace

bool Host_CreateTextureFromZorvTex(const SZorvanePluginRecord* video, SGfxTextureHandle** out, const void* image,
                                   size_t size, uint32_t flags)
{
  SZorvTexHeader h;
  if (!CanCreateTextures(video, out) || !ZorvTex_ReadHeader(image, size, h))
    return false;
  const uint8_t* texels = static_cast<const uint8_t*>(image) + sizeof(SZorvTexHeader);
  // The format indexes a table of three, so this relies on ZorvTex_ReadHeader accepting only 0 to
  // 2.
  return video->VideoPlugin_CreateTexture(out, texels, kTextureTypeOfZorvTex[h.format], h.width, h.height, h.mipCount,
                                          flags);
}

bool Host_CreateTextureFromPng(const SZorvanePluginRecord* video, SGfxTextureHandle** out, uint32_t* width,
                               uint32_t* height, const void* data, size_t size, uint32_t flags)
{
  uint8_t* pixels = nullptr;
  uint32_t w = 0, h = 0;
  if (!CanCreateTextures(video, out) || size > INT32_MAX || !Png_DecodeToRGBA(&pixels, data, int32_t(size), 4, &w, &h))
    return false;
  bool made = video->VideoPlugin_CreateTexture(out, pixels, kTextureTypeRGBA8, w, h, 1, flags);
  // The pixels are released whether or not the texture was made, so the plug-in must not keep the
  // pointer after the call.
  std::free(pixels);
  if (made && width)
    *width = w;
  if (made && height)
    *height = h;
  return made;
}

bool Host_CreateEmbeddedTexture(const SZorvanePluginRecord* video, SGfxTextureHandle** holder, HostAssetGetter getter,
                                uint32_t flags)
{
  if (!holder)
    return false;
  // An existing texture returns early without calling the getter, which keeps repeated calls
  // cheap.
  if (*holder)
    return true;
  std::vector<uint8_t> image;
  // The last test catches a plug-in that reports success but leaves the handle null.
  return Host_InflateAsset(image, getter) &&
         Host_CreateTextureFromZorvTex(video, holder, image.data(), image.size(), flags) && *holder;
}

uint32_t Host_UnpackScrambledAsset(std::vector<uint8_t>& target, HostAssetGetter getter)
{
  uint32_t inflatedSize = 0, storedSize = 0;
  const void* stored = getter ? getter(&inflatedSize, &storedSize) : nullptr;
  if (!stored || inflatedSize > UINT32_MAX - 2)
    return 0;
  // The key is applied in place, so it works on a copy and the stored asset stays scrambled for
  // the next call.
  std::vector<uint8_t> plain(static_cast<const uint8_t*>(stored), static_cast<const uint8_t*>(stored) + storedSize);
  Scramble_ApplyAssetKey(plain.data(), plain.size());
  std::vector<uint8_t> out(size_t(inflatedSize) + 2, 0);
  size_t written = 0;
  if (Zlib_Inflate(out.data(), plain.data(), plain.size(), inflatedSize, kZlibWindowBits, written) != 0 ||
      written != inflatedSize)
    return 0;
  // The vector is two bytes longer than the returned size: an asset of 100 bytes gives 102 and
  // returns 100.
  target = std::move(out);
  return inflatedSize;
}

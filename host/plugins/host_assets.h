// Built-in assets and the host's texture helpers: ZorvTex images and PNGs turned into textures of
// the open video plug-in, and the unpacking of assets stored scrambled.
#pragma once

#include "host/media/audio_wave.h"
#include "host/media/image_codec.h"

#include "base/embedded.h"
#include "plugin_api/plugin_record.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/// The built-in asset getter of a file packed by zorv_embed(): its zlib stream with both sizes.
template<const SEmbeddedFile& kFile> const void* Host_EmbeddedAssetGetter(uint32_t* inflatedSize, uint32_t* storedSize)
{
  *inflatedSize = uint32_t(kFile.inflatedSize);
  *storedSize = uint32_t(kFile.storedSize);
  return kFile.data;
}

/// Creates a texture from a ZorvTex image through the video record's slot 38 (format 0 -> BC1,
/// 1 -> BC3, 2 -> RGBA8, with every mip level). False when video is null (no open video device),
/// the image does not check out, or the plug-in refuses.
bool Host_CreateTextureFromZorvTex(const SZorvanePluginRecord* video, SGfxTextureHandle** out, const void* image,
                                   size_t size, uint32_t flags);

/// Decodes a PNG and creates a one-level RGBA8 texture; width and height (when not null) are
/// written only when the texture was made.
bool Host_CreateTextureFromPng(const SZorvanePluginRecord* video, SGfxTextureHandle** out, uint32_t* width,
                               uint32_t* height, const void* data, size_t size, uint32_t flags);

/// When *holder is null, inflates the built-in ZorvTex asset and creates its texture. True when
/// the holder has a texture afterwards; a failure is tried again at the next call.
bool Host_CreateEmbeddedTexture(const SZorvanePluginRecord* video, SGfxTextureHandle** holder, HostAssetGetter getter,
                                uint32_t flags);

/// Unscrambles a copy of a built-in asset's stored bytes with the asset key and inflates it into a
/// new buffer of its inflated size plus two zero bytes, which replaces `target`. The inflated size,
/// or 0 (target unchanged) when it fails or yields fewer bytes than stated.
uint32_t Host_UnpackScrambledAsset(std::vector<uint8_t>& target, HostAssetGetter getter);

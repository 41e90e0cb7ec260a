// Uploading the font cache's pages and the button atlas, and releasing them. Both are inflated at
// each upload and freed once the textures exist: the video plug-in keeps its own copy.
#include "host/text/glyph_pages.h"

#include "base/log.h"
#include "host/media/image_codec.h"
#include "host/media/zlib_codec.h"
#include "host/text/font_cache.h"
#include "host/text/text_system.h"
#include "kButtonAtlasPack.h"
#include "plugin_api/plugin_record.h"

#include <cstring>

namespace
{

constexpr float kGridCell = 0.125f;
constexpr uint32_t kGridColumns = 8;

SFontCacheHeader HeaderOf(const CZorvaneTextSystem& textSys)
{
  SFontCacheHeader h;
  std::memcpy(&h, textSys.m_fontData->data(), sizeof(h));
  return h;
}

const SZorvanePluginRecord* Video(const CZorvaneTextSystem& textSys)
{
  return textSys.m_env.getVideo != nullptr ? textSys.m_env.getVideo() : nullptr;
}

// The page block as raw pages; a damaged stream is logged and used as far as it inflated.
std::vector<uint8_t> InflatePages(const CZorvaneTextSystem& textSys, const SFontCacheHeader& h)
{
  const uint8_t* block = textSys.m_fontData->data() + sizeof(h) + sizeof(SFontGlyphEntry) * size_t(h.glyphCount);
  if (h.storedSize == h.rawSize)
    return std::vector<uint8_t>(block, block + h.rawSize);
  std::vector<uint8_t> pages(size_t(h.rawSize) + 16, 0);
  size_t written = 0;
  if (Zlib_Inflate(pages.data(), block, h.storedSize, pages.size(), kZlibWindowBits, written) != 0 ||
      written != h.rawSize)
    Log_Printf(2, "Font data decompression error.\n");
  return pages;
}

// Texture type of an atlas format: BC1, BC3, RGBA8; -1 for any other.
int32_t AtlasTextureType(uint32_t format)
{
  static constexpr int32_t kTypes[3] = {kTextureTypeBC1, kTextureTypeBC3, kTextureTypeRGBA8};
  return format < 3 ? kTypes[format] : -1;
}

SGfxTextureHandle* CreateAtlas(const CZorvaneTextSystem& textSys, const SZorvanePluginRecord* video)
{
  const SEmbeddedFile* asset = textSys.m_env.buttonAtlas;
  if (asset == nullptr || video == nullptr || video->VideoPlugin_CreateTexture == nullptr)
    return nullptr;
  std::vector<uint8_t> image(kButtonAtlasBytes);
  size_t written = 0;
  Zlib_Inflate(image.data(), asset->data, asset->storedSize, image.size(), kZlibWindowBits, written);
  SZorvTexHeader h;
  if (!ZorvTex_ReadHeader(image.data(), written, h) || AtlasTextureType(h.format) < 0)
    return nullptr;
  SGfxTextureHandle* handle = nullptr;
  if (!video->VideoPlugin_CreateTexture(&handle, image.data() + sizeof(h), AtlasTextureType(h.format), h.width,
                                        h.height, h.mipCount, kButtonAtlasTextureFlags))
    return nullptr;
  return handle;
}

void FillControllerGlyphs(CZorvaneTextSystem& textSys, uint32_t atlasIndex, float lineHeight)
{
  textSys.m_controllerGlyphs.reserve(kControllerGlyphCount);
  for (uint32_t n = 0; n < kControllerGlyphCount; ++n)
  {
    float u0 = kGridCell * float(n % kGridColumns), v0 = kGridCell * float(n / kGridColumns);
    // The picture's top lies three quarters of a line above the baseline.
    textSys.m_controllerGlyphs.push_back(
        {atlasIndex, 0.0f, -0.75f * lineHeight, u0, v0, u0 + kGridCell, v0 + kGridCell, lineHeight, lineHeight});
  }
}

} // namespace

const SEmbeddedFile* TextSys_BuiltInButtonAtlas()
{
  return &kButtonAtlasPack_button_atlas_ztex;
}

void TextSys_UploadGlyphPages(CZorvaneTextSystem& textSys)
{
  if (!textSys.m_fontData)
    return;
  SFontCacheHeader h = HeaderOf(textSys);
  std::vector<uint8_t> pages = InflatePages(textSys, h);
  textSys.m_atlasTextureCount = 0;
  textSys.m_controllerGlyphs.clear();
  const SZorvanePluginRecord* video = Video(textSys);
  SGfxTextureHandle* atlas = CreateAtlas(textSys, video);
  if (atlas != nullptr)
  {
    textSys.m_atlasTextureCount = 1;
    FillControllerGlyphs(textSys, h.pageCount, h.lineHeight);
  }
  // The table always holds the atlas slot after the pages (null without an atlas), so a plug-in
  // may read index pageCount whatever the atlas did.
  auto handles = std::make_shared<std::vector<SGfxTextureHandle*>>(h.pageCount + 1, nullptr);
  for (uint32_t i = 0; i < h.pageCount && video != nullptr && video->VideoPlugin_CreateTexture != nullptr; ++i)
  {
    if (!video->VideoPlugin_CreateTexture(&(*handles)[i], pages.data() + size_t(i) * h.pageBytes, kTextureTypeR8,
                                          h.pageWidth, h.pageHeight, h.mipLevels, kGlyphPageTextureFlags))
      (*handles)[i] = nullptr;
  }
  if (atlas != nullptr)
    (*handles)[h.pageCount] = atlas;
  textSys.m_glyphTextures = std::move(handles);
}

void TextSys_ReleaseGlyphPages(CZorvaneTextSystem& textSys)
{
  if (!textSys.m_glyphTextures || !textSys.m_fontData)
    return;
  const SZorvanePluginRecord* video = Video(textSys);
  for (SGfxTextureHandle* handle : *textSys.m_glyphTextures)
    if (handle != nullptr && video != nullptr && video->VideoPlugin_DestroyTexture != nullptr)
      video->VideoPlugin_DestroyTexture(handle);
  textSys.m_glyphTextures.reset();
  textSys.m_atlasTextureCount = 0;
  textSys.m_controllerGlyphs.clear();
}

uint32_t TextSys_GetPageCount(const CZorvaneTextSystem& textSys)
{
  return textSys.m_fontData ? HeaderOf(textSys).pageCount : 0;
}

float TextSys_GetEdgeScale(const CZorvaneTextSystem& textSys)
{
  return textSys.m_fontData ? HeaderOf(textSys).edgeScale : 1.0f;
}

// The glyph pages and the controller-button atlas as textures of the video plug-in. Positions in
// the text system's texture array are the texture indices laid-out characters carry: the pages
// first, then the atlas.
#pragma once

#include "base/embedded.h"

#include <cstdint>

class CZorvaneTextSystem;

/// Inflated size of the built-in button atlas: a 32-byte texture header and 1024 x 1024 RGBA8
/// texels with all 11 levels.
inline constexpr uint32_t kButtonAtlasBytes = 32 + 5592404;
/// Pictures in the atlas, in cells of an 8 x 4 grid, numbered by the input plug-in's glyph tokens.
inline constexpr uint32_t kControllerGlyphCount = 26;
/// Texture flags of a glyph page: a distance field, with sharpened mip selection.
inline constexpr uint32_t kGlyphPageTextureFlags = 17;
/// Texture flags of the atlas: sharpened mip selection.
inline constexpr uint32_t kButtonAtlasTextureFlags = 16;

/// The atlas painted at build time and packed into the program, for STextSysEnv::buttonAtlas.
const SEmbeddedFile* TextSys_BuiltInButtonAtlas();

/// Creates the page textures and the atlas texture on the video plug-in the environment names and
/// fills the controller glyph list. Without font data it does nothing; without a video plug-in
/// the handles stay null and the list stays empty. Main thread.
void TextSys_UploadGlyphPages(CZorvaneTextSystem& textSys);

/// Destroys the textures made by the upload and empties the list. Does nothing without a texture
/// array or font data. Call before the video plug-in stops. Main thread.
void TextSys_ReleaseGlyphPages(CZorvaneTextSystem& textSys);

/// Pages in the font data (0 without font).
uint32_t TextSys_GetPageCount(const CZorvaneTextSystem& textSys);

/// The distance in layout units at which glyph fields reach 0, for the renderer's edge thresholds
/// (1 without font).
float TextSys_GetEdgeScale(const CZorvaneTextSystem& textSys);

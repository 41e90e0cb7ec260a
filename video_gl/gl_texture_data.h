// Texture data arithmetic of slot 38: level sizes, level skipping, coverage conversion and the
// resampling used where the driver has no non-power-of-two textures. No GL here.
#pragma once

#include "plugin_api/plugin_record.h"

#include <cstddef>
#include <cstdint>

/// The smallest power of two not below value; 0 and 1 unchanged, 0 when it would not fit 32 bits.
uint32_t GfxTex_NextPowerOfTwo(uint32_t value);

/// Width or height of level i of a level-0 extent: max(1, extent >> i).
uint32_t GfxTex_LevelExtent(uint32_t extent, uint32_t level);

/// Bytes one level occupies in slot 38's data: w·h (type 0), 4·w·h (type 1), the covering 4 x 4
/// blocks for BC1 (8 bytes each) and BC3 (16 bytes each); 0 for other types.
size_t GfxTex_LevelBytes(int32_t type, uint32_t width, uint32_t height);

/// Levels below the first that fits maxSize are skipped when level 0 does not fit and there is
/// more than one level; returns the count (0 when level 0 fits), at most levels - 1.
uint32_t GfxTex_SkippedLevels(uint32_t width, uint32_t height, uint32_t levels, uint32_t maxSize);

/// Number of levels a level-0 extent can have (down to 1 x 1).
uint32_t GfxTex_FullChainLength(uint32_t width, uint32_t height);

/// Turns a glyph-page coverage byte into the RGBA pixel drawn without the text shader.
void GfxTex_CoverageToRgba(uint8_t coverage, uint8_t out[4]);

/// Cuts rows of `pitch` pixels (`bytesPerPixel` each) to `width` pixels in place, rows back to
/// back; `height` rows. Nothing moves when width is not below pitch.
void GfxTex_PackRows(uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height, uint32_t bytesPerPixel);

/// Resamples an RGBA8 image to a destination at least as large by nearest sampling.
void GfxVideo_ResizeImage(uint8_t* dst, uint32_t dstW, uint32_t dstH, const uint8_t* src, uint32_t srcW, uint32_t srcH);

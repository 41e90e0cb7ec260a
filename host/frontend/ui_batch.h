// A triangle batch of untextured-or-textured quads, drawn with one triangle-list call, and the
// soft-shadow image steps of the touch overlay.
#pragma once

#include "plugin_api/plugin_record.h"

#include <array>
#include <cstdint>
#include <vector>

struct SUIBatch
{
  std::vector<std::array<uint16_t, 3>> indices;
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 2>> texCoords;
  std::vector<std::array<float, 4>> colours;
};

/// Empties the batch and gives its storage back.
void UI_FreeBatch(SUIBatch& batch);
/// Appends the quad centre -u+v, +u+v, +u-v, -u-v with the texture rectangle (u0, v0, u1, v1) or
/// the whole texture when null. Nothing when the batch already holds 65,532 vertices (16-bit
/// indices).
void UI_AddBatchQuad(SUIBatch& batch, const float* centre, const float* u, const float* v, const float* colour,
                     const float* texRect);

inline constexpr int kUIShadowSide = 256;
/// alpha / 255 of each RGBA pixel.
void UI_ImageAlphaToFloat(float* out, const uint8_t* rgba, uint32_t pixelCount);
/// Grows bright areas by `radius` texels: rows, then columns, each from a copy (radius 0: as is).
void UI_DilateFloat256(float* image, int32_t radius);
/// The 13-tap blur along rows (columns) of a 256 x 256 image into `dst`, bilinear between texels,
/// clamped at the edges.
void UI_BlurRows256(float* dst, const float* src);
void UI_BlurColumns256(float* dst, const float* src);
/// The shadow canvas of the three overlay images (alpha of d-pad, face-button and number-button
/// RGBA images, each width x height): shrunk to 64 x 64 at (16,16), (96,16) and (176,16), dilated by
/// `border`, blurred `passes` times. Writes 256 x 256 floats.
void UI_BuildShadowCanvas(float* canvas, const uint8_t* const* images, const uint32_t* widths,
                          const uint32_t* heights, int32_t border, int32_t passes);

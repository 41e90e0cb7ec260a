// The overlay's element quads, their hotspot highlights and soft shadows, and the shadow texture.
#include "host/frontend/touch_overlay.h"

#include "host/frontend/ui_batch.h"

#include "host/config/config_settings.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

// Turns one overlay element into quads appended to the caller's batches, and builds and frees the
// textures behind them. A quad is a centre plus two half-extent vectors, so rotation, element
// scale and the plugin's UI scale are settled here and the batches need no transform. The shadow
// builder leaves its atlas rectangles and quad scales in the front end, and the frame code hands
// them back as the SOverlayShadow argument, so texture and rectangles must stay in step.
void FrontEnd_DrawOverlayElement(float* up, const SZorvanePluginRecord* video, SUIBatch& main, const float* position,
                                 const float* size, const float* scale, const float* colour, float rotation,
                                 const float (*hotspots)[4], int32_t hotspotCount, const float* hotspotColour,
                                 SUIBatch* hotspotBatch, const SOverlayShadow* shadow, SUIBatch* shadowBatch,
                                 SUIBatch* const* extra, int32_t extraCount, const float* extraColour)
{
  float sx = 1.0f, sy = 1.0f;
  if (video && video->VideoPlugin_GetUIScale)
    video->VideoPlugin_GetUIScale(&sx, &sy);
  // Only the UI scale moves the centre; the element's own scale is applied to the extents, so an
  // element grows about its middle.
  const float c[3] = {(position[0] + size[0] / 2.0f) * sx, (position[1] + size[1] / 2.0f) * sy,
                      position[2] + size[2] / 2.0f};
  const float a = rotation * std::numbers::pi_v<float> / 180.0f, ca = std::cos(a), sa = std::sin(a);
  const float W = size[0] * sx * scale[0], H = size[1] * sy * scale[1];
  const float U[3] = {ca * W / 2.0f, sa * W / 2.0f, 0.0f};
  // Screen y runs downwards, so at rotation 0 this vector is (0, -H/2) and points to the top edge.
  const float V[3] = {sa * H / 2.0f, -ca * H / 2.0f, 0.0f};
  if (up)
  {
    up[0] = sa;
    up[1] = -ca;
    up[2] = 0.0f;
  }
  if (shadow && shadowBatch)
  {
    // The setting enlarges the shadow about the element's centre, on top of the atlas scale that
    // makes up for the blur margin.
    const float k = g_Settings.Input.TouchOLShadowSize;
    const float su[3] = {U[0] * shadow->scale[0] * k, U[1] * shadow->scale[0] * k, 0.0f};
    const float sv[3] = {V[0] * shadow->scale[1] * k, V[1] * shadow->scale[1] * k, 0.0f};
    // Squaring the alpha makes the shadow fade faster than its element: at alpha 0.5 it keeps 0.25
    // of its strength.
    const float tint[4] = {g_Settings.Input.TouchOLShadowRed, g_Settings.Input.TouchOLShadowGreen,
                           g_Settings.Input.TouchOLShadowBlue, colour[3] * colour[3] * g_Settings.Input.TouchOLShadowAlpha};
    UI_AddBatchQuad(*shadowBatch, c, su, sv, tint, shadow->texRect);
  }
  UI_AddBatchQuad(main, c, U, V, colour, nullptr);
  for (int32_t i = 0; extra && i < extraCount; ++i)
    if (extra[i])
      UI_AddBatchQuad(*extra[i], c, U, V, extraColour, nullptr);
  for (int32_t k = 0; hotspotBatch && hotspots && k < hotspotCount; ++k)
  {
    const float ox = hotspots[k][0] * scale[0] * sx, oy = hotspots[k][1] * scale[1] * sy;
    // Hotspot offsets have y upwards and turn with the element: at rotation 0 an offset of (0,
    // 32.5) lands 32.5 scaled units above the centre.
    const float hc[3] = {c[0] + ox * ca + oy * sa, c[1] + ox * sa - oy * ca, c[2]};
    const float hw = hotspots[k][2] * sx * scale[0] / 2.0f, hh = hotspots[k][3] * sy * scale[1] / 2.0f;
    const float hu[3] = {ca * hw, sa * hw, 0.0f}, hv[3] = {sa * hh, -ca * hh, 0.0f};
    UI_AddBatchQuad(*hotspotBatch, hc, hu, hv, hotspotColour, nullptr);
  }
}

SGfxTextureHandle* FrontEnd_BuildOverlayShadow(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video,
                                               const uint8_t* const* images, const uint32_t* widths,
                                               const uint32_t* heights)
{
  if (!video || !video->VideoPlugin_CreateTexture)
    return nullptr;
  std::vector<float> canvas(size_t(kUIShadowSide) * kUIShadowSide);
  UI_BuildShadowCanvas(canvas.data(), images, widths, heights, std::clamp(g_Settings.Input.TouchOLShadowBorder, 0, 8),
                       std::clamp(g_Settings.Input.TouchOLShadowPasses, 0, 4));
  // The colour stays white and the canvas goes into alpha alone, which lets the tint chosen at
  // draw time colour the shadow without a rebuild.
  std::vector<uint8_t> rgba(canvas.size() * 4, 0xFF);
  for (size_t i = 0; i < canvas.size(); ++i)
    rgba[i * 4 + 3] = uint8_t(std::clamp(canvas[i] * 255.0f, 0.0f, 255.0f));
  // Cells of 80 texels hold each 64-texel image with an 8-texel margin of blur.
  static constexpr float kRects[3][4] = {{0.03125f, 0.03125f, 0.34375f, 0.34375f},
                                         {0.34375f, 0.03125f, 0.65625f, 0.34375f},
                                         {0.65625f, 0.03125f, 0.96875f, 0.34375f}};
  for (int k = 0; k < 3; ++k)
  {
    std::copy(kRects[k], kRects[k] + 4, frontEnd.m_overlayShadowRect[k]);
    // 80 / 64 = 1.25: the quad grows by the margin's share, so the image inside the cell keeps the
    // element's size.
    frontEnd.m_overlayShadowScale[k][0] = frontEnd.m_overlayShadowScale[k][1] = 1.25f;
  }
  SGfxTextureHandle* texture = nullptr;
  if (!video->VideoPlugin_CreateTexture(&texture, rgba.data(), kTextureTypeRGBA8, kUIShadowSide, kUIShadowSide, 1, 32))
    return nullptr;
  return texture;
}

void FrontEnd_ReleaseOverlayTextures(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video)
{
  // Makes a second release harmless, since the flag is cleared below.
  if (!frontEnd.m_overlayBuilt)
    return;
  for (SGfxTextureHandle*& texture : frontEnd.m_overlayTextures)
  {
    if (texture && video && video->VideoPlugin_DestroyTexture)
      video->VideoPlugin_DestroyTexture(texture);
    // The loop variable is a reference, so this clears the slot itself, even when no destroy call
    // could be made.
    texture = nullptr;
  }
  frontEnd.m_overlayBuilt = false;
  frontEnd.m_overlayShadowPasses = frontEnd.m_overlayShadowBorder = 0;
}

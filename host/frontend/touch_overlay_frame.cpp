// The touch overlay's textures and its drawing: during play (no selection) and in the layout
// editor's preview.
#include "host/frontend/touch_overlay.h"

#include "host/config/config_settings.h"
#include "host/config/touch_layout.h"
#include "host/frontend/ui_draw.h"
#include "host/media/image_codec.h"
#include "host/plugins/host_assets.h"

#include "kOverlayArtPack.h"

#include <algorithm>
#include <cstring>

namespace
{

// Loads the overlay's art into one texture per slot and draws each frame's elements and labels
// from it. A frame makes sure the textures exist, refits the layout, updates the idle fade, then
// collects quads per slot and label characters, and finally submits and empties both. The same
// slot number indexes the textures and the batches, so slot order is also drawing order. A failed
// build destroys what it made and leaves the built flag clear, so the next frame tries again.
constexpr uint32_t kClampToEdge = 32;
enum EOverlaySlot
{
  // Lowest slot, so shadows are drawn beneath the art of all elements.
  kSlotShadow = 0,
  kSlotPad = 1,
  kSlotFace = 2,
  kSlotNumber = 3,
  // Comes after the art slots, so the plain hotspot highlights lie over the elements.
  kSlotWhite = 4,
  kSlotPadMasks = 5, // 5 to 8: left, up, right, down
  kSlotFaceMask = 9,
  kSlotNumberMask = 10,
};

// A template gives each image its own plain function, which is what the loader takes as its
// fallback argument. N follows the image order pad, face, number, each followed by its mask, and
// CreateAll relies on that order.
template <int N>
const uint8_t* BuiltInImage(uint64_t* unpacked, uint64_t* packed)
{
  const SEmbeddedFile* files[] = {&kOverlayArtPack_touchui_dpad_ztex,    &kOverlayArtPack_touchui_dpad_mask_ztex,
                                  &kOverlayArtPack_touchui_facebtn_ztex, &kOverlayArtPack_touchui_facebtn_mask_ztex,
                                  &kOverlayArtPack_touchui_numbtn_ztex,  &kOverlayArtPack_touchui_numbtn_mask_ztex};
  *unpacked = files[N]->inflatedSize;
  *packed = files[N]->storedSize;
  return files[N]->data;
}
constexpr FrontEndPackedImageFn kBuiltIn[6] = {BuiltInImage<0>, BuiltInImage<1>, BuiltInImage<2>,
                                               BuiltInImage<3>, BuiltInImage<4>, BuiltInImage<5>};

// For a build that failed midway, when m_overlayBuilt is not yet set and
// FrontEnd_ReleaseOverlayTextures would return at once. The video record must not be null here.
void DestroyAll(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video)
{
  for (SGfxTextureHandle*& texture : frontEnd.m_overlayTextures)
  {
    if (texture && video->VideoPlugin_DestroyTexture)
      video->VideoPlugin_DestroyTexture(texture);
    texture = nullptr;
  }
}

// The d-pad mask's colours split into the four direction masks: red and green together code down,
// red alone left, green alone up, blue alone right.
std::array<std::vector<uint8_t>, 4> SplitPadMask(const uint8_t* texels, size_t bytes)
{
  // Drops a trailing partial texel so the four-byte steps below stay inside the buffer.
  bytes -= bytes % 4;
  std::array<std::vector<uint8_t>, 4> masks;
  for (std::vector<uint8_t>& mask : masks)
  {
    mask.assign(bytes, 0);
    // Alpha is opaque everywhere; texels outside a direction stay black instead of transparent.
    for (size_t i = 3; i < bytes; i += 4)
      mask[i] = 0xFF;
  }
  for (size_t i = 0; i < bytes; i += 4)
  {
    const uint8_t r = texels[i], g = texels[i + 1], b = texels[i + 2];
    int32_t which = -1;
    uint8_t level = 0;
    // The pair has to be tested before the single channels, or down would be taken for left. A
    // texel (200, 200, 0) writes 200 to the three colour bytes of mask 3, while (200, 0, 0) writes
    // them to mask 0.
    if (r && g)
      which = 3, level = r;
    else if (r)
      which = 0, level = r;
    else if (g)
      which = 1, level = g;
    else if (b)
      which = 2, level = b;
    if (which >= 0)
      std::memset(&masks[size_t(which)][i], level, 3);
  }
  return masks;
}

// Stops at the first required texture that fails and leaves the earlier ones in their slots for
// the caller to destroy. The shadow alone is optional.
bool CreateAll(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video,
               const std::array<std::vector<uint8_t>, 6>& images, const std::array<SZorvTexHeader, 6>& headers)
{
  const SZorvTexHeader& mask = headers[1];
  // Reads the mask as RGBA8, which the caller has checked. All of the data is split, not just the
  // first level, because the new textures are created with the mask's mip count.
  const auto split = SplitPadMask(images[1].data() + sizeof(SZorvTexHeader), mask.dataBytes);
  for (int32_t k = 0; k < 4; ++k)
    if (!video->VideoPlugin_CreateTexture(&frontEnd.m_overlayTextures[size_t(kSlotPadMasks + k)], split[size_t(k)].data(),
                                          kTextureTypeRGBA8, mask.width, mask.height, mask.mipCount, kClampToEdge))
      return false;
  static constexpr std::pair<int32_t, int32_t> kFromImage[] = {
      {kSlotPad, 0}, {kSlotFace, 2}, {kSlotFaceMask, 3}, {kSlotNumber, 4}, {kSlotNumberMask, 5}};
  for (const auto& [slot, image] : kFromImage)
    if (!Host_CreateTextureFromZorvTex(video, &frontEnd.m_overlayTextures[size_t(slot)], images[size_t(image)].data(),
                                       images[size_t(image)].size(), kClampToEdge))
      return false;
  // 4 by 4 texels of 4 bytes are 64 bytes; quads using this texture take their look from the
  // vertex colour alone.
  const std::vector<uint8_t> white(64, 0xFF);
  if (!video->VideoPlugin_CreateTexture(&frontEnd.m_overlayTextures[kSlotWhite], white.data(), kTextureTypeRGBA8, 4, 4,
                                        1, kClampToEdge))
    return false;
  // The shadow is computed from raw RGBA8 texels, so one piece of art in another format means no
  // shadow, but not a failed build.
  if (g_Settings.Input.TouchOLShadows == 1 && headers[0].format == 2 && headers[2].format == 2 &&
      headers[4].format == 2)
  {
    const uint8_t* level0[3] = {images[0].data() + sizeof(SZorvTexHeader), images[2].data() + sizeof(SZorvTexHeader),
                                images[4].data() + sizeof(SZorvTexHeader)};
    const uint32_t widths[3] = {headers[0].width, headers[2].width, headers[4].width};
    const uint32_t heights[3] = {headers[0].height, headers[2].height, headers[4].height};
    // A null result is stored as it is, and drawing then leaves the shadows out.
    frontEnd.m_overlayTextures[kSlotShadow] = FrontEnd_BuildOverlayShadow(frontEnd, video, level0, widths, heights);
  }
  return true;
}

void DrawBatches(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video)
{
  for (size_t slot = 0; slot < frontEnd.m_overlayBatches.size(); ++slot)
  {
    SUIBatch& batch = frontEnd.m_overlayBatches[slot];
    // The empty test also guards the [0] accesses below.
    if (!batch.indices.empty() && video->VideoPlugin_DrawTriangles)
      video->VideoPlugin_DrawTriangles(frontEnd.m_overlayTextures[slot], uint32_t(batch.indices.size()),
                                       batch.indices[0].data(), uint32_t(batch.positions.size()),
                                       batch.positions[0].data(), batch.texCoords[0].data(), batch.colours[0].data());
    // Emptied even when nothing could be drawn, or the quads would pile up from frame to frame.
    batch.indices.clear();
    batch.positions.clear();
    batch.texCoords.clear();
    batch.colours.clear();
  }
}

void DrawLabels(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video)
{
  if (!frontEnd.m_overlayLabelChars.empty() && video->VideoPlugin_DrawSpriteListTransformed)
  {
    static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // A wider outline keeps the labels readable over any picture.
    if (video->VideoPlugin_SetTextStyle)
      video->VideoPlugin_SetTextStyle(nullptr, kBlack, 0.4f, 0.75f, 2.0f, 1.2f);
    video->VideoPlugin_DrawSpriteListTransformed(frontEnd.m_overlayLabelChars.data(),
                                                 frontEnd.m_overlayLabelBases[0].data(),
                                                 uint32_t(frontEnd.m_overlayLabelChars.size()));
    // The style set above would otherwise carry over to text drawn later.
    UI_ResetTextOutline(video);
  }
  frontEnd.m_overlayLabelChars.clear();
  frontEnd.m_overlayLabelBases.clear();
}

// Holds the fade at 1 while the menu is shown or touch is active, then lets it fall over one
// second once the idle time has passed. With a hide time of 5, the fade is 0.6 at 5400 ms after
// the last activity and 0 from 6000 ms on. Before the limit no branch runs and the earlier value
// stays.
void UpdateFade(CZorvaneFrontEnd& frontEnd, bool shown)
{
  const double now = frontEnd.m_uiClock.load();
  const double idleMs = double(g_Settings.Input.IdleTouchHideTime) * 1000.0;
  if (shown || (g_Settings.Input.TouchUI == 1 && FrontEnd_TouchActive()))
  {
    frontEnd.m_overlayIdleMark = now;
    frontEnd.m_overlayFade = 1.0f;
  }
  else if (idleMs <= 0.0)
    frontEnd.m_overlayFade = 1.0f; // the fade is off: a fade left from an earlier setting must not keep it hidden
  else if (now - frontEnd.m_overlayIdleMark > idleMs)
    frontEnd.m_overlayFade = std::clamp(float(1.0 - (now - frontEnd.m_overlayIdleMark - idleMs) / 1000.0), 0.0f, 1.0f);
}

} // namespace

bool FrontEnd_BuildOverlayTextures(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video)
{
  // Passes and border are baked into the shadow texture, so a change to either needs a rebuild.
  // The shadow's colour, alpha and size are read for each quad and do not.
  if (frontEnd.m_overlayBuilt && g_Settings.Input.TouchOLShadows == 1 &&
      (frontEnd.m_overlayShadowPasses != g_Settings.Input.TouchOLShadowPasses ||
       frontEnd.m_overlayShadowBorder != g_Settings.Input.TouchOLShadowBorder))
    FrontEnd_ReleaseOverlayTextures(frontEnd, video);
  if (frontEnd.m_overlayBuilt)
    return true;
  if (!video || !video->VideoPlugin_CreateTexture)
    return false;
  std::array<std::vector<uint8_t>, 6> images;
  std::array<SZorvTexHeader, 6> headers{};
  // All images are loaded and their headers read before the first texture is created, so this
  // return has nothing to undo.
  for (size_t i = 0; i < images.size(); ++i)
    if (!UI_LoadZorvTex(frontEnd, int32_t(i), images[i], kBuiltIn[i]) ||
        !ZorvTex_ReadHeader(images[i].data(), images[i].size(), headers[i]))
      return false;
  // The direction masks are split from RGBA8 texels; a block-compressed mask cannot be.
  if (headers[1].format != 2 || !CreateAll(frontEnd, video, images, headers))
  {
    DestroyAll(frontEnd, video);
    return false;
  }
  frontEnd.m_overlayBuilt = true;
  // Stored as set, not as clamped by the shadow builder, because the test at the top compares
  // against the raw settings.
  frontEnd.m_overlayShadowPasses = g_Settings.Input.TouchOLShadowPasses;
  frontEnd.m_overlayShadowBorder = g_Settings.Input.TouchOLShadowBorder;
  return true;
}

void FrontEnd_DrawTouchOverlay(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video,
                               const SOverlayEditorState* editor)
{
  if (!video || !FrontEnd_BuildOverlayTextures(frontEnd, video))
    return;
  // Runs before any position is read. The off-screen check is left out while
  // m_touchedSettingElement is zero or more; changed offsets or aspect still cause a refit.
  FrontEnd_KeepTouchLayoutFitted(frontEnd, video, frontEnd.m_touchedSettingElement < 0);
  const STouchLayout& layout = FrontEnd_CurrentTouchLayout(frontEnd);
  const bool portrait = frontEnd.m_portrait;
  // The landscape factor of 2 is the one FitLandscape's half-size shift and LayoutFits count on.
  const float fs = (portrait ? 1.0f : 2.0f) * g_Settings.Input.TOLScale;
  const bool shown = (frontEnd.m_flags & kUIFlag_MenuShown) != 0;
  UpdateFade(frontEnd, shown);
  const float fade = frontEnd.m_overlayFade;
  const bool dragging = frontEnd.m_overlayDragging == 1;
  const bool shadows = g_Settings.Input.TouchOLShadows == 1 && frontEnd.m_overlayTextures[kSlotShadow];
  auto& batches = frontEnd.m_overlayBatches;
  for (int32_t i = 0; i < kTouchElementCount; ++i)
  {
    const STouchElement& e = layout.elements[i];
    // A zero width or height marks an element that is not there. Hidden elements reappear while
    // the menu is shown.
    if (e.size[0] == 0.0f || e.size[1] == 0.0f || (((frontEnd.m_overlayHidden >> i) & 1) && !shown) ||
        !FrontEnd_OverlayElementInUse(i))
      continue;
    const bool selected = editor && editor->element == i;
    // Elements normally have half brightness and half opacity. The selected one, or all of them
    // during a drag, get full values, still multiplied by the fade.
    const float colour[4] = {selected || dragging ? 1.0f : 0.5f, selected || dragging ? 1.0f : 0.5f,
                             selected || dragging ? 1.0f : 0.5f, selected || dragging ? fade : 0.5f * fade};
    if (colour[3] <= 0.0f)
      continue;
    // Any other kind is treated as the pad. The result also picks the shadow rectangle, whose
    // order is pad, face, number.
    const int32_t kind = e.kind == 1 || e.kind == 2 ? e.kind : 0;
    const int32_t slot = kind == 1 ? kSlotFace : kind == 2 ? kSlotNumber : kSlotPad;
    const float scale[3] = {e.scale[0] * fs, e.scale[1] * fs, e.scale[2] * fs};
    float hotspots[kTouchMaxHotspots][4] = {};
    // The stored count is limited to the size of the local array.
    const int32_t count = std::clamp(e.hotspotCount, 0, kTouchMaxHotspots);
    for (int32_t k = 0; k < count; ++k)
    {
      const STouchHotspot& h = e.hotspots[k];
      hotspots[k][0] = h.position[0];
      hotspots[k][1] = h.position[1];
      // The hotspot's own scale changes its size but not its offset; the element's scale is
      // applied to both when the quad is built.
      hotspots[k][2] = h.size[0] * h.scale[0];
      hotspots[k][3] = h.size[1] * h.scale[1];
    }
    // While dragging every hotspot shows faintly; otherwise only the editor's selected one.
    static constexpr float kDragHighlight[4] = {1.0f, 1.0f, 0.0f, 0.25f};
    static constexpr float kSelectHighlight[4] = {1.0f, 1.0f, 0.0f, 0.5f};
    const float(*shownHotspots)[4] = nullptr;
    int32_t shownCount = 0;
    const float* highlight = kSelectHighlight;
    if (dragging)
      shownHotspots = hotspots, shownCount = count, highlight = kDragHighlight;
    else if (selected && editor->hotspot >= 0 && editor->hotspot < count)
      shownHotspots = &hotspots[editor->hotspot], shownCount = 1;
    const SOverlayShadow shadow{frontEnd.m_overlayShadowRect[kind], frontEnd.m_overlayShadowScale[kind]};
    float up[3] = {0.0f, -1.0f, 0.0f};
    // Also fills in the up direction that the label placement below needs, so it has to come
    // first.
    FrontEnd_DrawOverlayElement(up, video, batches[size_t(slot)], e.position, e.size, scale, colour, e.angle,
                                shownHotspots, shownCount, highlight, &batches[kSlotWhite], shadows ? &shadow : nullptr,
                                &batches[kSlotShadow], nullptr, 0, nullptr);
    if (g_Settings.Input.TouchOLShowLabels != 1)
      continue;
    const std::u16string label = FrontEnd_OverlayLabel(frontEnd, i);
    if (label.empty())
      continue;
    float cx = e.position[0] + e.size[0] / 2.0f, cy = e.position[1] + e.size[1] / 2.0f;
    // In portrait the buttons' labels sit above them, along the element's up direction.
    if (portrait && i >= 4)
      cx += 12.0f * up[0] * scale[1], cy += 12.0f * up[1] * scale[1];
    const float textScale =
        (i <= 3 || i == 15 ? 0.75f : 0.6f) * fs * std::max(e.scale[0], e.scale[1]);
    // Doubling offsets the half opacity of unselected elements: at fade 1 the alpha 0.5 gives a
    // solid label, and at fade 0.6 the alpha 0.3 gives 0.6. The cap matters for selected elements,
    // which would go above 1.
    const float labelColour[4] = {1.0f, 1.0f, 1.0f, colour[3] * 2.0f > 1.0f ? 1.0f : colour[3] * 2.0f};
    UI_LayoutCenteredLabel(frontEnd.m_overlayLabelChars, frontEnd.m_overlayLabelBases, frontEnd.m_textSystem,
                           label.c_str(), labelColour, cx, cy, e.angle, textScale, 0.0f);
  }
  // Labels are submitted after the quads so that they end up on top of them.
  DrawBatches(frontEnd, video);
  DrawLabels(frontEnd, video);
}

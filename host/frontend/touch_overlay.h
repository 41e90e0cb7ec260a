// The touch overlay's geometry: the default fitting of a layout to the screen, the hotspot
// rectangles of its elements, the hit test that turns a touch circle into per-element hotspot
// masks, and the tap on the overlay's menu element. Main thread.
#pragma once

#include "host/frontend/frontend.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

struct STouchLayout;
class CTouchInput;

/// One mask word per layout element (19 standard elements, then user elements).
inline constexpr int kOverlayElementCount = 31;
inline constexpr int kOverlayMenuElement = 18;
/// The first user element: the slots from here on are the touch controls scripts add.
inline constexpr int kOverlayFirstUserElement = 19;
/// The reference portrait screen's width over height (480 x 854).
inline constexpr float kOverlayPortraitAspect = 0.5620609f;

/// Regenerates the standard elements of `layout` for a `width` x `height` UI with the current
/// "TOLOffsetH" and "TOLOffsetV", and marks it fitted and valid.
void FrontEnd_FitTouchLayout(STouchLayout& layout, float width, float height, bool portrait);
/// As above for the front end's current UI size, read from `video` (640 x 480 without one).
void FrontEnd_FitTouchLayout(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, STouchLayout& layout,
                             bool portrait);
/// Before the overlay draws: with `checkFit` (no touch on the value slider) a valid layout whose
/// element centre (or a hotspot of the menu element) lies more than 0.1 units off the screen is
/// reset to the defaults with the offsets set to 0 and a notice; then a layout that is not fitted for
/// the current offsets and UI aspect is fitted again. The UI size comes from `video`.
void FrontEnd_KeepTouchLayoutFitted(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, bool checkFit);
/// Whether element `index` takes part in drawing and hit tests: the standard ones always, a user
/// element only once a script of the current VM generation added it (the layout places and sizes
/// all four user slots regardless). Takes no VM lock.
bool FrontEnd_OverlayElementInUse(int32_t index);
/// The layout of the front end's current orientation.
STouchLayout& FrontEnd_CurrentTouchLayout(const CZorvaneFrontEnd& frontEnd);

/// Hotspot `k` of element `index` as a centre, half size and rotation (degrees) in UI units.
struct SOverlayHotspotRect
{
  float cx, cy, hx, hy, angle;
};
SOverlayHotspotRect FrontEnd_OverlayHotspotRect(const STouchLayout& layout, int32_t index, int32_t k, bool portrait);

/// Writes each element's mask of hotspots the circle (x, y, r) reaches into masks[31] (the caller
/// zeroes them); the number of hits. A hidden element counts only while the menu shows. Fits the
/// layout first when it is not valid; without a video record, 0.
int32_t FrontEnd_HitTestTouchOverlay(CZorvaneFrontEnd& frontEnd, uint32_t* masks, float x, float y, float r);
/// Whether a touch of `touch` reaches script touch element `index` (overlay slot 19 + index) now:
/// only where the overlay shows, that is with "TouchUI" 1 and the menu closed, and only an element
/// in use and not hidden. Main thread.
bool FrontEnd_ScriptTouchElementTouched(CZorvaneFrontEnd& frontEnd, const CTouchInput& touch, size_t index);
/// True when the current orientation's layout holds usable elements, fitting it first when it
/// does not and a video record is known.
bool FrontEnd_PrepareTouchLayout(CZorvaneFrontEnd& frontEnd);
/// True when the circle reaches a hotspot of the menu element.
bool FrontEnd_HitsTouchMenuElement(const CZorvaneFrontEnd& frontEnd, float x, float y, float r);
/// Once per step with the host's touch points: 1 once when a touch that began on the menu
/// element ends inside it, else 0. Only with "TouchUI" 1 and a valid (or fitted) layout.
int32_t FrontEnd_PollTouchMenuButton(CZorvaneFrontEnd& frontEnd, const CTouchInput& touch);

struct SUIBatch;
/// Shadow parameters of one element kind: texture rectangle and scale pair.
struct SOverlayShadow
{
  const float* texRect;
  const float* scale;
};
/// Appends one overlay element: its quad into `main` (and each of `extra`, in `extraColour`), its
/// hotspots into `hotspotBatch` in `hotspotColour`, and with `shadow` its soft shadow into
/// `shadowBatch`. Positions are UI units turned into pixels by the video record's UI scale;
/// `rotation` in degrees. `up` (when given) receives the element's up vector.
void FrontEnd_DrawOverlayElement(float* up, const SZorvanePluginRecord* video, SUIBatch& main, const float* position,
                                 const float* size, const float* scale, const float* colour, float rotation,
                                 const float (*hotspots)[4], int32_t hotspotCount, const float* hotspotColour,
                                 SUIBatch* hotspotBatch, const SOverlayShadow* shadow, SUIBatch* shadowBatch,
                                 SUIBatch* const* extra, int32_t extraCount, const float* extraColour);
/// Builds the shadow texture of the d-pad, face-button and number-button images (RGBA8, each
/// width x height) with "TouchOLShadowBorder" and "TouchOLShadowPasses" and stores the three kinds'
/// texture rectangles; null without a video device or when the texture is refused.
SGfxTextureHandle* FrontEnd_BuildOverlayShadow(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video,
                                               const uint8_t* const* images, const uint32_t* widths,
                                               const uint32_t* heights);
/// Destroys the eleven overlay textures (when built) and forgets the built shadow's settings.
void FrontEnd_ReleaseOverlayTextures(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video);

/// The layout editor's selection for the overlay drawing: element and hotspot, -1 for none.
struct SOverlayEditorState
{
  int32_t element = -1;
  int32_t hotspot = -1;
};
/// Builds the eleven overlay textures when they are not built (again after a change of the shadow
/// settings): the six images ("touchui_*.png" beside the program, else the built-in ones), the
/// four d-pad direction masks split from its mask's colours, a plain white texture and, with
/// "TouchOLShadows" 1, the shadow. True when they are built; a failure is tried again next call.
bool FrontEnd_BuildOverlayTextures(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video);
/// Draws the overlay of the current orientation: keeps its layout fitted, fades it after
/// "IdleTouchHideTime" seconds without a touch, draws every element with its highlight, shadow and
/// label, one triangle draw per texture slot. `editor` is null during play.
void FrontEnd_DrawTouchOverlay(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video,
                               const SOverlayEditorState* editor);
/// A control's name as shown: "!STR_..." is looked up in the strings (empty when missing), any other
/// name has its markup neutralised.
std::u16string FrontEnd_ResolveControlName(const CZorvaneFrontEnd& frontEnd, std::u16string_view name);
/// Element `index`'s label: its fixed text or a user element's name, with "!STR_..." looked up in
/// the strings and any other name's markup neutralised. Empty when it has none.
std::u16string FrontEnd_OverlayLabel(const CZorvaneFrontEnd& frontEnd, int32_t index);
/// True while the host has a touch down (or a pointer held as one).
bool FrontEnd_TouchActive();
/// Lays `text` out centred on (cx, cy) at `scale`, turned by `rotation` degrees about that point,
/// and appends its characters to `chars` and one basis (cos, sin, -sin, cos) per character to
/// `bases`. Nothing for an empty text or a text system without glyph pages.
void UI_LayoutCenteredLabel(std::vector<SDrawChar>& chars, std::vector<std::array<float, 4>>& bases,
                            CZorvaneTextSystem* textSystem, const char16_t* text, const float* colour, float cx,
                            float cy, float rotation, float scale, float wrapWidth);

// The UI-unit arithmetic of video slots 14 to 16, shared by every renderer: UI units are
// back-buffer pixels divided by the UI scale.
#pragma once

#include <cstdint>

/// Slot 14: (scale, scale); null outputs are skipped.
void GfxUI_GetScale(float scale, float* x, float* y);

/// Slot 15: the offset in UI units that centres a w x h UI-unit box in the back buffer; a scale
/// of 0 gives 0 in place of the division.
void GfxUI_GetCenteringOffset(float scale, uint32_t width, uint32_t height, float w, float h, float* x, float* y);

/// Slot 16: the back buffer in UI units; a scale of 0 divides by 1 instead.
void GfxUI_GetSize(float scale, uint32_t width, uint32_t height, float* w, float* h);

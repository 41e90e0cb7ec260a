/*
 * Converts between back-buffer pixels and UI units for one uniform scale, writing only the outputs
 * whose pointers are set.
 */
#include "video_gl/gl_ui_metrics.h"

void GfxUI_GetScale(float scale, float* x, float* y)
{
  if (x)
    *x = scale;
  if (y)
    *y = scale;
}

void GfxUI_GetCenteringOffset(float scale, uint32_t width, uint32_t height, float w, float h, float* x, float* y)
{
  // The leftover pixels are halved, then divided by the scale: width 1000, w 300, scale 2 gives
  // 100.
  const float k = scale != 0.0f ? 1.0f / scale : 0.0f;
  if (x)
    *x = (static_cast<float>(width) - scale * w) * 0.5f * k;
  if (y)
    *y = (static_cast<float>(height) - scale * h) * 0.5f * k;
}

void GfxUI_GetSize(float scale, uint32_t width, uint32_t height, float* w, float* h)
{
  const float k = scale != 0.0f ? 1.0f / scale : 1.0f;
  if (w)
    *w = static_cast<float>(width) * k;
  if (h)
    *h = static_cast<float>(height) * k;
}

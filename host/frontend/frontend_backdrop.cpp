// What the menu shows behind the game picture: the background image, darkened while the menu is
// open and brightening again as it closes.
#include "host/frontend/frontend.h"

#include <algorithm>

void FrontEnd_DimGameImage(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video)
{
  SGfxTextureHandle* image = frontEnd.m_contentBgTexture ? frontEnd.m_contentBgTexture : frontEnd.m_commonBgTexture;
  if (!video || !image || !video->VideoPlugin_DrawQuad)
    return;
  float b = 1.0f;
  if (frontEnd.m_flags & kUIFlag_MenuClosing)
    b = 0.5f + 0.5f * float(std::min(frontEnd.m_closeTime / kMenuFadeMs, 1.0));
  else if (frontEnd.m_flags & kUIFlag_MenuShown)
    b = 1.0f - 0.5f * float(std::min(frontEnd.m_menuTime / kMenuFadeMs, 1.0));
  float w = 640.0f, h = 480.0f;
  if (video->VideoPlugin_GetUISize)
    video->VideoPlugin_GetUISize(&w, &h);
  const float colour[4] = {b, b, b, 1.0f};
  video->VideoPlugin_DrawQuad(image, colour, colour, 0.0f, 0.0f, w, h);
}

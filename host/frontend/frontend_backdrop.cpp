// What the menu shows behind its rows: the last game picture, fading to a grey copy as the menu
// opens, then burning with red embers that drift upward from its bright parts; back to colour as
// the menu closes. Behind the picture, the background image darkens while the menu is open.
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_private.h"
#include "host/frontend/ui_draw.h"

#include "host/config/config_settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace
{
constexpr size_t kEdgeRows = 8;          // rows fading to black at the top and the bottom
constexpr float kSoftwareBrightness = 0.33f; // the software renderer shows the grey dimmer
constexpr uint32_t kEmberThreshold = 230; // bits 16-23 of a sample at or above: a pixel drifts
constexpr uint32_t kReseedThreshold = 32; // low byte at or below: a pixel takes its grey back

// sRGB byte to linear light.
const std::array<double, 256>& LinearTable()
{
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (size_t i = 0; i < t.size(); ++i)
    {
      const double c = double(i) / 255.0;
      t[i] = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  return table;
}

// CIE lightness L* (0 to 100) of a pixel.
double Lightness(const uint8_t* px, const std::array<double, 256>& linear)
{
  const double y = 0.2126 * linear[px[0]] + 0.7152 * linear[px[1]] + 0.0722 * linear[px[2]];
  return y > 0.008856452 ? 116.0 * std::cbrt(y) - 16.0 : 903.2963 * y;
}

double RowFactor(size_t y, size_t height)
{
  if (y < kEdgeRows)
    return double(y) / double(kEdgeRows);
  if (height - 1 - y < kEdgeRows)
    return double(height - 1 - y) / double(kEdgeRows);
  return 1.0;
}

float CaptureBrightness()
{
  const SZorvanePluginRecord* video = FrontEnd_OpenVideo();
  const bool software = video && video->VideoPlugin_GetRendererKind &&
                        video->VideoPlugin_GetRendererKind() == kRendererKindSoftware;
  return software ? kSoftwareBrightness : 1.0f;
}

void MakeGrey(CZorvaneFrontEnd& frontEnd)
{
  const std::array<double, 256>& linear = LinearTable();
  const size_t width = frontEnd.m_backdropWidth, height = frontEnd.m_backdropHeight;
  const double k = CaptureBrightness();
  const uint8_t* src = frontEnd.m_backdropColour.data();
  uint8_t* dst = frontEnd.m_backdropGrey.data();
  for (size_t y = 0; y < height; ++y)
  {
    const double rowFactor = RowFactor(y, height) * k;
    for (size_t x = 0; x < width; ++x, src += 4, dst += 4)
    {
      const double grey = std::min(Lightness(src, linear) / 100.0 * rowFactor * 255.0 + 0.5, 255.0);
      dst[0] = dst[1] = dst[2] = uint8_t(grey);
    }
  }
}

// Red, green and blue of `out` = (a x wa + b x wb) >> 8; alpha stays.
void Blend(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t wa, uint32_t wb, size_t bytes)
{
  for (size_t i = 0; i < bytes; i += 4)
    for (size_t c = 0; c < 3; ++c)
      out[i + c] = uint8_t((wa * a[i + c] + wb * b[i + c]) >> 8);
}

uint32_t FadeStep(double ms)
{
  return uint32_t(std::clamp(ms / kMenuFadeMs * 255.0, 0.0, 255.0));
}

// Embers drift up a row, a little sideways, cooling by one; dark pixels pull darkness up behind
// them. Then a few pixels take their settled grey back and the picture is tinted red.
void AnimateEmbers(CZorvaneFrontEnd& frontEnd)
{
  const int64_t width = frontEnd.m_backdropWidth, height = frontEnd.m_backdropHeight;
  uint8_t* px = frontEnd.m_backdropGrey.data();
  const uint8_t* settled = frontEnd.m_backdropWork.data();
  auto at = [&](int64_t x, int64_t y) {
    return px + 4 * (std::clamp<int64_t>(y, 0, height - 1) * width + std::clamp<int64_t>(x, 0, width - 1));
  };
  for (int64_t i = 0; i < width; ++i)
    for (int64_t j = 1; j < height; ++j)
    {
      if (((UI_Random() >> 16) & 0xFF) < kEmberThreshold)
        continue;
      const uint8_t d = at(i, j)[0];
      if (d != 0)
      {
        const int64_t m = UI_Random() % 5;
        at(i + 2 - m, j - 1)[0] = m >= 2 ? uint8_t(d - 1) : d;
      }
      else
      {
        uint8_t* above = at(i, j - 1);
        above[0] = above[1] = above[2] = 0;
      }
    }
  const size_t bytes = size_t(width) * size_t(height) * 4;
  for (size_t i = 0; i < bytes; i += 4)
  {
    if ((UI_Random() & 0xFF) <= kReseedThreshold)
      px[i] = std::max(px[i], settled[i]);
    px[i + 1] = px[i + 2] = 0;
  }
}

void Upload(const CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, const uint8_t* picture)
{
  if (!video || !video->VideoPlugin_UploadFrame)
    return;
  // The same filter rule as game frames, so the backdrop looks like the picture it replaces.
  const uint32_t flags = g_Settings.Video.ScreenFilter == 1 ? kUploadFrameNearest : 0;
  video->VideoPlugin_UploadFrame(picture, frontEnd.m_backdropWidth, frontEnd.m_backdropHeight,
                                 frontEnd.m_backdropAspect, flags);
}

bool ContentLoaded()
{
  const SFrontEndHostHooks& hooks = FrontEnd_GetHostHooks();
  return hooks.contentLoaded && hooks.contentLoaded();
}
} // namespace

void FrontEnd_CaptureMenuBackdrop(CZorvaneFrontEnd& frontEnd, const SFrontEndFrameImage* frame)
{
  if (!(frontEnd.m_flags & kUIFlag_MenuShown))
  {
    frontEnd.m_flags &= ~kUIFlag_BackdropCaptured;
    return;
  }
  if ((frontEnd.m_flags & kUIFlag_BackdropCaptured) || !frame || !frame->picture || frame->width == 0 ||
      frame->height == 0)
    return;
  const size_t bytes = size_t(frame->width) * frame->height * 4;
  if (frame->width != frontEnd.m_backdropWidth || frame->height != frontEnd.m_backdropHeight)
    frontEnd.m_backdropColour.clear();
  frontEnd.m_backdropWidth = frame->width;
  frontEnd.m_backdropHeight = frame->height;
  frontEnd.m_backdropAspect = frame->aspectValue;
  if (frontEnd.m_backdropColour.empty())
  {
    frontEnd.m_backdropColour.assign(bytes, 0);
    frontEnd.m_backdropGrey.assign(bytes, 0);
    frontEnd.m_backdropWork.assign(bytes, 0);
  }
  std::memcpy(frontEnd.m_backdropColour.data(), frame->picture, bytes);
  MakeGrey(frontEnd);
  frontEnd.m_flags = (frontEnd.m_flags & ~(kUIFlag_BackdropCaptured | kUIFlag_BackdropSettled)) |
                     kUIFlag_BackdropCaptured;
}

bool FrontEnd_HasMenuBackdrop(const CZorvaneFrontEnd& frontEnd)
{
  return (frontEnd.m_flags & kUIFlag_MenuShown) && (frontEnd.m_flags & kUIFlag_BackdropCaptured) &&
         !frontEnd.m_backdropColour.empty();
}

void FrontEnd_DrawMenuBackdrop(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, double)
{
  if (frontEnd.m_backdropColour.empty())
    return;
  const size_t bytes = frontEnd.m_backdropColour.size();
  uint8_t* work = frontEnd.m_backdropWork.data();
  const uint8_t* grey = frontEnd.m_backdropGrey.data();
  const uint8_t* colour = frontEnd.m_backdropColour.data();
  if (!ContentLoaded())
  {
    std::fill(frontEnd.m_backdropColour.begin(), frontEnd.m_backdropColour.end(), uint8_t(0));
    Upload(frontEnd, video, colour);
    frontEnd.m_flags &= ~kUIFlag_BackdropCaptured;
    return;
  }
  if (frontEnd.m_menuBgDisabled)
  {
    Upload(frontEnd, video, colour);
    return;
  }
  if (frontEnd.m_flags & kUIFlag_MenuClosing)
  {
    const uint32_t t = FadeStep(frontEnd.m_closeTime);
    Blend(work, grey, colour, 255 - t, t, bytes);
    Upload(frontEnd, video, work);
    return;
  }
  if (frontEnd.m_menuTime < kMenuFadeMs)
  {
    const uint32_t t = FadeStep(frontEnd.m_menuTime);
    Blend(work, grey, colour, t, 255 - t, bytes);
    Upload(frontEnd, video, work);
    return;
  }
  if (!(frontEnd.m_flags & kUIFlag_BackdropSettled))
  {
    std::memcpy(work, grey, bytes);
    frontEnd.m_flags |= kUIFlag_BackdropSettled;
  }
  AnimateEmbers(frontEnd);
  Upload(frontEnd, video, frontEnd.m_backdropGrey.data());
}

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

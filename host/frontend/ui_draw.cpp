// UI drawing primitives.
#include "host/frontend/ui_draw.h"

#include "base/format.h"
#include "host/text/text_layout.h"
#include "host/text/text_system.h"

#include <atomic>
#include <cmath>

namespace
{
// Draws rectangles and text through the plugin record's function pointers, and supplies a shared
// random generator and a clock string. The drawing functions check the record and the pointer they
// need, so an absent one skips just that drawing. Text is laid out by the text system and the
// resulting characters go straight to the sprite list call. The generator state is one atomic that
// all threads share.
std::atomic<uint32_t> s_randomState{0};
} // namespace

void UI_DrawFramedRect(const SZorvanePluginRecord* video, const float* fill, const float* outline, const float* fill2,
                       float x, float y, float w, float h, float lineWidth)
{
  if (!video)
    return;
  if (video->VideoPlugin_DrawQuad)
    video->VideoPlugin_DrawQuad(nullptr, fill, fill2, x, y, w, h);
  // The first corner is repeated at the end to close the outline.
  const float points[5][3] = {{x, y, 0}, {x + w, y, 0}, {x + w, y + h, 0}, {x, y + h, 0}, {x, y, 0}};
  if (video->VideoPlugin_DrawPolyline)
    video->VideoPlugin_DrawPolyline(points, 5, outline, nullptr, lineWidth, lineWidth, 1.0f, 0.0f);
}

void UI_ResetTextOutline(const SZorvanePluginRecord* video)
{
  static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  if (video && video->VideoPlugin_SetTextStyle)
    video->VideoPlugin_SetTextStyle(nullptr, kBlack, 0.4f, 0.75f, 0.8f, 0.9f);
}

bool UI_CanDrawText(const CZorvaneTextSystem* textSystem)
{
  return textSystem && textSystem->m_fontData && textSystem->m_glyphTextures && !textSystem->m_glyphTextures->empty();
}

bool UI_MeasureText(CZorvaneTextSystem* textSystem, const char16_t* text, float scale, float wrapWidth, float* minX,
                    float* minY, float* maxX, float* maxY)
{
  *minX = *minY = *maxX = *maxY = 0.0f;
  // The box is already zero here, so a caller that gets false still reads an empty box, not stale
  // values.
  if (!textSystem || !text || !*text)
    return false;
  return TextSys_MeasureText(*textSystem, minX, minY, maxX, maxY, text, true, scale, 1.0f, 0.0f, wrapWidth) != 0;
}

uint32_t UI_DrawText(const SZorvanePluginRecord* video, CZorvaneTextSystem* textSystem, const char16_t* text,
                     const float* colour, int32_t align, float x, float y, float scale, float wrapWidth)
{
  if (!video || !video->VideoPlugin_DrawSpriteList || !UI_CanDrawText(textSystem))
    return 0;
  uint32_t count = 0;
  SDrawChar* chars = TextSys_LayoutText(*textSystem, &count, text, colour, 0, align, x, y, scale,
                                        1.0f, 0.0f, wrapWidth);
  if (chars && count > 0)
    video->VideoPlugin_DrawSpriteList(chars, count);
  return count;
}

uint32_t UI_Random()
{
  // Lehmer-style linear congruence modulo 2^31; the update is one atomic step so draws from the
  // About show and the backdrop never lose a value.
  uint32_t old = s_randomState.load(std::memory_order_relaxed);
  uint32_t next = 0;
  // A failed exchange reloads old with the current state, so next is computed afresh before the
  // retry. Relaxed order is enough, as no other data is published through the state. From state 0
  // the first draw is 12345.
  do
    next = (old * 1103515245u + 12345u) & 0x7FFFFFFFu;
  while (!s_randomState.compare_exchange_weak(old, next, std::memory_order_relaxed));
  return next;
}

float UI_RandomUnit()
{
  // Both ends can occur: 0 gives 0 and 0xFFFF gives exactly 1, so an index scaled from this must
  // allow for 1.
  return float(UI_Random() & 0xFFFF) / 65535.0f;
}

void UI_SetRandomState(uint32_t state)
{
  s_randomState.store(state & 0x7FFFFFFFu);
}

std::u16string UI_FormatTimeHMS(double ms)
{
  // Only minutes and seconds are reduced modulo 60: 90061000 ms is 25 hours, 1 minute and 1
  // second, shown as 25:01:01.
  const int hours = int(std::floor(ms / 3600000.0));
  const int minutes = int(std::floor(std::fmod(ms / 60000.0, 60.0)));
  const int seconds = int(std::floor(std::fmod(ms / 1000.0, 60.0)));
  char16_t buffer[64];
  Fmt_FormatW(buffer, 64, u"%02i:%02i:%02i", hours, minutes, seconds);
  return buffer;
}

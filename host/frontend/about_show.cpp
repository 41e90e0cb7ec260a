// The About show: a tune through the host's MIDI synthesiser with either a page of text rising
// over blue (type 1) or colour flashes to the music's level (type 2).
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_audio.h"
#include "host/frontend/frontend_controls.h"
#include "host/frontend/frontend_private.h"
#include "host/frontend/ui_draw.h"
#include "host/plugins/host_assets.h"
#include "host/text/text_layout.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const void* About_ShowTune1Asset(uint32_t* inflatedSize, uint32_t* storedSize);
const void* About_ShowTune2Asset(uint32_t* inflatedSize, uint32_t* storedSize);
const void* About_ShowPageAsset(uint32_t* inflatedSize, uint32_t* storedSize);

namespace
{
constexpr double kFadeInMs = 1500.0;
// The option of the page's tune: the channel mute mask that leaves its lead and bass.
constexpr uint64_t kPageTuneMuteMask = 1336;

bool IsPageSpace(char16_t c)
{
  return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

// Leaves m_aboutMusic at 0 when there is no audio, no playMidi call, no unpacked tune or no
// handle. The page then scrolls in silence, while the flashes end at their first drawn frame.
void StartMusic(CZorvaneFrontEnd& frontEnd, int32_t type)
{
  const SFrontEndAudio* audio = FrontEnd_GetAudio();
  std::vector<uint8_t> tune;
  const uint32_t size = Host_UnpackScrambledAsset(tune, type == 1 ? About_ShowTune1Asset : About_ShowTune2Asset);
  if (!audio || !audio->playMidi || size == 0)
    return;
  frontEnd.m_aboutMusic = audio->playMidi(tune.data(), size);
  if (frontEnd.m_aboutMusic == 0)
    return;
  if (type == 1 && audio->setOption)
    audio->setOption(frontEnd.m_aboutMusic, 0, kPageTuneMuteMask);
  if (type == 2 && audio->enableLevel)
    audio->enableLevel(frontEnd.m_aboutMusic);
}

// Fills m_aboutLines once per show, so drawing only has to place lines that are already measured.
void LoadPage(CZorvaneFrontEnd& frontEnd)
{
  std::vector<uint8_t> bytes;
  const uint32_t size = Host_UnpackScrambledAsset(bytes, About_ShowPageAsset);
  if (size < 2)
    return;
  // The unpacked buffer ends in two zero bytes, so the units are terminated; the first is the
  // byte-order mark.
  std::vector<char16_t> units((size + 2) / 2, 0);
  // A size of 10 gives 6 units and copies 12 bytes, the two closing zeros included. A size of 11
  // also gives 6 units, the last one pairing the final byte with a zero.
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  for (const SAboutPageLine& line : About_SplitPage(units.data() + 1, units.size() - 1))
  {
    SAboutShowLine entry;
    entry.text.assign(units.data() + 1 + line.start, line.length);
    entry.lineNumber = line.lineNumber;
    // A line that cannot be measured is left out, but the others keep their numbers, so its row
    // stays blank.
    if (UI_MeasureText(frontEnd.m_textSystem, entry.text.c_str(), frontEnd.m_aboutTextScale, 0.0f, &entry.minX,
                       &entry.minY, &entry.maxX, &entry.maxY))
      frontEnd.m_aboutLines.push_back(std::move(entry));
  }
}

void DrawPage(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, float w, float h, double elapsed,
              float fade)
{
  // The flashes end here too, because lines are loaded for type 1 alone and cleared on every stop.
  if (frontEnd.m_aboutLines.empty() || !frontEnd.m_textSystem)
    return;
  static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  if (video->VideoPlugin_SetTextStyle)
    video->VideoPlugin_SetTextStyle(nullptr, kBlack, 0.4f, 0.75f, 2.0f, 1.2f);
  const float scale = frontEnd.m_aboutTextScale;
  const float lineHeight = scale * TextSys_GetLineHeight(*frontEnd.m_textSystem);
  const bool page = frontEnd.m_aboutShowType == 1;
  const double speed = page ? 0.025 : 0.02;
  const double offset = page ? 48.0 : 16.0;
  // The position follows from the elapsed time, not from a frame count. With a height of 480 the
  // page starts at 528 and, at 0.025 units per ms, its top reaches 0 after 21,120 ms. The lower
  // bound keeps the value finite in size for a page left running.
  const float top = float(std::max(double(h) + offset - elapsed * speed, -100000.0));
  const float colour[4] = {1.0f, 1.0f, 1.0f, fade};
  for (const SAboutShowLine& line : frontEnd.m_aboutLines)
  {
    const float y = top + float(line.lineNumber) * lineHeight;
    // Skips lines outside the view, with a margin of 60 units at scale 1.5.
    if (y - 40.0f * scale > h || y + lineHeight + 40.0f * scale < 0.0f)
      continue;
    // Centres the measured box, not the pen position: with w 640, minX 2 and maxX 102, x is 268
    // and the box spans 270 to 370.
    const float x = w / 2.0f - (line.maxX - line.minX) / 2.0f - line.minX;
    UI_DrawText(video, frontEnd.m_textSystem, line.text.c_str(), colour, 0, x, y - line.minY, scale, 0.0f);
  }
  UI_ResetTextOutline(video);
}
} // namespace

std::vector<SAboutPageLine> About_SplitPage(const char16_t* units, size_t count)
{
  std::vector<SAboutPageLine> lines;
  uint32_t lineFeeds = 0;
  size_t i = 0;
  while (i < count && units[i] != 0)
  {
    if (IsPageSpace(units[i]))
    {
      lineFeeds += units[i] == u'\n';
      ++i;
      continue;
    }
    SAboutPageLine line;
    line.start = i;
    line.lineNumber = lineFeeds;
    // The first unit is neither blank nor zero, so this loop takes at least one unit and the outer
    // loop always advances.
    while (i < count && units[i] != 0 && units[i] != u'\n' && units[i] != u'\r')
      ++i;
    line.length = i - line.start;
    lines.push_back(line);
  }
  return lines;
}

void About_PlaySecretSound(CZorvaneFrontEnd& frontEnd, int32_t type)
{
  // Must come first: the new show overwrites the music handle, and the old tune could no longer be
  // stopped.
  About_StopSecretSound(frontEnd);
  frontEnd.m_aboutShowType = type;
  frontEnd.m_aboutShowStart = FrontEnd_Now();
  // Set before LoadPage, which measures at this scale; DrawPage reads the same field, so boxes and
  // drawn text agree.
  frontEnd.m_aboutTextScale = 1.5f;
  if (type != 1 && type != 2)
    return;
  StartMusic(frontEnd, type);
  if (type == 1)
    LoadPage(frontEnd);
}

void About_StopSecretSound(CZorvaneFrontEnd& frontEnd)
{
  // Makes a second call harmless, and lets About_PlaySecretSound call this with no show running.
  if (frontEnd.m_aboutShowType == 0)
    return;
  const SFrontEndAudio* audio = FrontEnd_GetAudio();
  if (frontEnd.m_aboutMusic != 0 && audio && audio->stop)
    audio->stop(frontEnd.m_aboutMusic);
  frontEnd.m_aboutMusic = 0;
  frontEnd.m_aboutShowType = 0;
  frontEnd.m_aboutLines.clear();
}

void About_DrawShow(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video)
{
  const int32_t type = frontEnd.m_aboutShowType;
  // In portrait the show is neither drawn nor checked for its end, yet its clock runs on.
  if (type == 0 || frontEnd.m_portrait || !video)
    return;
  const double elapsed = FrontEnd_Now() - frontEnd.m_aboutShowStart;
  // The fade is linear: 750 ms gives 0.5. Types other than 1 and 2 are opaque from the start.
  const float fade = (type == 1 || type == 2) ? float(std::min(1.0, elapsed / kFadeInMs)) : 1.0f;
  float w = 0.0f, h = 0.0f;
  if (video->VideoPlugin_GetUISize)
    video->VideoPlugin_GetUISize(&w, &h);
  float c1[4] = {0.0f, 0.0f, 0.0f, fade};
  float c2[4] = {0.0f, 0.0f, 0.0f, fade};
  const SFrontEndAudio* audio = FrontEnd_GetAudio();
  if (type == 1)
  {
    c1[2] = 1.0f;
    c2[2] = 0.6f;
  }
  else if (type == 2 && elapsed >= kFadeInMs)
  {
    const float v = frontEnd.m_aboutMusic != 0 && audio && audio->level ? audio->level(frontEnd.m_aboutMusic) : 0.0f;
    // A level of 0.01 gives 0.32, and anything from 0.03125 up gives 1. A level that is not finite
    // counts as silence.
    const float l = std::isfinite(v) ? std::min(1.0f, 32.0f * std::fabs(v)) : 0.0f;
    // The two colours move in opposition: silence leaves a dim red of 0.25 in the first and black
    // in the second, and full level turns the first black and the second a new random colour each
    // frame.
    c1[0] = 0.25f * (1.0f - l);
    for (int i = 0; i < 3; ++i)
      c2[i] = float(UI_Random() & 0xFF) / 255.0f * l;
  }
  if (video->VideoPlugin_DrawQuad)
    video->VideoPlugin_DrawQuad(nullptr, c1, c2, 0.0f, 0.0f, w, h);
  DrawPage(frontEnd, video, w, h, elapsed, fade);
  // A tune that ended, or a source the mixer no longer has, ends the flashes.
  if (type == 2 && (frontEnd.m_aboutMusic == 0 || !audio || !audio->finished || audio->finished(frontEnd.m_aboutMusic)))
    About_StopSecretSound(frontEnd);
}

// Pure display arithmetic: mode choice, picture size, present rectangle, UI scale, vsync rule.
//
// Deliberate deviations:
// - The present rectangle is empty for a zero source or target size (before the first frame, or
//   for a minimised window) instead of dividing by zero.
// - Without a machine object and without a height from the video plug-in the picture is 240
//   lines high, rather than reading the height from an object that does not exist.
#include "host/shell/display_modes.h"

#include "plugin_api/machine_api.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace
{
// "ScreenAspect" rows 1..13 as single-precision values; row 0 means "the machine's own".
constexpr float kAspectRatios[14] = {0.0f, 1.0f,  1.1111112f, 1.3333334f, 1.3833333f, 1.4833333f, 1.5555556f,
                                     1.6f, 1.66f, 1.7777778f, 1.85f,      2.0f,       2.3333333f, 2.6666667f};

// Portrait layouts scale the UI down once the screen is narrower than 9:16.
constexpr float kPortraitReferenceAspect = 0.5622189f;
constexpr float kTouchUIScale = 2.1875f;

auto ModeKey(const SDisplayMode& m)
{
  return std::tie(m.width, m.height, m.frequency, m.bitsPerPixel);
}

int64_t SquaredDistance(const SDisplayMode& m, uint32_t width, uint32_t height)
{
  int64_t dx = int64_t(m.width) - width, dy = int64_t(m.height) - height;
  return dx * dx + dy * dy;
}

// At an equal distance a later mode wins with more bits per pixel, or with as many bits and a
// higher frequency (a lower depth is never traded for a faster refresh).
bool BetterAtEqualDistance(const SDisplayMode& candidate, const SDisplayMode& current)
{
  if (candidate.bitsPerPixel != current.bitsPerPixel)
    return candidate.bitsPerPixel > current.bitsPerPixel;
  return candidate.frequency > current.frequency;
}

float ScaledLength(float factor, uint32_t length)
{
  return std::floor(factor * float(length) + 0.5f);
}

// Output size for "ScreenScaling"; widthBound: the source is wider than the target in proportion.
void OutputSize(float tw, float th, uint32_t w, uint32_t h, int32_t scaling, float* ow, float* oh)
{
  bool widthBound = float(w) / tw >= float(h) / th;
  switch (scaling)
  {
  case 1: *ow = float(w), *oh = float(h); return;
  case 2:
  case 3:
  case 4: *ow = float(scaling) * float(w), *oh = float(scaling) * float(h); return;
  case 5:
    if (widthBound)
      *ow = tw, *oh = std::floor(float(h) / float(w) * tw + 0.5f);
    else
      *oh = th, *ow = std::floor(float(w) / float(h) * th + 0.5f);
    return;
  case 6: *ow = tw, *oh = th; return;
  default: break;
  }
  float n = std::max(1.0f, std::floor(widthBound ? tw / float(w) : th / float(h)));
  *ow = ScaledLength(n, w);
  *oh = ScaledLength(n, h);
}

// "ScreenAnchor": multiples of the slack (0, half, whole) for x and y.
constexpr float kAnchorSlack[9][2] = {
    {0.5f, 0.5f}, {0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f},
    {0.0f, 0.5f}, {1.0f, 0.5f}, {0.5f, 0.0f}, {0.5f, 1.0f},
};

uint32_t MachineFrameHeight(CZorvaneMachineBase* machine)
{
  return machine ? machine->GetFrameHeight() : kDefaultPictureHeight;
}

uint32_t LockedWidth(const SPictureSizeInputs& in, uint32_t width, uint32_t height)
{
  if (in.screenAspect > 0)
    return uint32_t(Display_AspectRatio(in.screenAspect) * float(height) + 0.5f);
  if (in.sideBySide)
    width /= 2;
  return in.getDisplayWidth ? in.getDisplayWidth(in.machine, width, height) : width;
}
} // namespace

bool Display_KeepMode(const SDisplayMode& mode)
{
  return mode.bitsPerPixel >= 24 && mode.width > 99 && mode.height > 99;
}

void Display_SortModes(std::vector<SDisplayMode>& modes)
{
  std::sort(modes.begin(), modes.end(),
            [](const SDisplayMode& a, const SDisplayMode& b) { return ModeKey(a) < ModeKey(b); });
}

void Display_AddMonitorMode(std::vector<SDisplayMode>& modes, const SDisplayMode& mode)
{
  if (!Display_KeepMode(mode))
    return;
  bool seen =
      std::any_of(modes.begin(), modes.end(), [&](const SDisplayMode& m) { return ModeKey(m) == ModeKey(mode); });
  if (!seen)
    modes.push_back(mode);
}

int32_t Display_ChooseMode(std::span<const SDisplayMode> modes, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                           uint32_t frequency)
{
  int32_t chosen = -1;
  int64_t best = 0;
  for (size_t i = 0; i < modes.size(); ++i)
  {
    const SDisplayMode& m = modes[i];
    int64_t distance = SquaredDistance(m, width, height);
    if (distance == 0 && m.bitsPerPixel == bitsPerPixel && m.frequency == frequency)
      return int32_t(i);
    if (chosen < 0 || distance < best || (distance == best && BetterAtEqualDistance(m, modes[size_t(chosen)])))
    {
      chosen = int32_t(i);
      best = distance;
    }
  }
  return chosen;
}

int32_t Display_EffectiveMode(int32_t displayMode, bool borderless, bool forcedSize)
{
  if (borderless)
    return DisplayMode_Window;
  if (forcedSize && displayMode == DisplayMode_Borderless)
    return DisplayMode_Exclusive;
  return displayMode;
}

SDisplayModeInfo Display_MakeModeInfo(const SDisplayModeInfoInputs& in)
{
  SDisplayModeInfo info{};
  info.x = kDisplayPositionAny;
  info.y = kDisplayPositionAny;
  info.width = in.forcedWidth ? in.forcedWidth : in.displayWidth;
  info.height = in.forcedHeight ? in.forcedHeight : in.displayHeight;
  info.display = in.displayIndex;
  info.bitsPerPixel = in.bitsPerPixel;
  info.frequency = in.frequency;
  if (in.vsync)
    info.flags |= kDisplayFlagVSync;
  int32_t mode = Display_EffectiveMode(in.displayMode, in.borderless, in.forcedWidth || in.forcedHeight);
  if (mode == DisplayMode_Borderless)
    info.flags |= kDisplayFlagBorderlessFullscreen;
  else if (mode == DisplayMode_Exclusive)
    info.flags |= kDisplayFlagExclusiveFullscreen;
  else if (in.saveWindowPos)
    info.x = in.windowX, info.y = in.windowY;
  return info;
}

float Display_AspectRatio(int32_t screenAspect)
{
  return screenAspect > 0 && screenAspect < 14 ? kAspectRatios[screenAspect] : 0.0f;
}

void Display_PictureSize(const SPictureSizeInputs& in, uint32_t* width, uint32_t* height)
{
  uint32_t w = 0, h = 0;
  if (in.haveFrameInfo && in.frameInfoWidth > 0 && in.frameInfoHeight > 0)
    w = uint32_t(in.frameInfoWidth), h = uint32_t(in.frameInfoHeight);
  if (h == 0)
    h = MachineFrameHeight(in.machine);
  if (w == 0 && in.haveFrameInfo)
    w = uint32_t(std::max(in.frameInfoWidth, 0));
  if (in.lockAspect)
    w = LockedWidth(in, w, h);
  else
    w = in.machine ? in.machine->GetFrameWidth() : kDefaultPictureWidth;
  if (in.sideBySide)
    w *= 2;
  *width = w;
  *height = h;
}

SPresentRect Display_PresentRect(float targetWidth, float targetHeight, uint32_t width, uint32_t height,
                                 int32_t scaling, int32_t anchor)
{
  SPresentRect rect;
  if (width == 0 || height == 0 || !(targetWidth > 0.0f) || !(targetHeight > 0.0f))
    return rect;
  OutputSize(targetWidth, targetHeight, width, height, scaling, &rect.width, &rect.height);
  const float* slack = kAnchorSlack[anchor >= 0 && anchor < 9 ? anchor : 0];
  rect.x = (targetWidth - rect.width) * slack[0];
  rect.y = (targetHeight - rect.height) * slack[1];
  return rect;
}

float Display_UIScale(const SUIScaleInputs& in)
{
  float factor = in.menuNodeScale;
  if (!in.menuPlacementGiven && in.portrait && in.uiHeight > 0.0f)
    factor = 1.25f * std::min(1.0f, in.uiWidth / in.uiHeight / kPortraitReferenceAspect);
  else if (!in.menuPlacementGiven && in.touchUI)
    factor = kTouchUIScale;
  return in.uiScale * factor;
}

int32_t Display_RoundRefreshRate(double framesPerSecond)
{
  if (!(framesPerSecond > 0.0) || framesPerSecond > 1e6)
    return 60;
  return int32_t(framesPerSecond + 0.5);
}

bool Display_WantVSync(bool vsyncSetting, bool fullSpeed, bool vrActive, uint32_t recordedFrequency,
                       int32_t machineRate)
{
  if (!vsyncSetting || fullSpeed || vrActive)
    return false;
  return recordedFrequency == 0 || int64_t(recordedFrequency) >= int64_t(machineRate) - 1;
}

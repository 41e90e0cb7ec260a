// Where and how large the host's picture is shown: display mode choice for exclusive full screen,
// the picture's display size with the configured aspect, its rectangle inside the back buffer and
// the UI scale. Everything here is a pure function of its inputs, so it is tested without a display;
// display_window.cpp feeds it the live settings, the video plug-in and the platform's displays.
#pragma once

#include "plugin_api/records.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CZorvaneMachineBase;

/// One display as the host keeps it: the platform's monitors, or the displays a display-owning
/// video plug-in reports.
struct SDisplayEntry
{
  std::u16string name; ///< at most 255 units
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t monitor = -1;            ///< the platform's display index; -1 for displays a plug-in supplied
  std::vector<SDisplayMode> modes; ///< ascending by width, height, frequency, bits per pixel
};

/// "DisplayMode" values.
enum EDisplayMode : int32_t
{
  DisplayMode_Borderless = 0, ///< borderless full screen on the desktop resolution
  DisplayMode_Window = 1,
  DisplayMode_Exclusive = 2,
};

/// True for modes worth offering: at least 24 bits per pixel, more than 99 pixels each way.
bool Display_KeepMode(const SDisplayMode& mode);
/// Sorts ascending by width, then height, then frequency, then bits per pixel.
void Display_SortModes(std::vector<SDisplayMode>& modes);
/// Appends `mode` when it passes Display_KeepMode and the list does not hold an equal one.
void Display_AddMonitorMode(std::vector<SDisplayMode>& modes, const SDisplayMode& mode);

/// The mode to switch to for a requested W x H: an exact size with the configured depth and
/// frequency at once, else the nearest by squared distance, ties going to more bits per pixel,
/// then to a higher frequency. -1 for an empty list.
int32_t Display_ChooseMode(std::span<const SDisplayMode> modes, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                           uint32_t frequency);

/// The mode actually used: "-noborder" gives a window, a forced size turns mode 0 into mode 2.
int32_t Display_EffectiveMode(int32_t displayMode, bool borderless, bool forcedSize);

/// Inputs of host service 35's record.
struct SDisplayModeInfoInputs
{
  int32_t displayMode = 0;
  bool borderless = false;
  uint32_t forcedWidth = 0; ///< 0: not forced
  uint32_t forcedHeight = 0;
  uint32_t displayWidth = 0;
  uint32_t displayHeight = 0;
  int32_t displayIndex = -1;
  uint32_t bitsPerPixel = 0;
  uint32_t frequency = 0;
  bool vsync = false;
  bool saveWindowPos = false;
  int32_t windowX = 0;
  int32_t windowY = 0;
};
/// Fills host service 35's record.
SDisplayModeInfo Display_MakeModeInfo(const SDisplayModeInfoInputs& in);

/// The aspect ratio of "ScreenAspect" row 1..13; 0 for row 0 and rows out of range.
float Display_AspectRatio(int32_t screenAspect);

/// Inputs of the picture size.
struct SPictureSizeInputs
{
  bool haveFrameInfo = false; ///< the video plug-in has slot 8
  int32_t frameInfoWidth = 0; ///< what slot 8 reported
  int32_t frameInfoHeight = 0;
  CZorvaneMachineBase* machine = nullptr; ///< null: the runner holds no machine object
  /// Machine interface entry 12; null without a machine interface.
  uint32_t (*getDisplayWidth)(CZorvaneMachineBase* machine, uint32_t width, uint32_t height) = nullptr;
  bool lockAspect = false;
  int32_t screenAspect = 0;
  bool sideBySide = false;
};
/// Height used when neither the video plug-in nor a machine object gives one.
inline constexpr uint32_t kDefaultPictureHeight = 240;
/// Width used without aspect lock when there is no machine object.
inline constexpr uint32_t kDefaultPictureWidth = 320;
/// The emulated picture's display size.
void Display_PictureSize(const SPictureSizeInputs& in, uint32_t* width, uint32_t* height);

/// x, y, width, height in the back buffer's pixels.
struct SPresentRect
{
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};
/// The rectangle of a w x h picture in a target of tw x th for "ScreenScaling" (0..6) and
/// "ScreenAnchor" (0..8); values out of range count as 0. Empty when any size is 0 (no frame
/// yet, or a minimised window), so nothing divides by zero.
SPresentRect Display_PresentRect(float targetWidth, float targetHeight, uint32_t width, uint32_t height,
                                 int32_t scaling, int32_t anchor);

/// Inputs of the UI scale.
struct SUIScaleInputs
{
  float uiScale = 1.0f;        ///< "UIScale"
  float menuNodeScale = 1.25f; ///< "-menunodescale", 1.25 when not given
  bool menuPlacementGiven = false;
  bool portrait = false; ///< the front end's UI area is taller than wide
  float uiWidth = 0.0f;  ///< the front end's UI area
  float uiHeight = 0.0f;
  bool touchUI = false;
};
float Display_UIScale(const SUIScaleInputs& in);

/// A refresh rate rounded to whole Hz (+0.5, truncated); 60 when unknown (rate <= 0).
int32_t Display_RoundRefreshRate(double framesPerSecond);
/// Vertical sync for a new viewport: "VSync" on, no "-fullspeed", no VR, and either no display
/// frequency recorded (0) or one of at least the machine's rate minus 1.
bool Display_WantVSync(bool vsyncSetting, bool fullSpeed, bool vrActive, uint32_t recordedFrequency,
                       int32_t machineRate);

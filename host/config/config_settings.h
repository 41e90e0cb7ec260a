// The live settings records: one field per configuration key, in the order the keys are
// stored. The key table (config_keys.h) locates each field by its offset, so these records stay
// standard-layout and hold only plain values and fixed text buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

inline constexpr int kConfigDeviceCount = 16;

struct SSystemSettings
{
  int32_t FFSpeed;
  int32_t LoopbackMute;
  float SysAudSampleScale;
  int32_t ResetMode;
  int32_t StateSlot;
  int32_t StateUndoCount;
  int32_t PerGameSlots;
  int32_t SaveAutoIncr;
  int32_t RewindCount;
  int32_t RewindSkip;
  int32_t ShowTitleInfo;
  int32_t RunAhead;
  int32_t RunForward;
  int32_t LowEnergyMode;
  int32_t FullImageCache;
};

struct SVideoSettings
{
  char16_t Display[256];
  int32_t DisplayWidth;
  int32_t DisplayHeight;
  int32_t DisplayBitDepth;
  int32_t DisplayFrequency;
  int32_t DisplayMode;
  int32_t VSync;
  float ContentScale;
  int32_t ScreenScaling;
  int32_t ScreenAnchor;
  int32_t ScreenAnchorPort;
  int32_t ScreenAnchorLand;
  int32_t ScreenFilter;
  int32_t ScreenAspect;
  int32_t LockAspect;
  float UIScale;
  float ScreenXOffset;
  float ScreenYOffset;
  float ScreenXZoom;
  float ScreenYZoom;
  int32_t ScreenIgnoreSafeArea;
  int32_t ScreenEffectForceHDR;
  int32_t HDROutput;
  float HDRGamma;
  float HDRScale;
  int32_t EnableVR;
  int32_t VRSubCount;
  int32_t YawOffset;
  float EyeOffsetX;
  float EyeOffsetY;
  float EyeSpaceImageSize;
  int32_t AnaFilter;
  int32_t SwapEyes;
  int32_t SwapEyeColors;
  float LeftRed;
  float LeftGreen;
  float LeftBlue;
  float RightRed;
  float RightGreen;
  float RightBlue;
  int32_t ForceHorizontalOverscan;
  int32_t DisableScreensaver;
  int32_t ShowStatusBar;
  int32_t ShittyFreqWarn;
  int32_t ForceGPUSync;
  int32_t MSAAPref;
  int32_t DispVer; ///< 0 only while the sections are being read, else 1.
};

struct SAudioSettings
{
  int32_t VolumeAtten;
  int32_t BufferSize;
  int32_t BufferCatchUp;
  int32_t LowPassCutoff;
  int32_t AudioCat;
  int32_t AudioInterpolation;
  int32_t AudioSpatial;
};

/// One emulated device's settings (objects "Device0".."Device15"). 24 bytes: the per-device
/// preferences address device k at 24 * k bytes after device 0.
struct SDeviceInputSettings
{
  int32_t DeviceType;
  int32_t Reserved; ///< Never stored; -1 at start.
  int32_t InvertAnally;
  float RotaryScale;
  float HeadTrackerScale;
  int32_t HeadTrackerSpring;
};
static_assert(sizeof(SDeviceInputSettings) == 24);

struct SInputSettings
{
  int32_t DeviceCount;
  float AnalDeadMice;
  float AnalToDigi;
  float AnalExpo;
  int32_t ConflictingPad;
  int32_t XboxAnus;
  int32_t AutoAssign;
  int32_t TouchUI;
  int32_t TouchOverlay;
  int32_t TouchSwipe;
  float SwipeSens;
  int32_t AcceptOnTap;
  float SwipeFriction;
  float SwipeExponent;
  float ScrollFriction;
  int32_t TouchOLDeviceIndex;
  int32_t SystemGestures;
  int32_t TouchOLShowLabels;
  int32_t TouchOLShadows;
  float TouchOLOpacityPort;
  float TouchOLOpacityLand;
  float IdleTouchHideTime;
  float ConnTouchHideTime;
  float DefaultBgGammaCurve;
  float TouchOLShadowSize;
  int32_t TouchOLShadowPasses;
  int32_t TouchOLShadowBorder;
  float TouchOLShadowRed;
  float TouchOLShadowGreen;
  float TouchOLShadowBlue;
  float TouchOLShadowAlpha;
  float TouchOLHighlightRed;
  float TouchOLHighlightGreen;
  float TouchOLHighlightBlue;
  float TOLScale;
  float TOLOffsetH;
  float TOLOffsetV;
  float TouchScale;
  float TapRadius;
  float PadDown_Int;
  float PadDown_Shrp;
  float PadUp_Int;
  float PadUp_Shrp;
  float BigDown_Int;
  float BigDown_Shrp;
  float BigUp_Int;
  float BigUp_Shrp;
  float LilDown_Int;
  float LilDown_Shrp;
  float LilUp_Int;
  float LilUp_Shrp;
  int32_t HapticFeedback;
  int32_t GyroPitch;
  int32_t GyroRoll;
  float GyroPitchEx;
  float GyroRollEx;
  float GyroPitchDead;
  float GyroRollDead;
  int32_t OLAnchor;
  float OLScale;
  int32_t PWAnchor;
  float PWScale;
  float PWOpacity;
  int32_t MouseInput;
  float MouseSens;
  float MouseThresh;
  int32_t AutoConflictResDisabled;
  SDeviceInputSettings Devices[kConfigDeviceCount];
  int32_t InputVer;
  int32_t InputPluginVer;
};

struct SNetworkSettings
{
  int32_t NetDevice;
  int32_t SockMode;
  char16_t NetName[32];
  float NameRed;
  float NameGreen;
  float NameBlue;
  int32_t NetNoPause;
  int32_t NetRewind;
  int32_t NetSvFilter;
  int32_t NetStateSyncDelay;
  int32_t NetStateSyncRemap;
  int32_t MaxClientCount;
  int32_t AdvertiseServer;
  int32_t RichPresence;
  char16_t HostName[128];
  int32_t Port;
  char16_t Password[128]; ///< Plain in memory; stored only protected.
  char16_t ZorUserName[32];
  char16_t ZorUserPass[32]; ///< Plain in memory; stored only protected.
  char16_t ForceZorMaster[128];
  char16_t ZorMasterLogin[128]; ///< the master service's login address; empty: no master service
};

struct SDevModeSettings
{
  int32_t LocalEEPROM;
  int32_t SaveWindowPos;
  int32_t AlwaysOnTop;
  int32_t LaunchPaused;
  int32_t FTDisp;
  int32_t ScriptsAutoReload;
  int32_t ScriptsPreserveState;
  int32_t PreserveState;
  int32_t PreserveSubChannel;
  int32_t CompPrePass;
  int32_t GeneralFlags;
  int32_t DefaultAssetsVer;
  int32_t WindowX;
  int32_t WindowY;
  int32_t AppIntro; ///< Menu preference held in memory only; never stored.
};

/// Every settings block plus the two lists the configuration carries.
struct SZorvaneSettings
{
  SSystemSettings System;
  SVideoSettings Video;
  SAudioSettings Audio;
  SInputSettings Input;
  SNetworkSettings Network;
  SDevModeSettings DevMode;
  std::vector<std::u16string> RecentFiles;    ///< Oldest first.
  std::vector<std::u16string> ScriptsEnabled; ///< Module names without extension.
};

static_assert(std::is_standard_layout_v<SVideoSettings> && std::is_standard_layout_v<SInputSettings> &&
              std::is_standard_layout_v<SNetworkSettings>);

/// The live settings, alive for the whole run. Owned and written by the main thread; the thread
/// that runs the frame reads input and audio values inside a frame, under the runner's machine
/// lock. A whole-configuration switch (content load or leave) holds that lock, so no frame sees a
/// half-applied file; other threads read single plain values, seen at their next read.
extern SZorvaneSettings g_Settings;

/// Fills `out` with every setting at its default (the key table's defaults), both lists empty.
/// The one defaults function: the settings reset copies its result over g_Settings.
void Config_GetDefaultSettings(SZorvaneSettings& out);

/// Fills one network settings record with its defaults (the same values as
/// Config_GetDefaultSettings).
void Pref_InitNetworkDefaults(SNetworkSettings& out);

// The key table. Keys keep their exact spelling, however odd ("AnalDeadMice", "XboxAnus",
// "ShittyFreqWarn"): they are the file format, and files written by earlier runs must load.
//
// Deliberate changes from the original table:
// - "TouchOLShadowSize" is clamped to 0..3 (was 0..1) so the whole menu range survives a restart.
// - Every key of section "Network" is host-only: a per-content file neither sets nor receives
//   network, master-server or password keys.
// - "VolumeAtten" is clamped to the menu's range -100..0 (decibels): the audio output scales it
//   and a value from a damaged file must not reach that arithmetic as it is.
// - "RunForward" is clamped to its menu range 0..5: each hidden frame costs a whole machine frame.
#include "host/config/config_keys.h"

#include <cstddef>
#include <cstring>

namespace
{
// Row shorthand for a whole number. The kind tells users of a row how to treat the bytes that
// Config_KeyField points to, so it has to agree with the declared type of the field named in
// `offset`. Rows of this kind may or may not carry a clamp: StateSlot is held to 0..99, while
// DisplayWidth and Port give only a default and no range.
constexpr EConfigKind kInt = EConfigKind::Int;
// Row shorthand for a switch. No row of this kind names a clamp or a range. A switch that starts
// on says `.def = 1`, as VSync does; one that leaves `def` out takes the default which SConfigKey
// gives that member.
constexpr EConfigKind kOnOff = EConfigKind::OnOff;
// Row shorthand for a fraction. The bounds and the default may be fractions too: SwipeFriction
// runs from 0.1 to 128 and starts at 3.0. Wherever a range in the table excludes zero, the row
// states its default explicitly, and a new row of that sort should do the same so that its
// starting value lies inside its own bounds.
constexpr EConfigKind kFloat = EConfigKind::Float;
// Row shorthand for text. These rows use `textWidth` and `defText` in place of the numeric range
// and `def`. The width belongs to the field it describes, 256 for Display but 32 for NetName, so
// changing the size of a field in its settings structure means changing its row as well. A row
// without `defText`, such as ZorUserName, names no starting text.
constexpr EConfigKind kText = EConfigKind::Text;
// Row shorthand for a secret text, kept apart from plain text so that code handling a row can tell
// which values need the protect and unprotect services. Two rows have it, Password with width 128
// and ZorUserPass with width 32. Giving such a row the plain text kind would remove the one mark
// in the table that sets it apart.
constexpr EConfigKind kPassword = EConfigKind::Password;
// Row shorthand for a setting that has a table entry but is marked as living in memory; AppIntro
// is the single row with it. The lookups and Config_KeyField make no exception for this kind, so
// code that walks the table has to look at `kind` itself before it treats a row as something to
// read from or write to a file.
constexpr EConfigKind kMemoryOnly = EConfigKind::MemoryOnly;
// Range check on signed values, used by whole numbers and fractions alike. It is the one to pick
// when a bound is negative, as in VolumeAtten (-100..0) or TOLOffsetH (-1..1). With the bounds of
// VolumeAtten, -250 is clamped to -100 and 6 to 0. `min` and `max` mean something only together
// with a clamp, so a row that needs a range has to name all three.
constexpr EConfigClamp kSigned = EConfigClamp::Signed;
// Range check on unsigned values, used by DeviceCount (1..16) and DeviceType (0..5). The choice
// matters for negative input: -1 taken as an unsigned 32-bit number is 4294967295, which lies
// above the range and clamps to 16 for DeviceCount, whereas a signed comparison would put it below
// the range and give 1.
constexpr EConfigClamp kUnsigned = EConfigClamp::Unsigned;

// clang-format off
constexpr SConfigKey s_keys[] = {
    {.name = "FFSpeed", .section = EConfigSection::System, .kind = kInt, .offset = offsetof(SSystemSettings, FFSpeed), .clamp = kSigned, .min = 0, .max = 3},
    {.name = "LoopbackMute", .section = EConfigSection::System, .kind = kOnOff, .offset = offsetof(SSystemSettings, LoopbackMute), .def = 1},
    {.name = "SysAudSampleScale", .section = EConfigSection::System, .kind = kFloat, .offset = offsetof(SSystemSettings, SysAudSampleScale), .def = 1.0},
    {.name = "ResetMode", .section = EConfigSection::System, .kind = kOnOff, .offset = offsetof(SSystemSettings, ResetMode)},
    {.name = "StateSlot", .section = EConfigSection::System, .kind = kInt, .offset = offsetof(SSystemSettings, StateSlot), .clamp = kSigned, .min = 0, .max = 99},
    {.name = "StateUndoCount", .section = EConfigSection::System, .kind = kInt, .offset = offsetof(SSystemSettings, StateUndoCount), .clamp = kSigned, .min = 0, .max = 100},
    {.name = "PerGameSlots", .section = EConfigSection::System, .kind = kOnOff, .offset = offsetof(SSystemSettings, PerGameSlots), .def = 1},
    {.name = "SaveAutoIncr", .section = EConfigSection::System, .kind = kOnOff, .offset = offsetof(SSystemSettings, SaveAutoIncr)},
    {.name = "RewindCount", .section = EConfigSection::System, .kind = kInt, .offset = offsetof(SSystemSettings, RewindCount)},
    {.name = "RewindSkip", .section = EConfigSection::System, .kind = kInt, .offset = offsetof(SSystemSettings, RewindSkip)},
    {.name = "ShowTitleInfo", .section = EConfigSection::System, .kind = kOnOff, .offset = offsetof(SSystemSettings, ShowTitleInfo), .def = 1},
    {.name = "RunAhead", .section = EConfigSection::System, .kind = kInt, .offset = offsetof(SSystemSettings, RunAhead), .clamp = kSigned, .min = 0, .max = 3, .def = 2},
    {.name = "RunForward", .section = EConfigSection::System, .kind = kInt, .offset = offsetof(SSystemSettings, RunForward), .clamp = kSigned, .min = 0, .max = 5},
    {.name = "LowEnergyMode", .section = EConfigSection::System, .kind = kOnOff, .offset = offsetof(SSystemSettings, LowEnergyMode)},
    {.name = "FullImageCache", .section = EConfigSection::System, .kind = kOnOff, .offset = offsetof(SSystemSettings, FullImageCache)},
    {.name = "Display", .section = EConfigSection::Video, .kind = kText, .offset = offsetof(SVideoSettings, Display), .textWidth = 256},
    {.name = "DisplayWidth", .section = EConfigSection::Video, .kind = kInt, .offset = offsetof(SVideoSettings, DisplayWidth), .def = 800},
    {.name = "DisplayHeight", .section = EConfigSection::Video, .kind = kInt, .offset = offsetof(SVideoSettings, DisplayHeight), .def = 600},
    {.name = "DisplayBitDepth", .section = EConfigSection::Video, .kind = kInt, .offset = offsetof(SVideoSettings, DisplayBitDepth), .def = 32},
    {.name = "DisplayFrequency", .section = EConfigSection::Video, .kind = kInt, .offset = offsetof(SVideoSettings, DisplayFrequency), .def = 60},
    {.name = "DisplayMode", .section = EConfigSection::Video, .kind = kInt, .offset = offsetof(SVideoSettings, DisplayMode), .clamp = kSigned, .min = 0, .max = 2},
    {.name = "VSync", .section = EConfigSection::Video, .kind = kOnOff, .offset = offsetof(SVideoSettings, VSync), .def = 1},
    {.name = "ContentScale", .section = EConfigSection::Video, .kind = kFloat, .offset = offsetof(SVideoSettings, ContentScale), .def = 1.0},
    {.name = "ScreenScaling", .section = EConfigSection::Video, .kind = kInt, .offset = offsetof(SVideoSettings, ScreenScaling), .clamp = kSigned, .min = 0, .max = 6},
    {.name = "ScreenAnchor", .section = EConfigSection::Video, .kind = kInt, .offset = offsetof(SVideoSettings, ScreenAnchor), .clamp = kSigned, .min = 0, .max = 8},
    {.name = "ScreenAnchorPort", .section = EConfigSection::Video, .kind = kInt, .offset = offsetof(SVideoSettings, ScreenAnchorPort), .clamp = kSigned, .min = 0, .max = 8, .def = 7},
    {.name = "ScreenAnchorLand", .section = EConfigSection::Video, .kind = kInt, .offset = offsetof(SVideoSettings, ScreenAnchorLand), .clamp = kSigned, .min = 0, .max = 8},
    {.name = "ScreenFilter", .section = EConfigSection::Video, .kind = kOnOff, .offset = offsetof(SVideoSettings, ScreenFilter)},
    {.name = "ScreenAspect", .section = EConfigSection::Video, .kind = kInt, .offset = offsetof(SVideoSettings, ScreenAspect), .clamp = kSigned, .min = 0, .max = 13},
    {.name = "LockAspect", .section = EConfigSection::Video, .kind = kOnOff, .offset = offsetof(SVideoSettings, LockAspect), .def = 1},
    {.name = "UIScale", .section = EConfigSection::Video, .kind = kFloat, .offset = offsetof(SVideoSettings, UIScale), .def = 1.0},
    {.name = "ScreenXOffset", .section = EConfigSection::Video, .kind = kFloat, .offset = offsetof(SVideoSettings, ScreenXOffset)},
    {.name = "ScreenYOffset", .section = EConfigSection::Video, .kind = kFloat, .offset = offsetof(SVideoSettings, ScreenYOffset)},
    {.name = "ScreenXZoom", .section = EConfigSection::Video, .kind = kFloat, .offset = offsetof(SVideoSettings, ScreenXZoom), .def = 1.0},
    {.name = "ScreenYZoom", .section = EConfigSection::Video, .kind = kFloat, .offset = offsetof(SVideoSettings, ScreenYZoom), .def = 1.0},
    {.name = "ScreenIgnoreSafeArea", .section = EConfigSection::Video, .kind = kOnOff, .offset = offsetof(SVideoSettings, ScreenIgnoreSafeArea)},
    {.name = "ScreenEffectForceHDR", .section = EConfigSection::Video, .kind = kOnOff, .offset = offsetof(SVideoSettings, ScreenEffectForceHDR)},
    {.name = "HDROutput", .section = EConfigSection::Video, .kind = kOnOff, .offset = offsetof(SVideoSettings, HDROutput)},
    {.name = "HDRGamma", .section = EConfigSection::Video, .kind = kFloat, .offset = offsetof(SVideoSettings, HDRGamma), .def = 1.0},
    {.name = "HDRScale", .section = EConfigSection::Video, .kind = kFloat, .offset = offsetof(SVideoSettings, HDRScale), .def = 3.75},
    {.name = "EnableVR", .section = EConfigSection::Video, .kind = kOnOff, .offset = offsetof(SVideoSettings, EnableVR)},
    {.name = "VRSubCount", .section = EConfigSection::Video, .kind = kInt, .offset = offsetof(SVideoSettings, VRSubCount), .def = 1},
    {.name = "YawOffset", .section = EConfigSection::Video, .kind = kInt, .offset = offsetof(SVideoSettings, YawOffset)},
    {.name = "EyeOffsetX", .section = EConfigSection::Video, .kind = kFloat, .offset = offsetof(SVideoSettings, EyeOffsetX)},
    {.name = "EyeOffsetY", .section = EConfigSection::Video, .kind = kFloat, .offset = offsetof(SVideoSettings, EyeOffsetY)},
    {.name = "EyeSpaceImageSize", .section = EConfigSection::Video, .kind = kFloat, .offset = offsetof(SVideoSettings, EyeSpaceImageSize), .def = 0.5},
    {.name = "AnaFilter", .section = EConfigSection::Video, .kind = kInt, .offset = offsetof(SVideoSettings, AnaFilter), .clamp = kSigned, .min = 0, .max = 9, .def = 9},
    {.name = "SwapEyes", .section = EConfigSection::Video, .kind = kOnOff, .offset = offsetof(SVideoSettings, SwapEyes)},
    {.name = "SwapEyeColors", .section = EConfigSection::Video, .kind = kOnOff, .offset = offsetof(SVideoSettings, SwapEyeColors)},
    {.name = "LeftRed", .section = EConfigSection::Video, .kind = kFloat, .offset = offsetof(SVideoSettings, LeftRed), .def = 1.0},
    {.name = "LeftGreen", .section = EConfigSection::Video, .kind = kFloat, .offset = offsetof(SVideoSettings, LeftGreen)},
    {.name = "LeftBlue", .section = EConfigSection::Video, .kind = kFloat, .offset = offsetof(SVideoSettings, LeftBlue)},
    {.name = "RightRed", .section = EConfigSection::Video, .kind = kFloat, .offset = offsetof(SVideoSettings, RightRed)},
    {.name = "RightGreen", .section = EConfigSection::Video, .kind = kFloat, .offset = offsetof(SVideoSettings, RightGreen), .def = 1.0},
    {.name = "RightBlue", .section = EConfigSection::Video, .kind = kFloat, .offset = offsetof(SVideoSettings, RightBlue), .def = 1.0},
    {.name = "ForceHorizontalOverscan", .section = EConfigSection::Video, .kind = kOnOff, .offset = offsetof(SVideoSettings, ForceHorizontalOverscan)},
    {.name = "DisableScreensaver", .section = EConfigSection::Video, .kind = kOnOff, .offset = offsetof(SVideoSettings, DisableScreensaver)},
    {.name = "ShowStatusBar", .section = EConfigSection::Video, .kind = kOnOff, .offset = offsetof(SVideoSettings, ShowStatusBar)},
    {.name = "ShittyFreqWarn", .section = EConfigSection::Video, .kind = kOnOff, .offset = offsetof(SVideoSettings, ShittyFreqWarn), .def = 1},
    {.name = "ForceGPUSync", .section = EConfigSection::Video, .kind = kOnOff, .offset = offsetof(SVideoSettings, ForceGPUSync)},
    {.name = "MSAAPref", .section = EConfigSection::Video, .kind = kInt, .offset = offsetof(SVideoSettings, MSAAPref), .clamp = kSigned, .min = 0, .max = 4},
    {.name = "DispVer", .section = EConfigSection::Video, .kind = kInt, .offset = offsetof(SVideoSettings, DispVer), .def = 1},
    {.name = "VolumeAtten", .section = EConfigSection::Audio, .kind = kInt, .offset = offsetof(SAudioSettings, VolumeAtten), .clamp = kSigned, .min = -100, .max = 0},
    {.name = "BufferSize", .section = EConfigSection::Audio, .kind = kInt, .offset = offsetof(SAudioSettings, BufferSize), .clamp = kSigned, .min = 0, .max = 4, .def = 2},
    {.name = "BufferCatchUp", .section = EConfigSection::Audio, .kind = kInt, .offset = offsetof(SAudioSettings, BufferCatchUp), .clamp = kSigned, .min = 0, .max = 3, .def = 1},
    {.name = "LowPassCutoff", .section = EConfigSection::Audio, .kind = kInt, .offset = offsetof(SAudioSettings, LowPassCutoff)},
    {.name = "AudioCat", .section = EConfigSection::Audio, .kind = kInt, .offset = offsetof(SAudioSettings, AudioCat), .clamp = kSigned, .min = 0, .max = 2},
    {.name = "AudioInterpolation", .section = EConfigSection::Audio, .kind = kInt, .offset = offsetof(SAudioSettings, AudioInterpolation), .clamp = kSigned, .min = 0, .max = 5, .def = 2},
    {.name = "AudioSpatial", .section = EConfigSection::Audio, .kind = kOnOff, .offset = offsetof(SAudioSettings, AudioSpatial)},
    {.name = "DeviceCount", .section = EConfigSection::Input, .kind = kInt, .offset = offsetof(SInputSettings, DeviceCount), .clamp = kUnsigned, .min = 1, .max = 16, .def = 2},
    {.name = "AnalDeadMice", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, AnalDeadMice), .clamp = kSigned, .min = 0, .max = 1, .def = 0.25},
    {.name = "AnalToDigi", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, AnalToDigi), .clamp = kSigned, .min = 0, .max = 1, .def = 0.25},
    {.name = "AnalExpo", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, AnalExpo)},
    {.name = "ConflictingPad", .section = EConfigSection::Input, .kind = kOnOff, .offset = offsetof(SInputSettings, ConflictingPad)},
    {.name = "XboxAnus", .section = EConfigSection::Input, .kind = kOnOff, .offset = offsetof(SInputSettings, XboxAnus)},
    {.name = "AutoAssign", .section = EConfigSection::Input, .kind = kOnOff, .offset = offsetof(SInputSettings, AutoAssign)},
    {.name = "TouchUI", .section = EConfigSection::Input, .kind = kOnOff, .offset = offsetof(SInputSettings, TouchUI)},
    {.name = "TouchOverlay", .section = EConfigSection::Input, .kind = kOnOff, .offset = offsetof(SInputSettings, TouchOverlay)},
    {.name = "TouchSwipe", .section = EConfigSection::Input, .kind = kOnOff, .offset = offsetof(SInputSettings, TouchSwipe), .def = 1},
    {.name = "SwipeSens", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, SwipeSens), .clamp = kSigned, .min = 0, .max = 90},
    {.name = "AcceptOnTap", .section = EConfigSection::Input, .kind = kOnOff, .offset = offsetof(SInputSettings, AcceptOnTap), .def = 1},
    {.name = "SwipeFriction", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, SwipeFriction), .clamp = kSigned, .min = 0.1, .max = 128, .def = 3.0},
    {.name = "SwipeExponent", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, SwipeExponent), .clamp = kSigned, .min = 0.01, .max = 64, .def = 2.0},
    {.name = "ScrollFriction", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, ScrollFriction), .clamp = kSigned, .min = 0.1, .max = 128, .def = 3.0},
    {.name = "TouchOLDeviceIndex", .section = EConfigSection::Input, .kind = kInt, .offset = offsetof(SInputSettings, TouchOLDeviceIndex), .clamp = kSigned, .min = 1, .max = 16, .def = 1},
    {.name = "SystemGestures", .section = EConfigSection::Input, .kind = kOnOff, .offset = offsetof(SInputSettings, SystemGestures)},
    {.name = "TouchOLShowLabels", .section = EConfigSection::Input, .kind = kOnOff, .offset = offsetof(SInputSettings, TouchOLShowLabels), .def = 1},
    {.name = "TouchOLShadows", .section = EConfigSection::Input, .kind = kOnOff, .offset = offsetof(SInputSettings, TouchOLShadows), .def = 1},
    {.name = "TouchOLOpacityPort", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, TouchOLOpacityPort), .clamp = kSigned, .min = 0, .max = 1, .def = 1.0},
    {.name = "TouchOLOpacityLand", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, TouchOLOpacityLand), .clamp = kSigned, .min = 0, .max = 1, .def = 0.75},
    {.name = "IdleTouchHideTime", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, IdleTouchHideTime), .clamp = kSigned, .min = 0, .max = 3600},
    {.name = "ConnTouchHideTime", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, ConnTouchHideTime), .clamp = kSigned, .min = 0, .max = 3600, .def = 3.0},
    {.name = "DefaultBgGammaCurve", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, DefaultBgGammaCurve), .clamp = kSigned, .min = 0.01, .max = 16, .def = 1.0},
    {.name = "TouchOLShadowSize", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, TouchOLShadowSize), .clamp = kSigned, .min = 0, .max = 3, .def = 1.0},
    {.name = "TouchOLShadowPasses", .section = EConfigSection::Input, .kind = kInt, .offset = offsetof(SInputSettings, TouchOLShadowPasses), .clamp = kSigned, .min = 0, .max = 4, .def = 2},
    {.name = "TouchOLShadowBorder", .section = EConfigSection::Input, .kind = kInt, .offset = offsetof(SInputSettings, TouchOLShadowBorder), .clamp = kSigned, .min = 0, .max = 8, .def = 3},
    {.name = "TouchOLShadowRed", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, TouchOLShadowRed), .clamp = kSigned, .min = 0, .max = 1},
    {.name = "TouchOLShadowGreen", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, TouchOLShadowGreen), .clamp = kSigned, .min = 0, .max = 1},
    {.name = "TouchOLShadowBlue", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, TouchOLShadowBlue), .clamp = kSigned, .min = 0, .max = 1},
    {.name = "TouchOLShadowAlpha", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, TouchOLShadowAlpha), .clamp = kSigned, .min = 0, .max = 3, .def = 1.0},
    {.name = "TouchOLHighlightRed", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, TouchOLHighlightRed), .clamp = kSigned, .min = 0, .max = 1},
    {.name = "TouchOLHighlightGreen", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, TouchOLHighlightGreen), .clamp = kSigned, .min = 0, .max = 1, .def = 0.75},
    {.name = "TouchOLHighlightBlue", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, TouchOLHighlightBlue), .clamp = kSigned, .min = 0, .max = 1},
    {.name = "TOLScale", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, TOLScale), .clamp = kSigned, .min = 0.01, .max = 32, .def = 1.0},
    {.name = "TOLOffsetH", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, TOLOffsetH), .clamp = kSigned, .min = -1, .max = 1},
    {.name = "TOLOffsetV", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, TOLOffsetV), .clamp = kSigned, .min = -1, .max = 1},
    {.name = "TouchScale", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, TouchScale), .clamp = kSigned, .min = 0.1, .max = 4, .def = 1.0},
    {.name = "TapRadius", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, TapRadius), .clamp = kSigned, .min = 3, .max = 32, .def = 8.0},
    {.name = "PadDown_Int", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, PadDown_Int), .clamp = kSigned, .min = 0, .max = 1, .def = 1.0},
    {.name = "PadDown_Shrp", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, PadDown_Shrp), .clamp = kSigned, .min = 0, .max = 1, .def = 0.5},
    {.name = "PadUp_Int", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, PadUp_Int), .clamp = kSigned, .min = 0, .max = 1, .def = 0.5},
    {.name = "PadUp_Shrp", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, PadUp_Shrp), .clamp = kSigned, .min = 0, .max = 1, .def = 0.5},
    {.name = "BigDown_Int", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, BigDown_Int), .clamp = kSigned, .min = 0, .max = 1, .def = 1.0},
    {.name = "BigDown_Shrp", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, BigDown_Shrp), .clamp = kSigned, .min = 0, .max = 1, .def = 0.25},
    {.name = "BigUp_Int", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, BigUp_Int), .clamp = kSigned, .min = 0, .max = 1, .def = 0.5},
    {.name = "BigUp_Shrp", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, BigUp_Shrp), .clamp = kSigned, .min = 0, .max = 1, .def = 0.25},
    {.name = "LilDown_Int", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, LilDown_Int), .clamp = kSigned, .min = 0, .max = 1, .def = 0.75},
    {.name = "LilDown_Shrp", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, LilDown_Shrp), .clamp = kSigned, .min = 0, .max = 1, .def = 0.75},
    {.name = "LilUp_Int", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, LilUp_Int), .clamp = kSigned, .min = 0, .max = 1, .def = 0.25},
    {.name = "LilUp_Shrp", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, LilUp_Shrp), .clamp = kSigned, .min = 0, .max = 1, .def = 0.75},
    {.name = "HapticFeedback", .section = EConfigSection::Input, .kind = kOnOff, .offset = offsetof(SInputSettings, HapticFeedback), .def = 1},
    {.name = "GyroPitch", .section = EConfigSection::Input, .kind = kOnOff, .offset = offsetof(SInputSettings, GyroPitch)},
    {.name = "GyroRoll", .section = EConfigSection::Input, .kind = kOnOff, .offset = offsetof(SInputSettings, GyroRoll)},
    {.name = "GyroPitchEx", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, GyroPitchEx), .def = 30.0},
    {.name = "GyroRollEx", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, GyroRollEx), .def = 40.0},
    {.name = "GyroPitchDead", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, GyroPitchDead), .def = 15.0},
    {.name = "GyroRollDead", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, GyroRollDead), .def = 10.0},
    {.name = "OLAnchor", .section = EConfigSection::Input, .kind = kInt, .offset = offsetof(SInputSettings, OLAnchor), .clamp = kSigned, .min = 0, .max = 8, .def = 3},
    {.name = "OLScale", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, OLScale), .def = 0.75},
    {.name = "PWAnchor", .section = EConfigSection::Input, .kind = kInt, .offset = offsetof(SInputSettings, PWAnchor), .clamp = kSigned, .min = 0, .max = 8, .def = 4},
    {.name = "PWScale", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, PWScale), .def = 1.0},
    {.name = "PWOpacity", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, PWOpacity), .def = 1.0},
    {.name = "MouseInput", .section = EConfigSection::Input, .kind = kOnOff, .offset = offsetof(SInputSettings, MouseInput)},
    {.name = "MouseSens", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, MouseSens), .def = 1.0},
    {.name = "MouseThresh", .section = EConfigSection::Input, .kind = kFloat, .offset = offsetof(SInputSettings, MouseThresh), .def = 0.5},
    {.name = "AutoConflictResDisabled", .section = EConfigSection::Input, .kind = kOnOff, .offset = offsetof(SInputSettings, AutoConflictResDisabled)},
    {.name = "InputVer", .section = EConfigSection::Input, .kind = kInt, .offset = offsetof(SInputSettings, InputVer), .def = 2, .flags = kKeyFullLoadOnly},
    {.name = "InputPluginVer", .section = EConfigSection::Input, .kind = kInt, .offset = offsetof(SInputSettings, InputPluginVer), .flags = kKeyFullLoadOnly},
    {.name = "DeviceType", .section = EConfigSection::Device, .kind = kInt, .offset = offsetof(SDeviceInputSettings, DeviceType), .clamp = kUnsigned, .min = 0, .max = 5},
    {.name = "InvertAnally", .section = EConfigSection::Device, .kind = kOnOff, .offset = offsetof(SDeviceInputSettings, InvertAnally)},
    {.name = "RotaryScale", .section = EConfigSection::Device, .kind = kFloat, .offset = offsetof(SDeviceInputSettings, RotaryScale), .clamp = kSigned, .min = 0, .max = 1, .def = 0.5},
    {.name = "HeadTrackerScale", .section = EConfigSection::Device, .kind = kFloat, .offset = offsetof(SDeviceInputSettings, HeadTrackerScale), .clamp = kSigned, .min = 0, .max = 90, .def = 8.0},
    {.name = "HeadTrackerSpring", .section = EConfigSection::Device, .kind = kOnOff, .offset = offsetof(SDeviceInputSettings, HeadTrackerSpring)},
    {.name = "NetDevice", .section = EConfigSection::Network, .kind = kInt, .offset = offsetof(SNetworkSettings, NetDevice), .clamp = kSigned, .min = 0, .max = 3, .def = 2, .flags = kKeyHostOnlyInMain},
    {.name = "SockMode", .section = EConfigSection::Network, .kind = kInt, .offset = offsetof(SNetworkSettings, SockMode), .clamp = kSigned, .min = 0, .max = 2, .flags = kKeyHostOnlyInMain},
    {.name = "NetName", .section = EConfigSection::Network, .kind = kText, .offset = offsetof(SNetworkSettings, NetName), .textWidth = 32, .defText = u"ZorPlayer", .flags = kKeyHostOnlyInMain},
    {.name = "NameRed", .section = EConfigSection::Network, .kind = kFloat, .offset = offsetof(SNetworkSettings, NameRed), .clamp = kSigned, .min = 0, .max = 1, .def = 1.0, .flags = kKeyHostOnlyInMain},
    {.name = "NameGreen", .section = EConfigSection::Network, .kind = kFloat, .offset = offsetof(SNetworkSettings, NameGreen), .clamp = kSigned, .min = 0, .max = 1, .def = 1.0, .flags = kKeyHostOnlyInMain},
    {.name = "NameBlue", .section = EConfigSection::Network, .kind = kFloat, .offset = offsetof(SNetworkSettings, NameBlue), .clamp = kSigned, .min = 0, .max = 1, .def = 1.0, .flags = kKeyHostOnlyInMain},
    {.name = "NetNoPause", .section = EConfigSection::Network, .kind = kOnOff, .offset = offsetof(SNetworkSettings, NetNoPause), .def = 1, .flags = kKeyHostOnlyInMain},
    {.name = "NetRewind", .section = EConfigSection::Network, .kind = kOnOff, .offset = offsetof(SNetworkSettings, NetRewind), .def = 1, .flags = kKeyHostOnlyInMain},
    {.name = "NetSvFilter", .section = EConfigSection::Network, .kind = kInt, .offset = offsetof(SNetworkSettings, NetSvFilter), .clamp = kSigned, .min = 0, .max = 2, .def = 1, .flags = kKeyHostOnlyInMain},
    {.name = "NetStateSyncDelay", .section = EConfigSection::Network, .kind = kInt, .offset = offsetof(SNetworkSettings, NetStateSyncDelay), .def = 1, .flags = kKeyHostOnlyInMain},
    {.name = "NetStateSyncRemap", .section = EConfigSection::Network, .kind = kInt, .offset = offsetof(SNetworkSettings, NetStateSyncRemap), .flags = kKeyHostOnlyInMain},
    {.name = "MaxClientCount", .section = EConfigSection::Network, .kind = kInt, .offset = offsetof(SNetworkSettings, MaxClientCount), .def = 4, .flags = kKeyHostOnlyInMain},
    {.name = "AdvertiseServer", .section = EConfigSection::Network, .kind = kOnOff, .offset = offsetof(SNetworkSettings, AdvertiseServer), .flags = kKeyHostOnlyInMain},
    {.name = "RichPresence", .section = EConfigSection::Network, .kind = kOnOff, .offset = offsetof(SNetworkSettings, RichPresence), .def = 1, .flags = kKeyHostOnlyInMain},
    {.name = "HostName", .section = EConfigSection::Network, .kind = kText, .offset = offsetof(SNetworkSettings, HostName), .textWidth = 128, .defText = u"localhost", .flags = kKeyHostOnlyInMain},
    {.name = "Port", .section = EConfigSection::Network, .kind = kInt, .offset = offsetof(SNetworkSettings, Port), .def = 44666, .flags = kKeyHostOnlyInMain},
    {.name = "Password", .section = EConfigSection::Network, .kind = kPassword, .offset = offsetof(SNetworkSettings, Password), .textWidth = 128, .flags = kKeyHostOnlyInMain},
    {.name = "ZorUserName", .section = EConfigSection::Network, .kind = kText, .offset = offsetof(SNetworkSettings, ZorUserName), .textWidth = 32, .flags = kKeyHostOnlyInMain},
    {.name = "ZorUserPass", .section = EConfigSection::Network, .kind = kPassword, .offset = offsetof(SNetworkSettings, ZorUserPass), .textWidth = 32, .flags = kKeyHostOnlyInMain},
    {.name = "ForceZorMaster", .section = EConfigSection::Network, .kind = kText, .offset = offsetof(SNetworkSettings, ForceZorMaster), .textWidth = 128, .flags = kKeyHostOnlyInMain},
    {.name = "ZorMasterLogin", .section = EConfigSection::Network, .kind = kText, .offset = offsetof(SNetworkSettings, ZorMasterLogin), .textWidth = 128, .defText = u"" ZORV_MASTER_LOGIN_URL, .flags = kKeyHostOnlyInMain},
    {.name = "LocalEEPROM", .section = EConfigSection::DevMode, .kind = kOnOff, .offset = offsetof(SDevModeSettings, LocalEEPROM)},
    {.name = "SaveWindowPos", .section = EConfigSection::DevMode, .kind = kOnOff, .offset = offsetof(SDevModeSettings, SaveWindowPos)},
    {.name = "AlwaysOnTop", .section = EConfigSection::DevMode, .kind = kOnOff, .offset = offsetof(SDevModeSettings, AlwaysOnTop)},
    {.name = "LaunchPaused", .section = EConfigSection::DevMode, .kind = kOnOff, .offset = offsetof(SDevModeSettings, LaunchPaused)},
    {.name = "FTDisp", .section = EConfigSection::DevMode, .kind = kOnOff, .offset = offsetof(SDevModeSettings, FTDisp)},
    {.name = "ScriptsAutoReload", .section = EConfigSection::DevMode, .kind = kOnOff, .offset = offsetof(SDevModeSettings, ScriptsAutoReload)},
    {.name = "ScriptsPreserveState", .section = EConfigSection::DevMode, .kind = kOnOff, .offset = offsetof(SDevModeSettings, ScriptsPreserveState)},
    {.name = "PreserveState", .section = EConfigSection::DevMode, .kind = kOnOff, .offset = offsetof(SDevModeSettings, PreserveState)},
    {.name = "PreserveSubChannel", .section = EConfigSection::DevMode, .kind = kOnOff, .offset = offsetof(SDevModeSettings, PreserveSubChannel)},
    {.name = "CompPrePass", .section = EConfigSection::DevMode, .kind = kOnOff, .offset = offsetof(SDevModeSettings, CompPrePass)},
    {.name = "GeneralFlags", .section = EConfigSection::DevMode, .kind = kInt, .offset = offsetof(SDevModeSettings, GeneralFlags)},
    {.name = "DefaultAssetsVer", .section = EConfigSection::DevMode, .kind = kInt, .offset = offsetof(SDevModeSettings, DefaultAssetsVer)},
    {.name = "WindowX", .section = EConfigSection::DevMode, .kind = kInt, .offset = offsetof(SDevModeSettings, WindowX)},
    {.name = "WindowY", .section = EConfigSection::DevMode, .kind = kInt, .offset = offsetof(SDevModeSettings, WindowY)},
    {.name = "AppIntro", .section = EConfigSection::DevMode, .kind = kMemoryOnly, .offset = offsetof(SDevModeSettings, AppIntro)},
};
// clang-format on
} // namespace

// Gives a read-only view of the rows themselves, not a copy. The array has static storage, so the
// view and pointers to its rows stay valid for the whole run. Rows come in table order, with those
// of one section standing together: System, Video, Audio, Input, Device, Network, DevMode. Code
// that walks the table can therefore notice a new section by comparing a row's section with that
// of the row before, as long as new rows are added inside their own group.
std::span<const SConfigKey> Config_GetKeyTable()
{
  // The span takes its length from the array type, so adding or removing a row needs no separate
  // count to be kept in step.
  return s_keys;
}

// Finds a row by section and exact name with a walk from the top of the table. Both must match:
// Video with "VSync" finds a row, System with "VSync" gives null, and so does Video with "vsync",
// because case counts. Keys of a single device are found under Device, not under Input. The result
// points into the static table, so it need not be freed and may be kept.
const SConfigKey* Config_FindKey(EConfigSection section, std::string_view name)
{
  // The loop variable has to be a reference, since its address is what gets returned. With a copy
  // per step, the caller would receive a pointer to a local that ends with the iteration.
  for (const SConfigKey& key : s_keys)
  {
    // The section test comes first, so names are compared only for rows of the wanted section. The
    // name is compared by length and content, which lets the caller pass a slice of a longer line
    // that has no terminator: for "Port=44666" a view of the first four characters is enough.
    // Spaces left around the name would make the match fail.
    if (key.section == section && name == key.name)
      return &key;
  }
  // Null is the ordinary answer for a name the section doesn't have, including an empty one.
  // Config_KeyField takes its key by reference, so the caller has to test the result before
  // dereferencing it.
  return nullptr;
}

// Finds a row by name alone, for callers that don't know the section; the section can then be read
// from the row returned. The first match in table order wins. Names are unique across the whole
// table at present, so the order doesn't affect the result. If a name were added to a second
// section, this function would reach only the earlier row, and the other would need
// Config_FindKey.
const SConfigKey* Config_FindKeyAnySection(std::string_view name)
{
  // Walks every section, Device included, so "RotaryScale" yields a row whose field belongs to one
  // device and not to the settings as a whole.
  for (const SConfigKey& key : s_keys)
  {
    // The whole name must be equal; a shared beginning isn't enough. That matters because several
    // keys start with another key's name: "Display" and "DisplayWidth", or "GyroPitch",
    // "GyroPitchEx" and "GyroPitchDead".
    if (name == key.name)
      return &key;
  }
  // No section has the name. As with Config_FindKey, the caller tells an unknown key from a known
  // one by this null alone; nothing is logged here.
  return nullptr;
}

// Turns a row into the address of its field within `settings`, by taking the start of the
// section's structure and adding the row's byte offset. For DisplayMode that is the start of
// settings.Video plus offsetof(SVideoSettings, DisplayMode), which is the address of
// settings.Video.DisplayMode. The pointer has no type, so the caller picks the right one from
// `key.kind`. Writing through it changes `settings` directly, with no clamping, and it is valid
// only as long as that object lives.
void* Config_KeyField(SZorvaneSettings& settings, const SConfigKey& key)
{
  // The pointer is to bytes because `offset` comes from offsetof, which counts bytes; on a pointer
  // to a structure the same addition would advance by whole structures. The null is only a
  // starting value: one of the cases has to replace it before the offset is added.
  unsigned char* base = nullptr;
  // Each base must be the same structure that the section's rows name in their offsetof. Pairing a
  // section with another structure would still compile and would silently give the address of an
  // unrelated field. There is no default label, so a compiler that checks switches over
  // enumerations can report a section added to EConfigSection without a case here.
  switch (key.section)
  {
  // Offsets of these rows are measured from the start of SSystemSettings, not from the start of
  // the whole settings object, so they stay correct when the sections are reordered inside
  // SZorvaneSettings.
  case EConfigSection::System: base = reinterpret_cast<unsigned char*>(&settings.System); break;
  case EConfigSection::Video: base = reinterpret_cast<unsigned char*>(&settings.Video); break;
  case EConfigSection::Audio: base = reinterpret_cast<unsigned char*>(&settings.Audio); break;
  // This base serves the settings shared by all input, such as DeviceCount and MouseSens. The
  // devices are stored inside the same Input structure, but their rows need the separate base
  // below, because their offsets start at a device and not at Input.
  case EConfigSection::Input: base = reinterpret_cast<unsigned char*>(&settings.Input); break;
  // Offsets of Device rows are relative to one SDeviceInputSettings, and a row holds no device
  // number, so the address returned is in the first device. To reach the same field of another
  // device, the caller has to move on by that many elements: device index 2 lies two element sizes
  // further. Using the address as it is for each device would read and write device 0 every time.
  case EConfigSection::Device: base = reinterpret_cast<unsigned char*>(&settings.Input.Devices[0]); break;
  // Address lookup doesn't look at `flags`, so the fields of host-only keys are handed out like
  // the others. Keeping a per-content file away from them is up to the code that loads and saves,
  // which has to test the flag on the row before it asks for the field.
  case EConfigSection::Network: base = reinterpret_cast<unsigned char*>(&settings.Network); break;
  case EConfigSection::DevMode: base = reinterpret_cast<unsigned char*>(&settings.DevMode); break;
  }
  // The sum converts to void* without a cast, while the caller needs one to use it. Only rows from
  // the table should be passed in: the offset is added without a check, and a made-up key whose
  // section and offset don't belong together would point to the wrong bytes.
  return base + key.offset;
}

// Gives the fixed name of a section as a string literal, which lives for the whole run and must be
// neither freed nor changed. The result can be null, so it has to be tested before it is printed,
// compared or used to build a std::string, none of which accept a null pointer.
const char* Config_SectionName(EConfigSection section)
{
  // Every case returns directly, so no break is needed and none can fall through into the next.
  switch (section)
  {
  // The names are written out by hand and don't follow the enumerators on their own: renaming an
  // enumerator leaves its text as it was. That keeps the two independent, so code can be renamed
  // without changing the section names that callers see.
  case EConfigSection::System: return "System";
  case EConfigSection::Video: return "Video";
  case EConfigSection::Audio: return "Audio";
  case EConfigSection::Input: return "Input";
  // Device rows describe fields that exist once per device, so there is no single fixed name to
  // return. A caller that goes through the table and asks for the name of each row's section will
  // meet this null at DeviceType, right after the Input rows, and has to handle that group
  // separately.
  case EConfigSection::Device: return nullptr;
  // All rows of this section carry kKeyHostOnlyInMain themselves. Neither the section nor its name
  // implies the flag anywhere in these functions, so a new network key needs it written in its own
  // row to be treated as host-only.
  case EConfigSection::Network: return "Network";
  case EConfigSection::DevMode: return "DevMode";
  }
  // Reached only by a value that matches no case, for instance a number cast to the enumeration.
  // The answer is the same as for Device, so null alone doesn't tell the two apart. Without this
  // line such a value would run off the end of a function that must return something, which is
  // undefined behaviour.
  return nullptr;
}

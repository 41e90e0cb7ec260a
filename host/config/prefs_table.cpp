// The built-in preference table and the construction of descriptors.
#include "host/config/prefs.h"

#include "host/config/config_keys.h"
#include "host/config/prefs_private.h"

namespace
{
// In this and the following tables the position of a label is the numeric value of the setting.
// Reordering or inserting entries therefore changes what an existing number means, while appending
// one only raises the upper limit, which is derived from the table length. The value is not the
// factor in the label: 0 shows STR_2X and 3 shows STR_8X, and a further step right wraps to 0.
constexpr const char16_t* kLabelsFFSpeed[] = {u"STR_2X", u"STR_3X", u"STR_4X", u"STR_8X"};
// With two entries the range is 0..1, so both directions lead to the other value: 1 plus 1 is
// above the range and gives 0, 0 minus 1 is below it and gives 1.
constexpr const char16_t* kLabelsResetMode[] = {u"STR_HARD", u"STR_SOFT"};
// STR_NONE sits at 0, so a zeroed setting shows as none, and the levels rise with the number up to
// 3.
constexpr const char16_t* kLabelsRunAhead[] = {u"STR_NONE", u"STR_LEVEL_LOW", u"STR_LEVEL_MED", u"STR_LEVEL_HIGH"};
// Five rows share this table: OLScreenAlign, PWScreenAlign and the three ScreenAnchor rows. A
// change of order here alters the meaning of all of them at once. Nine entries give 0..8, with the
// centre at 0, and the sequence does not follow the screen from left to right or top to bottom.
constexpr const char16_t* kLabelsAlign[] = {u"STR_ALIGN_CENTER", u"STR_ALIGN_UL", u"STR_ALIGN_LL",
                                            u"STR_ALIGN_UR",     u"STR_ALIGN_LR", u"STR_ALIGN_CL",
                                            u"STR_ALIGN_CR",     u"STR_ALIGN_CU", u"STR_ALIGN_CD"};
// Six entries give 0..5. STR_DEVICETYPE_ANALOG is 2 and STR_DEVICETYPE_ANALOGADC is 4, so the two
// similar names are not neighbours when stepping.
constexpr const char16_t* kLabelsDeviceType[] = {u"STR_DEVICETYPE_STANDARD",  u"STR_DEVICETYPE_ROTARY",
                                                 u"STR_DEVICETYPE_ANALOG",    u"STR_DEVICETYPE_DRIVING",
                                                 u"STR_DEVICETYPE_ANALOGADC", u"STR_DEVICETYPE_HEADTRACKER"};
// The setting holds the position, not the number shown: label 8 is value 3 and label 16 is value
// 4. These plain numbers pass through the string lookup too and appear as written when it has no
// entry for them.
constexpr const char16_t* kLabelsMSAA[] = {u"0", u"2", u"4", u"8", u"16"};
// STR_NONE is value 8 here, not 0; a zeroed setting selects STR_VR_ANA_LIGHTNESS. One more entry
// follows it at 9, so none is not the end of the range either.
constexpr const char16_t* kLabelsAnaFilter[] = {
    u"STR_VR_ANA_LIGHTNESS", u"STR_VR_ANA_COLOR",  u"STR_VR_ANA_HALFRC", u"STR_VR_ANA_DUBRC", u"STR_VR_ANA_HALFGM",
    u"STR_VR_ANA_DUBGM",     u"STR_VR_ANA_HALFBY", u"STR_VR_ANA_DUBBY",  u"STR_NONE",         u"STR_VR_ANA_LIGHTNESSQ"};
// Values 1 to 4 happen to equal the factor in their label, unlike the fast-forward table, where 2X
// is value 0. The remaining modes sit around them at 0, 5 and 6, so an entry added before STR_1X
// would break that match.
constexpr const char16_t* kLabelsScaling[] = {
    u"STR_SCALING_INTMUL", u"STR_1X", u"STR_2X", u"STR_3X", u"STR_4X", u"STR_SCALING_FITTOAX", u"STR_SCALING_STRETCH"};
// Value 0 is point and 1 is bilinear; a step in either direction swaps them.
constexpr const char16_t* kLabelsFilter[] = {u"STR_FILTER_POINT", u"STR_FILTER_BILINEAR"};
// Fourteen entries give 0..13, with automatic at 0. The ratios exist here only as text: label
// 1.333 is value 3 and 1.777 is value 9. Stepping left from automatic wraps to 2.666.
constexpr const char16_t* kLabelsAspect[] = {u"STR_AUTOMATIC", u"1",     u"1.111", u"1.333", u"1.383",
                                             u"1.483",         u"1.555", u"1.6",   u"1.66",  u"1.777",
                                             u"1.85",          u"2",     u"2.333", u"2.666"};
// Five sizes give 0..4, with STR_SIZE_MED in the middle at 2.
constexpr const char16_t* kLabelsBufferSize[] = {u"STR_SIZE_VSMALL", u"STR_SIZE_SMALL", u"STR_SIZE_MED",
                                                 u"STR_SIZE_LARGE", u"STR_SIZE_VLARGE"};
// Small, medium and large have the same numbers, 1 to 3, as in the buffer size table above. Value
// 0 means none here instead of very small, and there is no fifth entry, so 3 wraps to 0.
constexpr const char16_t* kLabelsCatchUp[] = {u"STR_NONE", u"STR_SIZE_SMALL", u"STR_SIZE_MED", u"STR_SIZE_LARGE"};
// Three entries give 0..2; stepping right runs 0, 1, 2 and back to 0.
constexpr const char16_t* kLabelsAudioCat[] = {u"STR_SETTING_AUDIOCAT_AMB", u"STR_SETTING_AUDIOCAT_PLAYB",
                                               u"STR_SETTING_AUDIOCAT_SAMB"};
// The digit at the end of each key equals the value, T0 for 0 up to T5 for 5. Keep the two in step
// when adding an entry.
constexpr const char16_t* kLabelsInterpolation[] = {u"STR_AUDIOINT_T0", u"STR_AUDIOINT_T1", u"STR_AUDIOINT_T2",
                                                    u"STR_AUDIOINT_T3", u"STR_AUDIOINT_T4", u"STR_AUDIOINT_T5"};
// Value 0 leaves the choice at the default and 1 selects HRTF.
constexpr const char16_t* kLabelsSpatial[] = {u"STR_DEFAULT", u"STR_AUDIOSPATIAL_HRTF"};
// Value 0 is no device. STR_NETDEV_STATESYNC is 2, and STR_NETDEV_SCRIPTSOCK at 3 is what a step
// left from none reaches.
constexpr const char16_t* kLabelsNetDevice[] = {u"STR_NONE", u"STR_NETDEV_JL", u"STR_NETDEV_STATESYNC",
                                                u"STR_NETDEV_SCRIPTSOCK"};
// Value 0 is the synchronous mode; the two asynchronous ones follow as 1 and 2.
constexpr const char16_t* kLabelsSockMode[] = {u"STR_NETSOCK_SYNC", u"STR_NETSOCK_ASYNC", u"STR_NETSOCK_ASYNCBUF"};
// The digit in each key equals the value, so the entries have to stay in numeric order.
constexpr const char16_t* kLabelsSvFilter[] = {u"STR_SETTING_NET_SVFILTER0", u"STR_SETTING_NET_SVFILTER1",
                                               u"STR_SETTING_NET_SVFILTER2"};
// Used for every Toggle row, since those rows carry no labels of their own. Disabled has to stay
// first: the setting is a 32-bit integer in which 0 is off and 1 is on. Another stored number,
// such as 2, is outside the derived range and shows as a plain number until a step brings it back
// to 0 or 1.
constexpr const char16_t* kLabelsToggle[] = {u"STR_DISABLED", u"STR_ENABLED"};

// "NetPort" keeps its upper end of 65536 on purpose; the network code refuses that port.
// clang-format off
constexpr SPrefDef s_prefs[] = {
    {.prefName = "StateSlot", .key = "StateSlot", .kind = EPrefKind::Integer, .intMin = 0, .intMax = 99},
    {.prefName = "StateUndoCount", .key = "StateUndoCount", .kind = EPrefKind::Integer, .intMin = 0, .intMax = 100},
    {.prefName = "RewindCount", .key = "RewindCount", .kind = EPrefKind::Integer, .intMin = 0, .intMax = 250},
    {.prefName = "RewindSkip", .key = "RewindSkip", .kind = EPrefKind::Integer, .intMin = 0, .intMax = 1000},
    {.prefName = "RunForward", .key = "RunForward", .kind = EPrefKind::Integer, .intMin = 0, .intMax = 5},
    {.prefName = "InputDevCount", .key = "DeviceCount", .kind = EPrefKind::Integer, .intMin = 1, .intMax = 16},
    {.prefName = "TouchOLDeviceIndex", .key = "TouchOLDeviceIndex", .kind = EPrefKind::Integer, .intMin = 1, .intMax = 16},
    {.prefName = "TouchOLShadowPasses", .key = "TouchOLShadowPasses", .kind = EPrefKind::Integer, .intMin = 0, .intMax = 4},
    {.prefName = "TouchOLShadowBorder", .key = "TouchOLShadowBorder", .kind = EPrefKind::Integer, .intMin = 0, .intMax = 8},
    {.prefName = "VRSubCount", .key = "VRSubCount", .kind = EPrefKind::Integer, .intMin = 1, .intMax = 8},
    {.prefName = "YawOffset", .key = "YawOffset", .kind = EPrefKind::Integer, .intMin = -180, .intMax = 180},
    {.prefName = "VolumeAtten", .key = "VolumeAtten", .kind = EPrefKind::Integer, .intMin = -100, .intMax = 0},
    {.prefName = "AudioLowPass", .key = "LowPassCutoff", .kind = EPrefKind::Integer, .intStep = 100, .intMin = 0, .intMax = 48000},
    {.prefName = "NetStateSyncDelay", .key = "NetStateSyncDelay", .kind = EPrefKind::Integer, .intMin = 1, .intMax = 100},
    {.prefName = "NetStateSyncRemap", .key = "NetStateSyncRemap", .kind = EPrefKind::Integer, .intMin = 0, .intMax = 16},
    {.prefName = "MaxClientCount", .key = "MaxClientCount", .kind = EPrefKind::Integer, .intMin = 2, .intMax = 128},
    {.prefName = "NetPort", .key = "Port", .kind = EPrefKind::Integer, .intMin = 1, .intMax = 65536},
    {.prefName = "FastForwardSpeed", .key = "FFSpeed", .kind = EPrefKind::Choice, .labels = kLabelsFFSpeed},
    {.prefName = "ResetMode", .key = "ResetMode", .kind = EPrefKind::Choice, .labels = kLabelsResetMode},
    {.prefName = "RunAhead", .key = "RunAhead", .kind = EPrefKind::Choice, .labels = kLabelsRunAhead},
    {.prefName = "OLScreenAlign", .key = "OLAnchor", .kind = EPrefKind::Choice, .labels = kLabelsAlign},
    {.prefName = "PWScreenAlign", .key = "PWAnchor", .kind = EPrefKind::Choice, .labels = kLabelsAlign},
    {.prefName = "DeviceType", .key = "DeviceType", .kind = EPrefKind::Choice, .labels = kLabelsDeviceType},
    {.prefName = "MSAAPref", .key = "MSAAPref", .kind = EPrefKind::Choice, .labels = kLabelsMSAA},
    {.prefName = "AnaFilter", .key = "AnaFilter", .kind = EPrefKind::Choice, .labels = kLabelsAnaFilter},
    {.prefName = "ScreenScaling", .key = "ScreenScaling", .kind = EPrefKind::Choice, .labels = kLabelsScaling},
    {.prefName = "ScreenAnchor", .key = "ScreenAnchor", .kind = EPrefKind::Choice, .labels = kLabelsAlign},
    {.prefName = "ScreenAnchorPort", .key = "ScreenAnchorPort", .kind = EPrefKind::Choice, .labels = kLabelsAlign},
    {.prefName = "ScreenAnchorLand", .key = "ScreenAnchorLand", .kind = EPrefKind::Choice, .labels = kLabelsAlign},
    {.prefName = "ScreenFilter", .key = "ScreenFilter", .kind = EPrefKind::Choice, .labels = kLabelsFilter},
    {.prefName = "SignalAspect", .key = "ScreenAspect", .kind = EPrefKind::Choice, .labels = kLabelsAspect},
    {.prefName = "AudioBuffer", .key = "BufferSize", .kind = EPrefKind::Choice, .labels = kLabelsBufferSize},
    {.prefName = "AudioCatchup", .key = "BufferCatchUp", .kind = EPrefKind::Choice, .labels = kLabelsCatchUp},
    {.prefName = "AudioCat", .key = "AudioCat", .kind = EPrefKind::Choice, .labels = kLabelsAudioCat},
    {.prefName = "AudioInterpolation", .key = "AudioInterpolation", .kind = EPrefKind::Choice, .labels = kLabelsInterpolation},
    {.prefName = "AudioSpatial", .key = "AudioSpatial", .kind = EPrefKind::Choice, .labels = kLabelsSpatial},
    {.prefName = "NetDevice", .key = "NetDevice", .kind = EPrefKind::Choice, .labels = kLabelsNetDevice},
    {.prefName = "SockMode", .key = "SockMode", .kind = EPrefKind::Choice, .labels = kLabelsSockMode},
    {.prefName = "NetSvFilter", .key = "NetSvFilter", .kind = EPrefKind::Choice, .labels = kLabelsSvFilter},
    {.prefName = "PerGameState", .key = "PerGameSlots", .kind = EPrefKind::Toggle},
    {.prefName = "SaveAutoIncr", .key = "SaveAutoIncr", .kind = EPrefKind::Toggle},
    {.prefName = "ShowTitleInfo", .key = "ShowTitleInfo", .kind = EPrefKind::Toggle},
    {.prefName = "LowEnergyMode", .key = "LowEnergyMode", .kind = EPrefKind::Toggle},
    {.prefName = "FullImageCache", .key = "FullImageCache", .kind = EPrefKind::Toggle},
    {.prefName = "LoopbackMute", .key = "LoopbackMute", .kind = EPrefKind::Toggle},
    {.prefName = "ConflictingPad", .key = "ConflictingPad", .kind = EPrefKind::Toggle},
    {.prefName = "XboxAnus", .key = "XboxAnus", .kind = EPrefKind::Toggle},
    {.prefName = "AutoAssign", .key = "AutoAssign", .kind = EPrefKind::Toggle},
    {.prefName = "TouchUI", .key = "TouchUI", .kind = EPrefKind::Toggle},
    {.prefName = "TouchOverlay", .key = "TouchOverlay", .kind = EPrefKind::Toggle},
    {.prefName = "TouchSwipe", .key = "TouchSwipe", .kind = EPrefKind::Toggle},
    {.prefName = "AcceptOnTap", .key = "AcceptOnTap", .kind = EPrefKind::Toggle},
    {.prefName = "SystemGestures", .key = "SystemGestures", .kind = EPrefKind::Toggle},
    {.prefName = "TouchOLShowLabels", .key = "TouchOLShowLabels", .kind = EPrefKind::Toggle},
    {.prefName = "TouchOLShadows", .key = "TouchOLShadows", .kind = EPrefKind::Toggle},
    {.prefName = "HapticFeedback", .key = "HapticFeedback", .kind = EPrefKind::Toggle},
    {.prefName = "GyroPitch", .key = "GyroPitch", .kind = EPrefKind::Toggle},
    {.prefName = "GyroRoll", .key = "GyroRoll", .kind = EPrefKind::Toggle},
    {.prefName = "MouseInput", .key = "MouseInput", .kind = EPrefKind::Toggle},
    {.prefName = "InvertAnalogY", .key = "InvertAnally", .kind = EPrefKind::Toggle},
    {.prefName = "HeadTrackerSpring", .key = "HeadTrackerSpring", .kind = EPrefKind::Toggle},
    {.prefName = "VSync", .key = "VSync", .kind = EPrefKind::Toggle},
    {.prefName = "DisableScreensaver", .key = "DisableScreensaver", .kind = EPrefKind::Toggle},
    {.prefName = "ShowStatusBar", .key = "ShowStatusBar", .kind = EPrefKind::Toggle},
    {.prefName = "ShittyFreqWarn", .key = "ShittyFreqWarn", .kind = EPrefKind::Toggle},
    {.prefName = "ForceGPUSync", .key = "ForceGPUSync", .kind = EPrefKind::Toggle},
    {.prefName = "HDROutput", .key = "HDROutput", .kind = EPrefKind::Toggle},
    {.prefName = "EnableVR", .key = "EnableVR", .kind = EPrefKind::Toggle},
    {.prefName = "SwapEyes", .key = "SwapEyes", .kind = EPrefKind::Toggle},
    {.prefName = "SwapEyeColors", .key = "SwapEyeColors", .kind = EPrefKind::Toggle},
    {.prefName = "ScreenEffectForceHDR", .key = "ScreenEffectForceHDR", .kind = EPrefKind::Toggle},
    {.prefName = "LockAspect", .key = "LockAspect", .kind = EPrefKind::Toggle},
    {.prefName = "ScreenIgnoreSafeArea", .key = "ScreenIgnoreSafeArea", .kind = EPrefKind::Toggle},
    {.prefName = "ForceHorizontalOverscan", .key = "ForceHorizontalOverscan", .kind = EPrefKind::Toggle},
    {.prefName = "NetNoPause", .key = "NetNoPause", .kind = EPrefKind::Toggle},
    {.prefName = "NetRewind", .key = "NetRewind", .kind = EPrefKind::Toggle},
    {.prefName = "AdvertiseServer", .key = "AdvertiseServer", .kind = EPrefKind::Toggle},
    {.prefName = "RichPresence", .key = "RichPresence", .kind = EPrefKind::Toggle},
    {.prefName = "LocalEEPROM", .key = "LocalEEPROM", .kind = EPrefKind::Toggle},
    {.prefName = "SaveWindowPos", .key = "SaveWindowPos", .kind = EPrefKind::Toggle},
    {.prefName = "AlwaysOnTop", .key = "AlwaysOnTop", .kind = EPrefKind::Toggle},
    {.prefName = "LaunchPaused", .key = "LaunchPaused", .kind = EPrefKind::Toggle},
    {.prefName = "FTDisp", .key = "FTDisp", .kind = EPrefKind::Toggle},
    {.prefName = "ScriptsAutoReload", .key = "ScriptsAutoReload", .kind = EPrefKind::Toggle},
    {.prefName = "ScriptsPreserveState", .key = "ScriptsPreserveState", .kind = EPrefKind::Toggle},
    {.prefName = "PreserveState", .key = "PreserveState", .kind = EPrefKind::Toggle},
    {.prefName = "PreserveSubChannel", .key = "PreserveSubChannel", .kind = EPrefKind::Toggle},
    {.prefName = "CompPrePass", .key = "CompPrePass", .kind = EPrefKind::Toggle},
    {.prefName = "AppIntro", .key = "AppIntro", .kind = EPrefKind::Toggle},
    {.prefName = "SysAudSampleScale", .key = "SysAudSampleScale", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 32.0f},
    {.prefName = "AnalogDeadzone", .key = "AnalDeadMice", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.01f, .floatMax = 0.9f},
    {.prefName = "AnalogToDigi", .key = "AnalToDigi", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.01f, .floatMax = 0.9f},
    {.prefName = "AnalogExponent", .key = "AnalExpo", .kind = EPrefKind::Decimal, .floatStep = 0.1f, .floatMin = 0.0f, .floatMax = 16.0f},
    {.prefName = "SwipeSens", .key = "SwipeSens", .kind = EPrefKind::Decimal, .floatStep = 0.1f, .floatMin = 0.0f, .floatMax = 30.0f},
    {.prefName = "SwipeFriction", .key = "SwipeFriction", .kind = EPrefKind::Decimal, .floatStep = 0.1f, .floatMin = 0.1f, .floatMax = 128.0f},
    {.prefName = "SwipeExponent", .key = "SwipeExponent", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.01f, .floatMax = 64.0f},
    {.prefName = "ScrollFriction", .key = "ScrollFriction", .kind = EPrefKind::Decimal, .floatStep = 0.1f, .floatMin = 0.1f, .floatMax = 128.0f},
    {.prefName = "TouchOLOpacityPort", .key = "TouchOLOpacityPort", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "TouchOLOpacityLand", .key = "TouchOLOpacityLand", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "IdleTouchHideTime", .key = "IdleTouchHideTime", .kind = EPrefKind::Decimal, .floatStep = 1.0f, .floatMin = 0.0f, .floatMax = 3600.0f},
    {.prefName = "ConnTouchHideTime", .key = "ConnTouchHideTime", .kind = EPrefKind::Decimal, .floatStep = 1.0f, .floatMin = 0.0f, .floatMax = 3600.0f},
    {.prefName = "DefaultBgGammaCurve", .key = "DefaultBgGammaCurve", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.01f, .floatMax = 16.0f},
    {.prefName = "TouchOLShadowSize", .key = "TouchOLShadowSize", .kind = EPrefKind::Decimal, .floatStep = 0.1f, .floatMin = 0.0f, .floatMax = 3.0f},
    {.prefName = "TouchOLShadowRed", .key = "TouchOLShadowRed", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "TouchOLShadowGreen", .key = "TouchOLShadowGreen", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "TouchOLShadowBlue", .key = "TouchOLShadowBlue", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "TouchOLShadowAlpha", .key = "TouchOLShadowAlpha", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "TouchOLHighlightRed", .key = "TouchOLHighlightRed", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "TouchOLHighlightGreen", .key = "TouchOLHighlightGreen", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "TouchOLHighlightBlue", .key = "TouchOLHighlightBlue", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "TOLScale", .key = "TOLScale", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.01f, .floatMax = 32.0f},
    {.prefName = "TOLOffsetH", .key = "TOLOffsetH", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = -1.0f, .floatMax = 1.0f},
    {.prefName = "TOLOffsetV", .key = "TOLOffsetV", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = -1.0f, .floatMax = 1.0f},
    {.prefName = "TouchScale", .key = "TouchScale", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.1f, .floatMax = 4.0f},
    {.prefName = "TapRadius", .key = "TapRadius", .kind = EPrefKind::Decimal, .floatStep = 1.0f, .floatMin = 3.0f, .floatMax = 32.0f},
    {.prefName = "PadDown_Int", .key = "PadDown_Int", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "PadDown_Shrp", .key = "PadDown_Shrp", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "PadUp_Int", .key = "PadUp_Int", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "PadUp_Shrp", .key = "PadUp_Shrp", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "BigDown_Int", .key = "BigDown_Int", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "BigDown_Shrp", .key = "BigDown_Shrp", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "BigUp_Int", .key = "BigUp_Int", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "BigUp_Shrp", .key = "BigUp_Shrp", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "LilDown_Int", .key = "LilDown_Int", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "LilDown_Shrp", .key = "LilDown_Shrp", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "LilUp_Int", .key = "LilUp_Int", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "LilUp_Shrp", .key = "LilUp_Shrp", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "OLScale", .key = "OLScale", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.01f, .floatMax = 1.0f},
    {.prefName = "GyroPitchEx", .key = "GyroPitchEx", .kind = EPrefKind::Decimal, .floatStep = 1.0f, .floatMin = 1.0f, .floatMax = 90.0f},
    {.prefName = "GyroRollEx", .key = "GyroRollEx", .kind = EPrefKind::Decimal, .floatStep = 1.0f, .floatMin = 1.0f, .floatMax = 90.0f},
    {.prefName = "GyroPitchDead", .key = "GyroPitchDead", .kind = EPrefKind::Decimal, .floatStep = 1.0f, .floatMin = 0.0f, .floatMax = 90.0f},
    {.prefName = "GyroRollDead", .key = "GyroRollDead", .kind = EPrefKind::Decimal, .floatStep = 1.0f, .floatMin = 0.0f, .floatMax = 90.0f},
    {.prefName = "PWScale", .key = "PWScale", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.01f, .floatMax = 2.0f},
    {.prefName = "PWOpacity", .key = "PWOpacity", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.01f, .floatMax = 1.0f},
    {.prefName = "MouseSens", .key = "MouseSens", .kind = EPrefKind::Decimal, .floatStep = 0.1f, .floatMin = 0.1f, .floatMax = 90.0f},
    {.prefName = "MouseThresh", .key = "MouseThresh", .kind = EPrefKind::Decimal, .floatStep = 0.1f, .floatMin = 0.1f, .floatMax = 90.0f},
    {.prefName = "RotaryScale", .key = "RotaryScale", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.01f, .floatMax = 1.0f},
    {.prefName = "HeadTrackerScale", .key = "HeadTrackerScale", .kind = EPrefKind::Decimal, .floatStep = 0.1f, .floatMin = 0.1f, .floatMax = 90.0f},
    {.prefName = "ContentScale", .key = "ContentScale", .kind = EPrefKind::Decimal, .floatStep = 0.25f, .floatMin = 0.5f, .floatMax = 4.0f},
    {.prefName = "HDRGamma", .key = "HDRGamma", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.1f, .floatMax = 32.0f},
    {.prefName = "HDRScale", .key = "HDRScale", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.1f, .floatMax = 32.0f},
    {.prefName = "EyeOffsetX", .key = "EyeOffsetX", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = -1.0f, .floatMax = 1.0f},
    {.prefName = "EyeOffsetY", .key = "EyeOffsetY", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = -1.0f, .floatMax = 1.0f},
    {.prefName = "EyeSpaceImageSize", .key = "EyeSpaceImageSize", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.01f, .floatMax = 2.0f},
    {.prefName = "LeftRed", .key = "LeftRed", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 32.0f},
    {.prefName = "LeftGreen", .key = "LeftGreen", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 32.0f},
    {.prefName = "LeftBlue", .key = "LeftBlue", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 32.0f},
    {.prefName = "RightRed", .key = "RightRed", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 32.0f},
    {.prefName = "RightGreen", .key = "RightGreen", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 32.0f},
    {.prefName = "RightBlue", .key = "RightBlue", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 32.0f},
    {.prefName = "UIScale", .key = "UIScale", .kind = EPrefKind::Decimal, .floatStep = 0.25f, .floatMin = 0.5f, .floatMax = 2.0f},
    {.prefName = "ScreenXOffset", .key = "ScreenXOffset", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "ScreenYOffset", .key = "ScreenYOffset", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "ScreenXZoom", .key = "ScreenXZoom", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.01f, .floatMax = 8.0f},
    {.prefName = "ScreenYZoom", .key = "ScreenYZoom", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.01f, .floatMax = 8.0f},
    {.prefName = "NameRed", .key = "NameRed", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "NameGreen", .key = "NameGreen", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
    {.prefName = "NameBlue", .key = "NameBlue", .kind = EPrefKind::Decimal, .floatStep = 0.01f, .floatMin = 0.0f, .floatMax = 1.0f},
};
// clang-format on
} // namespace

// The span covers the constant table itself, with its length taken from the array, so a new row is
// picked up without a count to maintain. The table and the label arrays its rows refer to have
// static storage, which lets callers keep the span or a row for the life of the program. Callers
// see rows in the order they are written above.
std::span<const SPrefDef> Pref_GetBuiltinPrefs()
{
  return s_prefs;
}

// Joins two sources: the key table supplies the place of the value and whether it exists per
// device, and the row supplies callbacks, step, range and labels. The result writes straight into
// the given settings, so they must outlive the descriptor. The kind in the row has to agree with
// the type of the stored field, because the callbacks cast the untyped pointer to int32_t or float
// without a check.
bool Pref_InitBuiltinDesc(SSettingDesc& desc, const SPrefDef& def, SZorvaneSettings& settings)
{
  // Clears what a reused descriptor held before. The cases below rely on this: Choice and Toggle
  // never set intMin and need it to be 0, and none of them touches the fields of another kind.
  desc = SSettingDesc{};
  // The lookup uses the key, not the preference name, and the two can differ: NetPort is stored as
  // Port and InputDevCount as DeviceCount. Renaming one does not require renaming the other.
  const SConfigKey* key = Config_FindKeyAnySection(def.key);
  // On failure the descriptor stays empty with null callbacks, so the result must be checked
  // before calling next, previous or text. The fuzz target skips such a row for that reason.
  if (!key)
    return false;
  // For a per-device key this is the field of device 0; the callbacks add the device offset later,
  // on each call.
  desc.value = Config_KeyField(settings, *key);
  // Integers, choices, toggles and decimals all occupy four bytes in the settings. Machine toggles
  // differ, being one byte wide.
  desc.size = 4;
  // The distance between the same field of two neighbouring devices is the size of one device
  // record, so device 3 is three records on. For a key of another section the stride is 0, which
  // makes the callbacks ignore the contextual index and work on the single shared value.
  desc.slotStride = key->section == EConfigSection::Device ? static_cast<int32_t>(sizeof(SDeviceInputSettings)) : 0;
  switch (def.kind)
  {
  case EPrefKind::Integer:
    // Integer rows show the number itself, so they need no labels.
    Pref_SetIntCallbacks(desc, Pref_TextInt);
    // The step is 1 unless the row says otherwise. AudioLowPass uses 100, so it moves 0, 100, 200
    // and so on up to 48000, then back to 0.
    desc.intStep = def.intStep;
    desc.intMin = def.intMin;
    // The upper bound is included. YawOffset can stand at 180, and one more step right gives -180.
    desc.intMax = def.intMax;
    break;
  case EPrefKind::Choice:
  case EPrefKind::Toggle:
  {
    // Toggle is handled as a two-entry choice, so both kinds share the stepping, the range rule
    // and the label lookup. Its labels come from the common table because the span in a Toggle row
    // is empty.
    const std::span<const char16_t* const> labels = def.kind == EPrefKind::Toggle ? kLabelsToggle : def.labels;
    Pref_SetIntCallbacks(desc, Pref_TextLabel);
    // Only the pointer is kept; the number of labels survives solely as intMax, so the two must be
    // set from the same span. The text callback uses that limit to stay inside the table.
    desc.labels = labels.data();
    // Labels are visited one at a time; a step given in a Choice row would have no effect.
    desc.intStep = 1;
    // The last valid index is the count minus one: 14 aspect labels give 13 and the two toggle
    // labels give 1. The size is converted to a signed type before the subtraction, so an empty
    // table gives -1, a limit no value passes, and the value is then shown as a number.
    desc.intMax = static_cast<int32_t>(labels.size()) - 1;
    break;
  }
  case EPrefKind::Decimal:
    // Decimal rows read and write the field as float and show two decimals, so a step smaller than
    // 0.01 would not be visible each time.
    Pref_SetFloatCallbacks(desc);
    desc.floatStep = def.floatStep;
    // A lower bound above zero keeps stepping away from 0: AnalogDeadzone starts at 0.01, and a
    // step left from there wraps to 0.9.
    desc.floatMin = def.floatMin;
    desc.floatMax = def.floatMax;
    break;
  }
  // Reports that the key was found. The value itself has not been read or brought into range; an
  // out-of-range number stays as it is until the first step.
  return true;
}

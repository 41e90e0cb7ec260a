// Tables of functions that plug-ins offer by name through record slot 97 instead of slots.
// Each table is owned by the plug-in that returned it and stays valid until that plug-in is
// unloaded.
#pragma once

#include <cstddef>
#include <cstdint>

/// Names the host asks slot 97 for.
inline constexpr char kMMDevApiName[] = "MMDev_GetMMDevAPI";
inline constexpr char kVRApiName[] = "VR_GetVRAPI";
inline constexpr char kSteamApiName[] = "Steam_GetSteamAPI";

/// Audio capture: an input or a playback endpoint in loopback, read as 16-bit stereo. The host
/// calls Init before any other entry and balances starts and stops before unloading. ReadFrames
/// may run on a thread of its own; the other entries run on the main thread.
struct SMMDevApi
{
  bool (*MMDevApi_Init)(void* reserved);                    ///< 0: enumerates once; false: no capture table.
  int32_t (*MMDevApi_GetDeviceCount)();                     ///< 1: -1 after a failed enumeration.
  const char16_t* (*MMDevApi_GetDeviceName)(int32_t index); ///< 2: negative: the default device.
  int32_t (*MMDevApi_GetDefaultDevice)();                   ///< 3
  bool (*MMDevApi_StartCapture)(int32_t index);             ///< 4: counted; only the first start opens.
  void (*MMDevApi_StopCapture)();                           ///< 5: counted; the last stop closes.
  bool (*MMDevApi_IsLoopback)();                            ///< 6
  int32_t (*MMDevApi_GetSampleRate)();                      ///< 7: 0 while no capture runs.
  /// 8: writes outFrames stereo frames into out and returns the frames consumed (count is what the
  /// caller wants to consume; outFrames may exceed it for the caller's interpolation); 0 without a
  /// capture.
  int32_t (*MMDevApi_ReadFrames)(int16_t* out, int32_t count, int32_t outFrames, bool lowLatency);
};
static_assert(sizeof(SMMDevApi) == 9 * sizeof(void*));
static_assert(offsetof(SMMDevApi, MMDevApi_ReadFrames) == 8 * sizeof(void*));

// Tables of functions that plug-ins offer by name through record slot 97 instead of slots.
// Each table is owned by the plug-in that returned it and stays valid until that plug-in is
// unloaded.
#pragma once

#include "plugin_api/handles.h"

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

struct SZorvanePluginRecord;

/// Four floats the VR plug-in hands back from one eye image for the next one of the same frame.
struct SVRFloat4
{
  float v[4];
};
/// A frame or sub-frame value of the VR plug-in; the host only hands it back.
using VRFrameValue = uint64_t;

/// VR presentation through a headset. Every entry runs on the main thread except SetEyeImage,
/// which runs where frames are submitted, and GetHeadAngles, which runs where input is gathered.
struct SVRApi
{
  /// 0: true when VR presentation is active; the plug-in draws through the video record.
  bool (*VRApi_Init)(const SZorvanePluginRecord* video);
  void (*VRApi_Shutdown)(); ///< 1
  void* VRApi_Reserved2;    ///< 2: the host never calls it.
  /// 3: lens data (null: drop the current lens); the plug-in copies what it keeps.
  void (*VRApi_SetLens)(const void* lensData, uint32_t size);
  /// 4: one eye's RGBA8 picture; the result goes into the call for the other eye.
  SVRFloat4 (*VRApi_SetEyeImage)(const void* image, uint32_t width, uint32_t height, bool eye, bool linear,
                                 SVRFloat4 fromOtherEye);
  /// 5: before a displayed frame is drawn; the floats are the eye offsets and the eye-space size.
  VRFrameValue (*VRApi_BeginFrame)(int32_t width, int32_t height, uint32_t mode, float offsetX, float offsetY,
                                   float imageSize);
  void (*VRApi_GetHeadAngles)(float pitchYawOut[2]);        ///< 6: degrees.
  VRFrameValue (*VRApi_EndSubFrame)(VRFrameValue subFrame); ///< 7
  VRFrameValue (*VRApi_BeginSubFrame)(VRFrameValue frame);  ///< 8
};
static_assert(sizeof(SVRApi) == 9 * sizeof(void*));
static_assert(offsetof(SVRApi, VRApi_BeginSubFrame) == 8 * sizeof(void*));

/// One session Steam offers (a lobby, a friend's session, an invitation or the session the program
/// was launched for). The host reads the name and the two words; the bytes after the name's NUL
/// belong to the Steam extension and go back to it unchanged.
struct SZorvSteamBrowseServerInfo
{
  char name[388];     ///< UTF-8, NUL-terminated.
  int32_t flags;      ///< bit 0: has a password; bit 1: a friend's session.
  int32_t deviceCode; ///< the host's device setting plus one; 0: not given.
};
static_assert(sizeof(SZorvSteamBrowseServerInfo) == 396);
static_assert(offsetof(SZorvSteamBrowseServerInfo, flags) == 388);

/// A hosted session as a Steam lobby, zero-filled before it is written.
struct SZorvSteamLobbyData
{
  char description[128]; ///< UTF-8, at most 127 bytes.
  char contentName[64];  ///< UTF-8, at most 63 bytes.
  int32_t playerCount;
  int32_t flags; ///< bit 0: a password is set; bit 2: the server is advertised.
};
static_assert(sizeof(SZorvSteamLobbyData) == 200);

/// Records the Steam table's buffers hold; buffers of text are sized by their capacity argument.
inline constexpr uint32_t kSteamLobbyListCapacity = 2048;
inline constexpr uint32_t kSteamLaunchCommandLineBytes = 4096;

/// Steam sessions, lobbies, presence, the player's name and launch data. Main thread, except the
/// socket entries (9, 10), which run on the network thread.
struct SSteamApi
{
  bool (*SteamApi_Init)(const char* editionName, bool debug); ///< 0: false: the table is not used.
  void (*SteamApi_RunFrame)();                                ///< 1: once per main-loop frame.
  /// 2: presence kind 1-6; texts are UTF-8 or null.
  void (*SteamApi_SetPresence)(int32_t kind, const char* contentName, const char* status, int32_t deviceCode,
                               uint32_t flags);
  /// 3: the lobby of a hosted session and its players' UTF-8 names.
  void (*SteamApi_SetLobbyData)(const SZorvSteamLobbyData* lobby, const char* const* players, int32_t count);
  /// 4: the user's display name, UTF-8, NUL-terminated within `capacity` bytes.
  bool (*SteamApi_GetPlayerName)(char* out, uint32_t capacity);
  void (*SteamApi_RequestLobbyList)(int32_t filter); ///< 5: starts a lobby search.
  bool (*SteamApi_IsLobbyListDone)();                ///< 6
  /// 7: how many records of `records` (room for `capacity`) are valid now.
  uint32_t (*SteamApi_GetLobbyList)(SZorvSteamBrowseServerInfo* records, uint32_t capacity);
  /// 8: the next connect through the Steam record reaches this session.
  void (*SteamApi_PrepareJoin)(const SZorvSteamBrowseServerInfo* target);
  void (*SteamApi_PumpSocket)(ZorvSocketHandle peer); ///< 9: before each receive on the socket.
  /// 10: the payload of a relay packet that arrived on `peer`.
  void (*SteamApi_OnNetMessage)(ZorvSocketHandle peer, const void* payload, uint32_t length);
  /// 11: the session the program was launched for.
  bool (*SteamApi_SetLaunchInfo)(const SZorvSteamBrowseServerInfo* session, uint64_t sessionId);
  /// 12: a command line (UTF-8, NUL-terminated within `capacity` bytes) to parse at start-up.
  bool (*SteamApi_GetLaunchCommandLine)(char* out, uint32_t capacity);
  /// 13: the data of an invitation link, UTF-8, NUL-terminated within `capacity` bytes.
  bool (*SteamApi_GetJoinInfo)(char* out, uint32_t capacity);
  uint32_t (*SteamApi_GetAppId)(); ///< 14: the application id of the invitation link.
  /// 15: while a re-host is pending; true once the Steam connection is back.
  bool (*SteamApi_Tick)(double timeMs);
};
static_assert(sizeof(SSteamApi) == 16 * sizeof(void*));
static_assert(offsetof(SSteamApi, SteamApi_Tick) == 15 * sizeof(void*));

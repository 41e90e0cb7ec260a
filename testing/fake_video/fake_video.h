// The recording video plug-in Zorvane_Video_Recording (tests' Plugins/ folder).
//
// How a test drives it:
//   - Load "Zorvane_Video_Recording" as a video plug-in (slot 0 returns kPluginTypeVideo). Every
//     slot the host may call is filled: 0-41, 97, 98, 100 and 101; 102-111 and the other types'
//     slots are null.
//   - Ask slot 97 for kFakeVideoControlName; it returns a `SFakeVideoControl` table.
//   - Every slot call except 97 appends one line to the call log, in call order: the slot's name,
//     then its main arguments, e.g. "VideoPlugin_UploadFrame 16x8 format=0 flags=8",
//     "VideoPlugin_BeginFrame 1000.0", "VideoPlugin_DrawQuad tex=0 1.0,2.0 3.0x4.0".
//     GetCall(i) gives line i; the pointer stays valid until the next slot call or ClearCalls.
//   - Capabilities: SupportsShaders, SupportsRenderTargets, DrawEffectQuad, DrawRing and
//     CreateRenderTarget return false until SetCapabilities(true, ...) turns them on, the way a
//     plug-in without shaders answers.
//   - SetCreateDeviceResult(false) makes the next VideoPlugin_CreateDevice calls fail.
//   - Textures: CreateTexture and CreateRenderTarget make handles; GetLiveTextureCount tells how
//     many are not destroyed yet (the host must destroy every handle it got).
//   - GetLastFrame gives the bytes of the last VideoPlugin_UploadFrame (RGBA8) and its size.
//   - Sizes: back buffer from VideoPlugin_SetViewport (640 x 480 until then); UI scale =
//     back-buffer height / 480 x the factor given to VideoPlugin_BeginFrame.
#pragma once

#include <cstdint>

inline constexpr char kFakeVideoPluginName[] = "Zorvane_Video_Recording";
inline constexpr char kFakeVideoControlName[] = "FakeVideo_GetControl";

struct SFakeVideoControl
{
  uint32_t (*GetCallCount)();
  const char* (*GetCall)(uint32_t index); ///< Null for an index past the end.
  void (*ClearCalls)();
  void (*SetCapabilities)(bool shaders, bool renderTargets);
  void (*SetCreateDeviceResult)(bool ok);
  int32_t (*GetLiveTextureCount)();
  const uint8_t* (*GetLastFrame)(uint32_t* width, uint32_t* height);
};

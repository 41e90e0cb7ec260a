// The plug-in record: 112 function-pointer slots that a plug-in fills in `ZorvanePlugin_Init` and
// through which the host makes every call into the plug-in.
//
// The host zeroes the record before Init; the plug-in writes null into every slot it does not
// offer. A null slot means "not supported". The host tests slots 3, 97, 99, audio 49, input 67 and
// 69 and video 102-108 before calling them; it calls every other slot of a plug-in's own type
// without a test, so those must be set (a video plug-in without shaders fills 20, 28, 29 with
// functions that return false). Slots 94, 96, 109 and 110 are never called and stay null.
//
// Threads: video slots on the main thread only; input slots under the host's device lock (main or
// runner thread); AudioPlugin_Write and AudioPlugin_GetWantedFrames on the thread that runs the
// machine, the other audio slots on the main thread. bool results are one byte.
#pragma once

#include "plugin_api/handles.h"
#include "plugin_api/records.h"

#include <cstddef>
#include <cstdint>

struct SMachineApi;

/// Plug-in type bits returned by slot 0.
inline constexpr uint32_t kPluginTypeVideo = 0x01;
inline constexpr uint32_t kPluginTypeAudio = 0x02;
inline constexpr uint32_t kPluginTypeInput = 0x04;
inline constexpr uint32_t kPluginTypeNetwork = 0x08;
inline constexpr uint32_t kPluginTypeExtension = 0x10;
inline constexpr uint32_t kPluginTypeVR = 0x20;
inline constexpr uint32_t kPluginTypeMachine = 0x40;
/// Not a type: hides the plug-in from the lists the user chooses from.
inline constexpr uint32_t kPluginTypeHidden = 0x80;

/// Renderer kinds returned by `VideoPlugin_GetRendererKind`.
inline constexpr int32_t kRendererKindOpenGL = 1;
inline constexpr int32_t kRendererKindD3D12 = 2;
inline constexpr int32_t kRendererKindSoftware = 4;

/// `VideoPlugin_UploadFrame` flag: sample the frame with nearest filtering.
inline constexpr uint32_t kUploadFrameNearest = 0x8;

/// `VideoPlugin_CreateTexture` types and flags.
inline constexpr int32_t kTextureTypeR8 = 0;
inline constexpr int32_t kTextureTypeRGBA8 = 1;
inline constexpr int32_t kTextureTypeBC1 = 2;
inline constexpr int32_t kTextureTypeBC3 = 3;
inline constexpr uint32_t kTextureFlagCoverage = 0x01;
inline constexpr uint32_t kTextureFlagUpdate = 0x02;
inline constexpr uint32_t kTextureFlagRepeat = 0x04;
inline constexpr uint32_t kTextureFlagNearest = 0x08;
inline constexpr uint32_t kTextureFlagLodBias = 0x10;
inline constexpr uint32_t kTextureFlagClampToEdge = 0x20;
inline constexpr uint32_t kTextureFlagClampToBorder = 0x40;
inline constexpr uint32_t kTextureFlagGenerateMips = 0x80;

/// `VideoPlugin_CreateRenderTarget` kinds.
inline constexpr int32_t kRenderTargetR8 = 0;
inline constexpr int32_t kRenderTargetRGBA8Srgb = 1;

/// Callbacks handed to network slots.
using NetConnectCallback = void (*)(ZorvSocketHandle socket);
using NetPacketCallback = void (*)(ZorvSocketHandle socket, const SNetAddress* from, const void* data, uint32_t size);

/// Callback handed to `VideoPlugin_BeginTextEntry`: the text the user entered, or null when cancelled.
using TextEntryCallback = void (*)(void* context, const char16_t* text);

struct SZorvanePluginRecord
{
  // Common slots 0-3.
  uint32_t (*Plugin_GetType)();           ///< 0: type bits, constant for the library's life.
  const char* (*Plugin_GetAuthor)();      ///< 1
  const char* (*Plugin_GetDescription)(); ///< 2
  /// 3: the window the plug-in draws into or listens on; null surface: use the window's own.
  void (*Plugin_SetWindow)(ZorvWindowHandle window, ZorvDrawSurfaceHandle surface, ZorvInstanceHandle instance);

  // Video slots 4-41.
  bool (*VideoPlugin_CreateDevice)(bool forceCompat, bool hdrOutput, bool gpuSync); ///< 4
  void (*VideoPlugin_DestroyDevice)();                                              ///< 5
  /// 6: output size in pixels and the viewport as fractions of it.
  void (*VideoPlugin_SetViewport)(int32_t width, int32_t height, bool vsync, float x, float y, float scaleX,
                                  float scaleY);
  /// 7: copies an RGBA8 frame (rows of width x 4 bytes); the buffer may be reused after the call.
  void (*VideoPlugin_UploadFrame)(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t formatByte,
                                  uint32_t flags);
  void (*VideoPlugin_GetFrameInfo)(int32_t* width, int32_t* height, uint8_t* formatByte);                 ///< 8
  void (*VideoPlugin_BeginFrame)(double hostTimeMs, float hdrGamma, float hdrScale, float uiScaleFactor); ///< 9
  void (*VideoPlugin_DrawFrame)(const float rect[4], uint32_t alignMode); ///< 10: rect x, y, w, h pixels.
  void (*VideoPlugin_GetBackbufferSize)(float* w, float* h);              ///< 11
  /// 12: keeps the font page table (valid until slot 13), its count and the glyph scale.
  void (*VideoPlugin_BeginUIPass)(const SGfxTextureHandle* const* fontPages, int32_t pageCount, float glyphScale);
  void (*VideoPlugin_EndUIPass)();                                              ///< 13
  void (*VideoPlugin_GetUIScale)(float* x, float* y);                           ///< 14
  void (*VideoPlugin_GetCenteringOffset)(float* x, float* y, float w, float h); ///< 15
  void (*VideoPlugin_GetUISize)(float* w, float* h);                            ///< 16
  void (*VideoPlugin_DrawSpriteList)(const SDrawChar* items, uint32_t count);   ///< 17
  /// 18: as 17 with a 2 x 2 basis (four floats) per item.
  void (*VideoPlugin_DrawSpriteListTransformed)(const SDrawChar* items, const float* bases, uint32_t count);
  /// 19: colours are four floats or null (top edge, bottom edge); null texture: plain white.
  void (*VideoPlugin_DrawQuad)(const SGfxTextureHandle* texture, const float* colour, const float* colour2, float x,
                               float y, float w, float h);
  /// 20: two-texture animated fill; false when the plug-in has no shader support (nothing drawn).
  bool (*VideoPlugin_DrawEffectQuad)(const SGfxTextureHandle* textureA, const SGfxTextureHandle* textureB,
                                     const float* colour, const float* colour2, float x, float y, float w, float h);
  /// 21: line strip of points (x, y, z) in UI units.
  void (*VideoPlugin_DrawPolyline)(const float (*points)[3], uint32_t count, const float* colour, const float* colour2,
                                   float width, float coreWidth, float edgeSharpness, float fadeLength);
  /// 22: indexed triangles; positions 3, uv 2 and colours 4 floats per vertex, in back-buffer pixels.
  void (*VideoPlugin_DrawTriangles)(const SGfxTextureHandle* texture, uint32_t triangleCount, const uint16_t* indices,
                                    uint32_t vertexCount, const float* positions, const float* uv,
                                    const float* colours);
  /// 23: ring drawn by a shader; false without shader support.
  bool (*VideoPlugin_DrawRing)(const SGfxTextureHandle* texture, const float* colour, const float* colour2,
                               float centreX, float centreY, float radius, float halfWidth, float wedgeDegrees,
                               float opacity);
  /// 24: text edge thresholds and colours (a null colour stays as it is).
  void (*VideoPlugin_SetTextStyle)(const float* priColour, const float* secColour, float threshold, float softness,
                                   float outlineThreshold, float outlineSoftness);
  void (*VideoPlugin_EnableBlending)(bool on);         ///< 25
  void (*VideoPlugin_SetAdditiveBlend)(bool additive); ///< 26
  void (*VideoPlugin_SetDrawMode)(int32_t mode);       ///< 27
  bool (*VideoPlugin_SupportsShaders)();               ///< 28
  bool (*VideoPlugin_SupportsRenderTargets)();         ///< 29: asked before every slot 30.
  /// 30: builds the effect; the plug-in keeps the stack pointer until slot 31.
  bool (*VideoPlugin_LoadEffect)(SScreenFXStack* stack, bool forceHdr);
  void (*VideoPlugin_FreeEffect)();                                   ///< 31
  void (*VideoPlugin_Finish)();                                       ///< 32
  void (*VideoPlugin_SetFlags)(uint32_t flags);                       ///< 33
  int32_t (*VideoPlugin_GetRendererKind)();                           ///< 34: kRendererKind*.
  void (*VideoPlugin_SetScissor)(float x, float y, float w, float h); ///< 35: w or h <= 0 turns it off.
  /// 36: draws a texture into a render target through a projection (column-major), optionally a mesh.
  void (*VideoPlugin_DrawTextureToTarget)(SGfxTextureHandle* target, const SGfxTextureHandle* texture,
                                          uint32_t targetWidth, uint32_t targetHeight, uint32_t sourceWidth,
                                          uint32_t sourceHeight, uint32_t fitMode, const float projection[16],
                                          float centreX, float centreY, float halfSize, const SDrawMesh* mesh);
  void (*VideoPlugin_Present)(); ///< 37
  /// 38: creates (or with kTextureFlagUpdate updates) a texture; the handle belongs to the plug-in.
  bool (*VideoPlugin_CreateTexture)(SGfxTextureHandle** handle, const void* data, int32_t type, uint32_t width,
                                    uint32_t height, uint32_t levels, uint32_t flags);
  /// 39: kind kRenderTargetR8 or kRenderTargetRGBA8Srgb.
  bool (*VideoPlugin_CreateRenderTarget)(SGfxTextureHandle** handle, int32_t kind, int32_t width, int32_t height);
  uint32_t (*VideoPlugin_GetTextureId)(const SGfxTextureHandle* handle); ///< 40: 0 for null.
  void (*VideoPlugin_DestroyTexture)(SGfxTextureHandle* handle);         ///< 41

  // Audio slots 42-49. Sample counts are int16 values unless a slot says frames.
  bool (*AudioPlugin_Open)(int32_t bits, int32_t rate, int32_t channels, int32_t latencyMs, int32_t chunkMs,
                           uint32_t flags);                         ///< 42: replaces an open output.
  void (*AudioPlugin_Close)();                                      ///< 43
  void (*AudioPlugin_SetVolume)(int32_t decibels);                  ///< 44
  void (*AudioPlugin_Write)(const int16_t* samples, int32_t count); ///< 45: blocks while the queue is full.
  void (*AudioPlugin_Stop)();                                       ///< 46
  uint32_t (*AudioPlugin_GetWantedFrames)();                        ///< 47: stereo frames wanted now.
  uint32_t (*AudioPlugin_GetQueuedSamples)();                       ///< 48: int16 values queued.
  void (*AudioPlugin_PumpHostAudio)();                              ///< 49: optional.

  // Input slots 50-71, all called under the host's device lock.
  bool (*InputPlugin_Open)(bool combinedTriggers, bool skipSettleRead);                            ///< 50
  void (*InputPlugin_Close)();                                                                     ///< 51
  void (*InputPlugin_RefreshDevices)(bool full);                                                   ///< 52
  void (*InputPlugin_SetAxisParams)(float deadZone, float pressThreshold, float responseExponent); ///< 53
  int32_t (*InputPlugin_GetDeviceCount)();                                                         ///< 54
  void (*InputPlugin_Poll)();                                                                      ///< 55
  bool (*InputPlugin_HasKeyboard)();                                                               ///< 56
  void (*InputPlugin_GetKeyboardState)(uint8_t state[256]);            ///< 57: by virtual-key code.
  int32_t (*InputPlugin_GetControllerCount)();                         ///< 58
  bool (*InputPlugin_GetControllerId)(SGuid* out, int32_t controller); ///< 59
  int32_t (*InputPlugin_GetDefaultKey)(int32_t index);                 ///< 60: -1 for no default key.
  bool (*InputPlugin_GetStandardBinding)(SInputBinding* out, uint32_t element, uint32_t controller); ///< 61
  bool (*InputPlugin_IsBindingActive)(const SInputBinding* binding);                                 ///< 62
  bool (*InputPlugin_GetBindingAnalog)(float* out, const SInputBinding* binding);                    ///< 63
  uint32_t (*InputPlugin_ScanActiveBindings)(SInputBinding* out, uint32_t max, bool skipEscape);     ///< 64
  bool (*InputPlugin_GetBindingName)(char16_t out[4096], const SInputBinding* binding);              ///< 65
  bool (*InputPlugin_BindingFromVirtualKey)(SInputBinding* out, uint32_t virtualKey);                ///< 66
  bool (*InputPlugin_WantsDeviceNotifications)(); ///< 67: optional (null counts as true).
  void (*InputPlugin_SetPointer)(uint32_t buttons, float x, float y, float threshold); ///< 68
  int32_t (*InputPlugin_ConfigHook)(void* configuration);                              ///< 69: optional.
  void (*InputPlugin_RequestRecentre)();                                               ///< 70
  bool (*InputPlugin_GetControllerName)(char16_t* out, const SGuid* instance);         ///< 71: out holds 4096 units.

  // Network slots 72-96. Sockets and requests are opaque; null means failure.
  bool (*NetworkPlugin_Init)();                                                           ///< 72
  void (*NetworkPlugin_Shutdown)();                                                       ///< 73
  ZorvRequestHandle (*NetworkPlugin_RequestUrl)(const char* url);                         ///< 74: starts an HTTP GET.
  void (*NetworkPlugin_CloseRequest)(ZorvRequestHandle request);                          ///< 75
  bool (*NetworkPlugin_IsRequestDone)(ZorvRequestHandle request);                         ///< 76
  const void* (*NetworkPlugin_GetRequestData)(ZorvRequestHandle request, uint32_t* size); ///< 77
  ZorvSocketHandle (*NetworkPlugin_Connect)(const char* host, uint16_t port);             ///< 78: stream socket.
  ZorvSocketHandle (*NetworkPlugin_ConnectAddress)(const void* address, uint16_t length,
                                                   NetConnectCallback callback); ///< 79
  ZorvSocketHandle (*NetworkPlugin_Listen)(uint16_t port);                       ///< 80
  ZorvSocketHandle (*NetworkPlugin_OpenDatagram)(uint16_t port);                 ///< 81
  bool (*NetworkPlugin_IsConnected)(ZorvSocketHandle socket);                    ///< 82
  bool (*NetworkPlugin_Pump)(ZorvSocketHandle socket);                           ///< 83: true when received data waits.
  ZorvSocketHandle (*NetworkPlugin_Accept)(ZorvSocketHandle listening);          ///< 84
  void (*NetworkPlugin_CloseSocket)(ZorvSocketHandle socket);                    ///< 85
  int32_t (*NetworkPlugin_Receive)(ZorvSocketHandle socket, void* buffer, uint32_t size);     ///< 86: never waits.
  uint32_t (*NetworkPlugin_Send)(ZorvSocketHandle socket, const void* data, uint32_t size);   ///< 87: bytes taken.
  int32_t (*NetworkPlugin_GetPeerName)(ZorvSocketHandle socket, char* buffer, uint32_t size); ///< 88: 1..256 valid.
  bool (*NetworkPlugin_IsSendBehind)(ZorvSocketHandle socket);                                ///< 89
  bool (*NetworkPlugin_GetPing)(float* milliseconds, ZorvSocketHandle socket);                ///< 90
  void (*NetworkPlugin_SetUseTCP)(bool useTcp);                                               ///< 91
  bool (*NetworkPlugin_ResolveAddress)(SNetAddress* out, const char* host, uint16_t port, int32_t a,
                                       int32_t b);                                                            ///< 92
  void (*NetworkPlugin_StartReceive)(const SNetAddress* address, void* reserved, NetPacketCallback callback); ///< 93
  void (*Reserved94)(); ///< 94: never called.
  void (*NetworkPlugin_SendTo)(ZorvSocketHandle socket, const SNetAddress* address, const void* data,
                               uint32_t size); ///< 95: one datagram.
  void (*Reserved96)();                        ///< 96: never called.

  // Common slots 97-99.
  /// 97: a static table of functions for a known name, null otherwise; valid until unload.
  const void* (*Plugin_GetExtensionAPI)(const char* name, void* reserved);
  void (*Plugin_OnUnload)(); ///< 98: last call before the library is freed.
  /// 99: optional; bits among 1, 2, 4 make the host load the same library again as that type.
  uint32_t (*Plugin_ReloadRequest)(uint32_t typeBit, const SZorvanePluginRecord* asking);

  // Video slots 100-108.
  /// 100: a machine's draw batches and image inputs for the next slot 10 (copied; null ranges clear).
  void (*VideoPlugin_SetImageInputs)(const SMachineDrawBatchRange* batches, const SMachineImageInputRange* inputs,
                                     bool scissorToTarget);
  void (*VideoPlugin_SetMultisampleCount)(int32_t samples); ///< 101
  bool (*VideoPlugin_OwnsDisplay)();                        ///< 102: optional; the message pump when set.
  const SPluginDisplayEntry* (*VideoPlugin_GetDisplayModes)(uint32_t count, void* list); ///< 103: optional.
  void* (*VideoPlugin_PrepareDisplayModes)(uint32_t* count);                             ///< 104: optional.
  ZorvWindowHandle (*VideoPlugin_GetWindow)(void* reserved);                             ///< 105: optional.
  bool (*VideoPlugin_ApplyDisplayMode)();                                                ///< 106: optional.
  void (*VideoPlugin_BeginTextEntry)(void* uiContext, const char16_t* prompt, const char16_t* text, uint32_t maxLength,
                                     TextEntryCallback done); ///< 107: optional.
  int32_t (*VideoPlugin_EndTextEntry)(void* result);          ///< 108: optional.
  void (*Reserved109)();                                      ///< 109: never called.
  void (*Reserved110)();                                      ///< 110: never called.

  /// 111: the machine interface table; required for a machine plug-in.
  const SMachineApi* (*MachinePlugin_GetMachineAPI)();
};

inline constexpr int kPluginRecordSlotCount = 112;
static_assert(sizeof(SZorvanePluginRecord) == 896);
static_assert(sizeof(SZorvanePluginRecord) == kPluginRecordSlotCount * sizeof(void*));
static_assert(offsetof(SZorvanePluginRecord, VideoPlugin_CreateDevice) == 4 * 8);
static_assert(offsetof(SZorvanePluginRecord, VideoPlugin_DrawSpriteList) == 17 * 8);
static_assert(offsetof(SZorvanePluginRecord, VideoPlugin_DrawEffectQuad) == 20 * 8);
static_assert(offsetof(SZorvanePluginRecord, VideoPlugin_SupportsShaders) == 28 * 8);
static_assert(offsetof(SZorvanePluginRecord, VideoPlugin_DrawTextureToTarget) == 36 * 8);
static_assert(offsetof(SZorvanePluginRecord, VideoPlugin_DestroyTexture) == 41 * 8);
static_assert(offsetof(SZorvanePluginRecord, AudioPlugin_Open) == 42 * 8);
static_assert(offsetof(SZorvanePluginRecord, AudioPlugin_PumpHostAudio) == 49 * 8);
static_assert(offsetof(SZorvanePluginRecord, InputPlugin_Open) == 50 * 8);
static_assert(offsetof(SZorvanePluginRecord, InputPlugin_GetControllerName) == 71 * 8);
static_assert(offsetof(SZorvanePluginRecord, NetworkPlugin_Init) == 72 * 8);
static_assert(offsetof(SZorvanePluginRecord, NetworkPlugin_SendTo) == 95 * 8);
static_assert(offsetof(SZorvanePluginRecord, Plugin_GetExtensionAPI) == 97 * 8);
static_assert(offsetof(SZorvanePluginRecord, VideoPlugin_SetImageInputs) == 100 * 8);
static_assert(offsetof(SZorvanePluginRecord, VideoPlugin_SetMultisampleCount) == 101 * 8);
static_assert(offsetof(SZorvanePluginRecord, VideoPlugin_OwnsDisplay) == 102 * 8);
static_assert(offsetof(SZorvanePluginRecord, VideoPlugin_EndTextEntry) == 108 * 8);
static_assert(offsetof(SZorvanePluginRecord, MachinePlugin_GetMachineAPI) == 111 * 8);
// A video plug-in clears the other types' slots by byte range: 336-799 (slots 42-99) and 816-895
// (slots 102-111).
static_assert(offsetof(SZorvanePluginRecord, AudioPlugin_Open) == 336);
static_assert(offsetof(SZorvanePluginRecord, VideoPlugin_SetImageInputs) == 800);
static_assert(offsetof(SZorvanePluginRecord, VideoPlugin_OwnsDisplay) == 816);

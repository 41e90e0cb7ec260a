// The host service table: every call a plug-in makes into the host goes through it.
//
// The host builds one table inside its plug-in loader and hands the same pointer to every
// plug-in's `ZorvanePlugin_Init`; it stays valid until the loader is destroyed at shut-down.
// Entries 0-73 are filled; 74-100 are reserved and null. Wide text is UTF-16 with a NUL.
// Thread rules: entries may be called from any plug-in thread; 0-34, 47, 64-66 and 69-72 keep no
// state that needs a lock; 37 is called on the thread that runs the machine; 67 and 68 take the
// script VM lock when their lock argument is true.
#pragma once

#include "plugin_api/handles.h"
#include "plugin_api/records.h"

#include <cstddef>
#include <cstdint>
#include <string>

/// Number of entries of `SZorvaneHostApi`, and how many of them the host fills.
inline constexpr int kHostApiEntryCount = 101;
inline constexpr int kHostApiFilledEntryCount = 74;

struct SZorvaneHostApi
{
  // Folders and files. Paths use '/'.
  const char16_t* (*HostApi_GetExeDir)();                                ///< 0: program folder with its trailing '/'.
  const char16_t* (*HostApi_GetUserDataDir)();                           ///< 1: user data folder.
  void (*HostApi_MakeExePath)(char16_t* dst, const char16_t* relative);  ///< 2: program folder + relative.
  void (*HostApi_AppendPath)(char16_t* path, const char16_t* component); ///< 3: appends with one separator.
  char16_t* (*HostApi_ToBackslashes)(char16_t* path);                    ///< 4: separator normalisation in place.
  /// 5: reads at most `max` bytes (mounted archives included); returns the bytes read.
  uint64_t (*HostApi_ReadFile)(void* dst, uint64_t max, const char16_t* path);
  /// 6: creates or replaces the file; returns the bytes written.
  uint64_t (*HostApi_WriteFile)(const void* data, uint64_t len, const char16_t* path);
  uint64_t (*HostApi_GetFileSize)(const char16_t* path); ///< 7: 0 when absent.
  bool (*HostApi_FileExists)(const char16_t* path);      ///< 8: archives included.
  bool (*HostApi_DirExists)(const char16_t* path);       ///< 9: archives included.

  // Text and log.
  bool (*HostApi_Utf16ToUtf8)(char* dst, const char16_t* src); ///< 10: false on a broken surrogate pair.
  bool (*HostApi_Utf8ToUtf16)(char16_t* dst, const char* src); ///< 11: false on invalid UTF-8.
  bool (*HostApi_IsLogEnabled)();                              ///< 12
  /// 13: level 0 information, 1 warning, 2 error; any thread; the format ends its own line.
  void (*HostApi_LogPrintf)(int32_t level, const char* format, ...);
  void (*HostApi_LogPrintfW)(int32_t level, const char16_t* format, ...); ///< 14: same, wide format.

  // Path pieces, returned in a caller-provided `SHostBuffer` (freed through its release).
  SHostBuffer* (*HostApi_GetPathDir)(SHostBuffer* out, const char16_t* path);      ///< 15
  SHostBuffer* (*HostApi_GetPathFileName)(SHostBuffer* out, const char16_t* path); ///< 16
  SHostBuffer* (*HostApi_GetPathNoExt)(SHostBuffer* out, const char16_t* path);    ///< 17
  const char16_t* (*HostApi_FindPathExt)(const char16_t* path);                    ///< 18: the '.' or the final NUL.
  void (*HostApi_NormalizePath)(char16_t* dst, const char16_t* src);               ///< 19: folds ".", ".." and "//".
  /// 20: shader source with comments removed and includes inserted, found relative to `folder`.
  SHostBuffer* (*HostApi_PreprocessShader)(SHostBuffer* out, const char* source, const std::u16string& folder);
  /// 21: the built-in controller database, zlib-compressed.
  const void* (*HostApi_GetControllerDB)(int32_t* inflatedSize, int32_t* storedSize);

  // Compression, images, hashes, time.
  /// 22: compressed size or -1.
  int32_t (*HostApi_Deflate)(void* dst, const void* src, uint32_t capacity, uint32_t len, bool fast, bool raw);
  /// 23: inflated size or -1.
  int32_t (*HostApi_Inflate)(void* dst, const void* src, uint32_t dstCapacity, uint32_t srcLen, bool raw);
  /// 24: inflates a payload its caller stores scrambled; size or -1.
  int32_t (*HostApi_InflateScrambled)(void* dst, const void* src, uint32_t dstCapacity, uint32_t srcLen, bool raw,
                                      uint32_t selectorA, uint32_t selectorB);
  /// 25: RGBA8 pixels of a PNG, null on failure; freed by entry 26.
  void* (*HostApi_DecodeImage)(int32_t* width, int32_t* height, const void* data, uint32_t size);
  void (*HostApi_FreeImage)(void* pixels);                                 ///< 26
  uint32_t (*HostApi_Crc32)(uint32_t crc, const void* data, uint32_t len); ///< 27: zlib CRC-32 continued.
  uint64_t (*HostApi_HashFNV1a64)(const void* data, uint64_t len);         ///< 28
  uint64_t (*HostApi_HashFNV1a64Continue)(const void* data, uint64_t len, uint64_t hash); ///< 29
  void (*HostApi_Yield)();                                                                ///< 30
  /// 31: block-compressed texels to RGBA8; false (nothing written) for an unknown format.
  bool (*HostApi_DecodeBCTexture)(uint8_t* rgbaOut, const void* blocks, int32_t format, uint32_t width,
                                  uint32_t height);
  double (*HostApi_GetTimeMS)(); ///< 32: milliseconds of the host clock.
  /// 33: size of a picture in an area by scale mode.
  void (*HostApi_FitScaledSize)(float* outW, float* outH, uint32_t mode, float srcW, float srcH, float dstW,
                                float dstH);
  /// 34: position of a rectangle in an area by alignment mode.
  void (*HostApi_AlignInRect)(float* outX, float* outY, uint32_t mode, float w, float h, float areaW, float areaH,
                              float marginX, float marginY);

  // Display and window.
  void (*HostApi_GetDisplayModeInfo)(SDisplayModeInfo* out); ///< 35
  void (*HostApi_DrawUIBackdrop)();                          ///< 36: called by the video plug-in in slot 10.
  /// 37: reusable host buffer a machine renders its frame into; valid until the same index is asked
  /// for again; called on the thread that runs the machine.
  void* (*HostApi_GetFrameBuffer)(uint32_t index, uint32_t width, uint32_t height, uint32_t bytesPerPixel, bool many);
  void (*HostApi_SyncPluginWindow)();  ///< 38
  void (*HostApi_ReleaseHostWindow)(); ///< 39

  // Pointer and text input.
  bool (*HostApi_IsPointerInputEnabled)();                                   ///< 40
  void (*HostApi_GetMouseParams)(float* sensitivity, float* threshold);      ///< 41
  void (*HostApi_AddPointerMotion)(int32_t dx, int32_t dy, int32_t buttons); ///< 42
  /// 43: copies the value a script set for a screen-effect name (size by data type).
  void (*HostApi_GetEffectValue)(void* out, const std::string& name, uint32_t dataType);
  /// 44: resamples interleaved stereo; counts are int16 values; writes exactly outCount values.
  void (*HostApi_ResampleAudio)(int16_t* out, uint32_t outCount, const int16_t* in, uint32_t inCount);
  void (*HostApi_PushTextInput)(const char* utf8, uint32_t count); ///< 45

  // Netplay.
  void (*HostApi_SendNetMessage)(ZorvSocketHandle peer, const void* data, uint32_t len); ///< 46
  bool (*HostApi_IsIPv4Address)(const char* text);                                       ///< 47
  bool (*HostApi_IsNetplayActive)();                                                     ///< 48
  bool (*HostApi_IsNetplayHost)();                                                       ///< 49
  void (*HostApi_JoinNetSession)(const void* session); ///< 50: a session record announced by an extension.
  void (*HostApi_OnNetDisconnected)();                 ///< 51
  void (*HostApi_OnNetReconnected)();                  ///< 52

  // Host audio mix and spatial audio.
  bool (*HostApi_HasHostAudio)(); ///< 53
  /// 54: the host mix as interleaved stereo; called on the audio plug-in's feeding thread.
  void (*HostApi_RenderHostAudio)(int16_t* out, uint32_t frames, uint32_t rate);
  void (*HostApi_MixSaturate16)(int16_t* dst, const int16_t* src, uint32_t count);  ///< 55
  int32_t (*HostApi_RegisterHRIR)(const void* irSet, uint32_t size, uint32_t rate); ///< 56: index.
  uint32_t (*HostApi_GetSpatialTailLength)();                                       ///< 57
  bool (*HostApi_IsSpatialAudioEnabled)();                                          ///< 58
  void (*HostApi_SetListener)(const float pos[3], const float axis1[3], const float axis2[3],
                              const float axis3[3]);          ///< 59
  SAudioSpatialParam* (*HostApi_CreateSpatialParam)();        ///< 60: freed with entry 61.
  void (*HostApi_DestroySpatialParam)(SAudioSpatialParam* p); ///< 61
  void (*HostApi_SetSpatialParam)(SAudioSpatialParam* p, const float position[3], int32_t irIndex, float radius,
                                  float gain); ///< 62
  void (*HostApi_SpatializeMono)(int16_t* stereoOut, int32_t* tailOut, SAudioSpatialParam* p, const int16_t* mono,
                                 uint32_t count); ///< 63

  // Miscellaneous.
  uint32_t (*HostApi_GetFixed64)();                           ///< 64: always 64.
  uint32_t (*HostApi_GetDiscImageExtCount)();                 ///< 65
  const char16_t* (*HostApi_GetDiscImageExt)(uint32_t index); ///< 66
  /// 67: calls a script-module function with one argument; 0 without a script VM.
  uint32_t (*HostApi_CallScript1)(void* caller, bool lock, uint32_t function, int32_t arg);
  /// 68: same with two arguments.
  uint32_t (*HostApi_CallScript2)(void* caller, bool lock, uint32_t function, int32_t a, int32_t b);
  uint32_t (*HostApi_ParseNumber)(const char* text);      ///< 69: hex after "0x" or "$", else decimal.
  uint32_t (*HostApi_ParseNumberW)(const char16_t* text); ///< 70
  const char* (*HostApi_GetEditionName)();                ///< 71
  const char16_t* (*HostApi_GetEditionNameW)();           ///< 72
  ZorvThreadHandle (*HostApi_GetEmuThread)();             ///< 73: null without a runner.

  void* reserved[kHostApiEntryCount - kHostApiFilledEntryCount]; ///< 74-100: null.
};
static_assert(sizeof(SZorvaneHostApi) == kHostApiEntryCount * sizeof(void*));
static_assert(offsetof(SZorvaneHostApi, HostApi_Utf16ToUtf8) == 10 * sizeof(void*));
static_assert(offsetof(SZorvaneHostApi, HostApi_GetPathDir) == 15 * sizeof(void*));
static_assert(offsetof(SZorvaneHostApi, HostApi_Deflate) == 22 * sizeof(void*));
static_assert(offsetof(SZorvaneHostApi, HostApi_DecodeBCTexture) == 31 * sizeof(void*));
static_assert(offsetof(SZorvaneHostApi, HostApi_GetDisplayModeInfo) == 35 * sizeof(void*));
static_assert(offsetof(SZorvaneHostApi, HostApi_IsPointerInputEnabled) == 40 * sizeof(void*));
static_assert(offsetof(SZorvaneHostApi, HostApi_ResampleAudio) == 44 * sizeof(void*));
static_assert(offsetof(SZorvaneHostApi, HostApi_SendNetMessage) == 46 * sizeof(void*));
static_assert(offsetof(SZorvaneHostApi, HostApi_HasHostAudio) == 53 * sizeof(void*));
static_assert(offsetof(SZorvaneHostApi, HostApi_SpatializeMono) == 63 * sizeof(void*));
static_assert(offsetof(SZorvaneHostApi, HostApi_GetFixed64) == 64 * sizeof(void*));
static_assert(offsetof(SZorvaneHostApi, HostApi_CallScript1) == 67 * sizeof(void*));
static_assert(offsetof(SZorvaneHostApi, HostApi_GetEmuThread) == 73 * sizeof(void*));
static_assert(offsetof(SZorvaneHostApi, reserved) == 74 * sizeof(void*));

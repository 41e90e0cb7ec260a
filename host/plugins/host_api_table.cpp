// The host service table. Entries whose bodies belong to subsystems not built yet (netplay,
// scripts, runner) have inert bodies here, so a plug-in never calls through null: they report
// "none", refuse, or write silence. The display and pointer entries start inert too, until
// start-up installs the window shell's (Host_SetShellEntries).
#include "host/plugins/host_api.h"

#include "host/audio/audio_mixer.h"
#include "host/audio/mix_saturate.h"
#include "host/audio/resampler.h"
#include "host/audio/spatial.h"
#include "host/media/audio_wave.h"
#include "host/plugins/effect_values.h"
#include "host/files/file_object.h"
#include "host/media/host_util.h"
#include "host/media/image_codec.h"
#include "base/log.h"
#include "host/media/zlib_codec.h"

#include "base/embedded.h"
#include "base/utf.h"

#include "kControllerDBPack.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

// Builds the one table of function pointers that plug-ins call, and lets later stages of start-up
// replace parts of it. The table is made on first use by three fillers: path entries, working
// services and placeholders. Thin wrappers adapt plain C arguments, such as null paths and
// optional out-pointers, to the host's own functions. The Set functions overwrite entries in
// place, so a plug-in that already holds the table pointer reaches the new bodies without asking
// again. Nothing here locks the table, so entries must not be replaced while another thread calls
// through it.
void HostApi_FillPathEntries(SZorvaneHostApi& api);

namespace
{
std::u16string_view PathArg(const char16_t* path)
{
  // A string view cannot be built from a null pointer, so null becomes an empty path.
  return path ? std::u16string_view(path) : std::u16string_view();
}

uint64_t Api_ReadFile(void* dst, uint64_t max, const char16_t* path)
{
  // A null destination reports 0 bytes and the file is not touched.
  return dst ? File_ReadToBuffer(dst, max, PathArg(path)) : 0;
}

uint64_t Api_WriteFile(const void* data, uint64_t len, const char16_t* path)
{
  return File_WriteAll(data, len, PathArg(path));
}

uint64_t Api_GetFileSize(const char16_t* path)
{
  return File_GetSize(PathArg(path));
}

bool Api_FileExists(const char16_t* path)
{
  return File_Exists(PathArg(path));
}

bool Api_DirExists(const char16_t* path)
{
  return File_DirExists(PathArg(path));
}

void* Api_DecodeImage(int32_t* width, int32_t* height, const void* data, uint32_t size)
{
  uint8_t* pixels = nullptr;
  uint32_t w = 0, h = 0;
  // The decoder takes a signed 32-bit size, so a larger one is refused before the cast could turn
  // it negative. On failure width and height keep their old values.
  if (!data || size > INT32_MAX || !Png_DecodeToRGBA(&pixels, data, int32_t(size), 4, &w, &h))
    return nullptr;
  if (width)
    *width = int32_t(w);
  if (height)
    *height = int32_t(h);
  return pixels; // from the C allocator, released by entry 26
}

void Api_FreeImage(void* pixels)
{
  // Takes only a pointer from Api_DecodeImage, or null, which free ignores.
  std::free(pixels);
}

uint64_t Api_HashFNV1a64(const void* data, uint64_t len)
{
  // Null data counts as empty input: FNV-1a over no bytes is its offset basis.
  return data ? Host_HashFNV1a64(data, len) : kFnv1a64OffsetBasis;
}

uint64_t Api_HashFNV1a64Continue(const void* data, uint64_t len, uint64_t hash)
{
  // Null data adds nothing, so the running hash passes through. Hashing "a" and continuing with
  // "b" from that result equals hashing "ab" at once.
  return data ? Host_HashFNV1a64Continue(data, len, hash) : hash;
}

void Api_Yield()
{
  std::this_thread::yield();
}

// Entry 44 counts int16 values. Its callers (plug-ins) share one converter stream of their own,
// apart from the machine's frame audio. The mode is the "AudioInterpolation" default until the
// settings reach this table.
void Api_ResampleAudio(int16_t* out, uint32_t outCount, const int16_t* in, uint32_t inCount)
{
  // Being static, the stream keeps its state from one call to the next, so consecutive blocks can
  // join as one signal.
  static CResampleStream s_stream;
  Audio_Resample(s_stream, kDefaultAudioInterpolation, false, out, outCount, in, inCount);
}

uint32_t Api_GetFixed64()
{
  return 64;
}

uint32_t Api_GetDiscImageExtCount()
{
  return uint32_t(Host_GetDiscImageExts().size());
}

const char16_t* Api_GetDiscImageExt(uint32_t index)
{
  const auto& exts = Host_GetDiscImageExts();
  // An index at or past the count gives null, so a plug-in can walk the list by the count entry or
  // until it meets null.
  return index < exts.size() ? exts[index].c_str() : nullptr;
}

const void* Api_GetControllerDB(int32_t* inflatedSize, int32_t* storedSize)
{
  // The mapping text lives in the input plug-in's folder and is packed into the program.
  const SEmbeddedFile& db = kControllerDBPack_gamecontrollerdb_txt;
  if (inflatedSize)
    *inflatedSize = int32_t(db.inflatedSize);
  if (storedSize)
    *storedSize = int32_t(db.storedSize);
  // The bytes are handed out still packed: the caller inflates storedSize bytes into inflatedSize
  // bytes. They belong to the program and must not be freed.
  return db.data;
}

void Api_GetDisplayModeInfo(SDisplayModeInfo* out)
{
  // Writes a default record, so the caller reads defined values even before the window shell's
  // entry is installed.
  if (out)
    *out = SDisplayModeInfo{};
}

void Api_Nothing() {}

bool Api_False()
{
  // Shared by the entries that ask about pointer input, running netplay and being the netplay
  // host: each answers no until it is replaced.
  return false;
}

void Api_GetMouseParams(float* sensitivity, float* threshold)
{
  if (sensitivity)
    *sensitivity = 1.0f;
  if (threshold)
    *threshold = 0.0f;
}

void Api_AddPointerMotion(int32_t, int32_t, int32_t) {}
void Api_GetEffectValue(void* out, const std::string& name, uint32_t dataType)
{
  // Forwards to the host's free function, not to the table entry of the same name. Unlike its
  // neighbours in FillInertEntries, this entry does real work.
  HostApi_GetEffectValue(out, name, dataType);
}
void Api_PushTextInput(const char*, uint32_t) {}
void Api_SendNetMessage(ZorvSocketHandle, const void*, uint32_t) {}
void Api_JoinNetSession(const void*) {}

// Entries 67 and 68 until the script host installs its own (Host_SetScriptEntries): no VM.
uint32_t Api_CallScript1(void*, bool, uint32_t, int32_t)
{
  return 0;
}

uint32_t Api_CallScript2(void*, bool, uint32_t, int32_t, int32_t)
{
  return 0;
}

// No runner until start-up installs the runner's entry.
ZorvThreadHandle Api_GetEmuThread()
{
  return nullptr;
}

// Host functions whose signatures already match their entry are stored directly. The others go
// through an Api_ wrapper that handles null arguments or converts types.
void FillServiceEntries(SZorvaneHostApi& api)
{
  api.HostApi_ReadFile = Api_ReadFile;
  api.HostApi_WriteFile = Api_WriteFile;
  api.HostApi_GetFileSize = Api_GetFileSize;
  api.HostApi_FileExists = Api_FileExists;
  api.HostApi_DirExists = Api_DirExists;
  api.HostApi_IsLogEnabled = Log_IsEnabled;
  api.HostApi_LogPrintf = Log_Printf;
  api.HostApi_LogPrintfW = Log_PrintfW;
  api.HostApi_GetControllerDB = Api_GetControllerDB;
  api.HostApi_Deflate = Host_Deflate;
  api.HostApi_Inflate = Host_Inflate;
  api.HostApi_InflateScrambled = Host_InflateScrambled;
  api.HostApi_DecodeImage = Api_DecodeImage;
  api.HostApi_FreeImage = Api_FreeImage;
  api.HostApi_Crc32 = Host_Crc32;
  api.HostApi_HashFNV1a64 = Api_HashFNV1a64;
  api.HostApi_HashFNV1a64Continue = Api_HashFNV1a64Continue;
  api.HostApi_Yield = Api_Yield;
  api.HostApi_DecodeBCTexture = Host_DecodeBCTexture;
  api.HostApi_GetTimeMS = Host_GetTimeMS;
  api.HostApi_FitScaledSize = Host_FitScaledSize;
  api.HostApi_AlignInRect = Host_AlignInRect;
  api.HostApi_GetFrameBuffer = Host_GetFrameBuffer;
  api.HostApi_IsIPv4Address = Host_IsIPv4Address;
  api.HostApi_MixSaturate16 = HostApi_MixSaturate16;
  api.HostApi_ResampleAudio = Api_ResampleAudio;
  api.HostApi_HasHostAudio = HostApi_HasHostAudio;
  api.HostApi_RenderHostAudio = HostApi_RenderHostAudio;
  api.HostApi_RegisterHRIR = Audio_LoadHRIRSet;
  api.HostApi_GetSpatialTailLength = HostApi_GetSpatialTailLength;
  api.HostApi_IsSpatialAudioEnabled = HostApi_IsSpatialAudioEnabled;
  api.HostApi_SetListener = Audio_SetListener;
  api.HostApi_CreateSpatialParam = HostApi_CreateSpatialParam;
  api.HostApi_DestroySpatialParam = HostApi_DestroySpatialParam;
  api.HostApi_SetSpatialParam = HostApi_SetSpatialParam;
  api.HostApi_SpatializeMono = Audio_SpatializeMono;
  api.HostApi_GetFixed64 = Api_GetFixed64;
  api.HostApi_GetDiscImageExtCount = Api_GetDiscImageExtCount;
  api.HostApi_GetDiscImageExt = Api_GetDiscImageExt;
  api.HostApi_ParseNumber = Host_ParseNumber;
  api.HostApi_ParseNumberW = Host_ParseNumberW;
  api.HostApi_GetEditionName = Host_GetEditionName;
  api.HostApi_GetEditionNameW = Host_GetEditionNameW;
}

// Entries without a result share Api_Nothing where they take no arguments. The others need a body
// of their own, because the function type must match the entry exactly.
void FillInertEntries(SZorvaneHostApi& api)
{
  api.HostApi_GetDisplayModeInfo = Api_GetDisplayModeInfo;
  api.HostApi_DrawUIBackdrop = Api_Nothing;
  api.HostApi_SyncPluginWindow = Api_Nothing;
  api.HostApi_ReleaseHostWindow = Api_Nothing;
  api.HostApi_IsPointerInputEnabled = Api_False;
  api.HostApi_GetMouseParams = Api_GetMouseParams;
  api.HostApi_AddPointerMotion = Api_AddPointerMotion;
  api.HostApi_GetEffectValue = Api_GetEffectValue;
  api.HostApi_PushTextInput = Api_PushTextInput;
  api.HostApi_SendNetMessage = Api_SendNetMessage; // 46 and 50-52 until netplay installs its own
  api.HostApi_IsNetplayActive = Api_False; // until netplay installs its own (Host_SetNetplayEntries)
  api.HostApi_IsNetplayHost = Api_False;
  api.HostApi_JoinNetSession = Api_JoinNetSession;
  api.HostApi_OnNetDisconnected = Api_Nothing;
  api.HostApi_OnNetReconnected = Api_Nothing;
  api.HostApi_CallScript1 = Api_CallScript1;
  api.HostApi_CallScript2 = Api_CallScript2;
  api.HostApi_GetEmuThread = Api_GetEmuThread;
}

SZorvaneHostApi BuildTable()
{
  // Value-initialised, so an entry that no filler sets is null rather than indeterminate. A new
  // entry in the struct therefore needs a line in one of the fillers, or a plug-in would call
  // through null. The fillers set separate entries, so their order does not matter.
  SZorvaneHostApi api{};
  HostApi_FillPathEntries(api);
  FillServiceEntries(api);
  FillInertEntries(api);
  return api;
}

SZorvaneHostApi& Table()
{
  // Built once, by whichever call comes first, and kept at the same address until the program
  // ends, so plug-ins may hold on to the pointer.
  static SZorvaneHostApi s_api = BuildTable();
  return s_api;
}
} // namespace

const SZorvaneHostApi* Host_GetHostApi()
{
  // Callers get read-only access to the live table, not a snapshot; changes go through the Set
  // functions below.
  return &Table();
}

void Host_SetShellEntries(const SZorvaneHostApi& from)
{
  SZorvaneHostApi& api = Table();
  // Copies an entry only when it is not null, so the shell can supply just what it has and the
  // rest keep their current bodies. It is generic because the entries have different function
  // types.
  auto take = [](auto& to, auto fn) {
    if (fn)
      to = fn;
  };
  take(api.HostApi_GetDisplayModeInfo, from.HostApi_GetDisplayModeInfo);
  take(api.HostApi_DrawUIBackdrop, from.HostApi_DrawUIBackdrop);
  take(api.HostApi_SyncPluginWindow, from.HostApi_SyncPluginWindow);
  take(api.HostApi_ReleaseHostWindow, from.HostApi_ReleaseHostWindow);
  take(api.HostApi_IsPointerInputEnabled, from.HostApi_IsPointerInputEnabled);
  take(api.HostApi_GetMouseParams, from.HostApi_GetMouseParams);
  take(api.HostApi_AddPointerMotion, from.HostApi_AddPointerMotion);
  take(api.HostApi_PushTextInput, from.HostApi_PushTextInput);
  // The emulation thread's entry is installed through this call too, although it does not concern
  // the window.
  take(api.HostApi_GetEmuThread, from.HostApi_GetEmuThread);
}

// Each entry is taken on its own, so a call with only HostApi_CallScript1 set leaves
// HostApi_CallScript2 as it was. Passing null does not bring the inert body back.
void Host_SetScriptEntries(const SZorvaneHostApi& from)
{
  SZorvaneHostApi& api = Table();
  if (from.HostApi_CallScript1)
    api.HostApi_CallScript1 = from.HostApi_CallScript1;
  if (from.HostApi_CallScript2)
    api.HostApi_CallScript2 = from.HostApi_CallScript2;
}

// Replaces only the entries listed here; anything else set in `from` is ignored. To end netplay,
// the installed functions must report it themselves, since null entries do not restore the inert
// ones.
void Host_SetNetplayEntries(const SZorvaneHostApi& from)
{
  SZorvaneHostApi& api = Table();
  auto take = [](auto& to, auto fn) {
    if (fn)
      to = fn;
  };
  take(api.HostApi_SendNetMessage, from.HostApi_SendNetMessage);
  take(api.HostApi_IsNetplayActive, from.HostApi_IsNetplayActive);
  take(api.HostApi_IsNetplayHost, from.HostApi_IsNetplayHost);
  take(api.HostApi_JoinNetSession, from.HostApi_JoinNetSession);
  take(api.HostApi_OnNetDisconnected, from.HostApi_OnNetDisconnected);
  take(api.HostApi_OnNetReconnected, from.HostApi_OnNetReconnected);
}

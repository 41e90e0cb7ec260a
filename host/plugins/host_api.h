// The host service table handed to every plug-in, and the host-side state behind a few of its
// entries (program folder, user data folder, clock, machine frame buffers).
#pragma once

#include "plugin_api/host_api.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// Capacity in UTF-16 units (terminator included) that entries 2, 3 and 4 assume for the caller's
/// buffers; they never write past it.
inline constexpr size_t kHostPathCapacity = 4096;

/// The filled service table (entries 0-73; 74-100 null). Built once; lives for the process.
const SZorvaneHostApi* Host_GetHostApi();
/// Replaces the display and pointer entries (35, 36, 38-42, 45) and the runner's thread (73) with
/// those of `from` that are set. Main thread, before plug-ins are loaded.
void Host_SetShellEntries(const SZorvaneHostApi& from);
/// Replaces the script-call entries (67, 68) with those of `from` that are set. Main thread, while
/// no content runs.
void Host_SetScriptEntries(const SZorvaneHostApi& from);
/// Replaces the netplay entries (46, 48-52) with those of `from` that are set. Main thread, at
/// start-up.
void Host_SetNetplayEntries(const SZorvaneHostApi& from);

/// Computes the program folder through the platform layer (once; later calls return the same
/// text) and hands it to the file layer. Empty when the system does not give it.
const std::u16string& Host_InitExeDir();
/// The program folder with its trailing '/' (entry 0).
const char16_t* Host_GetExeDir();
/// Sets the user data folder that entry 1 returns (trailing '/'); main thread, at start-up.
void Host_SetUserDataDir(std::u16string_view folder);
/// Entry 1: the user data folder, empty until set.
const char16_t* Host_GetUserDataDir();

/// Entry 32: milliseconds since the host clock's first use.
double Host_GetTimeMS();

/// Program folder + relative path ('\' turned into '/').
std::u16string Host_MakeExePath(std::u16string_view relative);

/// Largest machine frame buffer entry 37 hands out, in bytes.
inline constexpr uint64_t kHostFrameBufferMaxBytes = uint64_t(256) << 20;
/// Entry 37: a reusable buffer of at least width * height * bytesPerPixel bytes; the separate
/// buffer while a hidden frame runs, else buffer index mod 8 (many) or index mod 2. Null when the
/// size is 0 or above kHostFrameBufferMaxBytes. Called on the thread that runs the machine.
void* Host_GetFrameBuffer(uint32_t index, uint32_t width, uint32_t height, uint32_t bytesPerPixel, bool many);
/// Marks whether the frame being run is hidden (run-ahead or rollback catch-up).
void Host_SetHiddenFrame(bool hidden);
/// Releases every frame buffer (shut-down).
void Host_FreeFrameBuffers();

/// Mounts an archive; on failure logs "Failed to mount archive on path: <path>" (level 2) once.
bool Host_MountArchiveOrLog(std::u16string_view path);

/// Entry 20 over the effects root: fills `out` with the preprocessed source (UTF-8 with its NUL).
SHostBuffer* Host_PreprocessShader(SHostBuffer* out, const char* source, const std::u16string& folder);
/// Fills an SHostBuffer with a copy of bytes from the host's allocator; size = bytes.
SHostBuffer* Host_FillBuffer(SHostBuffer* out, const void* bytes, size_t size);

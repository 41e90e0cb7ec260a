// Host service bodies for folders, path text and text conversion (entries 0-4, 10, 11, 15-20).
// The entries that write into a caller's buffer have no capacity argument; each one writes no more
// than its documented maximum (kHostPathCapacity for 2-4, the source's own length bound for 10, 11
// and 19) through the checked forms below.
#include "host/plugins/host_api.h"

#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "base/log.h"
#include "host/media/shader_preprocess.h"

#include "base/utf.h"
#include "platform/paths.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
// Implements the folder, path and text conversion entries over the file and UTF helpers, and
// stores them in the service table at the end. Results go out in one of three ways: by a bounded
// copy into a caller's buffer, in a fresh allocation described by an SHostBuffer, or as a pointer
// into text that the host or the caller already owns. The program folder is set on first use and
// relative paths are resolved against it, while the user data folder stays empty until it is set.
std::u16string& UserDataDir()
{
  static std::u16string s_userDataDir;
  return s_userDataDir;
}

void* HostAlloc(uint64_t bytes)
{
  // A request for zero bytes still allocates one, so null means only failure.
  return bytes > SIZE_MAX ? nullptr : std::malloc(size_t(bytes ? bytes : 1));
}

void HostRelease(void* data)
{
  std::free(data);
}

std::u16string_view BoundedText(const char16_t* text, size_t capacity)
{
  // The search for the terminator stops at the capacity, so unterminated text gives a view of at
  // most that many units.
  return text ? std::u16string_view(text, Utf_Length16(text, capacity)) : std::u16string_view();
}

SHostBuffer* FillText(SHostBuffer* out, const std::u16string& text)
{
  // The extra unit copies the terminator too: "ab" fills 6 bytes, and an empty text still gives a
  // 2-byte buffer.
  return Host_FillBuffer(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

void Api_MakeExePath(char16_t* dst, const char16_t* relative)
{
  if (dst)
    Utf_Copy16(dst, kHostPathCapacity, Host_MakeExePath(BoundedText(relative, kHostPathCapacity)));
}

void Api_AppendPath(char16_t* path, const char16_t* component)
{
  if (!path)
    return;
  size_t length = Utf_Length16(path, kHostPathCapacity);
  if (length >= kHostPathCapacity)
    return; // no terminator inside the buffer: nothing safe to append to
  // The component is appended to a separate string, so the only write to the caller's buffer is
  // the bounded copy below.
  std::u16string text(path, length);
  File_AppendPathComponent(text, BoundedText(component, kHostPathCapacity));
  Utf_Copy16(path, kHostPathCapacity, text);
}

char16_t* Api_ToForwardSlashes(char16_t* path)
{
  if (!path)
    return path;
  size_t length = Utf_Length16(path, kHostPathCapacity);
  for (size_t i = 0; i < length; ++i)
    path[i] = path[i] == u'\\' ? u'/' : path[i];
  return path;
}

bool Api_Utf16ToUtf8(char* dst, const char16_t* src)
{
  if (!dst || !src)
    return false;
  std::u16string_view text(src);
  // One UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair takes four for its two
  // units. Ten units therefore need at most 31 bytes with the terminator.
  return Utf_Utf16ToUtf8Buffer(dst, text.size() * 3 + 1, text);
}

bool Api_Utf8ToUtf16(char16_t* dst, const char* src)
{
  if (!dst || !src)
    return false;
  std::string_view text(src);
  // Text never has more UTF-16 units than UTF-8 bytes, so the byte count plus a terminator bounds
  // the write.
  return Utf_Utf8ToUtf16Buffer(dst, text.size() + 1, text);
}

SHostBuffer* Api_GetPathDir(SHostBuffer* out, const char16_t* path)
{
  return FillText(out, File_GetPathDir(path ? path : u""));
}

SHostBuffer* Api_GetPathFileName(SHostBuffer* out, const char16_t* path)
{
  return FillText(out, File_GetFileName(path ? path : u""));
}

SHostBuffer* Api_GetPathNoExt(SHostBuffer* out, const char16_t* path)
{
  return FillText(out, File_StripExtension(path ? path : u""));
}

const char16_t* Api_FindPathExt(const char16_t* path)
{
  if (!path)
    return path;
  std::u16string_view text(path);
  // The result points into the caller's own string and is valid only as long as that string.
  return path + File_FindExtension(text);
}

// The folded path is never longer than its source, so the source's length bounds the write.
void Api_NormalizePath(char16_t* dst, const char16_t* src)
{
  if (!dst || !src)
    return;
  std::u16string_view text(src);
  Utf_Copy16(dst, text.size() + 1, File_NormalizePath(text));
}
} // namespace

const std::u16string& Host_InitExeDir()
{
  static std::once_flag s_once;
  // Several threads may race to the first call: one sets the folder and the others wait for it.
  std::call_once(s_once, [] { File_SetProgramDir(Utf_ToUtf16(Plat_GetProgramFolder())); });
  return File_GetProgramDir();
}

const char16_t* Host_GetExeDir()
{
  return Host_InitExeDir().c_str();
}

void Host_SetUserDataDir(std::u16string_view folder)
{
  // Host_GetUserDataDir gives out a pointer into this string, so a later assignment can invalidate
  // pointers fetched before it.
  UserDataDir() = folder;
}

const char16_t* Host_GetUserDataDir()
{
  return UserDataDir().c_str();
}

std::u16string Host_MakeExePath(std::u16string_view relative)
{
  std::u16string path = File_JoinPath(Host_InitExeDir(), relative);
  File_ToForwardSlashes(path);
  return path;
}

SHostBuffer* Host_FillBuffer(SHostBuffer* out, const void* bytes, size_t size)
{
  if (!out)
    return out;
  // The buffer carries the functions that match its data, so whoever frees it uses the allocator
  // that made it.
  out->alloc = HostAlloc;
  out->release = HostRelease;
  out->data = HostAlloc(size);
  // The size field has 32 bits. Larger data gets size 0 here, fails the comparison below and is
  // released, which leaves the same empty buffer as a failed allocation.
  out->size = out->data && size <= UINT32_MAX ? uint32_t(size) : 0;
  if (out->data && out->size == size)
    std::memcpy(out->data, bytes, size);
  else
  {
    HostRelease(out->data);
    out->data = nullptr;
  }
  return out;
}

bool Host_MountArchiveOrLog(std::u16string_view path)
{
  const char* reason = nullptr;
  if (Host_MountArchive(path, &reason))
    return true;
  Log_Printf(2, "Failed to mount archive on path: %ls: %s\n", std::u16string(path).c_str(),
             reason != nullptr ? reason : "refused");
  return false;
}

SHostBuffer* Host_PreprocessShader(SHostBuffer* out, const char* source, const std::u16string& folder)
{
  std::string text;
  SShaderIncludeLimits limits;
  // Called for its side effect: the program folder is set before the effects root is asked for.
  Host_InitExeDir();
  limits.root = Shader_GetEffectsRoot();
  limits.reportMissing = [](const char* name) { Log_Printf(2, "Failed to open shader include: %s\n", name); };
  Shader_ReadWithIncludes(text, source ? source : "", folder, limits);
  return Host_FillBuffer(out, text.c_str(), text.size() + 1);
}

// Entry bodies for the table (host_api_table.cpp).
void HostApi_FillPathEntries(SZorvaneHostApi& api)
{
  api.HostApi_GetExeDir = Host_GetExeDir;
  api.HostApi_GetUserDataDir = Host_GetUserDataDir;
  api.HostApi_MakeExePath = Api_MakeExePath;
  api.HostApi_AppendPath = Api_AppendPath;
  api.HostApi_ToBackslashes = Api_ToForwardSlashes;
  api.HostApi_Utf16ToUtf8 = Api_Utf16ToUtf8;
  api.HostApi_Utf8ToUtf16 = Api_Utf8ToUtf16;
  api.HostApi_GetPathDir = Api_GetPathDir;
  api.HostApi_GetPathFileName = Api_GetPathFileName;
  api.HostApi_GetPathNoExt = Api_GetPathNoExt;
  api.HostApi_FindPathExt = Api_FindPathExt;
  api.HostApi_NormalizePath = Api_NormalizePath;
  api.HostApi_PreprocessShader = Host_PreprocessShader;
}

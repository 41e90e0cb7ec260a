// What the compiler's own files share: the recovery exception, the diagnostics and the memory
// routines. Nothing here is seen by the script host.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "host/script_compiler/zorv_cc.h"

/// Thrown by Cc_Error. A compile catches it at its recovery point; an entry call catches it and
/// returns -1. It never leaves the library.
struct SCcFatal
{
};

inline constexpr size_t kCcMessageBytes = 2048;
inline constexpr size_t kCcLogBytes = 4096;
/// No growable buffer of one compile may pass this: a few doubling macros would otherwise ask
/// for gigabytes before anything else stops them.
inline constexpr size_t kCcMaxBufferBytes = size_t(256) << 20;

/// Builds and routes one diagnostic; counts errors (and warnings under -Werror).
void Cc_ReportMessage(SCcState* state, bool isWarning, const char* format, va_list args);
/// Fatal: reports, then unwinds to the recovery point of the compile or entry call.
[[noreturn]] void Cc_Error(const char* format, ...);
/// Counted error; the caller goes on.
void Cc_ReportError(const char* format, ...);
/// Nothing under -w.
void Cc_Warning(const char* format, ...);
[[noreturn]] void Cc_InlineAsmUnsupported();

/// The compiler's heap: every failure (or a request above kCcMaxBufferBytes) is the fatal
/// "memory full (malloc)" / "memory full (realloc)". Cc_Malloc zero-fills.
void* Cc_Malloc(size_t bytes);
void* Cc_Realloc(void* block, size_t bytes);
void Cc_Free(void* block);
char* Cc_StrDup(const char* text);
/// Replaces *slot by a copy of text, freeing the old value.
void Cc_SetString(char** slot, const char* text);

/// Appends element at index count; the array doubles whenever count is 0 or a power of two.
void Cc_ArrayAppendRaw(void*** array, int32_t* count, void* element);
template<typename T> void Cc_ArrayAppend(T*** array, int32_t* count, T* element)
{
  void** raw = reinterpret_cast<void**>(*array);
  Cc_ArrayAppendRaw(&raw, count, element);
  *array = reinterpret_cast<T**>(raw);
}
/// Appends an owned element; on failure the element is freed before the error goes on.
void Cc_AppendOwned(char*** list, int32_t* count, char* element);
/// Frees every element and the array; count becomes 0.
void Cc_ArrayFree(char*** array, int32_t* count);

/// Appends as much of text as fits in the buffer (size counts the NUL).
void Cc_StrCat(char* buffer, size_t size, const char* text);
/// Formats after the text already in buffer, within size.
void Cc_AppendFormat(char* buffer, size_t size, const char* format, ...);

/// Splits text at ';'; "{B}" becomes libDir, any other "{x}" is dropped; empty elements skipped.
void Cc_AddPathList(SCcState* state, char*** list, int32_t* count, const char* text);

/// Defines name as "#define name value" would (value null: 1); fatal errors go on to the caller.
void Cc_DefineMacroText(const char* name, const char* value);
/// A -D word's text: "NAME" or "NAME=VALUE".
void Cc_DefineOption(SCcState* state, const char* text);
/// The built-in and predefined macros of a new state.
void Cc_DefinePredefined(SCcState* state);

/// Finds a library by the search forms "%s/%s.def", "%s/lib%s.def", "%s/%s.dll", "%s/lib%s.dll"
/// and "%s/lib%s.a" in each library folder and adds the first that exists; 0, or -1 after an
/// error ("library '%s' not found" when none exists).
int32_t Cc_AddLibrary(SCcState* state, const char* name);
/// Cc_AddFile when the file can be read; 1 (nothing reported) when it cannot.
int32_t Cc_AddFileIfPresent(SCcState* state, const char* path);

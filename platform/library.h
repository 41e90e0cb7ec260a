// Loading shared libraries (plug-ins, optional system libraries) at run time.
#pragma once

#include "platform/export.h"

#include <string>

/// A loaded library; opaque (the handle type plug-in records carry for modules).
struct SPlatModule;

/// Loads the shared library at `utf8Path` with all its symbols resolved now and kept local to
/// it. Returns an opaque handle, or null with the loader's reason in `error` (may be null).
ZORV_PLAT_API SPlatModule* Plat_LoadLibrary(const char* utf8Path, std::string* error);

/// The address of the exported symbol `name` in `handle` (a Plat_LoadLibrary result, held as
/// SPlatModule* or as void*), or null when it is missing (the loader's reason goes to `error`
/// when given). Null handle or name returns null.
ZORV_PLAT_API void* Plat_GetProcAddress(void* handle, const char* name, std::string* error = nullptr);

/// Releases a handle from Plat_LoadLibrary (as SPlatModule* or void*). Null is ignored. Pointers
/// obtained from the library are invalid afterwards.
ZORV_PLAT_API void Plat_FreeLibrary(void* handle);

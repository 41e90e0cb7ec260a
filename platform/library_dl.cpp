// Shared libraries over dlopen / dlsym.
#include "platform/library.h"

#include <dlfcn.h>
#include <mutex>

namespace
{
// dlerror's text lives in per-thread storage, but a load on one thread and a lookup on another
// can still interleave their clear-then-read sequences within one thread's calls; one lock keeps
// each call's message its own.
std::mutex s_dlLock;

void StoreError(std::string* error, const char* fallback)
{
  if (!error)
    return;
  const char* text = dlerror();
  *error = text ? text : fallback;
}
} // namespace

SPlatModule* Plat_LoadLibrary(const char* utf8Path, std::string* error)
{
  if (!utf8Path || !*utf8Path)
  {
    if (error)
      *error = "empty library path";
    return nullptr;
  }
  std::lock_guard lock(s_dlLock);
  dlerror();
  void* handle = dlopen(utf8Path, RTLD_NOW | RTLD_LOCAL);
  if (!handle)
    StoreError(error, "dlopen failed");
  // The module handle is the loader's own handle, never looked into.
  return static_cast<SPlatModule*>(handle);
}

void* Plat_GetProcAddress(void* handle, const char* name, std::string* error)
{
  if (!handle || !name)
  {
    if (error)
      *error = "no library or no symbol name";
    return nullptr;
  }
  std::lock_guard lock(s_dlLock);
  dlerror();
  void* address = dlsym(handle, name);
  if (!address)
    StoreError(error, "symbol not found");
  return address;
}

void Plat_FreeLibrary(void* handle)
{
  if (handle)
    dlclose(handle);
}

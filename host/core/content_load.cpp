// Content loading and reloading.
#include "host/core/content_load.h"

// Loading and reloading both report failure, and the error is 1.
int32_t Host_GetLoadError()
{
  return 1;
}

bool Host_LoadContent(const char16_t*, const char16_t*)
{
  return false;
}

bool Host_ReloadContent()
{
  return false;
}

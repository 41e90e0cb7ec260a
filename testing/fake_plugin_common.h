// Slot bodies that every fake plug-in shares.
#pragma once

#include "plugin_api/plugin_api.h"

#include <cstring>

inline const char* FakePlugin_GetAuthor()
{
  return "Zorvane tests";
}

inline void FakePlugin_SetWindow(ZorvWindowHandle, ZorvDrawSurfaceHandle, ZorvInstanceHandle) {}

/// Slot 97 of a fake: answers `kName` with `kTable`, every other name with null.
template<const char* kName, const auto* kTable> const void* FakePlugin_GetExtensionAPI(const char* name, void*)
{
  return (name != nullptr && std::strcmp(name, kName) == 0) ? kTable : nullptr;
}

/// Clears the whole record and fills slots 0-2 the way every fake does.
template<uint32_t kType, const char* kDescription> void FakePlugin_InitCommon(SZorvanePluginRecord* record)
{
  *record = {};
  record->Plugin_GetType = [] { return kType; };
  record->Plugin_GetAuthor = FakePlugin_GetAuthor;
  record->Plugin_GetDescription = [] { return kDescription; };
}

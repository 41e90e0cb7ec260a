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

/// Slot 97 of a fake that a test drives: `controlName` gives the test's control table, `tableName`
/// the extension table while `offer` holds; every other name gives null.
inline const void* FakePlugin_AnswerExtension(const char* name, const char* controlName, const void* control,
                                              const char* tableName, const void* table, bool offer)
{
  if (name == nullptr)
    return nullptr;
  if (std::strcmp(name, controlName) == 0)
    return control;
  return offer && std::strcmp(name, tableName) == 0 ? table : nullptr;
}

/// Clears the whole record and fills slots 0-2 the way every fake does.
template<uint32_t kType, const char* kDescription> void FakePlugin_InitCommon(SZorvanePluginRecord* record)
{
  *record = {};
  record->Plugin_GetType = [] { return kType; };
  record->Plugin_GetAuthor = FakePlugin_GetAuthor;
  record->Plugin_GetDescription = [] { return kDescription; };
}

/// The version entry point every fake exports.
#define ZORV_FAKE_PLUGIN_VERSION_ENTRY()                                                                             \
  ZORV_PLUGIN_EXPORT int32_t ZorvanePlugin_GetAPIVersion()                                                          \
  {                                                                                                                 \
    return kZorvanePluginApiVersion;                                                                                \
  }

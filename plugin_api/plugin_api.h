// The contract between the host and every plug-in: the two exports, the plug-in record, the host
// service table and the records that cross the boundary.
//
// Every plug-in library exports exactly `ZorvanePlugin_GetAPIVersion` and `ZorvanePlugin_Init`
// (the build's version script hides everything else). The host loads the library, requires the
// version, calls Init with a zeroed record and its service table, then reads the type bits from
// slot 0. No exception crosses the boundary; memory is released on the side that allocated it
// (a `SHostBuffer` carries its own release function; entry 25 pixels go back through entry 26,
// entry 60 records through entry 61; texture handles of slots 38/39 through slot 41). Buffers the
// host passes into a slot are valid only during the call unless the slot says otherwise.
#pragma once

#include "plugin_api/extension_api.h"
#include "plugin_api/handles.h"
#include "plugin_api/host_api.h"
#include "plugin_api/machine_api.h"
#include "plugin_api/plugin_record.h"
#include "plugin_api/records.h"

#include <cstdint>

inline constexpr int32_t kZorvanePluginApiVersion = 66671;

/// Export names, as the host looks them up.
inline constexpr char kZorvanePluginGetApiVersionName[] = "ZorvanePlugin_GetAPIVersion";
inline constexpr char kZorvanePluginInitName[] = "ZorvanePlugin_Init";

/// Types of the two exports.
using ZorvanePluginGetAPIVersionFn = int32_t (*)();
using ZorvanePluginInitFn = bool (*)(SZorvanePluginRecord* record, const SZorvaneHostApi* host);

/// Defines the two exports with default visibility. A plug-in source writes
///   ZORV_PLUGIN_EXPORT int32_t ZorvanePlugin_GetAPIVersion() { return kZorvanePluginApiVersion; }
///   ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi* host) { ... }
/// Init keeps `host` for the library's life, writes every slot (null where not offered) and
/// returns true; it creates no device, window or thread.
#define ZORV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

ZORV_PLUGIN_EXPORT int32_t ZorvanePlugin_GetAPIVersion();
ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi* host);

// The contract between the host and every plug-in.
#pragma once

#include <cstdint>

inline constexpr int32_t kZorvanePluginApiVersion = 66671;

// The loader test plug-in (see loader_plugin.h).
#include "testing/loader_plugins/loader_plugin.h"

#include "plugin_api/plugin_api.h"

#include <array>
#include <utility>

#ifndef ZORV_TEST_VERSION
// Builds the loader test variants from one source, with macros choosing the version, the type, the
// reload answer and whether initialisation exists or succeeds. Initialisation clears the record,
// keeps the host table for later logging and hands out an unload function that knows its binding
// number.
#define ZORV_TEST_VERSION kZorvanePluginApiVersion
#endif

namespace
{

const SZorvaneHostApi* s_host = nullptr;
[[maybe_unused]] int s_bindings = 0;

// The unload slot takes no arguments, so the binding number has to be part of the function itself,
// one instance per number.
template<int kIndex> void OnUnload()
{
  if (s_host != nullptr && s_host->HostApi_LogPrintf != nullptr)
    s_host->HostApi_LogPrintf(0, "unload %s %d\n", ZORV_TEST_NAME, kIndex);
}

template<int... kIndex> constexpr auto MakeUnloads(std::integer_sequence<int, kIndex...>)
{
  return std::array<void (*)(), sizeof...(kIndex)>{OnUnload<kIndex>...};
}

constexpr auto kUnloads = MakeUnloads(std::make_integer_sequence<int, kLoaderPluginMaxBindings>());

[[maybe_unused]] uint32_t ReloadRequest(uint32_t typeBit, const SZorvanePluginRecord*)
{
  return typeBit == kPluginTypeVideo ? ZORV_TEST_RELOAD : 0;
}

} // namespace

ZORV_PLUGIN_EXPORT int32_t ZorvanePlugin_GetAPIVersion()
{
  return ZORV_TEST_VERSION;
}

#ifndef ZORV_TEST_NO_INIT_EXPORT
ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi* host)
{
  *record = {};
  s_host = host;
#ifdef ZORV_TEST_INIT_FALSE
  return false;
#endif
#ifndef ZORV_TEST_NO_TYPE
  record->Plugin_GetType = [] { return uint32_t(ZORV_TEST_TYPE); };
#endif
#ifdef ZORV_TEST_INPUT_SLOTS
  // An input device that opens, with slot 67 left null (counts as wanting device notices).
  record->InputPlugin_Open = [](bool, bool) { return true; };
  record->InputPlugin_Close = [] {};
#endif
  if (ZORV_TEST_RELOAD != 0)
    record->Plugin_ReloadRequest = ReloadRequest;
  // The first binding gets 0 and the seventeenth wraps round to 0 again. A variant that returns
  // false above uses up no number.
  record->Plugin_OnUnload = kUnloads[s_bindings++ % kLoaderPluginMaxBindings];
  return true;
}
#endif

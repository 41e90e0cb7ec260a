// A host for the machine plug-in in tests: a service table that records the log, inflates with
// zlib and hands out one frame buffer, and a loader for the built plug-in.
#pragma once

#include "platform/library.h"
#include "plugin_api/plugin_api.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct SFakeHost
{
  std::vector<std::pair<int32_t, std::string>> log;
  bool netplay = false;
  bool inflateFails = false;
  std::vector<uint8_t> frame = std::vector<uint8_t>(320 * 240 * 4, 0xEE);
};
inline SFakeHost g_fake;

inline void FakeLog(int32_t level, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  char line[512];
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  g_fake.log.push_back({level, line});
}

inline int32_t FakeInflate(void* dst, const void* src, uint32_t capacity, uint32_t len, bool)
{
  if (g_fake.inflateFails)
    return -1;
  uLongf out = capacity;
  return uncompress(static_cast<Bytef*>(dst), &out, static_cast<const Bytef*>(src), len) == Z_OK
             ? static_cast<int32_t>(out)
             : -1;
}

inline uint64_t FakeHash(const void* data, uint64_t len)
{
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint64_t i = 0; i < len; ++i)
    h = (h ^ static_cast<const uint8_t*>(data)[i]) * 0x100000001B3ull;
  return h;
}

inline SZorvaneHostApi MakeFakeHost()
{
  SZorvaneHostApi h{};
  h.HostApi_LogPrintf = FakeLog;
  h.HostApi_Inflate = FakeInflate;
  h.HostApi_HashFNV1a64 = FakeHash;
  h.HostApi_IsNetplayActive = [] { return g_fake.netplay; };
  h.HostApi_GetTimeMS = [] { return 1234.0; };
  h.HostApi_GetFrameBuffer = [](uint32_t, uint32_t, uint32_t, uint32_t, bool) -> void* { return g_fake.frame.data(); };
  return h;
}

/// Loads Plugins/Zorvane_Machine_KI_Multi.so from the program folder once per process, checks
/// the API version and returns its Init export (null, with a test failure, when that fails).
inline ZorvanePluginInitFn LoadKIPlugin()
{
  static ZorvanePluginInitFn s_init = []() -> ZorvanePluginInitFn
  {
    const char* bin = std::getenv("ZORV_BIN_DIR");
    if (!bin)
      return nullptr;
    std::string error;
    SPlatModule* lib = Plat_LoadLibrary((std::string(bin) + "/Plugins/Zorvane_Machine_KI_Multi.so").c_str(), &error);
    if (!lib)
      return nullptr;
    auto version =
        reinterpret_cast<ZorvanePluginGetAPIVersionFn>(Plat_GetProcAddress(lib, kZorvanePluginGetApiVersionName));
    if (!version || version() != kZorvanePluginApiVersion)
      return nullptr;
    return reinterpret_cast<ZorvanePluginInitFn>(Plat_GetProcAddress(lib, kZorvanePluginInitName));
  }();
  EXPECT_NE(s_init, nullptr) << "the KI machine plug-in did not load";
  return s_init;
}

/// A fixture with the plug-in initialised against the fake host and globally initialised.
class KIPluginFixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ZorvanePluginInitFn init = LoadKIPlugin();
    ASSERT_NE(init, nullptr);
    g_fake = SFakeHost{};
    std::memset(static_cast<void*>(&m_record), 0xAB, sizeof(m_record)); // Init must clear it
    ASSERT_TRUE(init(&m_record, &s_host));
    m_api = m_record.MachinePlugin_GetMachineAPI();
    ASSERT_NE(m_api, nullptr);
    ASSERT_TRUE(m_api->MachineApi_GlobalInit());
  }
  void TearDown() override
  {
    if (m_api)
      m_api->MachineApi_GlobalShutdown();
  }

  static inline SZorvaneHostApi s_host = MakeFakeHost();
  SZorvanePluginRecord m_record;
  const SMachineApi* m_api = nullptr;
};

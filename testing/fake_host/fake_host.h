// A fake host service table for tests of plug-ins and host pieces.
//
// How a test drives it:
//   const SZorvaneHostApi* host = FakeHost_GetApi();   // entries 0-73 filled, 74-100 null
//   FakeHost_Reset();                                   // clears counters, log, buffers, settings
//   FakeHost_SetExeDir(u"/some/folder/");               // answers of entries 0 and 1
//   ... hand `host` to ZorvanePlugin_Init and drive the plug-in ...
//   EXPECT_EQ(FakeHost_CallCount(13), 2u);              // calls per entry number
//   EXPECT_TRUE(FakeHost_LogContains("Video init"));    // log lines (entries 13 and 14)
//
// Every entry counts its calls. Answers are simple and sane: files are the real file system
// (entries 5-9), zlib does deflate, inflate and CRC, FNV and number parsing are real, UTF
// conversions validate (base/utf.h); display, netplay, scripts and spatial audio answer "off" or zero; the clock
// (entry 32) is the value set with FakeHost_SetTimeMS. Log entries keep the level and the format
// text as given, without expanding the arguments (so a plug-in's "%ls" never meets the C library).
// The table may be used from several threads; counters are atomic and the log is locked.
#pragma once

#include "plugin_api/plugin_api.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// One line given to entry 13 or 14 (the wide format converted to UTF-8).
struct SFakeHostLogLine
{
  int32_t level;
  std::string format;
};

/// The filled table; the same pointer for the life of the process.
const SZorvaneHostApi* FakeHost_GetApi();
/// Clears call counters, the log, frame buffers and the settings below back to their defaults.
void FakeHost_Reset();
/// Calls of entry `entry` (0-73) since the last reset.
uint32_t FakeHost_CallCount(int entry);
std::vector<SFakeHostLogLine> FakeHost_LogLines();
/// True when a logged format contains `text`.
bool FakeHost_LogContains(std::string_view text);
/// Answers of entries 0 and 1 (give the trailing '/'); default "./" for both.
void FakeHost_SetExeDir(std::u16string dir);
void FakeHost_SetUserDataDir(std::u16string dir);
/// Answer of entry 32; default 0.
void FakeHost_SetTimeMS(double ms);
/// Answer of entry 48 `HostApi_IsNetplayActive`; default false.
void FakeHost_SetNetplayActive(bool active);

// State shared by the fake host's files.
#pragma once

#include "testing/fake_host/fake_host.h"

#include <string>

/// Counts one call of entry `entry`.
void FakeHost_Count(int entry);
/// Appends a line to the log (entries 13 and 14).
void FakeHost_AddLogLine(int32_t level, std::string format);
/// Current answers set by the test.
const std::u16string& FakeHost_ExeDir();
const std::u16string& FakeHost_UserDataDir();
double FakeHost_TimeMS();
bool FakeHost_NetplayActive();
/// Frame buffer `index` of entry 37, resized to `bytes` (kept until the next request or reset).
void* FakeHost_FrameBuffer(uint32_t index, size_t bytes);
/// A UTF-16 path as UTF-8 for the file system; empty when the path does not convert.
std::string FakeHost_PathToUtf8(const char16_t* path);
/// Entries 0-34 (fake_host_entries.cpp); entries 35-73 and the table are in fake_host_services.cpp.
void FakeHost_FillFileEntries(SZorvaneHostApi* api);

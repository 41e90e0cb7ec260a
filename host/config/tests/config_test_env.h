// Shared fixture: a fresh temporary user data folder, captured log lines, a reversible test
// sealing in place of the platform's protection, and the settings reset to their defaults.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/config/config.h"

class ConfigTest : public ::testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;

  /// Path inside the test folder (UTF-8) and the same as UTF-16.
  std::string PathOf(const std::string& name) const;
  std::u16string Path16(const std::string& name) const;
  void WriteText(const std::string& name, const std::string& text) const;
  std::string ReadText(const std::string& name) const;
  /// Loads `{"ZorvaneConfig": <body>}` from a file as the main configuration and applies it.
  void LoadBody(const std::string& body, bool fullLoad = true);
  /// True when some captured log line contains `text`.
  bool Logged(const std::string& text) const;

  std::filesystem::path m_dir;
};

/// A machine setting record with the fields the configuration uses (the rest zero).
SMachineSetting MakeMachineSetting(const char* name, int32_t type, void* current, const void* minimum = nullptr,
                                   const void* maximum = nullptr, const void* step = nullptr,
                                   const char16_t* const* labels = nullptr, int32_t labelCount = 0);

/// Log lines captured since SetUp.
extern std::vector<std::string> g_TestLog;

/// The test sealing: "SEAL" + bytes XOR 0x5A + one checksum byte; anything else fails to open.
bool TestProtect(std::string_view plain, std::string& sealed);
bool TestUnprotect(std::string_view sealed, std::string& plain);

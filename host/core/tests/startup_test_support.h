// Fixture of the start-up tests: a scratch folder that stands for the user's data home and runtime
// folder, the host log captured line by line, and every process-wide start-up value reset.
#pragma once

#include "host/files/tests/test_support.h"
#include "host/frontend/frontend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class CStartupTest : public ::testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;

  /// Writes {"ZorvaneConfig": {<body>}} to cfg.zorvcfg in the scratch folder; returns its path.
  std::string WriteConfig(const std::string& body) const;
  /// Writes the configuration and loads it as the current one (no plug-in is loaded).
  void LoadConfig(const std::string& body) const;
  /// Root-level string of the current configuration ("" when absent).
  static std::string ConfigString(const char* key);
  /// True when a captured log line contains `text`.
  static bool Logged(const std::string& text);
  /// Captured lines that start with `prefix`, in order.
  static std::vector<std::string> LoggedWith(const std::string& prefix);
  static void ClearLog();

  std::unique_ptr<CScratchDir> m_dir;
};

/// The configuration body that names the fake plug-ins of the tests' Plugins/ folder.
extern const char kFakePluginsConfig[];

/// Starts the program built into the tests' folder (Zorvane_Multi_Test) with `args` (element 0 is
/// the content path) and this process's environment plus `extraEnv` ("NAME=value", taking
/// precedence). Returns its process id.
int Test_SpawnProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv);
/// Waits for the process: its exit status, or 128 + the signal that ended it.
int Test_WaitExit(int pid);

/// The host's menu as tests see it: shown (also while closing) when a front end exists.
inline bool Test_MenuShown()
{
  return g_FrontEnd && FrontEnd_IsMenuShown(*g_FrontEnd);
}
/// Shows or hides the host's menu at once, without its animation.
inline void Test_SetMenuShown(bool shown)
{
  if (!g_FrontEnd)
    return;
  if (shown)
    g_FrontEnd->m_flags |= kUIFlag_MenuShown;
  else
    g_FrontEnd->m_flags &= ~(kUIFlag_MenuShown | kUIFlag_MenuClosing);
}

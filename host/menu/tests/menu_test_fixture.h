// Menus built over the real strings (with the KI texts) and, where a test asks for it, the real
// KI machine plug-in; the log is captured so tests can count its error lines.
#pragma once

#include "host/menu/menu.h"
#include "host/menu/menu_services.h"

#include "testing/plugin_loading/test_plugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

struct SMenuLogLine
{
  int32_t level;
  std::string text;
};

class MenuTest : public ::testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;

  /// The shared strings of the built program (labels found, no font).
  static CZorvaneTextSystem* Strings();
  /// The real KI machine plug-in's interface (loaded once).
  static const SMachineApi* KIMachine();
  /// A menu from `definition` (null: the embedded one) with `machine` (may be null).
  std::unique_ptr<CZorvaneMenu> Build(const std::string* definition, const SMachineApi* machine);
  /// Log lines of `level` logged since SetUp.
  std::vector<std::string> LogLines(int32_t level) const;
  /// The node whose label is the localised text of `key` under `parent` (-1: anywhere); -1 when none.
  int32_t Find(const CZorvaneMenu& menu, const char* key, int32_t parent = -1) const;

public:
  static std::vector<SMenuLogLine> s_log;
  static bool s_gameLoaded;
  /// A mountContent service: records the path and answers s_mountResult.
  static bool FakeMount(const char16_t* path);
  static bool s_mountResult;
  static std::u16string s_mounted;
};

/// Reads a file of the source tree (relative to ZORV_SOURCE_DIR).
std::string MenuTest_ReadSource(const char* relative);

class CZorvaneBrowserInterface;
/// Waits until a list's worker is done (neither Requested nor Listing) and returns its state.
int32_t MenuTest_WaitListed(CZorvaneBrowserInterface& list);

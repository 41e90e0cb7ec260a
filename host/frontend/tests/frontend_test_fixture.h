// The front end over the recording video plug-in with a fake clock: a copy of the plug-in's record
// whose renderer kind, effect quad and sprite list a test may replace, and spies of the menu seam
// and the host hooks.
#pragma once

#include "host/frontend/frontend.h"
#include "host/frontend/frontend_menu.h"
#include "host/config/config_settings.h"

#include "testing/fake_video/fake_video.h"
#include "testing/plugin_loading/test_plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class FrontEndTest : public ::testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;

  /// The call log lines that start with `prefix`, in order.
  std::vector<std::string> Calls(const char* prefix = "") const;
  void ClearCalls() { m_control->ClearCalls(); }
  /// Draws one frame at the fake clock's time `now`.
  void Frame(double now);
  std::unique_ptr<CZorvaneFrontEnd> Make(CZorvaneTextSystem* text = nullptr);
  /// Every setting at its default with "TouchUI" 1 (the settings are restored after the test).
  void UseDefaultTouchSettings();

  /// The fake clock; notices read it on their posting threads.
  static std::atomic<double> s_now;
  static int s_holdOffCalls;
  static int s_resumeCalls;
  static std::u16string s_folder;
  static const SZorvanePluginRecord* s_openVideo;

  std::unique_ptr<STestPlugin> m_plugin;
  const SFakeVideoControl* m_control = nullptr;
  SZorvanePluginRecord m_video{}; ///< the plug-in's record, slots replaceable per test
  std::unique_ptr<CZorvaneFrontEnd> m_fe;
  std::unique_ptr<SZorvaneSettings> m_savedSettings;
};

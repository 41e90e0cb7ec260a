// Fixture for the binding tests: the fake input plug-in loaded and open, a machine input map the
// test can edit, the binding environment pointing at both, and every table empty.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "host/config/bindings.h"
#include "host/config/tests/config_test_env.h"
#include "testing/fake_input/fake_input.h"

class BindTest : public ConfigTest
{
protected:
  void SetUp() override;
  void TearDown() override;

  /// The fake plug-in's record as the bindings see it; tests may replace slots.
  static SZorvanePluginRecord& Input();
  static const SFakeInputControl& Control();
  /// The machine map handed out for every device. By default row n (0..28) sets button bit n
  /// with default key n + 1 (the fake's key code n + 1); rows 0..8 take controller elements
  /// 1..9 and the axis rows 21..28 elements 17..24.
  static std::array<SMachineInputDesc, kMachineInputMapRows>& Map();

  /// A keyboard binding and a binding of button `button` of controller `controller`.
  static SInputBinding Key(int32_t code);
  static SInputBinding Button(int32_t controller, int32_t button);
  /// Replaces row `row` of `device` with the given pairs.
  static void SetRow(int32_t device, int32_t row, std::vector<SBindingPair> pairs);
  static SBindingPair Pair(const SInputBinding& base, const SInputBinding& modifier = Bind_Unset());
};

/// Compact JSON text of a value.
std::string JsonText(const rapidjson::Value& v);
/// A parsed JSON object (a failure to parse fails the test).
rapidjson::Document ParseJson(const std::string& json);

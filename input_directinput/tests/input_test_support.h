// Shared fixture of the input plug-in's tests: the slots in-process over the fake device layer.
#pragma once

#include "input_directinput/input_context.h"
#include "input_directinput/input_plugin.h"
#include "input_directinput/tests/fake_input_backend.h"
#include "testing/fake_host/fake_host.h"

#include <gtest/gtest.h>

class InputPluginTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    FakeHost_Reset();
    FakeInput_Reset();
    InputPlugin_SetBackendFactory(FakeInput_Create);
    InputPlugin_FillRecord(&m_r, FakeHost_GetApi());
  }
  void TearDown() override
  {
    m_r.InputPlugin_Close();
    InputPlugin_SetBackendFactory(nullptr);
  }
  SInputContext& Context() { return *InputPlugin_GetContext(); }
  /// Opens without the settle read; expects success.
  void Open(bool combinedTriggers = false)
  {
    ASSERT_TRUE(m_r.InputPlugin_Open(combinedTriggers, true));
    ASSERT_NE(InputPlugin_GetContext(), nullptr);
  }
  SInputBinding ControllerBinding(const SFakeInputDevice& d, int32_t code, float value = 0.0f)
  {
    SInputBinding b{};
    b.instance = d.instance;
    b.code = code;
    b.value = value;
    return b;
  }

  SZorvanePluginRecord m_r{};
};

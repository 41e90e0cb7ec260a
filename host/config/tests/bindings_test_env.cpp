/*
 * Keeps one loaded fake input plug-in across tests and gives each binding test a fresh state
 * around it. SetUp copies the plug-in's record, opens it, refills the machine map, points the
 * binding environment at both and then empties the tables and head angles. The environment
 * callbacks hand out the static record and map, so a test that edits either changes what the
 * binding code is given, and the next SetUp undoes the edit. TearDown releases keys and buttons
 * because the plug-in's own state outlives the test. The other functions build bindings and
 * convert JSON for the tests.
 */
#include "host/config/tests/bindings_test_env.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "testing/fake_host/fake_host.h"
#include "testing/plugin_loading/test_plugin.h"

namespace
{
std::unique_ptr<STestPlugin> s_plugin;
SZorvanePluginRecord s_record{};
const SFakeInputControl* s_control = nullptr;
std::array<SMachineInputDesc, kMachineInputMapRows> s_map{};

const SZorvanePluginRecord* GetInput()
{
  return &s_record;
}

bool GetMap(SMachineInputDesc* out, int32_t)
{
  std::copy(s_map.begin(), s_map.end(), out);
  return true;
}

void FillDefaultMap()
{
  s_map = {};
  for (uint32_t n = 0; n < kMachineInputMapRows; n++)
  {
    SMachineInputDesc& e = s_map[n];
    e.element = n;
    if (n <= 28)
    {
      e.buttonMask = 1u << n;
      e.defaultKey = n + 1;
    }
    if (n <= 8)
      e.defaultControllerElement = n + 1;
    if (n >= kBindFirstAxisRow && n <= kBindLastAxisRow)
      e.defaultControllerElement = 17 + (n - kBindFirstAxisRow);
  }
}
} // namespace

void BindTest::SetUp()
{
  ConfigTest::SetUp();
  if (!s_plugin)
    s_plugin = TestPlugin_Load(kFakeInputPluginName, FakeHost_GetApi());
  ASSERT_TRUE(s_plugin && s_plugin->IsLoaded()) << (s_plugin ? s_plugin->error : "");
  s_control = TestPlugin_GetExtension<SFakeInputControl>(*s_plugin, kFakeInputControlName);
  ASSERT_NE(s_control, nullptr);
  s_record = s_plugin->record;
  ASSERT_TRUE(s_record.InputPlugin_Open(false, false));
  s_control->SetControllerCount(0);
  FillDefaultMap();
  SBindEnv env;
  env.getInputPlugin = GetInput;
  env.getInputMap = GetMap;
  Bind_SetEnv(env);
  for (SDeviceBindTable& t : g_BindTables)
    t = {};
  Bind_ResetHeadAngles();
}

void BindTest::TearDown()
{
  for (uint32_t vk = 0; vk < 256; vk++)
    s_control->SetKey(vk, false);
  for (int32_t c = 0; c < 8; c++)
  {
    for (uint32_t b = 0; b < 32; b++)
      s_control->SetButton(c, b, false);
  }
  Bind_SetEnv(SBindEnv{});
  ConfigTest::TearDown();
}

SZorvanePluginRecord& BindTest::Input()
{
  return s_record;
}

const SFakeInputControl& BindTest::Control()
{
  return *s_control;
}

std::array<SMachineInputDesc, kMachineInputMapRows>& BindTest::Map()
{
  return s_map;
}

SInputBinding BindTest::Key(int32_t code)
{
  SInputBinding b = Bind_Unset();
  b.isKey = 1;
  b.code = code;
  return b;
}

SInputBinding BindTest::Button(int32_t controller, int32_t button)
{
  SInputBinding b = Bind_Unset();
  // Controller 0 gets 1 in the first byte, so its instance differs from an empty one.
  b.instance.bytes[0] = static_cast<uint8_t>(controller + 1);
  b.code = button;
  return b;
}

void BindTest::SetRow(int32_t device, int32_t row, std::vector<SBindingPair> pairs)
{
  // Only the pairs change; the lookup built from them stays as it was until it is rebuilt.
  g_BindTables[device].inputs.at(row).pairs = std::move(pairs);
}

SBindingPair BindTest::Pair(const SInputBinding& base, const SInputBinding& modifier)
{
  return SBindingPair{base, {}, modifier};
}

std::string JsonText(const rapidjson::Value& v)
{
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  v.Accept(writer);
  return buffer.GetString();
}

rapidjson::Document ParseJson(const std::string& json)
{
  rapidjson::Document d;
  d.Parse(json.c_str());
  // EXPECT and not ASSERT, because the fatal gtest assertions return without a value and do not
  // compile in a function that returns one.
  EXPECT_TRUE(d.IsObject()) << json;
  return d;
}

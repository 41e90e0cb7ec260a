// Device count, virtual-key bindings and binding names from the input plug-in (the fake input
// plug-in), and the zeros without one.
#include "host/script_host/tests/vm_service_fixture.h"

#include "host/plugins/device_lock.h"
#include "host/plugins/plugin_loader.h"
#include "plugin_api/plugin_record.h"
#include "plugin_api/records.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace
{

using ScriptHostInputServices = CVMServiceTest;

class ScriptHostInputPlugin : public CVMServiceTest
{
protected:
  void SetUp() override
  {
    CVMServiceTest::SetUp();
    Plugin_SetLoader(std::make_unique<CZorvanePluginLoader>());
    ASSERT_NE(Plugin_GetLoader()->LoadPlugin(u"Zorvane_Input_Fake", kPluginTypeInput), nullptr);
    const SZorvanePluginRecord* input = Plugin_GetRecord(kPluginTypeInput);
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(input->InputPlugin_Open(false, false));
  }
  void TearDown() override
  {
    Plugin_GetRecord(kPluginTypeInput)->InputPlugin_Close();
    Plugin_SetLoader(nullptr);
    CVMServiceTest::TearDown();
  }
  std::string Text(uint32_t at)
  {
    return std::string(*VMView_String(&m.vm.cpu, at, 256));
  }
};

SInputBinding Key(int32_t code)
{
  SInputBinding b{};
  b.isKey = 1;
  b.code = code;
  return b;
}

TEST_F(ScriptHostInputServices, WithoutAnInputPluginEverythingAnswersZero)
{
  EXPECT_EQ(Call(243, 0), 0);
  const uint32_t out = Cell(0xA5A5A5A5A5A5A5A5ull);
  Cell(0);
  Cell(0);
  Cell(0);
  EXPECT_EQ(Call(169, out, 65), 0);
  EXPECT_EQ(Get(out), 0xA5A5A5A5A5A5A5A5ull);
  const SInputBinding key = Key(65);
  EXPECT_EQ(Call(171, out, 64, Put(&key, sizeof(key))), 0);
}

TEST_F(ScriptHostInputPlugin, DeviceCountAndVirtualKeys)
{
  EXPECT_EQ(Call(243, 0), 1) << "the keyboard and no controllers";
  std::vector<uint8_t> fill(sizeof(SInputBinding), 0xEE);
  const uint32_t out = Put(fill.data(), fill.size());
  EXPECT_EQ(Call(169, out, 65), 1);
  SInputBinding got;
  ASSERT_TRUE(VMView_Read(&m.vm.cpu, out, &got, sizeof(got)));
  EXPECT_EQ(got.isKey, 1);
  EXPECT_EQ(got.code, 65);
  const uint32_t other = Put(fill.data(), fill.size());
  EXPECT_EQ(Call(169, other, 300), 0) << "a key the plug-in does not know";
  EXPECT_EQ(Get(other), 0xEEEEEEEEEEEEEEEEull);
  EXPECT_EQ(Call(169, 0, 65), 0);
  EXPECT_EQ(Call(169, m.vm.cpu.memSize - 16, 65), 0) << "a record that leaves memory";
}

TEST_F(ScriptHostInputPlugin, BindingNamesFitOrAreRefused)
{
  const SInputBinding key = Key(65); // "Key 65": 6 units
  const uint32_t binding = Put(&key, sizeof(key));
  const SInputBinding none = Key(-1);
  const uint32_t noName = Put(&none, sizeof(none));
  struct Case
  {
    const char* what;
    int32_t size;
    uint32_t binding;
    int32_t result;
    const char* text; // what the buffer holds afterwards
  };
  const Case cases[] = {
      {"room to spare", 64, binding, 6, "Key 65"},
      {"exactly the name and its NUL", 7, binding, 6, "Key 65"},
      {"one byte short", 6, binding, 0, "xxxxxxxxx"},
      {"a 1-byte buffer", 1, binding, 0, "xxxxxxxxx"},
      {"no size", 0, binding, 0, "xxxxxxxxx"},
      {"no binding", 64, 0, 0, "xxxxxxxxx"},
      {"the plug-in has no name", 64, noName, 0, "xxxxxxxxx"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const uint32_t out = Put("xxxxxxxxx", 10);
    EXPECT_EQ(Call(171, out, uint32_t(c.size), c.binding), c.result);
    EXPECT_EQ(Text(out), c.text);
    if (c.result != 0)
      EXPECT_EQ(Text(out + 7), "xx") << "nothing written past the NUL";
  }
  EXPECT_EQ(Call(171, 0, 64, binding), 0);
  EXPECT_EQ(Call(171, Put("xxxxxxx", 8), 64, m.vm.cpu.memSize - 8), 0) << "a binding that leaves memory";
}

// Another thread polls input: it holds the device lock and then wants the VM's run lock, as
// a frame's input step that raises a script event does. A service called under the run lock waits
// for the device lock outside the VM's locks and then gives the plug-in's real answer.
TEST_F(ScriptHostInputPlugin, ServicesWaitForTheDeviceLockOutsideTheVmLocks)
{
  const SInputBinding key = Key(65);
  const uint32_t binding = Put(&key, sizeof(key));
  struct Case
  {
    const char* what;
    uint32_t service;
    uint32_t p;
    uint32_t a;
    uint32_t b;
    int32_t result;
  };
  const Case cases[] = {
      {"device count", 243, 0, 0, 0, 1},
      {"virtual key", 169, Put("................................", 32), 65, 0, 1},
      {"binding name", 171, Put("................................", 32), 32, binding, 6},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::atomic<bool> holding{false};
    std::atomic<bool> pollDone{false};
    std::thread poll([&] {
      std::lock_guard device(Host_GetDeviceLock());
      holding.store(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::lock_guard run(m.vm.runLock);
      pollDone.store(true);
    });
    while (!holding.load())
      std::this_thread::yield();
    EXPECT_EQ(Call(c.service, c.p, c.a, c.b), c.result);
    EXPECT_TRUE(pollDone.load()) << "the poll finished while the service waited";
    poll.join();
  }
}

} // namespace

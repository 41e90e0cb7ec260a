// Device count, virtual-key bindings and binding names from the input plug-in (the fake input
// plug-in), and the zeros without one.
#include "host/script_host/tests/vm_service_fixture.h"

#include "host/plugins/device_lock.h"
#include "host/plugins/plugin_loader.h"
#include "testing/fake_input/fake_input.h"
#include "plugin_api/plugin_record.h"
#include "plugin_api/records.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace
{

using ScriptHostInputServices = CVMServiceTest;

// Runs the services against the fake input plug-in, loaded and opened for each test. Setup goes
// from the base fixture to the loader to the plug-in, and teardown goes back in the opposite
// order.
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
    // The plug-in is closed through its record, so this has to happen while the loader is still in
    // place.
    Plugin_GetRecord(kPluginTypeInput)->InputPlugin_Close();
    Plugin_SetLoader(nullptr);
    CVMServiceTest::TearDown();
  }
  std::string Text(uint32_t at)
  {
    // The result is used without a check, so there must be a NUL within 256 bytes of the address.
    return std::string(*VMView_String(&m.vm.cpu, at, 256));
  }
};

SInputBinding Key(int32_t code)
{
  // The zeroed instance means that the binding names no device.
  SInputBinding b{};
  b.isKey = 1;
  b.code = code;
  return b;
}

SInputBinding OnDevice(uint8_t isKey, int32_t code, uint8_t device)
{
  SInputBinding b{};
  b.isKey = isKey;
  b.code = code;
  // Every byte of the instance gets the same value, so a test can recognise the device later. A
  // value of 0 gives a binding without a device.
  std::memset(&b.instance, device, sizeof(b.instance));
  return b;
}

// The touch elements the fake front end sees touched.
std::set<size_t> s_touched;
bool Touched(size_t index)
{
  // The set is read at each call, so a test can change the touches without setting the query
  // again.
  return s_touched.count(index) != 0;
}

// Touch elements 0-2 with two, three and one bindings (codes 100+, 200+, 300+); element 0's key
// names a device.
void DefineTouchElements(const std::function<uint32_t(const void*, size_t)>& put,
                         const std::function<uint32_t(std::vector<uint32_t>)>& words,
                         const std::function<int32_t(uint32_t, uint32_t, uint32_t, uint32_t)>& call)
{
  const std::vector<std::vector<SInputBinding>> elements = {
      {OnDevice(1, 100, 0x5A), OnDevice(0, 101, 0x33)},
      {OnDevice(0, 200, 1), OnDevice(0, 201, 1), OnDevice(0, 202, 1)},
      {OnDevice(1, 300, 0)},
  };
  const uint32_t label = put("T", 2);
  for (uint32_t i = 0; i < elements.size(); ++i)
  {
    // Service 246 answers the new element's index. The check holds only if no touch element exists
    // yet, so call this once per test.
    EXPECT_EQ(call(246, 0, 0, 0), int32_t(i));
    const uint32_t records = put(elements[i].data(), elements[i].size() * sizeof(SInputBinding));
    // Service 247 takes a block with the addresses of the label and the records, then the number
    // of records, then the element's index.
    EXPECT_EQ(call(247, words({label, records}), uint32_t(elements[i].size()), i), 0);
  }
}

TEST_F(ScriptHostInputServices, WithoutAnInputPluginEverythingAnswersZero)
{
  // 168 still gives the touched elements' bindings.
  m.vm.mainThread = std::this_thread::get_id();
  DefineTouchElements(
      [&](const void* b, size_t n) { return Put(b, n); }, [&](std::vector<uint32_t> w) { return Words(w); },
      [&](uint32_t n, uint32_t p, uint32_t a, uint32_t b) { return Call(n, p, a, b); });
  VMHost_SetTouchElementTouchedQuery(Touched);
  s_touched = {0, 2};
  const uint32_t found = Put(std::vector<uint8_t>(4 * sizeof(SInputBinding), 0).data(), 4 * sizeof(SInputBinding));
  // Elements 0 and 2 are touched and have two bindings and one, which makes three records for an
  // array of four.
  EXPECT_EQ(Call(168, found, 4), 3);
  // A record is 32 bytes with its code at offset 24, so this reads the code of the third record,
  // the only binding of element 2.
  EXPECT_EQ(VMView_Get<int32_t>(&m.vm.cpu, found + 2 * 32 + 24), 300);
  // The query and the touched set outlive the test, so both are cleared for the tests that follow.
  VMHost_SetTouchElementTouchedQuery(nullptr);
  s_touched.clear();

  EXPECT_EQ(Call(243, 0), 0);
  // The pattern shows that the refused call for key 65 leaves the output as it was.
  const uint32_t out = Cell(0xA5A5A5A5A5A5A5A5ull);
  Cell(0);
  Cell(0);
  Cell(0);
  EXPECT_EQ(Call(169, out, 65), 0);
  EXPECT_EQ(Get(out), 0xA5A5A5A5A5A5A5A5ull);
  const SInputBinding key = Key(65);
  EXPECT_EQ(Call(171, out, 64, Put(&key, sizeof(key))), 0);
}

// Adds input that is active from the start: key 0x41, button 3 on one controller, and all three
// touch elements. Service 168 therefore reports codes 0x41 and 3 before any element's bindings.
class ScriptHostActiveBindings : public ScriptHostInputPlugin
{
protected:
  void SetUp() override
  {
    ScriptHostInputPlugin::SetUp();
    // Service 168 reads the touches only on the VM's main thread, so the test's thread has to be
    // that thread.
    m.vm.mainThread = std::this_thread::get_id();
    const SZorvanePluginRecord* input = Plugin_GetRecord(kPluginTypeInput);
    control = static_cast<const SFakeInputControl*>(input->Plugin_GetExtensionAPI(kFakeInputControlName, nullptr));
    ASSERT_NE(control, nullptr);
    control->SetKey(0x41, true);
    control->SetControllerCount(1);
    control->SetButton(0, 3, true);
    DefineTouchElements(
        [&](const void* b, size_t n) { return Put(b, n); }, [&](std::vector<uint32_t> w) { return Words(w); },
        [&](uint32_t n, uint32_t p, uint32_t a, uint32_t b) { return Call(n, p, a, b); });
    VMHost_SetTouchElementTouchedQuery(Touched);
    s_touched = {0, 1, 2};
  }
  void TearDown() override
  {
    VMHost_SetTouchElementTouchedQuery(nullptr);
    s_touched.clear();
    // The control table belongs to the plug-in, so its keys and controllers are reset before the
    // base class closes the plug-in and drops the loader.
    control->SetKey(0x41, false);
    control->SetButton(0, 3, false);
    control->SetControllerCount(0);
    ScriptHostInputPlugin::TearDown();
  }
  /// 168 into a filled array of 10 records; the codes written, and the records as written.
  std::vector<int32_t> Scan(int32_t capacity, std::vector<SInputBinding>* records = nullptr)
  {
    // No code used in these tests equals 0xEEEEEEEE, so a record that still has that code was not
    // written.
    std::vector<uint8_t> fill(10 * sizeof(SInputBinding), 0xEE);
    const uint32_t out = Put(fill.data(), fill.size());
    // A negative capacity goes through the unsigned argument with its bits unchanged: -1 arrives
    // as 0xFFFFFFFF.
    const int32_t n = Call(168, out, uint32_t(capacity));
    std::vector<SInputBinding> got(10);
    EXPECT_TRUE(VMView_Read(&m.vm.cpu, out, got.data(), got.size() * sizeof(SInputBinding)));
    std::vector<int32_t> codes;
    for (int32_t i = 0; i < n; ++i)
      codes.push_back(got[size_t(i)].code);
    for (size_t i = size_t(std::max(n, 0)); i < got.size(); ++i)
      EXPECT_EQ(got[i].code, int32_t(0xEEEEEEEE)) << "record " << i << " past the answer was written";
    if (records != nullptr)
      *records = got;
    return codes;
  }
  const SFakeInputControl* control = nullptr;
};

// The plug-in's active bindings come first, then each touched element's bindings in index order
// while they fit: an element that does not fit is skipped and later ones are still tried.
TEST_F(ScriptHostActiveBindings, PluginBindingsThenTouchedElementsThatFit)
{
  struct SScan
  {
    int32_t capacity;
    std::set<size_t> touched;
    std::vector<int32_t> codes;
  };
  // The plug-in's two bindings take the first places. With capacity 3 one place is left: element 0
  // needs two and element 1 needs three, so both are skipped, and element 2 still fits with code
  // 300. Elements are never split. Indices 3 and 7 name no element and add nothing.
  const std::vector<SScan> cases = {
      {1, {0, 1, 2}, {0x41}},
      {2, {0, 1, 2}, {0x41, 3}},
      {3, {0, 1, 2}, {0x41, 3, 300}},
      {4, {0, 1, 2}, {0x41, 3, 100, 101}},
      {5, {0, 1, 2}, {0x41, 3, 100, 101, 300}},
      {8, {0, 1, 2}, {0x41, 3, 100, 101, 200, 201, 202, 300}},
      {10, {1}, {0x41, 3, 200, 201, 202}},
      {10, {}, {0x41, 3}},
      {10, {3, 7}, {0x41, 3}},
      {0, {0, 1, 2}, {}},
      {-1, {0, 1, 2}, {}},
  };
  for (const SScan& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", " << c.touched.size() << " touched");
    s_touched = c.touched;
    EXPECT_EQ(Scan(c.capacity), c.codes);
  }
  VMHost_SetTouchElementTouchedQuery(nullptr);
  EXPECT_EQ(Scan(10), (std::vector<int32_t>{0x41, 3})) << "without the front end's query no element is touched";
}

// A key carries no device, whatever the element said; other inputs keep theirs.
TEST_F(ScriptHostActiveBindings, KeysComeBackWithoutADevice)
{
  std::vector<SInputBinding> got;
  // Capacity 4 holds the plug-in's key and button and then both bindings of element 0, one a key
  // and the other not.
  ASSERT_EQ(Scan(4, &got), (std::vector<int32_t>{0x41, 3, 100, 101}));
  const SGuid none{};
  EXPECT_EQ(std::memcmp(&got[0].instance, &none, sizeof(none)), 0);
  EXPECT_NE(std::memcmp(&got[1].instance, &none, sizeof(none)), 0) << "the controller's button names its controller";
  EXPECT_EQ(got[2].isKey, 1);
  // Element 0 was defined with device bytes 0x5A for this key, and they come back as zero.
  EXPECT_EQ(std::memcmp(&got[2].instance, &none, sizeof(none)), 0);
  const SInputBinding button = OnDevice(0, 101, 0x33);
  EXPECT_EQ(std::memcmp(&got[3].instance, &button.instance, sizeof(SGuid)), 0);
}

// Bad arguments: no block, or one that leaves VM memory, writes nothing.
TEST_F(ScriptHostActiveBindings, ABlockOutsideMemoryGetsNothing)
{
  EXPECT_EQ(Call(168, 0, 4), 0);
  // The 64 bytes left would hold the two active plug-in bindings, but the array of four needs 128.
  // The whole array must lie in memory, not just the records that would be written.
  EXPECT_EQ(Call(168, m.vm.cpu.memSize - 64, 4), 0);
  // Off the main thread the front end's touches are not read.
  int32_t offMain = -1;
  const uint32_t out = Put(std::vector<uint8_t>(10 * sizeof(SInputBinding), 0).data(), 10 * sizeof(SInputBinding));
  std::thread([&] { offMain = Call(168, out, 10); }).join();
  // The two plug-in bindings are still reported from another thread; only the touched elements are
  // left out.
  EXPECT_EQ(offMain, 2);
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
  // Only 16 of the record's 32 bytes lie inside the memory.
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
  // The size includes the NUL. "Key 65" needs 7 bytes, so 7 succeeds and 6 is refused. A refused
  // call leaves the buffer as it was, without a shortened name, while a successful one returns the
  // length without the NUL.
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
    // A new buffer for each case keeps the text of an earlier case from hiding a missing or
    // unwanted write.
    const uint32_t out = Put("xxxxxxxxx", 10);
    EXPECT_EQ(Call(171, out, uint32_t(c.size), c.binding), c.result);
    EXPECT_EQ(Text(out), c.text);
    // The name and its NUL fill bytes 0 to 6. Bytes 7 and 8 keep their x, and byte 9 is the NUL
    // from the original text.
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
  // The active bindings case expects 0 because this fixture holds no key or button down and
  // defines no touch elements.
  const Case cases[] = {
      {"device count", 243, 0, 0, 0, 1},
      {"virtual key", 169, Put("................................", 32), 65, 0, 1},
      {"binding name", 171, Put("................................", 32), 32, binding, 6},
      {"active bindings", 168, Put("................................", 32), 1, 0, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Set once the poll thread has the device lock, so the service below cannot start before the
    // lock is taken.
    std::atomic<bool> holding{false};
    std::atomic<bool> pollDone{false};
    std::thread poll([&] {
      std::lock_guard device(Host_GetDeviceLock());
      holding.store(true);
      // Gives the service time to start and run into the held device lock before this thread asks
      // for the run lock.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // The order here is device lock, then run lock. A service that kept the run lock while it
      // waited for the device lock would leave both threads waiting for each other, and the test
      // would hang.
      std::lock_guard run(m.vm.runLock);
      pollDone.store(true);
    });
    while (!holding.load())
      std::this_thread::yield();
    EXPECT_EQ(Call(c.service, c.p, c.a, c.b), c.result);
    // The flag is set while the poll thread still holds the device lock. A service that really
    // waited for that lock can only return after this, so the check needs no join first.
    EXPECT_TRUE(pollDone.load()) << "the poll finished while the service waited";
    poll.join();
  }
}

} // namespace

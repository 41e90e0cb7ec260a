// Script settings: groups and display names, registration defaults, the value services, the
// cached hash, and a round trip through the configuration's ScriptSettings object.
#include "host/script_host/script_host.h"
#include "host/script_host/tests/vm_test_code.h"
#include "host/script_host/vm_services.h"

#include "base/utf.h"
#include "host/config/config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{

// Calls script services through the opcode table on a test VM and compares what they return with
// what they leave in VM memory, the settings list and the configuration document. The fixture
// enters a hand-made module in the VM's module map; service 54 gives it groups, and service 55
// registers settings that refer to those groups by index, so groups come first. Descriptors,
// names, slots and outputs sit at fixed offsets from m.data and are overwritten from call to call.
// The last test needs no module and goes through services 245 and 244 to the current document.
class ScriptHostSettings : public ::testing::Test
{
protected:
  void SetUp() override
  {
    module.base = m.code;
    m.vm.modules[module.base] = &module;
  }
  // The map holds a raw pointer to the module member, which is destroyed before m because it is
  // declared after it. Clearing here keeps a dangling pointer out of the VM's destruction.
  void TearDown() override { m.vm.modules.clear(); }

  int32_t Call(uint32_t n, uint32_t p, int32_t a = 0, int32_t b = 0)
  {
    std::lock_guard run(m.vm.runLock);
    return VMCpu_OpcodeTable.services[n](&m.vm.cpu, p != 0 ? VMView_Span(&m.vm.cpu, p, 0) : nullptr, a, b);
  }
  uint32_t Str(uint32_t at, const char* text)
  {
    // The extra byte copies the terminating zero, so a shorter name written over a longer one
    // still ends in the right place.
    VMView_Write(&m.vm.cpu, at, text, static_cast<uint32_t>(std::strlen(text) + 1));
    return at;
  }
  /// Service 55 with the descriptor at m.data; the value slots point at m.data + 64.. (0 = none).
  int32_t Add(uint32_t group, uint32_t kind, const char* name, std::initializer_list<int64_t> slots)
  {
    // Eight words: group index, kind, module base, name address, then four slot addresses. A slot
    // address left at 0 means no value was supplied.
    uint32_t d[8] = {group, kind, module.base, Str(m.data + 256, name), 0, 0, 0, 0};
    int i = 0;
    for (int64_t v : slots)
    {
      if (v != kNone)
      {
        // Slot 2, for example, puts its value at m.data + 72 and that address in word 6.
        d[4 + i] = m.data + 64 + 4 * static_cast<uint32_t>(i);
        VMView_Put<int32_t>(&m.vm.cpu, d[4 + i], static_cast<int32_t>(v));
      }
      // Skipped slots advance the index too, so a value keeps its position in the descriptor.
      ++i;
    }
    VMView_Write(&m.vm.cpu, m.data, d, sizeof(d));
    return Call(55, m.data);
  }
  // Lies outside the 32-bit range, so any int32_t, 0 and -1 included, can still be passed as a
  // real slot value.
  static constexpr int64_t kNone = INT64_MIN;

  CVMTestMachine m;
  SVMModule module{};
};

TEST_F(ScriptHostSettings, GroupsRegistrationAndValues)
{
  // The result is the group's index within the module, counted from 0, which later descriptors
  // use.
  EXPECT_EQ(Call(54, Str(m.data + 512, "Video"), static_cast<int32_t>(module.base)), 0);
  EXPECT_EQ(Call(54, Str(m.data + 512, "Audio"), static_cast<int32_t>(module.base)), 1);
  EXPECT_EQ(Call(54, m.data + 512, static_cast<int32_t>(module.base + 1)), -1) << "unknown module";
  EXPECT_EQ(Add(1, 1, "Gain", {5, kNone, kNone, kNone}), 0);
  ASSERT_EQ(m.vm.settings.size(), 1u);
  const SVMSetting& gain = m.vm.settings[0];
  EXPECT_EQ(gain.displayName, "Audio - Gain");
  EXPECT_EQ(gain.value, 5);
  EXPECT_EQ(gain.defaultValue, 5);
  EXPECT_EQ(gain.minimum, 0);
  EXPECT_EQ(gain.maximum, 0);
  EXPECT_EQ(gain.step, 0);
  // The groups are 0 and 1, so 2 is the first bad index. The refused setting takes no place in the
  // list: the next one gets index 1.
  EXPECT_EQ(Add(2, 1, "Bad", {1, 0, 10, 1}), -1) << "group index outside the module's groups";
  EXPECT_EQ(Add(0, 3, "Label", {kNone, kNone, kNone, kNone}), 1);
  EXPECT_EQ(Call(55, 0), -1) << "no descriptor";

  // 42 is a marker that shows whether service 56 wrote to the output. The service's last argument
  // is the setting's index.
  VMView_Put<int32_t>(&m.vm.cpu, m.data + 128, 42);
  EXPECT_EQ(Call(56, m.data + 128, 0, 1), 0);
  EXPECT_EQ(m.Word(m.data + 128), 42u) << "a kind-3 setting leaves the output alone";
  EXPECT_EQ(Call(56, m.data + 128, 0, 0), 0);
  EXPECT_EQ(m.Word(m.data + 128), 5u);
  // Two settings exist, so -1 and 2 lie just outside both ends of the valid range.
  for (int32_t bad : {-1, 2})
  {
    EXPECT_EQ(Call(56, m.data + 128, 0, bad), -1);
    EXPECT_EQ(Call(240, m.data + 128, 0, bad), -1);
  }
  // Service 240 goes the other way: it takes the new value from the cell, and the default of 5
  // stays for the reset below.
  VMView_Put<int32_t>(&m.vm.cpu, m.data + 128, 9);
  EXPECT_EQ(Call(240, m.data + 128, 0, 0), 0);
  EXPECT_EQ(m.vm.settings[0].value, 9);
  VM_ResetSettingsToDefaults(&m.vm);
  EXPECT_EQ(m.vm.settings[0].value, 5);
}

TEST_F(ScriptHostSettings, HashIsCachedUntilAChangeAndCountsKind3)
{
  Call(54, Str(m.data + 512, "G"), static_cast<int32_t>(module.base));
  const uint64_t empty = VM_GetSettingsHash(&m.vm);
  EXPECT_EQ(empty, 0u);
  Add(0, 0, "On", {1, kNone, kNone, kNone});
  const uint64_t one = VM_GetSettingsHash(&m.vm);
  EXPECT_NE(one, empty);
  // Computing the hash clears the dirty mark; until it is set again the cached value is returned.
  EXPECT_EQ(m.vm.settingsDirty, 0);
  m.vm.settings[0].value = 0; // behind the hash's back: the cached value stays
  EXPECT_EQ(VM_GetSettingsHash(&m.vm), one);
  // Puts the hashed value back, so that a different hash below can come only from the added
  // setting.
  m.vm.settings[0].value = 1;
  Add(0, 3, "Label", {kNone, kNone, kNone, kNone});
  EXPECT_NE(VM_GetSettingsHash(&m.vm), one) << "kind-3 settings are hashed";
  m.vm.modules.clear(); // the module is not a loaded one: nothing to call on unload
  VM_UnloadAll(&m.vm);
  EXPECT_TRUE(m.vm.settings.empty());
  EXPECT_EQ(VM_GetSettingsHash(&m.vm), 0u);
}

TEST_F(ScriptHostSettings, ConfigurationRoundTripSharesKeysAndMarksChanges)
{
  // A second module with its group filled in directly; its base serves as a distinct map key.
  SVMModule other{};
  other.base = m.data + 0x8000;
  other.settingGroups = {"B"};
  m.vm.modules[other.base] = &other;
  Call(54, Str(m.data + 512, "A"), static_cast<int32_t>(module.base));
  Add(0, 1, "Music \"Volume\"", {3, 0, 10, 1});
  Add(0, 3, "Label", {kNone, kNone, kNone, kNone});
  // Written by hand because Add always names the fixture's module. Both modules now have a setting
  // of the same name.
  uint32_t d[8] = {0, 1, other.base, Str(m.data + 256, "Music \"Volume\""), 0, 0, 0, 0};
  VMView_Write(&m.vm.cpu, m.data, d, sizeof(d));
  Call(55, m.data);
  ASSERT_EQ(m.vm.settings.size(), 3u);

  Script_SetVm(&m.vm);
  SConfigHooks hooks;
  Script_FillConfigHooks(hooks);
  Config_SetHooks(hooks);
  // The document is built in memory, with root pointing at its own object, so no file is involved.
  SConfigDocument doc;
  doc.doc.SetObject();
  doc.root = &doc.doc;
  // Both settings that share the key get 7, so the stored number does not depend on which is
  // written last.
  m.vm.settings[0].value = 7;
  m.vm.settings[2].value = 7;
  Config_WriteScriptSettings(doc);
  const rapidjson::Value& object = (*doc.root)["ScriptSettings"];
  // The key is the setting's name without its space and quotes: Music "Volume" becomes
  // MusicVolume.
  EXPECT_EQ(object["MusicVolume"].GetInt(), 7);
  EXPECT_FALSE(object.HasMember("Label"));

  // Moves both values away from 7, so finding 7 again proves the read stored it.
  m.vm.settings[0].value = 1;
  m.vm.settings[2].value = 1;
  // Called for its side effect: it clears the dirty mark, so the 1 seen later comes from the
  // configuration read.
  VM_GetSettingsHash(&m.vm);
  ASSERT_EQ(m.vm.settingsDirty, 0);
  Config_ReadScriptSettings(doc);
  EXPECT_EQ(m.vm.settings[0].value, 7);
  EXPECT_EQ(m.vm.settings[2].value, 7) << "equal names share one key";
  EXPECT_EQ(m.vm.settingsDirty, 1) << "a configuration read marks the settings changed";
  // The hooks and the VM pointer outlive this test, and other is a local still in the module map,
  // so all three are undone before the body ends.
  Config_SetHooks(SConfigHooks{});
  Script_SetVm(nullptr);
  m.vm.modules.erase(other.base);
}

} // namespace

namespace
{

// Services 244 and 245: bytes as uppercase hexadecimal in the configuration document.
TEST(ScriptHostScriptData, StoreAndLoadThroughTheConfiguration)
{
  CVMTestMachine m;
  auto call = [&](uint32_t n, uint32_t p, int32_t a)
  {
    std::lock_guard run(m.vm.runLock);
    return VMCpu_OpcodeTable.services[n](&m.vm.cpu, VMView_Span(&m.vm.cpu, p, 0), a, 0);
  };
  const uint32_t bytes = m.data + 256, name = m.data + 512, count = m.data + 600, block = m.data;
  auto setName = [&](const char* text) { VMView_Write(&m.vm.cpu, name, text, static_cast<uint32_t>(std::strlen(text) + 1)); };
  setName("k");
  const uint8_t value[3] = {0x01, 0xAB, 0xFF};
  VMView_Write(&m.vm.cpu, bytes, value, 3);
  // The two blocks differ: the store takes data and name, the load puts the address for the
  // resulting count between them. The third argument is the byte count for a store and the
  // capacity for a load.
  const uint32_t store[2] = {bytes, name};
  const uint32_t load[3] = {bytes, count, name};
  Config_Release();
  VMView_Write(&m.vm.cpu, block, store, sizeof(store));
  EXPECT_EQ(call(245, block, 3), 0) << "no document: nothing kept";
  VMView_Write(&m.vm.cpu, block, load, sizeof(load));
  EXPECT_EQ(call(244, block, 3), 0);

  // The process id keeps test processes that run at the same time off each other's file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("zorv_scriptdata_" + std::to_string(getpid()) + ".zorvcfg");
  std::ofstream(file) << R"({"ZorvaneConfig": {}})";
  Config_LoadFile(Utf_ToUtf16(file.string()), false);
  ASSERT_NE(Config_GetCurrentDocument(), nullptr);
  // Written straight into the document, because the store writes two digits per byte and could not
  // produce these odd lengths.
  Config_SetString(Config_GetCurrentDocument(), "ScriptData_odd", u"ABC");
  Config_SetString(Config_GetCurrentDocument(), "ScriptData_one", u"5");
  VMView_Write(&m.vm.cpu, block, store, sizeof(store));
  EXPECT_EQ(call(245, block, 3), 1);
  EXPECT_STREQ((*Config_GetCurrentDocument()->root)["ScriptData_k"].GetString(), "01ABFF");
  EXPECT_EQ(call(245, block, 0), 0) << "count 0";
  EXPECT_EQ(call(245, block, (1 << 20) + 1), 0) << "above 1 MiB";

  // Wipes the source bytes, so the comparison below can succeed only if the load wrote them.
  VMView_Fill(&m.vm.cpu, bytes, 0, 3);
  VMView_Write(&m.vm.cpu, block, load, sizeof(load));
  EXPECT_EQ(call(244, block, 2), 0) << "capacity below the value";
  EXPECT_EQ(call(244, block, 3), 1);
  EXPECT_EQ(std::memcmp(VMView_Span(&m.vm.cpu, bytes, 3), value, 3), 0);
  EXPECT_EQ(m.Word(count), 3u);
  setName("odd");
  EXPECT_EQ(call(244, block, 8), 1);
  // "ABC" yields the byte AB, and the single C left over is dropped.
  EXPECT_EQ(m.Word(count), 1u) << "an odd last digit is ignored";
  EXPECT_EQ(*VMView_Span(&m.vm.cpu, bytes, 1), 0xAB);
  setName("one");
  EXPECT_EQ(call(244, block, 8), 0) << "fewer than two digits";
  setName("");
  EXPECT_EQ(call(244, block, 8), 0) << "empty name";
  Config_Release();
  std::filesystem::remove(file);
  std::filesystem::remove(file.string() + ".bad");
}

} // namespace

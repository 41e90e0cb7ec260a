// Modules made by the test module writer from assembly and from gcc -m32 C, run in the real VM:
// what the writer records, how the loader relocates, calls into exports and events.
#include "host/script_host/tests/vm_test_code.h"
#include "host/script_host/vm_module_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace
{

// Loads prebuilt module files into fresh VMs and checks their exports, relocation, calls and event
// handling. ReadFile fetches the bytes, LoadFile passes them to the loader and Call runs an export
// by name. The two writer tests compare the loaded image with the .nm and .relocs listings beside
// each module, so module and listings have to come from the same link.
std::string ModulePath(const std::string& file)
{
  return std::string(ZORV_SCRIPT_MODULE_DIR) + "/" + file;
}

std::vector<uint8_t> ReadFile(const std::string& file)
{
  std::ifstream in(ModulePath(file), std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Null stands for a missing or empty file as well as for a refusal by the loader. Each file is
// loaded under the same path, so two modules in one VM share it.
SVMModule* LoadFile(CZorvaneVM& vm, const std::string& file, bool container = false)
{
  const std::vector<uint8_t> bytes = ReadFile(file);
  SVMModule* m = nullptr;
  if (bytes.empty() ||
      !VMModule_Load(&vm, &m, bytes.data(), static_cast<uint32_t>(bytes.size()), u"Scripts/mod.zorvcvm", container))
    return nullptr;
  return m;
}

// The argument size is passed in bytes: two words give 8. A name that is not exported makes at()
// throw, which fails the test before anything runs.
uint32_t Call(CZorvaneVM& vm, SVMModule* m, const char* name, std::vector<uint32_t> args = {})
{
  return VM_CallFunction(&vm, m->exports.at(name), args.data(), static_cast<uint32_t>(args.size() * 4), nullptr);
}

// Global code symbols of the linked file, as nm lists them ("T").
std::set<std::string> NmCodeSymbols(const std::string& module)
{
  std::ifstream in(ModulePath(module + ".nm"));
  std::set<std::string> out;
  std::string address, kind, name;
  // Fields are split at any whitespace, not per line, so each symbol needs all three; a line
  // without an address would shift those after it.
  while (in >> address >> kind >> name)
    if (kind == "T")
      out.insert(name);
  return out;
}

// Relative addresses of readelf's R_386_32 sites.
std::vector<uint32_t> ReadelfSites(const std::string& module, uint32_t base)
{
  std::ifstream in(ModulePath(module + ".relocs"));
  std::vector<uint32_t> out;
  std::string line;
  // Headings and blank lines drop out because their third field is not R_386_32. With base
  // 0x400000, offset 00401010 becomes 0x1010.
  while (std::getline(in, line))
  {
    std::istringstream fields(line);
    std::string offset, info, type;
    if (fields >> offset >> info >> type && type == "R_386_32")
      out.push_back(static_cast<uint32_t>(std::stoul(offset, nullptr, 16)) - base);
  }
  return out;
}

TEST(ScriptHostWriter, ExportsEqualTheLinkedCodeSymbols)
{
  for (const char* module : {"shmod_events", "shmod_c"})
  {
    SCOPED_TRACE(module);
    CZorvaneVM vm;
    SVMModule* m = LoadFile(vm, std::string(module) + ".zorvmod");
    ASSERT_NE(m, nullptr);
    std::set<std::string> names;
    for (const auto& [name, address] : m->exports)
      names.insert(name);
    EXPECT_EQ(names, NmCodeSymbols(module));
  }
}

// Loaded at two places, the two copies differ exactly at the R_386_32 sites, by the distance.
TEST(ScriptHostWriter, TwoPlacesDifferOnlyAtRelocationSites)
{
  for (const char* module : {"shmod_events", "shmod_c"})
  {
    SCOPED_TRACE(module);
    CZorvaneVM near, far;
    {
      std::lock_guard run(far.runLock);
      VM_AllocBlock(&far, 0x123000); // pushes the module further up
    }
    SVMModule* a = LoadFile(near, std::string(module) + ".zorvmod");
    SVMModule* b = LoadFile(far, std::string(module) + ".zorvmod");
    ASSERT_TRUE(a && b);
    // Load positions: the lowest section (relative 0x1000) starts at the block's first page.
    const uint32_t posA = ((a->base + 0xFFF) & ~0xFFFu) - 0x1000, posB = ((b->base + 0xFFF) & ~0xFFFu) - 0x1000;
    // For a base of 0x5004 the rounding gives 0x6000 and the position 0x5000, so relative address
    // 0x1000 lands at 0x6000. Equal positions would let an unrelocated image pass.
    ASSERT_NE(posA, posB);
    const std::vector<uint32_t> sites = ReadelfSites(module, 0x400000);
    ASSERT_FALSE(sites.empty());
    std::vector<bool> atSite(a->span, false);
    for (uint32_t site : sites)
    {
      const uint32_t wa = *VMView_Get<uint32_t>(&near.cpu, posA + site);
      const uint32_t wb = *VMView_Get<uint32_t>(&far.cpu, posB + site);
      EXPECT_EQ(wb - wa, posB - posA) << "site 0x" << std::hex << site;
      // Page-aligned positions leave a relocated word's lowest byte equal in both copies, yet the
      // whole word is marked. Index 0 stands for relative address 0x1000.
      for (uint32_t k = 0; k < 4; ++k)
        atSite[site - 0x1000 + k] = true;
    }
    uint32_t differing = 0;
    // With a span of 0x3000, i runs from 0 to 0x1FFF. Adding to i instead of subtracting from the
    // span keeps a span below 0x1000 from wrapping.
    for (uint32_t i = 0; i + 0x1000 < a->span; ++i)
      if (!atSite[i] && *VMView_Get<uint8_t>(&near.cpu, posA + 0x1000 + i) !=
                            *VMView_Get<uint8_t>(&far.cpu, posB + 0x1000 + i))
        ++differing;
    EXPECT_EQ(differing, 0u);
  }
}

TEST(ScriptHostModule, AssemblyModuleAnswersCallsAndEvents)
{
  struct Case
  {
    const char* file;
    bool container;
  };
  for (const Case& c : {Case{"shmod_events.zorvmod", false}, Case{"shmod_events.zorvcvm", true},
                        Case{"shmod_events_high.zorvmod", false}})
  {
    SCOPED_TRACE(c.file);
    CZorvaneVM vm;
    SVMModule* m = LoadFile(vm, c.file, c.container);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Call(vm, m, "add2", {40, 2}), 42u);
    EXPECT_EQ(Call(vm, m, "get_count"), 1u);
    EXPECT_EQ(VM_DispatchEvent(&vm, kVMEvent_MainFrame, nullptr, 5, 0), 110u) << "5 * 2 + table[1]";
    EXPECT_EQ(VM_DispatchEvent(&vm, kVMEvent_FrameBegin, nullptr, 5, 0), 0u);
  }
}

TEST(ScriptHostModule, CModuleAnswersCallsAndEvents)
{
  CZorvaneVM vm;
  SVMModule* m = LoadFile(vm, "shmod_c.zorvmod");
  ASSERT_NE(m, nullptr);
  // Entries 0 to 6 are 10 + 11 * k, so k = 3 gives 43; k = 7 answers -1, seen here as unsigned.
  const uint32_t expected[] = {10, 21, 32, 43, 54, 65, 76, 0xFFFFFFFF};
  for (uint32_t k = 0; k < 8; ++k)
    EXPECT_EQ(Call(vm, m, "pick", {k}), expected[k]) << k;
  EXPECT_EQ(VM_DispatchEvent(&vm, kVMEvent_MainFrame, nullptr, 7, 0), 7u + 3u) << "handler id 0: weights[0]";
  EXPECT_EQ(Call(vm, m, "get_counter"), 7u);
}

TEST(ScriptHostEvents, ChangesDuringADispatchFollowTheSnapshot)
{
  CZorvaneVM vm;
  SVMModule* m = LoadFile(vm, "shmod_churn.zorvmod");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(VM_DispatchEvent(&vm, kVMEvent_MainFrame, nullptr, 0, 0), 1u)
      << "victim removed before its turn is skipped; late added meanwhile is not called";
  // The handler added during the first dispatch is now in the snapshot and raises the result by
  // 10000.
  EXPECT_EQ(VM_DispatchEvent(&vm, kVMEvent_MainFrame, nullptr, 0, 0), 10001u);
  EXPECT_EQ(vm.currentEvent, 0u);
}

TEST(ScriptHostEvents, UnloadAllDropsModulesAndMask)
{
  CZorvaneVM vm;
  ASSERT_NE(LoadFile(vm, "shmod_events.zorvmod"), nullptr);
  ASSERT_NE(LoadFile(vm, "shmod_c.zorvmod"), nullptr);
  EXPECT_EQ(vm.modules.size(), 2u);
  // Bit n of the mask stands for event n. It has to be set before the unload, or the zero check
  // below would prove nothing.
  EXPECT_NE(vm.eventMask.load() & (1u << kVMEvent_MainFrame), 0u);
  VM_UnloadAll(&vm);
  EXPECT_TRUE(vm.modules.empty());
  EXPECT_EQ(vm.eventMask.load(), 0u);
  EXPECT_EQ(VM_DispatchEvent(&vm, kVMEvent_MainFrame, nullptr, 1, 0), 0u);
  EXPECT_NE(LoadFile(vm, "shmod_events.zorvmod"), nullptr) << "the VM is usable again";
}

} // namespace

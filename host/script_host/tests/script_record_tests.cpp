// The records through which lower layers reach the program's VM: the machine's state section and
// script callback (host/content), and the frame step's events and callbacks (host/run).
#include "host/script_host/script_host.h"
#include "host/script_host/script_load.h"
#include "host/script_host/tests/vm_test_code.h"

#include "base/utf.h"
#include "host/content/script_state.h"
#include "host/audio/frame_audio.h"
#include "host/run/run_script_vm.h"

#include <gtest/gtest.h>


namespace
{

// The record the machine's state section and script callback use.
TEST(ScriptHostStateRecord, BlocksViewsEventsAndMachineCalls)
{
  CVMTestMachine m;
  SScriptStateVm r;
  Script_FillStateRecord(r, &m.vm);
  const uint32_t block = r.allocBlock(r.vm, 64);
  EXPECT_NE(block, kScriptVmNoBlock);
  EXPECT_NE(r.memory(r.vm, block, 64), nullptr);
  EXPECT_EQ(r.memory(r.vm, m.vm.memSize - 4, 8), nullptr) << "a view past the end";
  r.freeBlock(r.vm, block, 64);
  EXPECT_EQ(r.dispatch(r.vm, kScriptStateEvent_Save, 0, 0, nullptr), 0u) << "no handler";
  EXPECT_EQ(r.exchangeRunAhead(r.vm, 1), 0);
  EXPECT_EQ(r.exchangeRunAhead(r.vm, 0), 1);
  // A function that returns the machine-call flag it sees (read through service 3's neighbour:
  // the stub loads the byte's value the host placed at m.data) plus its argument.
  SVMTestCode c(m.code);
  c.Raw({0x8B, 0x44, 0x24, 0x04}).Raw({0x03, 0x05}).U32(m.data).Ret(); // mov eax,[esp+4]; add eax,[m.data]
  VMView_Put<uint32_t>(&m.vm.cpu, m.data, 100);
  EXPECT_EQ(r.callScript(r.vm, nullptr, 5, m.Place(c)), 105u);
  EXPECT_EQ(m.vm.machineCall, 0) << "the flag is put back after the call";
}

} // namespace

namespace
{

TEST(ScriptHostRunRecord, EventsReachLoadedHandlersAndCallbacksSeeTheirFlag)
{
  EXPECT_EQ(Run_DispatchScriptEvent(4, nullptr, 3), 0u) << "no VM installed";
  CZorvaneVM vm;
  ASSERT_TRUE(Script_LoadModuleFile(&vm, Utf_ToUtf16(std::string(ZORV_SCRIPT_MODULE_DIR) + "/shmod_events.zorvcvm")));
  SRunScriptVm r;
  Script_FillRunRecord(r, &vm);
  Run_SetScriptVm(&r);
  EXPECT_EQ(Run_DispatchScriptEvent(4, nullptr, 3), 106u) << "the module's main-frame handler: 3 * 2 + 100";
  EXPECT_EQ(Run_DispatchScriptEvent(5, nullptr, 3), 0u) << "nobody listens to event 5";
  const SRunScriptVm& installed = Run_GetScriptVm();
  const uint64_t generation = installed.generation(installed.vm);
  installed.setUiPass(installed.vm, true);
  EXPECT_EQ(vm.uiPass, 1);
  installed.setUiPass(installed.vm, false);
  EXPECT_EQ(vm.uiPass, 0);
  const uint32_t getCount = vm.modules.begin()->second->exports.at("get_count");
  installed.callFrameCallback(installed.vm, getCount, 0, true);
  EXPECT_EQ(vm.drawCallback, 0) << "the flag is put back";
  // The input event's entries: the mask, blocks and checked views.
  EXPECT_TRUE(installed.hasHandler(installed.vm, kVMEvent_MainFrame));
  EXPECT_FALSE(installed.hasHandler(installed.vm, kVMEvent_InputFrame));
  const uint32_t input = installed.allocBlock(installed.vm, 732);
  ASSERT_NE(input, kVMNoBlock);
  EXPECT_NE(installed.memory(installed.vm, input, 732), nullptr);
  EXPECT_EQ(installed.memory(installed.vm, vm.memSize - 4, 8), nullptr);
  installed.freeBlock(installed.vm, input, 732);
  EXPECT_FALSE(installed.hasContentModule(installed.vm));
  // The module flags the loaded modules declared, as the movie and netplay warnings read them.
  uint64_t flags = 99;
  ASSERT_TRUE(Run_GetScriptFlags(flags));
  EXPECT_EQ(flags, 0u);
  vm.declaredFlags.store(0x5);
  ASSERT_TRUE(Run_GetScriptFlags(flags));
  EXPECT_EQ(flags, 0x5u);
  vm.declaredFlags.store(0);
  // The audio hand-off's view: no audio handler in this module; blocks by address alone.
  ASSERT_NE(installed.audio, nullptr);
  EXPECT_FALSE(installed.audio->HasAudioHandler());
  const uint32_t block = installed.audio->AllocBlock(100);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(installed.audio->Memory(), vm.cpu.memBase);
  EXPECT_EQ(installed.audio->MemorySize(), vm.memSize);
  installed.audio->FreeBlock(block);
  EXPECT_EQ(installed.audio->AllocBlock(100), block) << "the freed block comes back";
  installed.audio->FreeBlock(block);
  installed.audio->FreeBlock(12345); // not one of its blocks: nothing
  VM_UnloadAll(&vm);
  EXPECT_GT(installed.generation(installed.vm), generation) << "older callbacks become stale";
  Run_SetScriptVm(nullptr);
}

} // namespace

#include "plugin_api/host_api.h"

namespace
{

TEST(ScriptHostRunRecord, PluginsCallScriptFunctionsThroughEntries67And68)
{
  SZorvaneHostApi api{};
  Script_FillHostCallEntries(api);
  EXPECT_EQ(api.HostApi_CallScript1(nullptr, true, 0x1234, 1), 0u) << "no VM";
  CZorvaneVM vm;
  ASSERT_TRUE(Script_LoadModuleFile(&vm, Utf_ToUtf16(std::string(ZORV_SCRIPT_MODULE_DIR) + "/shmod_events.zorvcvm")));
  Script_SetVm(&vm);
  const uint32_t add2 = vm.modules.begin()->second->exports.at("add2");
  EXPECT_EQ(api.HostApi_CallScript2(nullptr, true, add2, 40, 2), 42u);
  EXPECT_EQ(vm.machineCall, 0);
  Script_SetVm(nullptr);
}

} // namespace

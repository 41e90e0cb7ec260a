// The service table through the real gate: unassigned numbers, service 4, numbers past the table,
// a null pointer argument, near and far calls; module flags and the scripts hash; handles.
#include "host/script_host/tests/vm_test_code.h"
#include "host/script_host/vm_handles.h"
#include "host/script_host/vm_services.h"

#include "host/config/config_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace
{

TEST(ScriptHostGate, NumbersWithoutAServiceReturnZero)
{
  struct Case
  {
    uint32_t n;
    uint32_t eax;
  };
  const Case cases[] = {{61, 0}, {119, 0}, {203, 0}, {259, 0}, {260, 0}, {4, 1}, {340, 0}, {0xFFFFFFFF, 0}};
  CVMTestMachine m;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(m.RunHostCall(c.n, m.data, 1, 2), c.eax);
  }
}

// The numbers that name no service; every other number below 340 has a service of its own.
bool Unassigned(uint32_t n)
{
  return (n >= 61 && n <= 119) || (n >= 121 && n <= 140) || (n >= 203 && n <= 205) || n == 208 || n == 211 ||
         (n >= 248 && n <= 251) || n == 259 || n == 260;
}

TEST(ScriptHostGate, EveryAssignedNumberHasItsOwnService)
{
  VMHost_InstallServiceTable();
  const VMHostServiceFn unassigned = VMCpu_OpcodeTable.services[61];
  uint32_t assigned = 0, built = 0;
  for (uint32_t n = 0; n < kVMHostServiceCount; ++n)
  {
    SCOPED_TRACE(n);
    const bool hasService = VMCpu_OpcodeTable.services[n] != unassigned;
    if (Unassigned(n))
    {
      EXPECT_FALSE(hasService) << "a number without a service answers 0 and does nothing";
      continue;
    }
    assigned++;
    EXPECT_TRUE(hasService);
    built += hasService ? 1 : 0;
  }
  EXPECT_EQ(kVMHostServiceCount, 340u);
  EXPECT_EQ(assigned, 250u);
  RecordProperty("built", int(built));
}

// The numbers the scripts' header calls: the literal first argument of every call in it (its
// wrappers call zorv_host, or a helper that passes the number on, with the number first).
std::set<uint32_t> HeaderServiceNumbers()
{
  std::ifstream file(std::string(ZORV_SCRIPT_RUNTIME_DIR) + "/include/zorvcrt.h");
  std::stringstream text;
  text << file.rdbuf();
  const std::string header = text.str();
  std::set<uint32_t> numbers;
  const std::regex call(R"(\b[A-Za-z_]\w*\(\s*(\d+)\s*,)");
  for (auto it = std::sregex_iterator(header.begin(), header.end(), call); it != std::sregex_iterator(); ++it)
    numbers.insert(uint32_t(std::stoul((*it)[1].str())));
  return numbers;
}

// Every service in the table has a wrapper in the header scripts include, and the header names
// no number without a service.
TEST(ScriptHostGate, TheScriptHeaderWrapsEveryBuiltService)
{
  VMHost_InstallServiceTable();
  const VMHostServiceFn unassigned = VMCpu_OpcodeTable.services[61];
  const std::set<uint32_t> wrapped = HeaderServiceNumbers();
  ASSERT_GT(wrapped.size(), 100u) << "the header was not read";
  for (uint32_t n = 0; n < kVMHostServiceCount; ++n)
  {
    SCOPED_TRACE(n);
    const bool hasService = VMCpu_OpcodeTable.services[n] != unassigned;
    EXPECT_EQ(wrapped.count(n) != 0, hasService);
  }
  EXPECT_EQ(wrapped.count(kVMHostServiceCount), 0u);
}

TEST(ScriptHostGate, FarCallReadsTheBlockAboveTheSelector)
{
  CVMTestMachine m;
  SVMTestCode c(m.code);
  c.PushImm(0).PushImm(0).PushImm(0).PushImm(4);
  c.Raw({0x9A}).U32(0xFFFFFFFF).Raw({0x08, 0x00}); // call far 0008:FFFFFFFF
  c.StoreEax(m.data);
  c.Raw({0x89, 0xE0}).StoreEax(m.data + 4); // mov eax, esp
  c.Raw({0x83, 0xC4, 0x10}).Ret();
  const uint32_t esp = m.vm.cpu.regs[kVMReg_ESP];
  VM_CallFunction(&m.vm, m.Place(c), nullptr, 0, nullptr);
  EXPECT_EQ(m.Word(m.data), 1u) << "service 4 ran";
  // Entry: esp - 4 (saved EBP) - 4 (sentinel); then the 16-byte block is still on the stack.
  EXPECT_EQ(m.Word(m.data + 4), esp - 8 - 16);
}

TEST(ScriptHostGate, ModuleFlagsAndTheScriptsHash)
{
  CVMTestMachine m;
  SVMModule* a = new SVMModule{};
  SVMModule* b = new SVMModule{};
  a->base = m.code;
  a->contentHash = 0x1111000011110000ull;
  b->base = m.code + 0x100;
  b->contentHash = 0x0000222200002222ull;
  m.vm.modules[a->base] = a;
  m.vm.modules[b->base] = b;
  EXPECT_EQ(VM_GetScriptsHash(&m.vm), 0u);
  VMView_PutU64(&m.vm.cpu, m.data, 2);
  SVMTestCode c(m.code + 0x200);
  c.HostCall(258, m.data, a->base, 0).HostCall(258, m.data, b->base, 0);
  c.HostCall(258, 0, a->base, 0);                // null pointer: nothing
  c.HostCall(258, m.data + 8, a->base + 1, 0);   // not a module base: nothing
  c.Ret();
  VMView_PutU64(&m.vm.cpu, m.data + 8, 0x80);
  VM_CallFunction(&m.vm, m.Place(c), nullptr, 0, nullptr);
  EXPECT_EQ(VM_GetScriptsHash(&m.vm), a->contentHash ^ b->contentHash);
  EXPECT_EQ(a->declaredFlags, 2u);
  EXPECT_EQ(m.vm.declaredFlags.load(), 2u);
  m.vm.modules.clear();
  delete a;
  delete b;
}

TEST(ScriptHostGate, NativeCallServicesAreRefusedOutsideDeveloperMode)
{
  CVMTestMachine m;
  for (uint32_t n = 8; n <= 12; ++n)
  {
    SCOPED_TRACE(n);
    VMView_PutU64(&m.vm.cpu, m.data, 0x1234567812345678ull);
    EXPECT_EQ(m.RunHostCall(n, m.data, m.data + 16, 0), 0u);
    EXPECT_EQ(*VMView_GetU64(&m.vm.cpu, m.data), 0u) << "the result slot gets 0, never a host address";
    EXPECT_EQ(m.vm.calloutArmed, 0u);
  }
}

TEST(ScriptHostHandles, ForgedStaleAndWrongKindAreRefused)
{
  CVMHandleRegistry r;
  int a = 0, b = 0;
  const uint64_t ha = r.Issue(1, &a);
  const uint64_t hb = r.Issue(2, &b);
  ASSERT_NE(ha, 0u);
  EXPECT_EQ(r.Find(ha, 1), &a);
  EXPECT_EQ(r.Find(hb, 2), &b);
  struct Case
  {
    const char* name;
    uint64_t handle;
    uint8_t kind;
  };
  const Case refused[] = {
      {"zero", 0, 1},
      {"wrong kind", ha, 2},
      {"host address", reinterpret_cast<uint64_t>(&a), 1},
      {"slot out of range", ha + 1000, 1},
      {"generation changed", ha ^ (uint64_t(1) << 40), 1},
      {"kind 0", ha & 0x00FFFFFFFFFFFFFFull, 0},
  };
  for (const Case& c : refused)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.Find(c.handle, c.kind), nullptr);
    EXPECT_EQ(r.Release(c.handle, c.kind), nullptr);
  }
  EXPECT_EQ(r.Release(ha, 1), &a);
  EXPECT_EQ(r.Find(ha, 1), nullptr) << "released";
  const uint64_t reused = r.Issue(1, &b);
  EXPECT_NE(reused, ha) << "the slot's new handle differs from the old one";
  EXPECT_EQ(r.Find(ha, 1), nullptr);
  r.Reset();
  EXPECT_EQ(r.Find(reused, 1), nullptr);
  EXPECT_EQ(r.Find(hb, 2), nullptr);
  const uint64_t after = r.Issue(2, &a);
  EXPECT_EQ(r.Find(after, 2), &a);
  EXPECT_EQ(r.Find(hb, 2), nullptr) << "a reset makes older handles stale";
}

} // namespace

namespace
{

// Every service with P, a and b pointing into the last 16 bytes of memory full of 0xFF, guard
// pages on either side: no fault, nothing written outside those bytes, and the failure value.
// A service that allocates may grow memory; the sweep then starts again on a fresh VM.
TEST(ScriptHostGate, StraddleSweepOverEveryService)
{
  auto fresh = []
  {
    auto vm = std::make_unique<CZorvaneVM>();
    std::lock_guard run(vm->runLock);
    EXPECT_EQ(VM_AllocBlock(vm.get(), 0xFFF000), kVMHeapStart);
    return vm;
  };
  std::unique_ptr<CZorvaneVM> vm = fresh();
  for (uint32_t n = 0; n < kVMHostServiceCount; ++n)
  {
    for (uint32_t back = 1; back <= 16; back += 5)
    {
      SCOPED_TRACE(testing::Message() << "service " << n << ", " << back << " bytes from the end");
      SVMCpuState* s = &vm->cpu;
      const uint32_t size = vm->memSize;
      int32_t r;
      {
        std::lock_guard run(vm->runLock);
        VMView_Fill(s, 0, 0xFF, size);
        const uint32_t at = size - back;
        r = VMCpu_OpcodeTable.services[n](s, VMView_Span(s, at, 0), static_cast<int32_t>(at),
                                          static_cast<int32_t>(at));
      }
      // Registration and setting services answer -1 (no module has that base, no setting has that
      // index), and so do 269 for a refused impulse-response set and 255 (no touch has that id); service 4 answers 1, and so do
      // 274 (an unknown sound has finished) and 277 (a seek is queued blindly); vm_alloc
      // takes a as a size and succeeds; toupper and tolower give back the -1 they read; a text
      // lookup (or a button name, 239) without a front end answers -1, and so do the netplay
      // player and sender questions (191, 202) outside their events.
      const bool registers = (n >= 47 && n <= 50) || n == 172 || n == 173 || n == 187 || n == 188 ||
                             n == 209 || n == 210 || n == 213 || n == 237 || (n >= 54 && n <= 56) || n == 240 || n == 269 ||
                             n == 255;
      const bool readsMinusOne = ((n == 42 || n == 43) && back >= 4) || n == 238 || n == 239 || n == 191 || n == 202;
      if (n == 6)
      {
        EXPECT_NE(r, 0);
      }
      else if (n == 189)
      {
        EXPECT_EQ(r, g_Settings.Network.NetDevice) << "the configured network device";
      }
      else if (n == 167)
      {
        EXPECT_EQ(r, 32) << "the size of a binding record";
      }
      else if (n == 246)
      {
        EXPECT_TRUE(r >= -1 && r <= 3) << "a new touch element's index, or -1 when four exist";
      }
      else
      {
        EXPECT_EQ(r, registers || readsMinusOne ? -1 : n == 4 || n == 274 || n == 277 ? 1 : 0);
      }
      EXPECT_EQ(*VMView_Get<uint32_t>(s, size - 20), 0xFFFFFFFFu) << "nothing written below the last 16 bytes";
      if (vm->memSize != size)
        vm = fresh();
    }
  }
}

} // namespace

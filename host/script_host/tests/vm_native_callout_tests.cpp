// Native call-outs in developer mode, through the real processor and gate: which library names map
// into the Scripts folder, function handles, host addresses, and the call-out itself with the
// argument areas it accepts and refuses. The native side is testing/native_callout.
#include "host/script_host/tests/vm_test_code.h"
#include "host/script_host/vm_services.h"

#include "base/utf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// Drives host calls 8 to 12 from generated x86 code in a test machine and checks what they leave
// in VM memory and EAX. SetUp builds a private folder tree with the native library in it, Load and
// Function turn names into 64-bit handles that the services write into slots of the data block,
// and CallOut uses such a handle. Service 12 only arms: the host call after it becomes the native
// call, taking as arguments the stack bytes pushed in between.
class ScriptHostNative : public ::testing::Test
{
protected:
  // Layout of the test's data block.
  uint32_t LibSlot() const { return m.data; }
  uint32_t FnSlot() const { return m.data + 8; }
  uint32_t Descriptor() const { return m.data + 16; }
  // The descriptor's 32 bytes end at offset 48, so a name written here overwrites no slot. Only
  // one name at a time fits this scheme.
  uint32_t NameAt() const { return m.data + 128; }

  void SetUp() override
  {
    root = fs::path(::testing::TempDir()) /
           (std::string("zorv_native_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "Scripts");
    fs::create_directories(root / "outside");
    fs::copy_file(ZORV_NATIVE_CALLOUT_LIB, root / "Scripts" / "callout.so");
    fs::copy_file(ZORV_NATIVE_CALLOUT_LIB, root / "outside" / "real.so");
    // This link sits inside Scripts but leads out, while alias.so stays inside; both reach a copy
    // of the same library, so only the place can decide.
    fs::create_symlink(root / "outside" / "real.so", root / "Scripts" / "escape.so");
    fs::create_symlink("callout.so", root / "Scripts" / "alias.so");
    m.vm.devMode = true;
    m.vm.scriptsFolder = Utf_ToUtf16((root / "Scripts").string()) + u"/";
  }
  void TearDown() override { fs::remove_all(root); }

  uint32_t Text(std::string_view text)
  {
    VMView_Write(&m.vm.cpu, NameAt(), text.data(), static_cast<uint32_t>(text.size()));
    VMView_Put<uint8_t>(&m.vm.cpu, NameAt() + static_cast<uint32_t>(text.size()), 0);
    return NameAt();
  }
  uint64_t Cell(uint32_t at) { return VMView_GetU64(&m.vm.cpu, at).value_or(0xBADull); }

  uint64_t Load(std::string_view name)
  {
    // The preset tells a slot the service set to 0 from one it left alone: the 0 expected for
    // refused names has to be written.
    VMView_PutU64(&m.vm.cpu, LibSlot(), 0xAAAA);
    EXPECT_EQ(m.RunHostCall(8, LibSlot(), Text(name), 0), 0u);
    return Cell(LibSlot());
  }
  uint64_t Function(uint64_t library, std::string_view name)
  {
    // Service 10 takes the library by slot address, not by value. Back comes a handle, 0 for an
    // unknown name, or the preset 0xBBBB when the library handle is refused.
    VMView_PutU64(&m.vm.cpu, LibSlot(), library);
    VMView_PutU64(&m.vm.cpu, FnSlot(), 0xBBBB);
    EXPECT_EQ(m.RunHostCall(10, LibSlot(), FnSlot(), Text(name)), 0u);
    return Cell(FnSlot());
  }

  struct SCallout
  {
    uint64_t function;
    std::vector<uint32_t> args; ///< pushed after arming, last first
    uint32_t reserve = 0;       ///< further bytes of stack taken after the arguments
    uint32_t dropBelow = 0;     ///< words pushed before arming and dropped after it
  };
  /// Arms the call-out with service 12 and makes the host call it turns into; EAX is 0x5A5A5A5A
  /// just before that call.
  uint32_t CallOut(const SCallout& c)
  {
    const uint64_t descriptor[4] = {0x1111, c.function, 0xFFFF, 0x3333};
    VMView_Write(&m.vm.cpu, Descriptor(), descriptor, sizeof(descriptor));
    SVMTestCode code(m.code);
    for (uint32_t i = 0; i < c.dropBelow; ++i)
      code.PushImm(0x77777777);
    code.HostCall(12, Descriptor(), 0, 0);
    // With dropBelow 2, arming happens 8 bytes further down; this moves ESP 8 bytes above the
    // armed position, leaving no argument area.
    if (c.dropBelow != 0)
      code.Raw({0x81, 0xC4}).U32(4 * c.dropBelow); // add esp
    // Pushed in reverse, so args[0] has the lowest address, where a cdecl function finds its first
    // argument.
    for (auto it = c.args.rbegin(); it != c.args.rend(); ++it)
      code.PushImm(*it);
    if (c.reserve != 0)
      code.Raw({0x81, 0xEC}).U32(c.reserve); // sub esp
    // A refused call-out leaves EAX alone, so getting this value back means that no native
    // function ran. Calling the host address directly pushes no service number into the area.
    code.MovEaxImm(0x5A5A5A5A).CallNear(kVMHostAddress);
    // The dropBelow words are already gone and must not be counted; a wrong sum would make Ret
    // take some other word as the return address.
    code.Raw({0x81, 0xC4}).U32(c.reserve + 4 * static_cast<uint32_t>(c.args.size())).Ret();
    return VM_CallFunction(&m.vm, m.Place(code), nullptr, 0, nullptr);
  }

  fs::path root;
  CVMTestMachine m;
};

TEST_F(ScriptHostNative, LibraryNamesMapOnlyIntoTheScriptsFolder)
{
  struct Case
  {
    const char* name;
    bool loads;
  };
  // Names are given without the .so suffix. "../Scripts/callout" is refused although it leads to
  // the very file that loads as "callout".
  const Case cases[] = {
      {"callout", true},           {"alias", true},        {"escape", false},    {"../outside/real", false},
      {"../Scripts/callout", false}, {"sub/callout", false}, {"a\\callout", false}, {"", false},
      {"..", false},               {"callout.so", false},  {"missing", false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const uint64_t handle = Load(c.name);
    EXPECT_EQ(handle != 0, c.loads);
    if (handle != 0)
    {
      EXPECT_NE(Function(handle, "zorv_callout_sum"), 0u);
    }
  }
  // A slot whose eight bytes leave memory gets nothing and loads nothing.
  const uint32_t last = m.vm.memSize - 4;
  // Only four of the slot's eight bytes are in memory; the low half must not be written either.
  EXPECT_EQ(m.RunHostCall(8, last, Text("callout"), 0), 0u);
  EXPECT_EQ(*VMView_Get<uint32_t>(&m.vm.cpu, last), 0u);
}

TEST_F(ScriptHostNative, FunctionHandlesComeOnlyFromLiveLibraries)
{
  const uint64_t library = Load("callout");
  ASSERT_NE(library, 0u);
  const uint64_t sum = Function(library, "zorv_callout_sum");
  ASSERT_NE(sum, 0u);
  EXPECT_EQ(Function(library, "zorv_callout_sum"), sum) << "the same function keeps its handle";
  EXPECT_NE(Function(library, "zorv_callout_size"), sum);
  EXPECT_EQ(Function(library, "no_such_function"), 0u);
  EXPECT_EQ(Function(library ^ (1ull << 40), "zorv_callout_sum"), 0xBBBBu) << "a forged library does nothing";
  EXPECT_EQ(Function(sum, "zorv_callout_sum"), 0xBBBBu) << "a function handle is not a library";

  // The check of `sum` as a library left that value in the slot, and service 9 takes the handle
  // from there.
  VMView_PutU64(&m.vm.cpu, LibSlot(), library);
  EXPECT_EQ(m.RunHostCall(9, LibSlot(), 0, 0), 0u);
  EXPECT_EQ(Cell(LibSlot()), library) << "the slot is not cleared";
  EXPECT_EQ(Function(library, "zorv_callout_sum"), 0xBBBBu) << "a freed library does nothing";
  EXPECT_EQ(CallOut({.function = sum, .args = {1, 2}}), 0x5A5A5A5Au) << "its functions are not called";
  EXPECT_EQ(m.RunHostCall(9, LibSlot(), 0, 0), 0u) << "freeing twice does nothing";
}

TEST_F(ScriptHostNative, CallOutCopiesWhatTheScriptPushed)
{
  const uint64_t library = Load("callout");
  const uint64_t sum = Function(library, "zorv_callout_sum");
  const uint64_t size = Function(library, "zorv_callout_size");
  ASSERT_NE(sum, 0u);
  ASSERT_NE(size, 0u);
  struct Case
  {
    const char* what;
    SCallout call;
    uint32_t eax;
  };
  // The area runs from the armed stack position down to the last push: three words are 12 bytes,
  // and 0x100 + 0x20 + 3 is 0x123. The limit itself is accepted; four bytes more refuse the whole
  // call.
  const Case cases[] = {
      {"three words", {.function = sum, .args = {0x100, 0x20, 0x3}}, 0x123},
      {"their size", {.function = size, .args = {1, 2, 3}}, 12},
      {"nothing pushed", {.function = size, .args = {}}, 0},
      {"the largest area", {.function = size, .args = {}, .reserve = kVMNativeArgsMax}, kVMNativeArgsMax},
      {"one word too many", {.function = size, .args = {9}, .reserve = kVMNativeArgsMax}, 0x5A5A5A5A},
      {"stack above the armed end", {.function = size, .args = {}, .reserve = 0, .dropBelow = 2}, 0x5A5A5A5A},
      {"forged function", {.function = sum ^ (1ull << 40), .args = {1}}, 0x5A5A5A5A},
      {"a library is not a function", {.function = library, .args = {1}}, 0x5A5A5A5A},
      {"no function", {.function = 0, .args = {1}}, 0x5A5A5A5A},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CallOut(c.call), c.eax);
    EXPECT_EQ(m.vm.calloutArmed, 0u) << "one host call disarms it";
    EXPECT_EQ(m.RunHostCall(4, 0, 0, 0), 1u) << "the next host call runs its service";
  }
}

TEST_F(ScriptHostNative, TheNextHostCallOfAnyNumberBecomesTheCallOut)
{
  const uint64_t size = Function(Load("callout"), "zorv_callout_size");
  const uint64_t descriptor[4] = {0, size, 0, 0};
  // The 16 expected below is four words, the service number and three arguments. Service 12 is
  // included because a null descriptor would otherwise disarm.
  for (uint32_t n : {4u, 12u, 339u})
  {
    SCOPED_TRACE(n);
    VMView_Write(&m.vm.cpu, Descriptor(), descriptor, sizeof(descriptor));
    EXPECT_EQ(m.RunHostCall(12, Descriptor(), 0, 0), 0u);
    EXPECT_EQ(m.vm.calloutArmed, 1u);
    // Both calls start from the same stack, so the area is exactly the second call's block.
    EXPECT_EQ(m.RunHostCall(n, 0, 0, 0), 16u) << "even a call that would disarm runs the call-out";
    EXPECT_EQ(m.vm.calloutArmed, 0u);
  }
  EXPECT_EQ(m.RunHostCall(12, 0, 0, 0), 0u) << "null arms nothing";
  EXPECT_EQ(m.vm.calloutArmed, 0u);
  EXPECT_EQ(m.RunHostCall(4, 0, 0, 0), 1u);
}

TEST_F(ScriptHostNative, HostAddressesOnlyInsideMemory)
{
  struct Case
  {
    uint32_t a;
    bool inside;
  };
  const Case cases[] = {{0, false}, {m.data, true}, {m.vm.memSize - 1, true}, {m.vm.memSize + 1, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.a);
    VMView_PutU64(&m.vm.cpu, FnSlot(), 0xCCCC);
    EXPECT_EQ(m.RunHostCall(11, FnSlot(), static_cast<int32_t>(c.a), 0), 0u);
    // A span of zero bytes asks only for the start, so the last byte of memory still has an
    // address.
    const uint64_t expected = c.inside ? reinterpret_cast<uintptr_t>(VMView_Span(&m.vm.cpu, c.a, 0)) : 0;
    EXPECT_EQ(Cell(FnSlot()), expected);
  }
}

TEST_F(ScriptHostNative, ArgumentsStraddlingTheEndOfMemory)
{
  SVMCpuState* s = &m.vm.cpu;
  const uint32_t size = m.vm.memSize;
  // The services are called straight from the table, not through a running script, so the test
  // holds the run lock itself.
  std::lock_guard run(m.vm.runLock);
  for (uint32_t n = 8; n <= 12; ++n)
  {
    for (uint32_t back = 1; back <= 16; back += 5)
    {
      SCOPED_TRACE(testing::Message() << "service " << n << ", " << back << " bytes from the end");
      // Refilled each round so that one service's writes cannot affect the next check. At 16 bytes
      // from the end an eight-byte slot still fits, but the 32-byte descriptor does not.
      VMView_Fill(s, size - 64, 0xFF, 64);
      const uint32_t at = size - back;
      const int32_t r = VMCpu_OpcodeTable.services[n](s, VMView_Span(s, at, 0), static_cast<int32_t>(at),
                                                      static_cast<int32_t>(at));
      EXPECT_EQ(r, 0);
      EXPECT_EQ(*VMView_Get<uint32_t>(s, size - 20), 0xFFFFFFFFu) << "nothing written below the last 16 bytes";
      EXPECT_EQ(m.vm.calloutArmed, 0u);
    }
  }
}

} // namespace

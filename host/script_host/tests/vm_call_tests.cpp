// Calls into script code: the frame, arguments, what is restored, nesting, the slice bound and
// the UI restore on the video plug-in.
#include "host/script_host/tests/vm_test_code.h"
#include "host/script_host/vm_services.h"

#include "base/log.h"
#include "plugin_api/plugin_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Drives VM_CallFunction with small hand-assembled x86 routines placed in a test machine, then
// compares the processor state, guest memory and host-side records with what they should hold
// afterwards. Routines report through guest words they store, while plain-function callbacks (a
// service, a log sink, a video record) report through namespace-level objects that a test resets
// before its call. The nested case swaps an entry in the shared service table, so its fixture puts
// that entry back.
TEST(ScriptHostCall, SingleRetKeepsTheCallersRegisters)
{
  CVMTestMachine m;
  const uint32_t f = m.Place(SVMTestCode{m.code}.Ret());
  SVMCpuState& s = m.vm.cpu;
  s.regs[kVMReg_EAX] = 0xAAAA0001;
  s.regs[kVMReg_ECX] = 0xCCCC0002;
  s.regs[kVMReg_EDX] = 0xDDDD0003;
  s.regs[kVMReg_EBP] = 0xBBBB0004;
  s.eip = 0x12345678;
  const uint32_t esp = s.regs[kVMReg_ESP];
  EXPECT_EQ(VM_CallFunction(&m.vm, f, nullptr, 0, nullptr), 0xAAAA0001u) << "a bare RET returns the caller's EAX";
  EXPECT_EQ(s.regs[kVMReg_EAX], 0xAAAA0001u);
  EXPECT_EQ(s.regs[kVMReg_ECX], 0xCCCC0002u);
  EXPECT_EQ(s.regs[kVMReg_EDX], 0xDDDD0003u);
  EXPECT_EQ(s.regs[kVMReg_EBP], 0xBBBB0004u);
  EXPECT_EQ(s.regs[kVMReg_ESP], esp);
  EXPECT_EQ(s.eip, 0x12345678u);
  EXPECT_EQ(s.regs[kVMReg_EDI], f) << "EDI keeps the function";
  EXPECT_EQ(s.runFlags & kVMRun_Leave, 0u);
}

TEST(ScriptHostCall, ArgumentsSitAboveTheSentinel)
{
  CVMTestMachine m;
  SVMTestCode c{m.code};
  // These reads need ESP as it was on entry: the return address, here the sentinel, is at [esp]
  // and the argument words follow, so args[0] = 7 is read at [esp+4] and args[1] = 8 at [esp+8].
  c.Raw({0x8B, 0x44, 0x24, 0x04}).StoreEax(m.data);     // [esp+4]
  c.Raw({0x8B, 0x44, 0x24, 0x08}).StoreEax(m.data + 4); // [esp+8]
  c.Raw({0x8B, 0x04, 0x24}).StoreEax(m.data + 8);       // [esp]
  c.MovEaxImm(99).Ret();
  const uint32_t args[2] = {7, 8};
  EXPECT_EQ(VM_CallFunction(&m.vm, m.Place(c), args, sizeof(args), nullptr), 99u);
  EXPECT_EQ(m.Word(m.data), 7u);
  EXPECT_EQ(m.Word(m.data + 4), 8u);
  EXPECT_EQ(m.Word(m.data + 8), kVMSentinel);
}

TEST(ScriptHostCall, StackIsRestoredEvenWhenTheScriptChangesEbp)
{
  CVMTestMachine m;
  // mov ebp, 0x00001000; ret: a frame pointer that the exit must not trust.
  const uint32_t f = m.Place(SVMTestCode{m.code}.Raw({0xBD}).U32(0x1000).Ret());
  SVMCpuState& s = m.vm.cpu;
  s.regs[kVMReg_EBP] = 0x4444;
  const uint32_t esp = s.regs[kVMReg_ESP];
  VM_CallFunction(&m.vm, f, nullptr, 0, nullptr);
  EXPECT_EQ(s.regs[kVMReg_ESP], esp);
  EXPECT_EQ(s.regs[kVMReg_EBP], 0x4444u);
}

TEST(ScriptHostCall, X87UnitIsRestored)
{
  CVMTestMachine m;
  // fld1; fld1; fninit is not used: two pushes leave TOP and the tags changed.
  const uint32_t f = m.Place(SVMTestCode{m.code}.Raw({0xD9, 0xE8, 0xD9, 0xE8}).Ret());
  SVMCpuState& s = m.vm.cpu;
  // Each push lowers TOP, kept in the status word, and marks one more register used in the tag
  // word, so both words differ from these copies unless the call puts them back.
  const uint16_t status = s.fpuStatus, tag = s.fpuTag;
  VM_CallFunction(&m.vm, f, nullptr, 0, nullptr);
  EXPECT_EQ(s.fpuStatus, status);
  EXPECT_EQ(s.fpuTag, tag);
}

struct SNestState
{
  CZorvaneVM* vm;
  uint32_t inner;
  void* hostSeenAfterNested;
  uint32_t innerResult;
};
SNestState s_nest;

// Runs inside the outer call and enters VM_CallFunction again on the same machine. Its 5 becomes
// EAX in the outer routine, which stores it for the test to see.
int32_t NestingService(SVMCpuState* s, uint8_t*, int32_t, int32_t)
{
  s_nest.innerResult = VM_CallFunction(s->vm, s_nest.inner, nullptr, 0, &s_nest);
  s_nest.hostSeenAfterNested = s->vm->hostObject;
  return 5;
}

// Service 339 borrowed for the test; the table entry is put back afterwards.
class ScriptHostCallNested : public ::testing::Test
{
protected:
  void SetUp() override
  {
    VMCpu_InitTables();
    VMHost_InstallServiceTable();
    // Saved after the two calls above, so TearDown puts back the entry as they left it.
    m_saved = VMCpu_OpcodeTable.services[kSlot];
    VMCpu_OpcodeTable.services[kSlot] = NestingService;
  }
  void TearDown() override { VMCpu_OpcodeTable.services[kSlot] = m_saved; }
  static constexpr uint32_t kSlot = 339;
  VMHostServiceFn m_saved = nullptr;
};

TEST_F(ScriptHostCallNested, ServiceCallsBackAndOuterCallContinues)
{
  CVMTestMachine m;
  SVMTestCode inner{m.code};
  inner.MovEaxImm(0x1111).Raw({0xBA}).U32(0x2222).Ret(); // mov edx, 0x2222: clobbers a saved register
  SVMTestCode outer{m.code + 0x100};
  outer.Raw({0xB9}).U32(0x3333); // mov ecx, 0x3333: must survive the nested call
  outer.HostCall(kSlot, 0, 0, 0).StoreEax(m.data);
  outer.Raw({0x89, 0x0D}).U32(m.data + 4); // mov [data+4], ecx
  outer.MovEaxImm(0x77).Ret();
  m.Place(inner);
  // The service starts the inner routine by address, so it has to be placed, and its address
  // published here, before the outer call.
  s_nest = SNestState{&m.vm, inner.at, nullptr, 0};
  int outerObject = 0;
  EXPECT_EQ(VM_CallFunction(&m.vm, m.Place(outer), nullptr, 0, &outerObject), 0x77u);
  EXPECT_EQ(s_nest.innerResult, 0x1111u);
  EXPECT_EQ(m.Word(m.data), 5u) << "the service's result reached the outer call";
  EXPECT_EQ(m.Word(m.data + 4), 0x3333u);
  EXPECT_EQ(s_nest.hostSeenAfterNested, &outerObject) << "the nested call put the outer host object back";
  EXPECT_EQ(m.vm.hostObject, nullptr);
}

struct SLogCapture
{
  // Static because the sink takes plain functions; the text therefore outlives a test and has to
  // be cleared before use.
  static inline std::string text;
  static bool On() { return true; }
  static void Write(int32_t level, const char* t)
  {
    text += std::to_string(level) + ":" + t;
  }
};
const SLogSink kCaptureSink{SLogCapture::On, SLogCapture::On, SLogCapture::Write};

TEST(ScriptHostCall, EndlessLoopStopsAfterTheSliceBound)
{
  CVMTestMachine m;
  m.vm.maxSlicesPerCall = 3;
  SVMModule* mod = new SVMModule{};
  mod->base = m.code;
  mod->span = 0x10000;
  mod->name = u"spinner";
  m.vm.modules[m.code] = mod;
  // The displacement 0xFE is -2, counted from the end of the two-byte instruction, so it jumps to
  // itself and only the slice bound can end the call.
  const uint32_t f = m.Place(SVMTestCode{m.code}.Raw({0xEB, 0xFE})); // jmp $
  const uint32_t esp = m.vm.cpu.regs[kVMReg_ESP];
  SLogCapture::text.clear();
  Log_SetSink(&kCaptureSink);
  VM_CallFunction(&m.vm, f, nullptr, 0, nullptr);
  Log_SetSink(nullptr);
  EXPECT_EQ(m.vm.cpu.regs[kVMReg_ESP], esp);
  EXPECT_NE(SLogCapture::text.find("2:"), std::string::npos) << SLogCapture::text;
  EXPECT_NE(SLogCapture::text.find("spinner"), std::string::npos) << SLogCapture::text;
  // Emptied before the delete so that the machine, destroyed later, does not hold a dangling
  // pointer.
  m.vm.modules.clear();
  delete mod;
}

struct SVideoLog
{
  std::string calls;
};
SVideoLog s_video;

// The callbacks capture nothing, so they convert to plain function pointers and share s_video.
// They append in call order, which lets one string comparison check the calls, their arguments and
// their sequence.
SZorvanePluginRecord RecordingVideo()
{
  SZorvanePluginRecord r{};
  r.VideoPlugin_SetTextStyle = [](const float* pri, const float* sec, float a, float b, float c, float d)
  {
    char line[160];
    std::snprintf(line, sizeof(line), "style(%s,%g %g %g %g,%g %g %g %g);", pri ? "pri" : "null", sec[0], sec[1], sec[2],
                  sec[3], a, b, c, d);
    s_video.calls += line;
  };
  r.VideoPlugin_SetScissor = [](float x, float y, float w, float h)
  {
    char line[80];
    std::snprintf(line, sizeof(line), "scissor(%g %g %g %g);", x, y, w, h);
    s_video.calls += line;
  };
  r.VideoPlugin_SetAdditiveBlend = [](bool on) { s_video.calls += on ? "additive(1);" : "additive(0);"; };
  r.VideoPlugin_EnableBlending = [](bool on) { s_video.calls += on ? "blend(1);" : "blend(0);"; };
  return r;
}

TEST(ScriptHostCall, UiStateIsRestoredOnTheVideoPlugin)
{
  struct Case
  {
    const char* name;
    uint32_t bits;
    uint8_t uiPass;
    bool video;
    const char* calls;
  };
  // Bit value 4 asks for both blending calls, and uiPass decides whether blending ends on or off;
  // 7 adds the style and scissor resets ahead of them. The last row makes no call although its
  // bits are set.
  const Case cases[] = {
      {"blending outside the UI pass", 4, 0, true, "additive(0);blend(0);"},
      {"blending inside the UI pass", 4, 1, true, "additive(0);blend(1);"},
      {"all three", 7, 0, true, "style(null,0 0 0 1,0.4 0.75 0.8 0.9);scissor(0 0 0 0);additive(0);blend(0);"},
      {"nothing changed", 0, 0, true, ""},
      {"no video plug-in", 7, 0, false, ""},
  };
  const SZorvanePluginRecord video = RecordingVideo();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    CVMTestMachine m;
    m.vm.video = c.video ? &video : nullptr;
    m.vm.uiRestoreBits = c.bits;
    m.vm.uiPass = c.uiPass;
    s_video.calls.clear();
    VM_CallFunction(&m.vm, m.Place(SVMTestCode{m.code}.Ret()), nullptr, 0, nullptr);
    EXPECT_EQ(s_video.calls, c.calls);
    // Cleared in each case, with no plug-in too, so a later call does not repeat the restore.
    EXPECT_EQ(m.vm.uiRestoreBits, 0u);
  }
}

} // namespace

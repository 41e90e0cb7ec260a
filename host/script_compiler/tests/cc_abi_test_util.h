// The qemu-i386 oracle's fixture: functions built through the generator's interface, linked with
// a gcc -m32 driver whose checks print each mismatch, and the driver's shared runtime. Each
// object also passes the script VM's corpus check.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/output/cc_obj_file.h"
#include "host/script_compiler/tests/cc_codegen_test_util.h"

inline const char* const kParamNames[] = {"a", "b", "c", "d", "e", "f"};

/// The shell command that builds the run-time routines with gcc -m32 as runtime.o in the
/// current folder. For the i486, as gcc's default target here uses CMOVcc even at -O0, a form
/// the script VM leaves empty.
inline const char kCcRuntimeBuild[] = "gcc -m32 -march=i486 -mtune=generic -O0 -malign-double -mlong-double-64 -fno-pic -ffreestanding -fno-builtin"
                                      " -fno-stack-protector -nostdlib -c '" ZORV_CC_RUNTIME_SOURCE "' -o runtime.o";

/// Whether a failed build's output says the 32-bit toolchain is missing (the test is skipped).
inline bool CcTest_ToolchainMissing(const std::string& output)
{
  return output.find("not found") != std::string::npos || output.find("No such file") != std::string::npos ||
         output.find("cannot find") != std::string::npos;
}

/// Our object must hold no instruction form the script VM runs unlike the chip.
inline void CcTest_ExpectCorpusClean(const std::filesystem::path& object)
{
  int status = -1;
  const std::string corpus =
      CcTest_RunTool("python3 '" ZORV_I386_CORPUS_CHECK "' objdump '" + object.string() + "'", &status);
  EXPECT_EQ(status, 0) << "a form the script VM runs unlike the chip:\n" << corpus;
}

class ScriptCcAbi : public CcCodegenTest
{
protected:
  void SetUp() override
  {
    CcCodegenTest::SetUp();
    gCcCodePos = int32_t(gCcTextSection->dataOffset);
  }
  void TearDown() override
  {
    gCcLocalStack = nullptr;
    CcCodegenTest::TearDown();
  }

  /// One function: prologue, the body through the interface, the result left where the
  /// convention wants it, epilogue. The value stack is empty afterwards.
  void Build(const char* name, SCcType type, const std::function<void()>& body, uint16_t attrs = 0)
  {
    try
    {
      BuildOrFail(name, type, body, attrs);
    }
    catch (const SCcFatal&)
    {
      FAIL() << name << ": " << CcTest_LogText(TakeLog());
    }
  }
  void BuildOrFail(const char* name, SCcType type, const std::function<void()>& body, uint16_t attrs)
  {
    SCcSym* param = type.ref->next;
    for (int32_t n = 0; param; param = param->next, ++n)
      param->token = CcTest_Token(kParamNames[n]) | kCcSymFieldBit;
    type.ref->attrs = attrs;
    SCcSym* function = CcSym_Push(CcTest_Token(name), &type, kCcLocGlobal, 0);
    CcSym_EmitObjectSymbol(function, gCcTextSection->number, uint32_t(gCcCodePos), 0, true);
    SCcSym* mark = gCcLocalStack;
    CcSym_PushRaw(&gCcLocalStack, kCcSymFieldBit, 0, 0);
    gCcScopeLevel = 1;
    gCcTempLocalCount = 0;
    CcGen_Prologue(&type);
    body();
    const int32_t result = type.ref->type.word & kCcTypeBasicMask;
    if (CcType_IsFloat(result))
    {
      CcVal_ToReg(kCcRcFloat);
      --gCcValueTop; // the result stays on the x87 stack
    }
    else if (result != kCcTypeVoid)
    {
      CcVal_ToReg(kCcRcEax);
      --gCcValueTop;
    }
    EXPECT_EQ(CcVal_Depth(), 0) << name << ": the value stack is empty after the function";
    CcVal_Reset();
    CcGen_Epilogue();
    gCcTextSection->dataOffset = uint32_t(gCcCodePos);
    CcSym_Pop(&gCcLocalStack, mark, false);
    gCcScopeLevel = 0;
  }

  static void Param(const char* name)
  {
    const SCcSym* sym = CcSym_Find(CcTest_Token(name));
    CcVal_Set(&sym->type, sym->location, sym->value);
  }

  /// Links the object with the driver source and runs it; the driver's exit status is the
  /// number of failed checks, and each failure prints a line. A non-empty extra is a shell
  /// command run in the build folder that writes extra.o, which is linked too.
  void LinkAndRun(const std::string& driver, const std::string& extra = "")
  {
    std::string object;
    ASSERT_EQ(CcObj_BuildObject(m_state, object), 0);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zorv_cc_abi_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "ours.o", std::ios::binary) << CcTest_ObjectAsElf(object);
    std::ofstream(folder / "driver.c") << driver;
    int status = -1;
    const std::string build = CcTest_RunTool(
        "cd '" + folder.string() +
            "' && gcc -m32 -O0 -malign-double -mlong-double-64 -fshort-wchar -freg-struct-return -fno-pic"
            " -ffreestanding -fno-stack-protector -nostdlib -c driver.c -o driver.o" +
            (extra.empty() ? std::string() : " && " + extra) +
            " && ld -m elf_i386 -z noexecstack -e _start -o prog driver.o ours.o" + (extra.empty() ? "" : " extra.o") +
            " \"$(gcc -m32 -print-libgcc-file-name)\"",
        &status);
    if (status != 0 && CcTest_ToolchainMissing(build))
    {
      std::filesystem::remove_all(folder);
      GTEST_SKIP() << "no 32-bit toolchain: " << build;
    }
    ASSERT_EQ(status, 0) << build;
    CcTest_ExpectCorpusClean(folder / "ours.o");
    const std::string run = CcTest_RunTool("qemu-i386 '" + (folder / "prog").string() + "'", &status);
    std::filesystem::remove_all(folder);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
      GTEST_SKIP() << "qemu-i386 is missing";
    ASSERT_TRUE(WIFEXITED(status)) << run;
    EXPECT_EQ(WEXITSTATUS(status), 0) << run;
    EXPECT_EQ(run, "") << "failed checks";
  }
};

// The driver's runtime: output through the write system call, the x87 control word both sides
// run with, and a seeded generator for operands.
inline const char kDriverHead[] = R"(
typedef unsigned int u32;
typedef unsigned long long u64;
static int failures;
static void put(const char* s, int n) { __asm__ volatile("int $0x80" : : "a"(4), "b"(1), "c"(s), "d"(n) : "memory"); }
static void putstr(const char* s) { int n = 0; while (s[n]) ++n; put(s, n); }
static void puthex(u64 v) { char t[18]; t[0] = ' '; for (int i = 0; i < 16; ++i) t[16 - i] = "0123456789abcdef"[(v >> (4 * i)) & 15]; t[17] = 0; putstr(t); }
static void fail(const char* what, u64 x, u64 y, u64 got, u64 want)
{ putstr(what); puthex(x); puthex(y); putstr(" got"); puthex(got); putstr(" want"); puthex(want); putstr("\n"); ++failures; }
static u32 seed = 12345;
static u32 next(void) { seed = seed * 1103515245u + 12345u; return seed ^ (seed >> 16); }
static const int edges[] = {0, 1, -1, 2, -2, 7, 31, 32, 127, 128, -128, -129, 255, 256, 32767, -32768, 65535,
                            0x12345678, 0x7FFFFFFF, (int)0x80000000u, (int)0x80000001u, -7};
#define EDGES (int)(sizeof edges / sizeof edges[0])
static int operand(int i) { return i < EDGES ? edges[i] : (int)next(); }
static double dedges[] = {0.0, -0.0, 1.0, -1.5, 0.1, 3.25, 1e300, -1e-300, 12345.678, 2.5};
#define DEDGES (int)(sizeof dedges / sizeof dedges[0])
static u64 bits(double d) { union { double d; u64 u; } x; x.d = d; return x.u; }
static u64 fbits(float f) { union { float f; u32 u; } x; x.f = f; return x.u; }
)";

inline const char kDriverTail[] = R"(
void _start(void)
{
  unsigned short cw = 0x027F;
  __asm__ volatile("fldcw %0" : : "m"(cw));
  run();
  __asm__ volatile("int $0x80" : : "a"(1), "b"(failures));
  for (;;) {}
}
)";

// i386 programs run in the VM and under qemu-i386 must report the same bytes: the decimal and
// ASCII adjusts over every AL, AF and CF; AAM/AAD, SALC, one-byte INC/DEC, PUSHA/POPA, BOUND,
// ENTER levels and LOOP/JECXZ with 0x67; every ModRM/SIB form of LEA in both address sizes; and
// every string instruction alone and repeated, with DF 0 and 1, source overrides and overlaps.
// Each program masks the flags the chip leaves undefined before it reports them.
//
// Whole C programs built by gcc -m32 (VmCpuPrograms) must report the same bytes in the VM, under
// qemu-i386 and as a native x86-64 build; the VM calls kmain (through the image's entry) as the
// host calls scripts, and its EAX is the reported result. The decode-cached slice loop and
// step-by-step execution must agree, and so must slices of a few cycles.
#include "host/script_vm/tests/vm_test_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace
{

std::vector<uint8_t> ReadFile(const std::string& path)
{
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<uint8_t> s_reported;

// Service 0 of these programs: append the bytes [P, P + a) when they lie inside VM memory.
int32_t ServiceReport(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  if (p == nullptr || a < 0 || static_cast<uint64_t>(p - s->memBase) + static_cast<uint32_t>(a) > s->memSize)
    return 0;
  s_reported.insert(s_reported.end(), p, p + a);
  return a;
}

// Runs the image as a call from the host, in slices of the given budget (or one VMCpu_Step at a
// time, the reference path without the decode cache), until it returns; *eax gets its EAX.
std::vector<uint8_t> RunInVm(const std::string& image, uint32_t budget, bool step = false, uint32_t* eax = nullptr)
{
  const VMHostServiceFn services[] = {ServiceReport};
  VMHost_InstallServices(services, 1);
  s_reported.clear();
  CVMFlatMemory mem(0x100000);
  const std::vector<uint8_t> bytes = ReadFile(image);
  EXPECT_FALSE(bytes.empty()) << image;
  mem.Poke(0x1000, bytes);
  SVMCpuState& s = mem.State();
  s.regs[kVMReg_ESP] = 0xF0000 - 4;
  mem.Poke32(s.regs[kVMReg_ESP], kVMHostAddress);
  s.eip = 0x1000;
  uint64_t steps = 0;
  while (!(s.runFlags & kVMRun_Leave) && steps < 500'000'000)
  {
    s.cycles = 0;
    s.budget = budget;
    if (step)
    {
      VMCpu_Step(&s);
      ++steps;
    }
    else
      steps += VMCpu_RunSlice(&s);
  }
  EXPECT_TRUE(s.runFlags & kVMRun_Leave);
  EXPECT_EQ(s.runFlags & kVMRun_Refused, 0u);
  VMHost_InstallServices(nullptr, 0);
  if (eax != nullptr)
    *eax = s.regs[kVMReg_EAX];
  return s_reported;
}

// Compares two reports a 32-bit record at a time, so a failure names the first record that differs.
void ExpectSameRecords(const std::vector<uint8_t>& vm, const std::vector<uint8_t>& qemu)
{
  ASSERT_EQ(vm.size(), qemu.size());
  for (size_t i = 0; i < vm.size(); i += 4)
  {
    uint32_t a = 0, b = 0;
    std::memcpy(&a, vm.data() + i, std::min<size_t>(4, vm.size() - i));
    std::memcpy(&b, qemu.data() + i, std::min<size_t>(4, qemu.size() - i));
    ASSERT_EQ(a, b) << "record at byte " << i;
  }
}

struct Program
{
  const char* name;
  size_t expectedBytes; ///< 0: any non-empty report
};

TEST(VmCpuQemu, ProgramsReportTheSameBytes)
{
  static constexpr Program kPrograms[] = {
      {"vmcpu_adjust", 4 * 4 * 256 * 4},
      {"vmcpu_misc", 0},
      {"vmcpu_lea", 0},
      {"vmcpu_strings", 0},
  };
  for (const Program& p : kPrograms)
  {
    SCOPED_TRACE(p.name);
    const std::string dir = ZORV_I386_PROGRAM_DIR;
    const std::vector<uint8_t> qemu = ReadFile(dir + "/" + p.name + ".qemu.out");
    ASSERT_FALSE(qemu.empty());
    if (p.expectedBytes != 0)
    {
      EXPECT_EQ(qemu.size(), p.expectedBytes);
    }
    // Slice boundaries are invisible to the program: every budget reports the same bytes.
    for (uint32_t budget : {kVMCpuSliceCycles, 1u, 7u, 64u})
    {
      SCOPED_TRACE("budget " + std::to_string(budget));
      const std::vector<uint8_t> vm = RunInVm(dir + "/" + p.name + ".bin", budget);
      ExpectSameRecords(vm, qemu);
    }
  }
}

// Calls the image's entry (which calls kmain) the way the host calls a script function.
std::vector<uint8_t> CallInVm(const std::string& image, uint32_t* eax)
{
  const VMHostServiceFn services[] = {ServiceReport};
  VMHost_InstallServices(services, 1);
  s_reported.clear();
  CVMFlatMemory mem(0x100000);
  mem.Poke(0x1000, ReadFile(image));
  mem.State().regs[kVMReg_ESP] = 0xF0000;
  bool finished = false;
  *eax = VMTest_CallFunction(mem, 0x1000, {}, 1000, &finished);
  EXPECT_TRUE(finished);
  EXPECT_EQ(mem.State().runFlags & kVMRun_Refused, 0u);
  VMHost_InstallServices(nullptr, 0);
  return s_reported;
}

void CheckProgram(const char* name, const std::vector<uint32_t>& smallBudgets)
{
  const std::string base = std::string(ZORV_I386_PROGRAM_DIR) + "/vmprog_" + name;
  const std::vector<uint8_t> qemu = ReadFile(base + ".qemu.out");
  const std::vector<uint8_t> native = ReadFile(base + ".native.out");
  ASSERT_GE(qemu.size(), 4u);
  ASSERT_EQ(qemu, native) << "qemu-i386 and the native build disagree";
  uint32_t eax = 0;
  const std::vector<uint8_t> vm = CallInVm(base + ".bin", &eax);
  ExpectSameRecords(vm, qemu);
  ASSERT_EQ(vm.size(), qemu.size());
  uint32_t reported = 0;
  std::memcpy(&reported, vm.data() + vm.size() - 4, 4);
  EXPECT_EQ(eax, reported) << "kmain's result in EAX";
  uint32_t stepEax = 0;
  EXPECT_EQ(RunInVm(base + ".bin", kVMCpuSliceCycles, true, &stepEax), vm) << "the reference path disagrees";
  EXPECT_EQ(stepEax, eax);
  for (uint32_t budget : smallBudgets)
  {
    SCOPED_TRACE("budget " + std::to_string(budget));
    EXPECT_EQ(RunInVm(base + ".bin", budget), vm);
  }
}

TEST(VmCpuPrograms, Lcg64)
{
  CheckProgram("lcg64", {64});
}
TEST(VmCpuPrograms, Crc32)
{
  CheckProgram("crc32", {64});
  const std::vector<uint8_t> qemu = ReadFile(std::string(ZORV_I386_PROGRAM_DIR) + "/vmprog_crc32.qemu.out");
  ASSERT_GE(qemu.size(), 4u);
  uint32_t check = 0;
  std::memcpy(&check, qemu.data(), 4);
  EXPECT_EQ(check, 0xCBF43926u);
}
TEST(VmCpuPrograms, Isort)
{
  CheckProgram("isort", {64});
}
TEST(VmCpuPrograms, Qsort)
{
  CheckProgram("qsort", {64});
}
TEST(VmCpuPrograms, SwitchTables)
{
  CheckProgram("switch", {1, 7, 64});
}
TEST(VmCpuPrograms, Varargs)
{
  CheckProgram("varargs", {1, 7, 64});
}
TEST(VmCpuPrograms, Int64)
{
  CheckProgram("int64", {1, 7, 64});
}
TEST(VmCpuPrograms, RepeatedStrings)
{
  CheckProgram("repstr", {1, 7, 64});
}

// The x87 programs (gcc -mfpmath=387) match the native SSE2 build bit for bit: each sets 53-bit
// precision first, so every rounding is the same, and the reports hold raw double bits.
struct X87Program
{
  const char* name;
  std::vector<uint32_t> smallBudgets; ///< none for the long kernels; the short ones cover slicing
};

void PrintTo(const X87Program& p, std::ostream* os)
{
  *os << p.name;
}

class VmCpuX87Program : public testing::TestWithParam<X87Program>
{
};

TEST_P(VmCpuX87Program, ReportsTheSameBytes)
{
  CheckProgram(GetParam().name, GetParam().smallBudgets);
}

const X87Program kX87Programs[] = {
    {"nbody", {}},           // FSQRT, FISTP m64 between FNSTCW and FLDCW
    {"mandel", {}},          // FCOMPP + FNSTSW, FIMUL
    {"fpconv", {1, 7, 64}},  // truncating casts at every width, FILD, narrowing to float
    {"fpcmp", {1, 7, 64}},   // ==, <, ... with NaNs, zeros, infinities
    {"bcd", {1, 7, 64}},     // FBSTP, FBLD
};
INSTANTIATE_TEST_SUITE_P(VmCpuPrograms, VmCpuX87Program, testing::ValuesIn(kX87Programs),
                         [](const testing::TestParamInfo<X87Program>& info) { return std::string(info.param.name); });

} // namespace

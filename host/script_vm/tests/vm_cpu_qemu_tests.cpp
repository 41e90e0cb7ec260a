// i386 programs run in the VM and under qemu-i386 must report the same bytes: the decimal and
// ASCII adjusts over every AL, AF and CF; AAM/AAD, SALC, one-byte INC/DEC, PUSHA/POPA, BOUND,
// ENTER levels and LOOP/JECXZ with 0x67; every ModRM/SIB form of LEA in both address sizes; and
// every string instruction alone and repeated, with DF 0 and 1, source overrides and overlaps.
// Each program masks the flags the chip leaves undefined before it reports them.
#include "host/script_vm/tests/vm_test_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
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

// Runs the image as a call from the host, in slices of the given budget, until it returns.
std::vector<uint8_t> RunInVm(const std::string& image, uint32_t budget)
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
  while (!(s.runFlags & kVMRun_Leave) && steps < 50'000'000)
  {
    s.cycles = 0;
    s.budget = budget;
    steps += VMCpu_RunSlice(&s);
  }
  EXPECT_TRUE(s.runFlags & kVMRun_Leave);
  EXPECT_EQ(s.runFlags & kVMRun_Refused, 0u);
  VMHost_InstallServices(nullptr, 0);
  return s_reported;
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
      ASSERT_EQ(vm.size(), qemu.size());
      for (size_t i = 0; i < vm.size(); i += 4)
      {
        uint32_t a = 0, b = 0;
        std::memcpy(&a, vm.data() + i, std::min<size_t>(4, vm.size() - i));
        std::memcpy(&b, qemu.data() + i, std::min<size_t>(4, qemu.size() - i));
        ASSERT_EQ(a, b) << "record at byte " << i;
      }
    }
  }
}

} // namespace

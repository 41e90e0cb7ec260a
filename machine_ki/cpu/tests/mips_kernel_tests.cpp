// C kernels built for MIPS III n32 run on the interpreter and, linked as Linux programs from the
// same objects, on the outside emulator; their reports must match.
#include "machine_ki/cpu/tests/test_board.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace
{
// The kernels' folder is compiled in, so the program finds them however it is started (by CTest,
// by hand, from any folder).
std::string KernelPath(const char* kernel, const char* kind)
{
  return std::string(ZORV_MIPS_KERNEL_BUILD_DIR) + "/mips_kernel_" + kernel + "_" + kind;
}

/// Runs the Linux build under the outside emulator; its stdout is the reports, 4 bytes each.
/// Empty on success, else why the oracle gave no answer.
std::string RunOracle(const std::string& elf, std::vector<uint32_t>& reports)
{
  if (!std::filesystem::exists(elf))
    return "the kernel " + elf + " is missing (build the zorv_mips_kernels target)";
  std::string command = "qemu-mipsn32el -cpu R4000 '" + elf + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return "cannot start a shell for " + command;
  uint32_t word;
  while (std::fread(&word, 4, 1, pipe) == 1)
    reports.push_back(word);
  const int status = pclose(pipe);
  if (status == 0)
    return {};
  // The shell answers 127 when it cannot find the command.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    return "qemu-mipsn32el (qemu-user) is needed";
  return command + " failed (wait status " + std::to_string(status) + ")";
}

/// Runs a kernel on the test board at several slice lengths; its reports must be the oracle's.
/// `status` is ORed into Status first (the outside emulator runs n32 programs with FR set).
void ExpectMatchesOracle(const char* kernel, uint64_t status)
{
  std::vector<uint32_t> expected;
  ASSERT_EQ(RunOracle(KernelPath(kernel, "host.elf"), expected), "");
  ASSERT_FALSE(expected.empty());
  for (uint32_t slice : {1000u, 7919u, 20000u})
  {
    SCOPED_TRACE(slice);
    CTestBoard board;
    ASSERT_TRUE(board.LoadFile(KernelPath(kernel, "bare.bin"), 0x1000)) << KernelPath(kernel, "bare.bin");
    board.State().pc = 0x80001000;
    board.State().cop0[12] |= status;
    board.RunProgram(slice, 2000000000ull);
    EXPECT_TRUE(board.m_done);
    EXPECT_EQ(board.m_reports, expected);
  }
}

class MipsKernelTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(MipsKernelTest, MatchesTheOutsideEmulator)
{
  ExpectMatchesOracle(GetParam(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kernels, MipsKernelTest, ::testing::Values("lcg", "crc", "sort", "arith64", "likely"));

// Bit-exact IEEE results, compares and conversions in the 32-register model.
TEST(MipsFpuKernel, MatchesTheOutsideEmulatorWithFR)
{
  ExpectMatchesOracle("fpu", 1ull << 26);
}

TEST(MipsKernelKnownValues, Crc32CheckValue)
{
  CTestBoard board;
  ASSERT_TRUE(board.LoadFile(KernelPath("crc", "bare.bin"), 0x1000)) << KernelPath("crc", "bare.bin");
  board.State().pc = 0x80001000;
  board.RunProgram(5000, 2000000000ull);
  ASSERT_EQ(board.m_reports.size(), 2u);
  EXPECT_EQ(board.m_reports[1], 0xCBF43926u);
}
} // namespace

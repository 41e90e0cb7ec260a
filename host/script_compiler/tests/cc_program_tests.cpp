// Whole C programs: each file of tests/c is compiled by us (with the run-time routines, also
// compiled by us) and by gcc -m32 (with libgcc), both linked with the same gcc-built start stub
// and run under qemu-i386; their outputs must be the same and every ASSERT must hold.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/script_compiler/output/cc_obj_file.h"
#include "host/script_compiler/tests/cc_abi_test_util.h"
#include "host/script_compiler/tests/cc_test_env.h"

namespace
{
// This one folder holds the test programs, the two headers put in s_files for our compiler and
// start_stub.c, which only gcc compiles.
const std::filesystem::path kSources = ZORV_CC_PROGRAMS_DIR;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error, so
// a wrong name shows up only in a later step.
std::string ReadSource(const std::string& name)
{
  std::ifstream in(kSources / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ReadRuntime()
{
  std::ifstream in(ZORV_CC_RUNTIME_SOURCE, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test hands Run one file name. Sources reach our compiler through the s_files map, while gcc
// reads the same program straight from kSources, so both builds start from the same text.
class ScriptCcPrograms : public CcTest
{
protected:
  // Runs one program both ways; the outputs are compared line for line.
  void Run(const std::string& name)
  {
    s_files["c/test.h"] = ReadSource("test.h");
    s_files["c/stdarg.h"] = ReadSource("stdarg.h");
    s_files["c/" + name] = ReadSource(name);
    ASSERT_EQ(Cc_AddFile(m_state, ("c/" + name).c_str()), 0) << TakeLogText();
    // The run-time routines the generated code calls, compiled by us into the same object.
    s_files["cc_runtime.c"] = ReadRuntime();
    // Added to the same m_state as the program, so CcObj_BuildObject puts both into one object.
    // Our link line has no libgcc to fall back on.
    ASSERT_EQ(Cc_AddFile(m_state, "cc_runtime.c"), 0) << TakeLogText();
    std::string object;
    ASSERT_EQ(CcObj_BuildObject(m_state, object), 0) << TakeLogText();
    // The process id keeps test processes that run at the same time out of each other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zorv_cc_prog_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the linker reads the file.
    std::ofstream(folder / "ours.o", std::ios::binary) << CcTest_ObjectAsElf(object);
    // These options settle layout and calling details that a program can print. With
    // -malign-double, for example, a struct of a char and a double takes 16 bytes instead of 12,
    // and a mismatch would show up as a false difference in output.
    const std::string gcc = "gcc -m32 -march=i486 -O0 -malign-double -mlong-double-64 -fshort-wchar -freg-struct-return"
                            " -fno-builtin -ffloat-store -fcf-protection=none -fno-pic -ffreestanding"
                            " -fno-stack-protector -nostdlib";
    const std::string link = " && ld -m elf_i386 -z noexecstack -e _start -o ";
    const std::string libgcc = " \"$(gcc -m32 -print-libgcc-file-name)\"";
    int status = -1;
    // The steps are joined by &&, so the first failure stops the chain and sets the status. Only
    // the link of "theirs" names libgcc; a routine that ours.o needs but does not define therefore
    // fails the build.
    const std::string build = CcTest_RunTool(
        "cd '" + folder.string() + "' && " + gcc + " -c '" + (kSources / "start_stub.c").string() +
            "' -o stub.o && " + gcc + " -c '" + (kSources / name).string() + "' -o theirs.o" + link +
            "ours stub.o ours.o" + link + "theirs stub.o theirs.o" + libgcc,
        &status);
    // Only a missing toolchain skips the test; a build that fails for another reason falls through
    // to the assertion.
    if (status != 0 && CcTest_ToolchainMissing(build))
    {
      std::filesystem::remove_all(folder);
      GTEST_SKIP() << "no 32-bit toolchain: " << build;
    }
    ASSERT_EQ(status, 0) << build;
    // Needs ours.o on disk, so it must come before the folder is removed.
    CcTest_ExpectCorpusClean(folder / "ours.o");
    int theirStatus = -1;
    const std::string theirs = CcTest_RunTool("qemu-i386 '" + (folder / "theirs").string() + "'", &theirStatus);
    const std::string ours = CcTest_RunTool("qemu-i386 '" + (folder / "ours").string() + "'", &status);
    // Both outputs are already held in strings, so the folder can go before the checks that may
    // return early.
    std::filesystem::remove_all(folder);
    // 127 is the shell's exit status for a command that was not found. Testing one run is enough,
    // since both use the same emulator.
    if (WIFEXITED(theirStatus) && WEXITSTATUS(theirStatus) == 127)
      GTEST_SKIP() << "qemu-i386 is missing";
    // A failure here points at the test program or its expectations, not at our compiler. It does
    // not stop the test, so our own result is still reported.
    EXPECT_TRUE(WIFEXITED(theirStatus) && WEXITSTATUS(theirStatus) == 0) << "gcc's build fails its own checks:\n"
                                                                           << theirs;
    // The exit code has a meaning only after a normal exit; a run killed by a signal stops here
    // and shows what it printed.
    ASSERT_TRUE(WIFEXITED(status)) << ours;
    EXPECT_EQ(WEXITSTATUS(status), 0) << ours;
    EXPECT_EQ(ours, theirs);
    // Two empty outputs would compare equal, so at least one result line is required.
    EXPECT_NE(ours.find(" => "), std::string::npos) << "the program printed nothing";
  }
};

TEST_F(ScriptCcPrograms, Arithmetic)
{
  Run("arith.c");
}

TEST_F(ScriptCcPrograms, ControlFlow)
{
  Run("control.c");
}

TEST_F(ScriptCcPrograms, PointersArraysAndStrings)
{
  Run("pointers.c");
}

TEST_F(ScriptCcPrograms, SwitchTreesAndGoto)
{
  Run("switch.c");
}

TEST_F(ScriptCcPrograms, StructsUnionsEnumsAndTypedefs)
{
  Run("structs.c");
}

TEST_F(ScriptCcPrograms, Initializers)
{
  Run("init.c");
}

TEST_F(ScriptCcPrograms, DesignatorRangesAndChains)
{
  Run("designators.c");
}

TEST_F(ScriptCcPrograms, CleanupFunctions)
{
  Run("cleanups.c");
}

TEST_F(ScriptCcPrograms, ModeAttributesArrayTypedefQualifiersAndParameterBrackets)
{
  Run("declarators.c");
}

TEST_F(ScriptCcPrograms, GenericSelection)
{
  Run("generic.c");
}

TEST_F(ScriptCcPrograms, FunctionPointersAndNestedDeclarators)
{
  Run("funcptr.c");
}

TEST_F(ScriptCcPrograms, StructArgumentsAndResults)
{
  Run("struct_calls.c");
}

TEST_F(ScriptCcPrograms, VariableArguments)
{
  Run("varargs.c");
}

TEST_F(ScriptCcPrograms, StatementExpressionsAndCompoundLiterals)
{
  Run("gnu.c");
}

TEST_F(ScriptCcPrograms, NarrowAndWideStrings)
{
  Run("strings.c");
}

TEST_F(ScriptCcPrograms, VariableLengthArrays)
{
  Run("vla.c");
}

TEST_F(ScriptCcPrograms, BitFields)
{
  Run("bitfields.c");
}

TEST_F(ScriptCcPrograms, PackedAndAlignedLayouts)
{
  Run("packing.c");
}

TEST_F(ScriptCcPrograms, BitFieldsInPackedLayouts)
{
  Run("packed_bitfields.c");
}

TEST_F(ScriptCcPrograms, Floats)
{
  Run("floats.c");
}

TEST_F(ScriptCcPrograms, SixtyFourBit)
{
  Run("longlong.c");
}
} // namespace


// The generator's tests: a fixture that stands inside a function's text, and byte comparison
// that shows both sides disassembled when they differ.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/script_compiler/gen/cc_value.h"
#include "host/script_compiler/output/cc_obj.h"
#include "host/script_compiler/tests/cc_sym_test_util.h"

inline std::string CcTest_Hex(const uint8_t* bytes, size_t count)
{
  std::string text;
  char pair[4];
  for (size_t i = 0; i < count; ++i)
  {
    std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

/// The listing objdump gives for raw i386 bytes written as hex pairs.
inline std::string CcTest_Disassemble(const std::string& hex)
{
  std::string bytes;
  for (size_t i = 0; i + 2 <= hex.size(); i += 3)
    bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  const std::string path =
      (std::filesystem::temp_directory_path() / ("zorv_cc_bytes_" + std::to_string(::getpid()) + ".bin")).string();
  {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  int status = 0;
  std::string listing = CcTest_RunTool("objdump -D -b binary -m i386 '" + path + "' | tail -n +8", &status);
  std::filesystem::remove(path);
  return listing;
}

class CcCodegenTest : public CcTest
{
protected:
  void SetUp() override
  {
    CcTest::SetUp();
    CcSym_BuildStandardTypes();
    CcVal_Reset();
    gCcCurTextSection = gCcTextSection;
    gCcCodePos = 0;
    gCcNoCode = 0;
    gCcFrameOffset = 0;
    gCcTempLocalCount = 0;
  }
  void TearDown() override
  {
    CcVal_Reset();
    CcSym_EndUnit();
    gCcNoCode = 0;
    gCcCurTextSection = nullptr;
    gCcCodePos = 0;
    CcTest::TearDown();
  }
  /// The code written since the last call.
  std::string TakeCode()
  {
    const std::string hex = CcTest_Hex(gCcTextSection->data + m_taken, size_t(gCcCodePos) - m_taken);
    m_taken = size_t(gCcCodePos);
    return hex;
  }
  void ExpectCode(const std::string& expected, const std::string& what)
  {
    const std::string got = TakeCode();
    if (got == expected)
      return;
    ADD_FAILURE() << what << "\n  expected: " << expected << "\n  got:      " << got << "\n-- expected:\n"
                  << (expected.empty() ? "" : CcTest_Disassemble(expected)) << "-- got:\n"
                  << (got.empty() ? "" : CcTest_Disassemble(got));
  }
  /// A frame slot of the given type, as an lvalue.
  void PushLocal(int32_t typeWord, int32_t offset)
  {
    const SCcType type = {typeWord, nullptr};
    CcVal_Set(&type, uint16_t(kCcLocLocal | CcVal_LvalueBits(typeWord)), offset);
  }
  /// An entry held in a register.
  void PushRegister(int32_t typeWord, uint16_t reg)
  {
    const SCcType type = {typeWord, nullptr};
    CcVal_Set(&type, reg, 0);
  }
  size_t m_taken = 0;
};

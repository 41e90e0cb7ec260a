// The strings and maths services against glibc: one probe source built as a gcc -m32 module (its
// library is the services) and as a 32-bit program linked with glibc; the module's report, made
// in the VM, must equal the program's line for line.
#include "host/script_host/vm_module_image.h"
#include "host/script_host/vm_object.h"
#include "host/script_host/vm_view.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::string BuildFile(const std::string& file)
{
  std::ifstream in(std::string(ZORV_SCRIPT_MODULE_DIR) + "/" + file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

TEST(ScriptHostLibcOracle, ModuleStringsAndMathsEqualGlibcs)
{
  const std::string expected = BuildFile("libc_probe.glibc.out");
  ASSERT_FALSE(expected.empty()) << "the glibc build of the probe wrote nothing";
  const std::string image = BuildFile("shmod_libc_probe.zorvmod");
  ASSERT_FALSE(image.empty());

  CZorvaneVM vm;
  SVMModule* m = nullptr;
  ASSERT_TRUE(VMModule_Load(&vm, &m, reinterpret_cast<const uint8_t*>(image.data()),
                            static_cast<uint32_t>(image.size()), u"Scripts/probe.zorvcvm", false));
  const uint32_t report = VM_CallFunction(&vm, m->exports.at("probe_report"), nullptr, 0, nullptr);
  const auto text = VMView_String(&vm.cpu, report, 1u << 20);
  ASSERT_TRUE(text.has_value());

  const std::vector<std::string> want = Lines(expected), got = Lines(std::string(*text));
  ASSERT_GT(want.size(), 1000u) << "every group of the probe reported";
  for (size_t i = 0; i < std::min(want.size(), got.size()); ++i)
    EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
  EXPECT_EQ(got.size(), want.size());
}

} // namespace

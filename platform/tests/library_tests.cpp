// Loading a shared library by path, finding its symbols, and the errors for what is missing.
#include "platform/library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
// Without the environment variable the library is looked for in the current directory.
std::string TestLibraryPath()
{
  const char* dir = std::getenv("ZORV_TEST_BIN_DIR");
  return std::string(dir ? dir : ".") + "/zorv_plat_test_library.so";
}
} // namespace

TEST(PlatLibrary, LoadsAndCallsAnExportedFunction)
{
  std::string error;
  SPlatModule* handle = Plat_LoadLibrary(TestLibraryPath().c_str(), &error);
  ASSERT_NE(handle, nullptr) << error;
  // The signature is written out by hand and must match the exported function, since the compiler
  // cannot check this cast.
  auto answer = reinterpret_cast<int (*)(int)>(Plat_GetProcAddress(handle, "ZorvPlatTest_Answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(20), 41);

  EXPECT_EQ(Plat_GetProcAddress(handle, "ZorvPlatTest_Missing", &error), nullptr);
  EXPECT_NE(error.find("ZorvPlatTest_Missing"), std::string::npos) << error;
  Plat_FreeLibrary(handle);
}

TEST(PlatLibrary, MissingFileAndBadArgumentsFailWithAReason)
{
  struct Case
  {
    const char* name;
    const char* path;
  };
  // The /proc row names a file that exists and can be read but holds plain text, so it reaches a
  // different failure than the missing file does.
  static constexpr Case kCases[] = {
      {"missing file", "/nonexistent/zorv_no_such_library.so"},
      {"not a library", "/proc/self/status"},
      {"empty path", ""},
      {"null path", nullptr},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(Plat_LoadLibrary(c.path, &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Plat_LoadLibrary(c.path, nullptr), nullptr); // no error text wanted
  }
  // A null module must be accepted by both calls: the lookup finds nothing and the release does
  // nothing the test can notice.
  EXPECT_EQ(Plat_GetProcAddress(nullptr, "x"), nullptr);
  Plat_FreeLibrary(nullptr);
}

/*
 * Gives configuration tests a private temporary folder, captured log lines and a reversible
 * sealing, so that they need no real user data. SetUp installs these through the environment, then
 * clears hooks, command line, current configuration and settings; TearDown releases and resets
 * again before it deletes the folder. The log callback appends to g_TestLog, which Logged
 * searches. LoadBody takes a JSON body through a real file in the folder, so tests exercise the
 * same load and apply calls with their own input.
 */
#include "host/config/tests/config_test_env.h"

#include <fstream>
#include <random>
#include <sstream>

std::vector<std::string> g_TestLog;

namespace
{
void CaptureLog(int level, const char* text)
{
  g_TestLog.push_back(std::to_string(level) + ":" + text);
}

// The multiplication makes the sum depend on byte order, and the seed gives empty input the sum
// 0x33. For "A": 51 * 31 + 65 = 1646, which leaves 110 (0x6E) in eight bits.
uint8_t Checksum(std::string_view bytes)
{
  uint8_t sum = 0x33;
  for (unsigned char c : bytes)
    sum = static_cast<uint8_t>(sum * 31 + c);
  return sum;
}
} // namespace

// The checksum is taken over the plain bytes, so opening has to decode before it can verify. "A"
// seals to "SEAL", 0x1B, 0x6E.
bool TestProtect(std::string_view plain, std::string& sealed)
{
  sealed = "SEAL";
  for (char c : plain)
    sealed += static_cast<char>(c ^ 0x5A);
  sealed += static_cast<char>(Checksum(plain));
  return true;
}

bool TestUnprotect(std::string_view sealed, std::string& plain)
{
  // Five bytes are the tag and the checksum, which is what an empty text seals to. Anything
  // shorter would make size() - 5 below wrap around.
  if (sealed.size() < 5 || sealed.substr(0, 4) != "SEAL")
    return false;
  plain.clear();
  for (char c : sealed.substr(4, sealed.size() - 5))
    plain += static_cast<char>(c ^ 0x5A);
  // On a mismatch plain already holds the decoded bytes, so callers must go by the result.
  return static_cast<uint8_t>(sealed.back()) == Checksum(plain);
}

void ConfigTest::SetUp()
{
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // A random part keeps test programs that run at the same time (other build folders) apart.
  m_dir = std::filesystem::path(::testing::TempDir()) / (std::string("zorv_config_") + info->test_suite_name() + "_" +
                                                         info->name() + "_" + std::to_string(std::random_device{}()));
  std::filesystem::remove_all(m_dir);
  std::filesystem::create_directories(m_dir);
  g_TestLog.clear();
  SConfigEnv env = Config_StandardEnv();
  env.log = CaptureLog;
  env.protect = TestProtect;
  env.unprotect = TestUnprotect;
  const std::string dir = m_dir.string();
  // Each byte becomes one UTF-16 unit, so the folder's path is taken to be ASCII.
  env.userDataDir = std::u16string(dir.begin(), dir.end());
  Config_SetEnv(env);
  Config_SetHooks(SConfigHooks{});
  Config_SetCommandLine(SConfigCommandLine{});
  Config_Release();
  Config_GetDefaultSettings(g_Settings);
}

void ConfigTest::TearDown()
{
  Config_Release();
  Config_SetHooks(SConfigHooks{});
  Config_GetDefaultSettings(g_Settings);
  std::filesystem::remove_all(m_dir);
}

std::string ConfigTest::PathOf(const std::string& name) const
{
  return (m_dir / name).string();
}

std::u16string ConfigTest::Path16(const std::string& name) const
{
  const std::string path = PathOf(name);
  return std::u16string(path.begin(), path.end());
}

void ConfigTest::WriteText(const std::string& name, const std::string& text) const
{
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // load opens it. Binary mode keeps line breaks as given.
  std::ofstream(PathOf(name), std::ios::binary) << text;
}

std::string ConfigTest::ReadText(const std::string& name) const
{
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(PathOf(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void ConfigTest::LoadBody(const std::string& body, bool fullLoad)
{
  WriteText("body.zorvcfg", "{\"ZorvaneConfig\": " + body + "}");
  Config_LoadFile(Path16("body.zorvcfg"), false);
  Config_LoadApply(*Config_GetCurrent(), fullLoad);
}

bool ConfigTest::Logged(const std::string& text) const
{
  for (const std::string& line : g_TestLog)
  {
    if (line.find(text) != std::string::npos)
      return true;
  }
  return false;
}

SMachineSetting MakeMachineSetting(const char* name, int32_t type, void* current, const void* minimum,
                                   const void* maximum, const void* step, const char16_t* const* labels,
                                   int32_t labelCount)
{
  SMachineSetting s{};
  s.name = name;
  s.type = type;
  s.current = current;
  s.minimum = minimum;
  s.maximum = maximum;
  s.step = step;
  s.labels = labels;
  s.labelCount = labelCount;
  return s;
}

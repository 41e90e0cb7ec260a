/*
 * Plays the host for each test: Cc_SetHost receives the hook functions below and Log_SetSink a
 * sink that gathers lines until a test takes them. The hooks are plain functions, so the data they
 * share with the fixture sits in file-level and static variables that SetUp clears. SetUp installs
 * hooks and sink before it creates the state, and TearDown deletes the state before it removes
 * them, so the compiler has both for the state's whole life.
 */
#include "host/script_compiler/tests/cc_test_env.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/log.h"

namespace
{
std::vector<SCcLogLine> s_lines;
int32_t s_failAt = 0;
int32_t s_allocations = 0;

bool LogOn()
{
  return true;
}

void WriteLine(int32_t level, const char* text)
{
  s_lines.push_back({level, text});
}

const SLogSink kSink = {LogOn, LogOn, WriteLine};

const char* ProgramFolder(void* context)
{
  return static_cast<std::string*>(context)->c_str();
}

bool AllocationFails(void*, size_t)
{
  ++s_allocations;
  // With s_failAt 3 the third call fails and the fourth passes again, because the count has moved
  // on.
  return s_failAt != 0 && s_allocations == s_failAt;
}
bool ReadFile(void*, const char* path, void (*append)(void*, const void*, size_t), void* sink)
{
  const auto it = CcTest::s_files.find(path);
  if (it == CcTest::s_files.end())
  {
    std::error_code error;
    if (!CcTest::s_readDisk || !std::filesystem::is_regular_file(path, error))
      return false;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
      return false;
    append(sink, bytes.data(), bytes.size());
    return true;
  }
  append(sink, it->second.data(), it->second.size());
  return true;
}
} // namespace

std::map<std::string, std::string> CcTest::s_files;
bool CcTest::s_readDisk = false;

void CcTest::SetUp()
{
  // Static because Cc_SetHost gets its address; the fields are filled again per test, since
  // m_programFolder belongs to the new fixture object.
  static SZorvCcHost host;
  host = {&m_programFolder, ProgramFolder, AllocationFails, ReadFile, nullptr, nullptr, nullptr};
  s_files.clear();
  s_readDisk = false;
  Cc_SetHost(&host);
  Log_SetSink(&kSink);
  s_lines.clear();
  s_failAt = 0;
  s_allocations = 0;
  m_state = Cc_NewState();
  ASSERT_NE(m_state, nullptr);
}

void CcTest::TearDown()
{
  // Disarms a failure that a test left armed, so none strikes while the state is deleted.
  s_failAt = 0;
  Cc_DeleteState(m_state);
  EXPECT_EQ(Cc_LiveStateCount(), 0);
  Log_SetSink(nullptr);
  Cc_SetHost(nullptr);
}

std::vector<SCcLogLine> CcTest::TakeLog()
{
  std::vector<SCcLogLine> lines;
  lines.swap(s_lines);
  return lines;
}

std::string CcTest::TakeLogText()
{
  std::string text;
  for (const SCcLogLine& line : TakeLog())
    text += line.text + "\n";
  return text;
}

void CcTest::FailAllocation(int32_t index)
{
  s_allocations = 0;
  s_failAt = index;
}

std::string CcTest_ObjectAsElf(std::string object)
{
  // Byte 20 starts the four-byte e_version, which ends at 23, so a shorter object is returned
  // unchanged.
  if (object.size() < 24)
    return object;
  const char kElf[4] = {0x7F, 'E', 'L', 'F'};
  object.replace(0, 4, kElf, 4);
  object[6] = 1;
  object[20] = 1;
  return object;
}

std::string CcTest_RunTool(const std::string& command, int* status)
{
  FILE* pipe = popen(("(" + command + ") 2>&1").c_str(), "r");
  std::string text;
  if (!pipe)
    return text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    text.append(buffer, got);
  *status = pclose(pipe);
  return text;
}

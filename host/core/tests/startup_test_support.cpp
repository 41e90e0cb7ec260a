// The start-up tests' fixture.
#include "host/core/tests/startup_test_support.h"

#include "base/utf.h"
#include "host/config/config.h"
#include "host/core/command_line.h"
#include "host/run/frame_state.h"
#include "host/plugins/host_api.h"
#include "host/run/host_runner.h"
#include "host/core/log.h"
#include "host/plugins/plugin_choice.h"
#include "host/core/startup.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <mutex>

// Gives each start-up test a private world and the means to look into it. SetUp points the XDG
// folders at a scratch folder, routes the log into s_log and resets the settings and command line;
// TearDown takes the host's global objects down again in dependency order. Configurations are
// written as a body without outer braces, like this one, and wrapped by WriteConfig.
// Test_SpawnProgram and Test_WaitExit run the real program as a child, which inherits the scratch
// folders through the environment.
const char kFakePluginsConfig[] = R"("VideoPlugin": "Zorvane_Video_Recording", "AudioPlugin": "Zorvane_Audio_Fake",
  "InputPlugin": "Zorvane_Input_Fake", "MachinePlugin": "Zorvane_Machine_Fake")";

extern char** environ;

namespace
{

std::mutex s_logMutex;
std::vector<std::string> s_log;

void CaptureLog(int32_t, const char*, const char* text)
{
  // The lock lets threads other than the test's log while the test searches the lines.
  std::lock_guard lock(s_logMutex);
  std::string line(text);
  // Trailing newlines go, so "text\n" is stored as "text" and a caller of LoggedWith can compare
  // whole lines.
  while (!line.empty() && line.back() == '\n')
    line.pop_back();
  s_log.push_back(std::move(line));
}

} // namespace

void CStartupTest::SetUp()
{
  m_dir = std::make_unique<CScratchDir>();
  std::filesystem::create_directories(m_dir->Path() / "run");
  // The XDG rules want the runtime folder open to its owner alone.
  std::filesystem::permissions(m_dir->Path() / "run", std::filesystem::perms::owner_all);
  setenv("XDG_DATA_HOME", (m_dir->Path() / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (m_dir->Path() / "run").c_str(), 1);
  ClearLog();
  Log_SetConsoleSink(CaptureLog);
  Host_InitExeDir();
  Host_ResetCommandLine();
  Config_GetDefaultSettings(g_Settings);
  g_PluginReloadLevel.store(0);
}

void CStartupTest::TearDown()
{
  // Dropped first, so the destruction below adds no steps to a test's trace.
  Host_SetTraceSink(nullptr);
  // A test that left the host running: the runner goes before the machine plug-in it calls.
  Host_DestroyRunner();
  Host_CancelContentRequests();
  g_FrontEnd.reset();
  g_Host.textSystem.reset();
  Plugin_SetLoader(nullptr);
  Plugin_ResetMachineChoice();
  g_HostDevices = SHostDevices{};
  Config_Release();
  // Detached late, so that what the steps above log still goes to the capture.
  Log_SetConsoleSink(nullptr);
  m_dir.reset();
}

std::string CStartupTest::WriteConfig(const std::string& body) const
{
  m_dir->Write("cfg.zorvcfg", "{\"ZorvaneConfig\": {" + body + "}}");
  return (m_dir->Path() / "cfg.zorvcfg").string();
}

void CStartupTest::LoadConfig(const std::string& body) const
{
  Config_LoadFile(Utf_ToUtf16(WriteConfig(body)), false);
}

std::string CStartupTest::ConfigString(const char* key)
{
  CZorvaneConfig* config = Config_GetCurrent();
  const char16_t* value = nullptr;
  // A missing configuration and a missing key both give "", so a test cannot tell them apart by
  // the result.
  if (config == nullptr || !Config_GetString(&value, config->document.get(), key, nullptr))
    return "";
  return Utf_ToUtf8(value);
}

bool CStartupTest::Logged(const std::string& text)
{
  std::lock_guard lock(s_logMutex);
  for (const std::string& line : s_log)
  {
    if (line.find(text) != std::string::npos)
      return true;
  }
  return false;
}

std::vector<std::string> CStartupTest::LoggedWith(const std::string& prefix)
{
  std::lock_guard lock(s_logMutex);
  std::vector<std::string> out;
  for (const std::string& line : s_log)
  {
    if (line.starts_with(prefix))
      out.push_back(line);
  }
  return out;
}

void CStartupTest::ClearLog()
{
  std::lock_guard lock(s_logMutex);
  s_log.clear();
}

int Test_SpawnProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv)
{
  const char* binDir = std::getenv("ZORV_TEST_BIN_DIR");
  std::string program = std::string(binDir != nullptr ? binDir : ".") + "/Zorvane_Multi_Test";
  // argv holds pointers into these strings, so the vector must be complete before the first
  // pointer is taken: growing it later could move them. envText below follows the same rule.
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // The first of several equal names wins in the child's lookup, so the extras go first.
  std::vector<std::string> envText(extraEnv);
  for (char** e = environ; *e != nullptr; ++e)
    envText.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : envText)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  return pid;
}

int Test_WaitExit(int pid)
{
  int status = 0;
  // Without extra flags waitpid returns when the child has ended, so a status that is not an exit
  // means a signal: SIGTERM, 15, gives 143.
  if (waitpid(pid, &status, 0) != pid)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The test relay program started from a test, without a shell, so its process can be stopped and
// resumed: a stopped relay passes nothing either way, an outage of the whole path.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class CRelayProcess
{
public:
  /// Starts the relay (from ZORV_TEST_BIN_DIR) towards 127.0.0.1:`targetPort` with the extra
  /// `options` (faults, a seed); true once it reported the port it listens on.
  bool Start(bool tcp, uint16_t targetPort, const std::vector<std::string>& options = {})
  {
    const char* dir = std::getenv("ZORV_TEST_BIN_DIR");
    const std::string program = std::string(dir != nullptr ? dir : ".") + "/zorv_net_relay";
    std::vector<std::string> args = {program, tcp ? "--tcp" : "--udp", "--to=127.0.0.1:" + std::to_string(targetPort),
                                     "--idle-exit=60000", "--max-seconds=120"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
      return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const bool started = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    m_out = fdopen(fds[0], "r");
    if (!started || m_out == nullptr)
      return false;
    char line[128];
    unsigned value = 0;
    if (std::fgets(line, sizeof(line), m_out) == nullptr || std::sscanf(line, "ready %u", &value) != 1)
      return false;
    port = static_cast<uint16_t>(value);
    return true;
  }
  void Stop() { kill(m_pid, SIGSTOP); }
  void Resume() { kill(m_pid, SIGCONT); }
  ~CRelayProcess()
  {
    if (m_pid > 0)
    {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_out != nullptr)
      std::fclose(m_out);
  }

  uint16_t port = 0;

private:
  pid_t m_pid = 0;
  FILE* m_out = nullptr;
};

// Start-up time: from spawning the program until it reports its first main-loop iteration, with
// the fake plug-ins and a fresh user data folder each run. The shut-down that follows is not timed.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; Spawn copies the list so that the child inherits
// the caller's environment.
extern char** environ;

namespace
{

constexpr char kConfig[] = R"({"ZorvaneConfig": {"VideoPlugin": "Zorvane_Video_Recording",
  "AudioPlugin": "Zorvane_Audio_Fake", "InputPlugin": "Zorvane_Input_Fake", "MachinePlugin": "Zorvane_Machine_Fake"}})";

struct SScratch
{
  std::filesystem::path dir;
  SScratch()
  {
    // The process id in the name keeps two benchmark runs at the same time out of each other's
    // folder.
    dir = std::filesystem::temp_directory_path() / ("zorv_bench_startup_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "run");
    // The XDG specification wants the runtime folder open to its owner alone, mode 0700.
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // child can read it.
    std::ofstream(dir / "cfg.zorvcfg") << kConfig;
  }
  ~SScratch() { std::filesystem::remove_all(dir); }
};

// Spawns the program with its standard output on a pipe; returns the pid and the read end.
pid_t Spawn(const SScratch& scratch, int* readFd)
{
  int fds[2];
  if (pipe(fds) != 0)
    return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string program = ZORV_STARTUP_PROGRAM;
  std::string cfg = (scratch.dir / "cfg.zorvcfg").string();
  std::vector<std::string> args = {program, "", "-cfgpathabs", cfg};
  // These go ahead of the inherited variables: a lookup from the front, such as glibc's getenv,
  // then finds them first when a name occurs twice.
  std::vector<std::string> env = {"ZORV_REPORT_FIRST_LOOP=1",
                                  "ZORV_QUIT_AFTER_LOOPS=1",
                                  "SDL_VIDEODRIVER=offscreen",
                                  "SDL_AUDIODRIVER=dummy",
                                  "XDG_DATA_HOME=" + (scratch.dir / "data").string(),
                                  "XDG_RUNTIME_DIR=" + (scratch.dir / "run").string()};
  for (char** e = environ; *e != nullptr; ++e)
    env.emplace_back(*e);
  // The pointers lead into the strings of args and env, so neither vector may change from here
  // until the spawn.
  std::vector<char*> argv, envp;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end, the caller's read loop would never see end of file and
  // would hang.
  close(fds[1]);
  *readFd = fds[0];
  return pid;
}

void BM_StartToFirstLoop(benchmark::State& state)
{
  SScratch scratch;
  for (auto _ : state)
  {
    int readFd = -1;
    pid_t pid = Spawn(scratch, &readFd);
    if (pid < 0)
    {
      state.SkipWithError("the program could not be started");
      break;
    }
    char byte = 0;
    // Blocks until the program's first output byte, which ends the timed part; a child that exits
    // silently gives 0, hence false.
    bool reported = read(readFd, &byte, 1) == 1;
    state.PauseTiming();
    // Emptying the pipe until end of file keeps a chatty child from blocking on a full pipe before
    // waitpid.
    while (read(readFd, &byte, 1) == 1)
    {
    }
    close(readFd);
    int status = 0;
    waitpid(pid, &status, 0);
    // Only the user data goes; the configuration and the run folder serve the next iteration.
    std::filesystem::remove_all(scratch.dir / "data");
    state.ResumeTiming();
    if (!reported || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
      state.SkipWithError("the program did not reach its main loop");
      break;
    }
  }
}
// Real time counts because the work happens in the child, which this process's CPU time would
// miss.
BENCHMARK(BM_StartToFirstLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Start-up time: from spawning the program until it reports its first main-loop iteration, with
// the fake plug-ins and a fresh user data folder each run. The shut-down that follows is not timed.
// Also the processor time the program takes in its main loop, idle and running a trivial machine.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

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
    dir = std::filesystem::temp_directory_path() / ("zorv_bench_startup_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "run");
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    std::ofstream(dir / "cfg.zorvcfg") << kConfig;
  }
  ~SScratch() { std::filesystem::remove_all(dir); }
};

// Spawns the program with its standard output on a pipe; returns the pid and the read end. With
// `quitAfterFirstLoop` false it runs until it is told to stop; `content` is its content argument.
pid_t Spawn(const SScratch& scratch, int* readFd, bool quitAfterFirstLoop = true, const std::string& content = "")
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
  std::vector<std::string> args = {program, content, "-cfgpathabs", cfg, "-setcfgprop", "RunAhead", "0"};
  std::vector<std::string> env = {"ZORV_REPORT_FIRST_LOOP=1",
                                  quitAfterFirstLoop ? "ZORV_QUIT_AFTER_LOOPS=1" : "ZORV_QUIT_AFTER_LOOPS=0",
                                  "SDL_VIDEODRIVER=offscreen",
                                  "SDL_AUDIODRIVER=dummy",
                                  "XDG_DATA_HOME=" + (scratch.dir / "data").string(),
                                  "XDG_RUNTIME_DIR=" + (scratch.dir / "run").string()};
  for (char** e = environ; *e != nullptr; ++e)
    env.emplace_back(*e);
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
    bool reported = read(readFd, &byte, 1) == 1;
    state.PauseTiming();
    while (read(readFd, &byte, 1) == 1)
    {
    }
    close(readFd);
    int status = 0;
    waitpid(pid, &status, 0);
    std::filesystem::remove_all(scratch.dir / "data");
    state.ResumeTiming();
    if (!reported || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
      state.SkipWithError("the program did not reach its main loop");
      break;
    }
  }
}
BENCHMARK(BM_StartToFirstLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

/// User plus system time of a process so far, in ms (from /proc; -1 when unreadable).
double ProcessCpuMs(pid_t pid)
{
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
  const size_t close = text.rfind(')');
  if (close == std::string::npos)
    return -1.0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index)
  {
    if (index == 14)
      utime = std::stod(field);
    if (index == 15)
      stime = std::stod(field);
  }
  return (utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

/// The program in its main loop for 3 s: its share of one core. Argument 0: idle, without content;
/// a figure near 0 means the loop waits for messages rather than spinning. Argument 1: running the
/// fake machine (a trivial machine) at 60 frames a second, which shows the loop's own cost.
void BM_ProgramLoopCpu(benchmark::State& state)
{
  SScratch scratch;
  std::string content;
  if (state.range(0) == 1)
  {
    content = (scratch.dir / "game.fake").string();
    std::ofstream(content) << "machine image";
  }
  double share = 0;
  for (auto _ : state)
  {
    int readFd = -1;
    pid_t pid = Spawn(scratch, &readFd, false, content);
    char byte = 0;
    if (pid < 0 || read(readFd, &byte, 1) != 1)
    {
      state.SkipWithError("the program did not reach its main loop");
      break;
    }
    usleep(500 * 1000); // past the first frames
    const double cpuStart = ProcessCpuMs(pid);
    const auto wallStart = std::chrono::steady_clock::now();
    usleep(3000 * 1000);
    const double cpuMs = ProcessCpuMs(pid) - cpuStart;
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
    kill(pid, SIGTERM);
    while (read(readFd, &byte, 1) == 1)
    {
    }
    close(readFd);
    int status = 0;
    waitpid(pid, &status, 0);
    share = cpuMs / wallMs;
  }
  state.counters["cpu_share_of_one_core"] = share;
}
BENCHMARK(BM_ProgramLoopCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Clock, random bytes, the auto-reset event, thread priority, the well-known folders and whole-file
// replacement.
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/file_replace.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "platform/thread.h"
#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
// Sets or clears an environment variable for one scope and restores the old value after.
std::filesystem::path MakeScratchFolder(const char* name)
{
  // The process id keeps test programs that run at the same time out of each other's folders:
  // "create" in process 123 becomes zorv-plat-create-123 under the system's temporary folder.
  auto path =
      std::filesystem::temp_directory_path() / (std::string("zorv-plat-") + name + "-" + std::to_string(getpid()));
  // Process ids are reused, so a folder left by an earlier run may still be here, and its files
  // would upset CountFiles. Removing a path that does not exist is not an error.
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

std::string ReadText(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  // The empty second iterator marks the end of the stream. A file that cannot be opened also reads
  // as "", so a test expecting "" needs CountFiles as well to show that the file exists.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t CountFiles(const std::filesystem::path& folder)
{
  size_t count = 0;
  // Counts direct entries only, subfolders included: a folder holding old.txt and a-folder gives
  // 2, whatever a-folder contains.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
    ++count;
  return count;
}
} // namespace

TEST(PlatClock, IsMonotonicAndSleepsAtLeastTheRequest)
{
  double previous = Plat_GetTimeMs();
  for (int i = 0; i < 1000; ++i)
  {
    double now = Plat_GetTimeMs();
    // Equal readings are allowed, since two calls can fall within one tick of the clock.
    ASSERT_GE(now, previous);
    previous = now;
  }
  // Read before the sleep starts, so the measured span covers the whole sleep and can only come
  // out longer than the request.
  double start = Plat_GetTimeMs();
  Plat_SleepMs(5.0);
  EXPECT_GE(Plat_GetTimeMs() - start, 5.0);
  // A deadline already in the past returns at once, and so does a negative sleep.
  Plat_SleepUntilMs(start - 1000.0);
  Plat_SleepMs(-3.0);
}

TEST(PlatRandom, FillsWithVaryingBytes)
{
  std::array<unsigned char, 32> a{}, b{};
  ASSERT_TRUE(Plat_GetRandomBytes(a.data(), a.size()));
  ASSERT_TRUE(Plat_GetRandomBytes(b.data(), b.size()));
  // Two independent 32-byte draws match by chance once in 2^256, so equal arrays mean the bytes
  // are not random.
  EXPECT_NE(a, b);
  std::vector<unsigned char> big(1 << 16);
  ASSERT_TRUE(Plat_GetRandomBytes(big.data(), big.size()));
  std::set<unsigned char> seen(big.begin(), big.end());
  // In 65536 bytes each value is expected 256 times. The chance that a given one is missing is
  // about e^-256, so asking for all 256 does not make the test flaky.
  EXPECT_EQ(seen.size(), 256u);
  EXPECT_TRUE(Plat_GetRandomBytes(nullptr, 0));
}

TEST(PlatEvent, SetBeforeWaitIsConsumedOnce)
{
  CPlatEvent event;
  event.Set();
  event.Set(); // two sets before a wait count as one
  // A zero timeout polls: it takes a pending signal if there is one and otherwise returns false
  // without blocking.
  EXPECT_TRUE(event.Wait(0.0));
  EXPECT_FALSE(event.Wait(0.0));
  event.Set();
  event.Reset();
  // Reset discards the pending signal, so the poll finds nothing although Set ran before it.
  EXPECT_FALSE(event.Wait(0.0));
  // Out-of-range limits neither overflow the deadline nor hang a signalled event.
  event.Set();
  EXPECT_TRUE(event.Wait(1e300));
  // The wait above has already taken the signal, so this one must end as a timeout instead of
  // blocking for ever on a limit that compares false with everything.
  EXPECT_FALSE(event.Wait(std::nan("")));
}

TEST(PlatEvent, TimedWaitTimesOutWithoutSignal)
{
  CPlatEvent event;
  double start = Plat_GetTimeMs();
  EXPECT_FALSE(event.Wait(20.0));
  // Allows 1 ms less than the requested 20. There is no upper bound, because a busy machine may
  // wake the thread much later.
  EXPECT_GE(Plat_GetTimeMs() - start, 19.0);
}

TEST(PlatEvent, SetFromAnotherThreadWakesAnInfiniteWait)
{
  // Both events are captured by reference and must outlive the thread, which the join below
  // ensures.
  CPlatEvent ready, go;
  std::thread other(
      [&]
      {
        ready.Set();
        go.Set();
      });
  EXPECT_TRUE(ready.Wait());
  // The other thread may call Set before or after this wait begins. Either order works, because
  // the signal stays pending until a wait takes it.
  EXPECT_TRUE(go.Wait(CPlatEvent::kInfinite));
  other.join();
  // After the join no further Set can come, so a false here shows that the wait itself consumed
  // the signal.
  EXPECT_FALSE(go.Wait(0.0));
}

TEST(PlatEvent, HandleFormWakesAcrossThreads)
{
  SPlatEvent* event = Plat_CreateEvent();
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(Plat_WaitEvent(event, 0.0));
  std::thread other([event] { Plat_SetEvent(event); });
  EXPECT_TRUE(Plat_WaitEvent(event, CPlatEvent::kInfinite));
  other.join();
  EXPECT_FALSE(Plat_WaitEvent(event, 0.0));
  // The event is destroyed only after the join, when the other thread can no longer be using the
  // handle.
  Plat_DestroyEvent(event);
  // A null handle counts as never signalled, and setting one is ignored.
  EXPECT_FALSE(Plat_WaitEvent(nullptr, 0.0));
  Plat_SetEvent(nullptr);
}

TEST(PlatThread, RaisedPriorityShowsInTheThreadsNiceValue)
{
  // The raise is made on a worker thread, so the thread that runs the other tests keeps its own
  // priority.
  std::thread worker(
      []
      {
        if (!Plat_RaiseThreadPriority())
          return; // not permitted for this user: nothing changed, which is the contract
        // getpriority can return -1 as a genuine nice value, so errno is the only sign of an error
        // and has to be cleared first.
        errno = 0;
        // On Linux a nice value belongs to a thread, and passing a thread id here reads that
        // thread's value.
        int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        EXPECT_EQ(errno, 0);
        EXPECT_LT(nice, 0);
        // Linux keeps at most 15 bytes of a thread name plus the terminator. The call has to cope
        // with a longer one; no result is checked.
        Plat_SetThreadName("a name longer than fifteen bytes");
      });
  worker.join();
}

TEST(PlatPaths, ProgramFolderHoldsThisTestProgram)
{
  std::string folder = Plat_GetProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The folder already ends in a slash, so the file name is appended directly.
  EXPECT_TRUE(std::filesystem::exists(folder + "platform_tests"));
}

TEST(PlatPaths, DataHomeFollowsXdgRules)
{
  struct Case
  {
    const char* name;
    const char* xdgDataHome;
    const char* home;
    const char* expected;
  };
  // The expected folder ends in exactly one slash whether or not the variable did: "/srv/data" and
  // "/srv/data/" both give "/srv/data/". A relative, unset or empty XDG value falls back to a
  // folder under HOME.
  static constexpr Case kCases[] = {
      {"absolute XDG", "/srv/data", "/home/u", "/srv/data/"},
      {"absolute XDG with slash", "/srv/data/", "/home/u", "/srv/data/"},
      {"relative XDG ignored", "rel/data", "/home/u", "/home/u/.local/share/"},
      {"unset XDG", nullptr, "/home/u", "/home/u/.local/share/"},
      {"empty XDG", "", "/home/v/", "/home/v/.local/share/"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    CScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
    CScopedEnv home("HOME", c.home);
    EXPECT_EQ(Plat_GetDataHome(), c.expected);
    EXPECT_EQ(Plat_GetDefaultUserDataFolder(), std::string(c.expected) + "Harrowquill/");
  }
}

TEST(PlatPaths, ConfigHomeFollowsXdgRules)
{
  struct Case
  {
    const char* name;
    const char* xdgConfigHome;
    const char* home;
    const char* expected;
  };
  static constexpr Case kCases[] = {
      {"absolute XDG", "/srv/conf", "/home/u", "/srv/conf/"},
      {"relative XDG ignored", "rel/conf", "/home/u", "/home/u/.config/"},
      {"unset XDG", nullptr, "/home/v/", "/home/v/.config/"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    CScopedEnv xdg("XDG_CONFIG_HOME", c.xdgConfigHome);
    CScopedEnv home("HOME", c.home);
    EXPECT_EQ(Plat_GetConfigHome(), c.expected);
  }
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // program path begins with the program folder.
  EXPECT_EQ(Plat_GetProgramPath().rfind(Plat_GetProgramFolder(), 0), 0u);
  EXPECT_GT(Plat_GetProgramPath().size(), Plat_GetProgramFolder().size());
}

TEST(PlatPaths, RuntimeFolderIsPrivateEvenWhenXdgIsUnsetOrOpen)
{
  auto open = MakeScratchFolder("open-runtime");
  // chmod is not filtered by the umask, unlike the mode given when a folder is created, so the
  // folder really is open to everyone.
  chmod(open.c_str(), 0777);
  auto good = MakeScratchFolder("good-runtime");
  chmod(good.c_str(), 0700);
  const std::string goodText = good.string();
  const std::string openText = open.string();
  const char* values[] = {nullptr, "relative/run", openText.c_str(), goodText.c_str()};
  for (const char* value : values)
  {
    SCOPED_TRACE(value ? value : "(unset)");
    CScopedEnv runtime("XDG_RUNTIME_DIR", value);
    std::string folder = Plat_GetRuntimeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // Compares pointers, not text, which works for the null entry too. Only the private folder is
    // used as given; the other three values must lead to a folder under /tmp/.
    if (value == goodText.c_str())
      EXPECT_EQ(folder, goodText + "/");
    else
      EXPECT_NE(folder.rfind("/tmp/", 0), std::string::npos);
    struct stat info;
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, getuid());
    // The mask 077 selects the group and other permissions: 0700 leaves 0, while 0777 would leave
    // 077.
    EXPECT_EQ(info.st_mode & 077, 0u);
  }
  std::filesystem::remove_all(open);
  std::filesystem::remove_all(good);
}

TEST(PlatPaths, CreateFoldersMakesMissingParents)
{
  auto root = MakeScratchFolder("create");
  std::string nested = (root / "a/b/c").string();
  EXPECT_TRUE(Plat_CreateFolders(nested, 0700));
  EXPECT_TRUE(Plat_CreateFolders(nested + "/", 0700)); // already there
  struct stat info;
  // Looks at a middle folder, not the last one, to show that parents created on the way get the
  // requested mode too.
  ASSERT_EQ(stat((root / "a/b").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A file in the way is a failure, not a silent success.
  std::string file = (root / "file").string();
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_FALSE(Plat_CreateFolders(file + "/sub", 0700));
  // A plain file at the target itself fails as well, although something with that name exists.
  EXPECT_FALSE(Plat_CreateFolders(file, 0700));
  EXPECT_FALSE(Plat_CreateFolders("", 0700));
  std::filesystem::remove_all(root);
}

TEST(PlatFileReplacing, ReplacesTheFileAndLeavesNothingElse)
{
  auto root = MakeScratchFolder("replace");
  const std::string path = (root / "out.bin").string();
  ASSERT_TRUE(Plat_WriteFileReplacing(path, "first", 5));
  ASSERT_TRUE(Plat_WriteFileReplacing(path, "second!", 7));
  EXPECT_EQ(ReadText(path), "second!");
  // Null data is accepted when the length is 0 and leaves an empty file, not a missing one.
  ASSERT_TRUE(Plat_WriteFileReplacing(path, nullptr, 0));
  EXPECT_EQ(ReadText(path), "");
  EXPECT_EQ(CountFiles(root), 1u);
  std::filesystem::remove_all(root);
}

// Every failure keeps the old file as it was, says why, and removes its temporary file.
TEST(PlatFileReplacing, AFailedWriteKeepsTheOldFile)
{
  struct Case
  {
    const char* name;
    const char* target; ///< relative to the scratch folder
  };
  static constexpr Case kCases[] = {
      {"folder missing", "no-such-folder/out.bin"},
      {"target is a folder", "a-folder"},
  };
  auto root = MakeScratchFolder("replace-fail");
  std::filesystem::create_directories(root / "a-folder");
  // The temporary stream closes at the end of the statement, so "old" is in the file before the
  // writes begin.
  std::ofstream(root / "old.txt") << "old";
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(Plat_WriteFileReplacing((root / c.target).string(), "new", 3, &error));
    EXPECT_NE(error.find(c.target), std::string::npos) << error;
  }
  // Null data with a length of 3 is refused before the old file changes, and the error argument
  // may be left out.
  EXPECT_FALSE(Plat_WriteFileReplacing((root / "old.txt").string(), nullptr, 3));
  EXPECT_EQ(ReadText(root / "old.txt"), "old");
  EXPECT_TRUE(std::filesystem::is_directory(root / "a-folder"));
  EXPECT_EQ(CountFiles(root), 2u); // no temporary file left behind
  std::filesystem::remove_all(root);
}

// A file-size limit cuts the write short, as a full disk does: the write must report failure
// rather than put a cut file in place. Run in a child so the limit does not reach other tests.
TEST(PlatFileReplacing, AWriteCutShortIsAFailure)
{
  auto root = MakeScratchFolder("replace-short");
  const std::string path = (root / "old.txt").string();
  std::ofstream(path) << "old";
  const std::string big(64 * 1024, 'x');
  auto writeUnderLimit = [&]
  {
    // Writing past the limit raises SIGXFSZ, which kills the process by default. With the signal
    // ignored the write call fails instead, and that is the path under test.
    std::signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes against a 65536-byte buffer: the write can get through only a sixteenth of the
    // data.
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool written = Plat_WriteFileReplacing(path, big.data(), big.size());
    // Exit code 0 needs all three: failure reported, old text intact, no temporary file. Leaving
    // through _Exit skips destructors and exit handlers in the child, and the parent removes the
    // folder.
    std::_Exit(!written && ReadText(path) == "old" && CountFiles(root) == 1 ? 0 : 1);
  };
  EXPECT_EXIT(writeUnderLimit(), ::testing::ExitedWithCode(0), "");
  std::filesystem::remove_all(root);
}

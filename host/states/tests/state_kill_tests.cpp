// A child process saving states (or recording movies) in a loop is killed at random moments; each
// time, what it leaves behind must still load: the old slot file or the new one, never a part.
#include "host/states/tests/state_test_support.h"

#include "host/states/movie.h"
#include "host/states/state_slots.h"

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
class StateKillTest : public CStateTest
{
protected:
  static void SaveOnce()
  {
    RunFrames(1);
    State_WriteSlotFile(false);
  }
};

constexpr int kKills = 200;

// Runs `work` in a forked child until it is killed after `delayUs`; the child never returns.
void RunAndKill(void (*work)(), int delayUs)
{
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0)
  {
    for (;;)
      work();
  }
  usleep(useconds_t(delayUs));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

void RecordOnce()
{
  if (!Movie_StartRecording())
    return;
  for (uint32_t i = 0; i < 200; i++)
  {
    SMachineInput r{};
    r.buttons = i;
    Movie_RecordFrame(&r, 1);
    Movie_FlushIfDue();
  }
  Movie_StopRecording();
}

TEST_F(StateKillTest, SlotFileAlwaysLoadsAfterAKill)
{
  MountAndRun("game.fcart", 1);
  SetStatePad(64 << 10); // a state large enough that a write takes a while
  ASSERT_TRUE(State_WriteSlotFile(false));
  std::mt19937 random(1234);
  for (int i = 0; i < kKills; i++)
  {
    RunAndKill(SaveOnce, int(random() % 20000));
    ASSERT_TRUE(State_ReadSlotFile(nullptr, nullptr)) << "after kill " << i;
  }
}

TEST_F(StateKillTest, MovieAlwaysPlaysAfterAKill)
{
  MountAndRun("game.fcart", 1);
  RecordOnce();
  std::mt19937 random(4321);
  for (int i = 0; i < kKills; i++)
  {
    RunAndKill(RecordOnce, int(random() % 20000));
    ASSERT_TRUE(Movie_StartPlayback()) << "after kill " << i;
    size_t frames = 0;
    while (Movie_IsPlaying() && frames < 100000)
    {
      SMachineInput records[kMachineInputMaxRecords] = {};
      uint32_t count = 1;
      Movie_ReplaceFrame(records, nullptr, &count);
      frames++;
    }
    EXPECT_FALSE(Movie_IsPlaying());
  }
}

} // namespace

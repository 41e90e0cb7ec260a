// The quit-signal watcher: the signals are blocked in every thread and taken with sigwait by one
// thread, so the host's function runs in a normal thread context rather than in a handler.
#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace
{

std::thread s_watcher;
std::atomic<bool> s_stopping{false};
sigset_t s_oldMask;

void Watch(PlatQuitSignalFn fn, void* user, sigset_t set)
{
  for (;;)
  {
    int signal = 0;
    if (sigwait(&set, &signal) != 0)
      continue;
    if (s_stopping.load())
      return;
    fn(user);
  }
}

} // namespace

bool Plat_StartQuitSignalWatch(PlatQuitSignalFn fn, void* user)
{
  if (fn == nullptr || s_watcher.joinable())
    return false;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  if (pthread_sigmask(SIG_BLOCK, &set, &s_oldMask) != 0)
    return false;
  s_stopping.store(false);
  s_watcher = std::thread(Watch, fn, user, set);
  return true;
}

void Plat_StopQuitSignalWatch()
{
  if (!s_watcher.joinable())
    return;
  s_stopping.store(true);
  // Wake the watcher with a signal it waits for; it sees the stop flag and ends.
  pthread_kill(s_watcher.native_handle(), SIGTERM);
  s_watcher.join();
  pthread_sigmask(SIG_SETMASK, &s_oldMask, nullptr);
}

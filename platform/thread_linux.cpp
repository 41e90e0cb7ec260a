// Thread priority and names on Linux: per-thread nice values and pthread names.
#include "platform/thread.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

struct SPlatThread
{
  pthread_t id = pthread_self();
};

namespace
{
// Nice -5 is a moderate lift, the counterpart of "above normal" rather than "highest".
constexpr int kAboveNormalNice = -5;
} // namespace

bool Plat_RaiseThreadPriority()
{
  // Under the normal scheduler a thread's nice value is set through its thread id; it needs
  // CAP_SYS_NICE or a raised RLIMIT_NICE, which most desktops do not grant.
  pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  errno = 0;
  int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno == 0 && current <= kAboveNormalNice)
    return true;
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kAboveNormalNice) == 0;
}

void Plat_SetThreadName(const char* utf8Name)
{
  if (!utf8Name)
    return;
  char name[16] = {};
  std::strncpy(name, utf8Name, sizeof(name) - 1);
  pthread_setname_np(pthread_self(), name);
}

SPlatThread* Plat_CurrentThread()
{
  // One record per thread, alive as long as its thread; its address is the handle.
  thread_local SPlatThread record;
  return &record;
}

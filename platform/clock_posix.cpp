// Monotonic clock and sleeps over clock_gettime / clock_nanosleep.
#include "platform/clock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace
{
timespec ToTimespec(double ms)
{
  double seconds = std::floor(ms / 1000.0);
  timespec ts;
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>((ms - seconds * 1000.0) * 1e6);
  if (ts.tv_nsec >= 1000000000L)
  {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}
} // namespace

double Plat_GetTimeMs()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void Plat_SleepUntilMs(double deadlineMs)
{
  if (!(deadlineMs > Plat_GetTimeMs()))
    return;
  // An absolute deadline makes a signal-interrupted sleep resume without drifting.
  timespec deadline = ToTimespec(deadlineMs);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
  {
  }
}

void Plat_SleepMs(double ms)
{
  if (ms > 0.0)
    Plat_SleepUntilMs(Plat_GetTimeMs() + ms);
}

// Monotonic clock and sleeps over clock_gettime / clock_nanosleep.
#include "platform/clock.h"
#include "platform/test_support.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>

namespace
{
std::atomic<bool> s_manual{false};
std::atomic<double> s_manualNow{0.0};

// About 31 years: longer sleeps are clamped so that the conversion to whole seconds stays in range.
constexpr double kLongestSleepMs = 1e12;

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
  if (s_manual.load())
    return s_manualNow.load();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void Plat_SleepUntilMs(double deadlineMs)
{
  if (!(deadlineMs > Plat_GetTimeMs()))
    return;
  if (s_manual.load())
  {
    s_manualNow.store(deadlineMs);
    return;
  }
  // An absolute deadline makes a signal-interrupted sleep resume without drifting.
  timespec deadline = ToTimespec(std::min(deadlineMs, Plat_GetTimeMs() + kLongestSleepMs));
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
  {
  }
}

void Plat_SleepMs(double ms)
{
  if (ms > 0.0)
    Plat_SleepUntilMs(Plat_GetTimeMs() + ms);
}

void Plat_SetManualClock(bool enable, double startMs)
{
  s_manualNow.store(startMs);
  s_manual.store(enable);
}

void Plat_AdvanceManualClock(double ms)
{
  if (ms > 0.0)
    s_manualNow.fetch_add(ms);
}

bool Plat_IsManualClock()
{
  return s_manual.load();
}

// The job pool: four worker threads and one job stack for short CPU-heavy jobs (password digests,
// stereo composition, frame blending). A thread waiting for its jobs runs queued jobs itself.
//
// Deliberate deviations from the Windows design:
//   - Workers sleep on a condition variable until a job or a stop request arrives (no 4 ms
//     polling), and WaitAll sleeps until a job finishes instead of yielding in a loop.
//   - The done flag is atomic, and a caller may pass a job group and wait for its own jobs only
//     (WaitAll keeps its "every job" meaning).
//   - The process-wide pool is created once, race-free.
#pragma once

#include "base/lock_rank.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

/// Jobs of one caller; CZorvaneJobThreads::WaitGroup waits for exactly these.
struct SJobGroup
{
  std::atomic<uint32_t> pending{0};
};

class CZorvaneJobThreads
{
public:
  using JobFn = void (*)(void* arg);
  static constexpr int kThreadCount = 4;

  CZorvaneJobThreads();
  /// Stops the workers after the jobs they run; queued jobs are dropped, their flags stay clear.
  ~CZorvaneJobThreads();
  CZorvaneJobThreads(const CZorvaneJobThreads&) = delete;
  CZorvaneJobThreads& operator=(const CZorvaneJobThreads&) = delete;

  /// Pushes a job; after it ran, bit 0 of *doneFlag is set (when given) and the group's pending
  /// count drops (when given).
  void QueueJob(JobFn fn, void* arg, std::atomic<int32_t>* doneFlag = nullptr, SJobGroup* group = nullptr);
  /// Runs the most recently queued job on the calling thread; false when none was queued.
  bool RunOneJob();
  /// Returns when no job is queued or running; runs queued jobs meanwhile.
  void WaitAll();
  /// Returns when every job of `group` has finished; runs queued jobs meanwhile.
  void WaitGroup(SJobGroup& group);

private:
  struct SJob
  {
    JobFn fn;
    void* arg;
    std::atomic<int32_t>* doneFlag;
    SJobGroup* group;
  };

  void ThreadProc();
  bool IsStopping();
  void WaitUntil(bool (*done)(CZorvaneJobThreads&, SJobGroup*), SJobGroup* group);

  std::vector<std::thread> m_threads;
  std::vector<SJob> m_jobs;
  std::atomic<uint64_t> m_running{0};
  bool m_stop = false;
  CRankedMutex m_lock{ELockRank::JobPool};
  std::condition_variable_any m_workAvailable;
  std::condition_variable_any m_jobFinished;
};

/// The process's pool, created on first use (thread-safe).
CZorvaneJobThreads* Host_GetJobPool();
/// Destroys the process's pool (shut-down, after every user is gone).
void Host_DestroyJobPool();

// The job pool's workers, stack and waits.
#include "host/run/job_pool.h"

#include "platform/thread.h"

#include <mutex>

namespace
{
std::mutex g_poolCreateLock;
std::unique_ptr<CZorvaneJobThreads> g_pool;
std::atomic<CZorvaneJobThreads*> g_poolPointer{nullptr};
} // namespace

CZorvaneJobThreads::CZorvaneJobThreads()
{
  // Workers start here rather than in the initialiser list, when the lock and condition variables
  // declared after m_threads already exist.
  m_threads.reserve(kThreadCount);
  for (int i = 0; i < kThreadCount; i++)
    m_threads.emplace_back([this] { ThreadProc(); });
}

CZorvaneJobThreads::~CZorvaneJobThreads()
{
  {
    // Set under the lock, so a worker between testing its condition and falling asleep cannot miss
    // the stop.
    std::lock_guard lock(m_lock);
    m_stop = true;
  }
  m_workAvailable.notify_all();
  for (std::thread& thread : m_threads)
    thread.join();
}

void CZorvaneJobThreads::QueueJob(JobFn fn, void* arg, std::atomic<int32_t>* doneFlag, SJobGroup* group)
{
  // Counted before the job becomes visible; otherwise a quick worker could take the unsigned count
  // below zero, or WaitGroup could return early.
  if (group != nullptr)
    group->pending.fetch_add(1);
  {
    std::lock_guard lock(m_lock);
    m_jobs.push_back(SJob{fn, arg, doneFlag, group});
  }
  m_workAvailable.notify_one();
}

bool CZorvaneJobThreads::RunOneJob()
{
  SJob job;
  {
    std::lock_guard lock(m_lock);
    if (m_jobs.empty())
      return false;
    job = m_jobs.back(); // last in, first out
    m_jobs.pop_back();
    // Raised under the same lock as the pop, so WaitAll never finds the stack empty and nothing
    // running while this job is in hand.
    m_running.fetch_add(1);
  }
  if (job.fn != nullptr)
    job.fn(job.arg);
  // Set before the counts drop, so the flag is up when a wait returns.
  if (job.doneFlag != nullptr)
    job.doneFlag->fetch_or(1);
  {
    // Finishing under the lock lets a waiter check "nothing queued or running" without missing
    // the wake-up.
    std::lock_guard lock(m_lock);
    if (job.group != nullptr)
      job.group->pending.fetch_sub(1);
    m_running.fetch_sub(1);
  }
  m_jobFinished.notify_all();
  return true;
}

void CZorvaneJobThreads::ThreadProc()
{
  Plat_SetThreadName("zorv-job");
  for (;;)
  {
    {
      std::unique_lock lock(m_lock);
      m_workAvailable.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
      if (m_stop)
        return;
    }
    // A stop request ends the worker after the job it runs; what is still queued is dropped.
    while (!IsStopping() && RunOneJob())
    {
    }
  }
}

bool CZorvaneJobThreads::IsStopping()
{
  std::lock_guard lock(m_lock);
  return m_stop;
}

void CZorvaneJobThreads::WaitUntil(bool (*done)(CZorvaneJobThreads&, SJobGroup*), SJobGroup* group)
{
  for (;;)
  {
    // The waiter may run other callers' jobs here, so a group wait can outlast its own group's
    // work.
    if (RunOneJob())
      continue;
    std::unique_lock lock(m_lock);
    if (done(*this, group))
      return;
    // Nothing left to take: sleep until a running job finishes or new work arrives.
    if (m_jobs.empty())
      m_jobFinished.wait(lock, [&] { return done(*this, group) || !m_jobs.empty(); });
  }
}

// Not for use inside a job: that job's own count in m_running would keep it from reaching zero.
void CZorvaneJobThreads::WaitAll()
{
  WaitUntil([](CZorvaneJobThreads& pool, SJobGroup*) { return pool.m_jobs.empty() && pool.m_running.load() == 0; },
            nullptr);
}

void CZorvaneJobThreads::WaitGroup(SJobGroup& group)
{
  WaitUntil([](CZorvaneJobThreads&, SJobGroup* g) { return g->pending.load() == 0; }, &group);
}

CZorvaneJobThreads* Host_GetJobPool()
{
  if (CZorvaneJobThreads* pool = g_poolPointer.load(std::memory_order_acquire))
    return pool;
  std::lock_guard lock(g_poolCreateLock);
  // Another thread may have made the pool while this one waited for the lock.
  if (g_pool == nullptr)
  {
    g_pool = std::make_unique<CZorvaneJobThreads>();
    g_poolPointer.store(g_pool.get(), std::memory_order_release);
  }
  return g_pool.get();
}

void Host_DestroyJobPool()
{
  std::lock_guard lock(g_poolCreateLock);
  // With the pointer cleared, a later caller goes to the lock and then builds a fresh pool.
  g_poolPointer.store(nullptr, std::memory_order_release);
  g_pool.reset();
}

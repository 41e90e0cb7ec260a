// The job pool: last-in-first-out order, waiting for all jobs or for one caller's group, and
// tear-down with jobs still queued.
#include "host/run/job_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace
{
/// Holds jobs inside their function until opened.
struct SGate
{
  // Guards open, so a job cannot miss the notification between testing the flag and going to
  // sleep.
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> waiting{0};

  static void Job(void* arg)
  {
    auto* gate = static_cast<SGate*>(arg);
    // Counted before the wait, so a counted job already occupies its thread.
    gate->waiting++;
    std::unique_lock lock(gate->lock);
    // The condition lets a job that arrives after Open pass straight through.
    gate->opened.wait(lock, [gate] { return gate->open; });
  }
  void Open()
  {
    {
      std::lock_guard lock(this->lock);
      open = true;
    }
    opened.notify_all();
  }
  void WaitForWorkers(int count)
  {
    while (waiting.load() < count)
      std::this_thread::yield();
  }
};

/// Appends its tag to the shared order list.
struct SOrderJob
{
  // Borrowed from the test, like the list, so both must outlive the queued job.
  std::mutex* lock;
  std::vector<char>* order;
  char tag;
  static void Run(void* arg)
  {
    auto* job = static_cast<SOrderJob*>(arg);
    std::lock_guard guard(*job->lock);
    job->order->push_back(job->tag);
  }
};

TEST(JobPool, CallerRunsTheMostRecentJobFirst)
{
  CZorvaneJobThreads pool;
  SGate gate;
  for (int i = 0; i < CZorvaneJobThreads::kThreadCount; i++)
    pool.QueueJob(SGate::Job, &gate);
  // A gate job still queued here could be picked up by RunOneJob below and block this thread for
  // good, since the gate opens only after that loop. With each worker held, only this thread can
  // run A, B and C.
  gate.WaitForWorkers(CZorvaneJobThreads::kThreadCount);
  std::mutex lock;
  std::vector<char> order;
  SOrderJob jobs[] = {{&lock, &order, 'A'}, {&lock, &order, 'B'}, {&lock, &order, 'C'}};
  std::atomic<int32_t> done[3] = {0, 0, 0};
  for (int i = 0; i < 3; i++)
    pool.QueueJob(SOrderJob::Run, &jobs[i], &done[i]);
  while (pool.RunOneJob())
  {
  }
  EXPECT_EQ(order, (std::vector<char>{'C', 'B', 'A'}));
  for (auto& flag : done)
    EXPECT_EQ(flag.load(), 1);
  EXPECT_FALSE(pool.RunOneJob());
  // The gate must open before WaitAll, which would otherwise not return. It is destroyed before
  // the pool, so its jobs have to finish first.
  gate.Open();
  pool.WaitAll();
}

TEST(JobPool, WaitAllReturnsAtOnceWhenIdleAndOtherwiseAfterRunningJobs)
{
  CZorvaneJobThreads pool;
  pool.WaitAll();
  SGate gate;
  std::atomic<int32_t> gateDone{0};
  pool.QueueJob(SGate::Job, &gate, &gateDone);
  gate.WaitForWorkers(1);
  // This thread is about to block in WaitAll, so another one has to open the gate.
  std::thread opener(
      [&]
      {
        // The delay makes it likely that WaitAll starts while the gate job still runs; the checks
        // hold either way.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.Open();
      });
  std::atomic<int> count{0};
  for (int i = 0; i < 50; i++)
    pool.QueueJob([](void* arg) { ++*static_cast<std::atomic<int>*>(arg); }, &count);
  pool.WaitAll();
  EXPECT_EQ(count.load(), 50);
  EXPECT_EQ(gateDone.load(), 1); // the long job finished before WaitAll returned
  opener.join();
}

TEST(JobPool, GroupWaitIgnoresOtherCallersJobs)
{
  CZorvaneJobThreads pool;
  SGate gate;
  SJobGroup other;
  pool.QueueJob(SGate::Job, &gate, nullptr, &other); // another caller's job, still running
  gate.WaitForWorkers(1);
  SJobGroup mine;
  std::atomic<int> count{0};
  for (int i = 0; i < 32; i++)
    pool.QueueJob([](void* arg) { ++*static_cast<std::atomic<int>*>(arg); }, &count, nullptr, &mine);
  pool.WaitGroup(mine);
  EXPECT_EQ(count.load(), 32);
  // The other group's job is still held at the gate. Had WaitGroup waited for it, the test would
  // hang, as Open comes later.
  EXPECT_EQ(other.pending.load(), 1u);
  gate.Open();
  pool.WaitGroup(other);
  EXPECT_EQ(other.pending.load(), 0u);
}

TEST(JobPool, ProcessPoolIsCreatedOnceAcrossThreads)
{
  std::vector<CZorvaneJobThreads*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes its own element of a vector that does not grow, so no lock is needed; the
  // joins come before the reads.
  for (size_t i = 0; i < seen.size(); i++)
    threads.emplace_back([&, i] { seen[i] = Host_GetJobPool(); });
  for (std::thread& thread : threads)
    thread.join();
  for (CZorvaneJobThreads* pool : seen)
    EXPECT_EQ(pool, seen[0]);
  Host_DestroyJobPool();
}
} // namespace

// The menu's worker thread: runs slow jobs (reading a highlighted file's information) so that
// drawing never waits for the disk. It sleeps on an event until a job is queued or it is told
// to stop; waiters for idle sleep on the job event, which is set after every finished job.
#include "host/menu/menu.h"
#include "host/menu/menu_update_check.h"

#include "host/menu/menu_handlers.h"

void Menu_StartWorker(CZorvaneMenu& menu)
{
  menu.m_worker = std::thread([&menu] {
    while (!menu.m_stopRequested.load())
    {
      SMenuJob job;
      {
        std::lock_guard guard(menu.lock);
        if (!menu.jobs.empty())
        {
          // The most recently queued job runs first.
          job = menu.jobs.back();
          menu.jobs.pop_back();
          menu.workerBusy = 1;
        }
      }
      if (job.function == nullptr)
      {
        menu.m_wake.Wait();
        continue;
      }
      job.function(job.argument);
      {
        std::lock_guard guard(menu.lock);
        menu.workerBusy = 0;
      }
      menu.jobEvent.Set();
    }
  });
}

void Menu_StopWorker(CZorvaneMenu& menu)
{
  if (!menu.m_worker.joinable())
    return;
  menu.m_stopRequested.store(true);
  menu.m_wake.Set();
  menu.m_worker.join();
}

bool Menu_QueueJob(CZorvaneMenu& menu, void (*function)(uint64_t), uint64_t argument)
{
  if (function == nullptr)
    return false;
  {
    std::lock_guard guard(menu.lock);
    if (!menu.jobs.empty() || menu.workerBusy != 0)
      return false;
    menu.jobs.push_back({function, argument});
  }
  menu.m_wake.Set();
  return true;
}

bool Menu_IsWorkerIdle(CZorvaneMenu& menu)
{
  std::lock_guard guard(menu.lock);
  return menu.jobs.empty() && menu.workerBusy == 0;
}

void Menu_WaitForIdle(CZorvaneMenu& menu)
{
  // The job event is set after every finished job and stays set until consumed, so a job that
  // ends between the test and the wait still wakes us.
  while (!Menu_IsWorkerIdle(menu))
    menu.jobEvent.Wait();
}

CZorvaneMenu::~CZorvaneMenu()
{
  Menu_StopWorker(*this);
  // A check still waiting for its reply lets its request go with the menu.
  Update_CloseRequest();
  jobs.clear();
  visibleNodes.clear();
  drawList.clear();
  glyphBatch.clear();
  // Handlers point into prefs and triggers: release the nodes first.
  nodes.clear();
  prefs.clear();
  triggers.clear();
}

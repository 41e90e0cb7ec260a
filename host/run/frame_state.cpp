// Requests left for the frame step: the content path and pause request live behind one lock so
// that a taker never sees half of a request.
#include "host/run/frame_state.h"

#include "base/atomic_raise.h"
#include "base/lock_rank.h"

#include <mutex>

// Each kind of request has a single slot: a newer one overwrites what still waits, and taking it
// empties the slot, so it is acted on at most once. Restart levels skip the lock and go into an
// atomic.
SFrameStepState g_FrameStep;

namespace
{
CRankedMutex s_requestLock{ELockRank::FrameRequests};
std::u16string s_contentPath;
bool s_contentPending = false;
bool s_contentNotice = false;
bool s_pausePending = false;
bool s_pauseValue = false;
} // namespace

void Host_RequestContent(std::u16string path, bool notice)
{
  std::lock_guard lock(s_requestLock);
  s_contentPath = std::move(path);
  // An empty path therefore withdraws whatever was queued, and its notice with it.
  s_contentPending = !s_contentPath.empty();
  s_contentNotice = s_contentPending && notice;
}

bool Host_TakeContentRequest(std::u16string& path)
{
  return Host_TakeContentRequest(path, nullptr);
}

bool Host_TakeContentRequest(std::u16string& path, bool* notice)
{
  std::lock_guard lock(s_requestLock);
  if (!s_contentPending)
    return false;
  path = std::move(s_contentPath);
  // A moved-from string has an unspecified value, so it is emptied explicitly.
  s_contentPath.clear();
  s_contentPending = false;
  if (notice != nullptr)
    *notice = s_contentNotice;
  s_contentNotice = false;
  return true;
}

void Host_RequestPause(bool paused)
{
  std::lock_guard lock(s_requestLock);
  // Resuming is a request too, so the value alone could not tell it from none.
  s_pausePending = true;
  s_pauseValue = paused;
}

bool Host_TakePauseRequest(bool& paused)
{
  std::lock_guard lock(s_requestLock);
  if (!s_pausePending)
    return false;
  s_pausePending = false;
  paused = s_pauseValue;
  return true;
}

void Host_CancelContentRequests()
{
  std::lock_guard lock(s_requestLock);
  s_contentPath.clear();
  s_contentPending = false;
  s_contentNotice = false;
  s_pausePending = false;
}

void Host_RequestRestart(int32_t level)
{
  // With 3 pending, asking for 1 leaves 3, so the window is still recreated.
  Atomic_RaiseTo(g_FrameStep.restartRequest, level);
}

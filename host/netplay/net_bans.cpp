// The ban list and the refused-password record, process-wide.
#include "host/netplay/net_session.h"

#include <mutex>

namespace {
constexpr double kLockoutWindowMs = 60000.0;
constexpr int kLockoutTries = 3;

struct SRefusals
{
  std::string name;
  std::vector<double> times; ///< wrong passwords within the window
  double lockedUntil = -1.0;
};

CRankedMutex g_bansLock{ELockRank::NetplayBans};
std::vector<std::string> g_bans;
std::vector<SRefusals> g_refusals;

// Call with g_bansLock held; the pointer is good only until g_refusals grows or is cleared.
SRefusals* Find(std::string_view name)
{
  for (SRefusals& r : g_refusals)
    if (r.name == name)
      return &r;
  return nullptr;
}
} // namespace

void NetBans_Add(std::string_view peerName)
{
  if (peerName.empty() || peerName.size() > 256)
    return;
  std::lock_guard lock(g_bansLock);
  g_bans.emplace_back(peerName);
}

bool NetBans_IsBanned(std::string_view peerName)
{
  std::lock_guard lock(g_bansLock);
  for (const std::string& ban : g_bans)
    // Byte for byte and of the same length: a name that only starts like a banned one passes.
    if (ban == peerName)
      return true;
  return false;
}

void NetBans_NoteBadPassword(std::string_view peerName, double nowMs)
{
  if (peerName.empty())
    return;
  std::lock_guard lock(g_bansLock);
  SRefusals* r = Find(peerName);
  if (r == nullptr)
  {
    g_refusals.push_back({std::string(peerName), {}, -1.0});
    r = &g_refusals.back();
  }
  // The window slides: wrong passwords at 0, 30000 and 59000 ms lock the name until 119000, but
  // with the third at 60000 the first has just expired and only two count.
  std::erase_if(r->times, [&](double t) { return nowMs - t >= kLockoutWindowMs; });
  r->times.push_back(nowMs);
  if (static_cast<int>(r->times.size()) >= kLockoutTries)
  {
    r->lockedUntil = nowMs + kLockoutWindowMs;
    // The count starts over, so a further lockout takes three new wrong passwords; those noted
    // during the current one count too.
    r->times.clear();
  }
}

bool NetBans_IsLockedOut(std::string_view peerName, double nowMs)
{
  std::lock_guard lock(g_bansLock);
  const SRefusals* r = Find(peerName);
  // The end is exclusive: a lock until 119000 is over at 119000. The time must come from the same
  // clock that NetBans_NoteBadPassword was given.
  return r != nullptr && nowMs < r->lockedUntil;
}

void NetBans_Clear()
{
  std::lock_guard lock(g_bansLock);
  g_bans.clear();
  g_refusals.clear();
}

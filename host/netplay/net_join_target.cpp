/*
 * Keeps the process's one join target: each setter picks the kind and drops any earlier password,
 * and the prompt's answer is stored before client mode is requested, so that the connect finds it.
 */
#include "host/netplay/net_join_target.h"

#include "host/netplay/net_modes.h"
#include "host/netplay/steam_session.h"

namespace
{
constexpr size_t kMaxJoinPasswordUnits = 127;

SNetJoinTarget s_target;
} // namespace

const SNetJoinTarget& Net_GetJoinTarget()
{
  return s_target;
}

void Net_SetDirectJoinTarget()
{
  ZorMaster_SetJoinEntry(nullptr);
  s_target.kind = ENetJoinKind::Direct;
  s_target.passwordGiven = false;
  s_target.password.clear();
}

void Net_SetListedJoinTarget(const SMasterServerEntry& entry)
{
  ZorMaster_SetJoinEntry(&entry);
  // Only the record that matches the kind is current; the Steam record keeps whatever an earlier
  // call left.
  s_target.kind = ENetJoinKind::Listed;
  s_target.listed = entry;
  s_target.passwordGiven = false;
  s_target.password.clear();
}

void Net_SetSteamJoinTarget(const SZorvSteamBrowseServerInfo& session)
{
  ZorMaster_SetJoinEntry(nullptr);
  s_target.kind = ENetJoinKind::Steam;
  s_target.steam = session;
  s_target.passwordGiven = false;
  s_target.password.clear();
}

void Net_OnJoinPasswordEntered(const char16_t* text)
{
  if (text == nullptr)
    return;
  std::u16string password(text);
  // Counts UTF-16 units, so 200 entered units keep the first 127.
  if (password.size() > kMaxJoinPasswordUnits)
    password.resize(kMaxJoinPasswordUnits);
  s_target.password = std::move(password);
  // An empty text counts as given too, with an empty password.
  s_target.passwordGiven = true;
  sNetModeRequested.store(2);
}

void Net_ConnectAction()
{
  Net_SetDirectJoinTarget();
  sNetModeRequested.store(2);
  Net_ClearSteamRehost();
}

void Net_DisconnectAction()
{
  sNetModeRequested.store(0);
  Net_ClearSteamRehost();
}

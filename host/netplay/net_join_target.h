// What a client joins: the host text of the settings (direct), a master-list entry, or a session
// Steam offered; and
// the password a join prompt gave. One per process; the session's client connect reads it. Main
// thread.
#pragma once

#include "host/netplay/master_client.h"
#include "plugin_api/extension_api.h"

#include <string>

enum class ENetJoinKind
{
  Direct,
  Listed, ///< an entry of the master server's list, reached through its relay
  Steam,
};

struct SNetJoinTarget
{
  ENetJoinKind kind = ENetJoinKind::Direct;
  SZorvSteamBrowseServerInfo steam{}; ///< a copy of the whole record (kind Steam)
  SMasterServerEntry listed{};        ///< a copy of the entry (kind Listed)
  std::u16string password;            ///< at most 127 characters (password-given only)
  bool passwordGiven = false;
};

const SNetJoinTarget& Net_GetJoinTarget();
/// The host text of the settings; the password-given flag is cleared.
void Net_SetDirectJoinTarget();
/// A copy of `entry`; the password-given flag is cleared. The relay request of the connect
/// names the entry's address.
void Net_SetListedJoinTarget(const SMasterServerEntry& entry);
/// A copy of `session`; the password-given flag is cleared.
void Net_SetSteamJoinTarget(const SZorvSteamBrowseServerInfo& session);
/// The join password prompt's completion: null (cancelled) does nothing, which keeps the target;
/// otherwise the text becomes the join password and client mode is requested.
void Net_OnJoinPasswordEntered(const char16_t* text);

/// The menu's direct connect action: the host of the settings becomes the target, client mode is
/// requested and no Steam re-host follows an earlier drop.
void Net_ConnectAction();
/// The menu's leave action: no mode, and no Steam re-host.
void Net_DisconnectAction();
